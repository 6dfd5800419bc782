// Root of the objects that carry a run-time class name, and the registry that makes them by
// that name (the entity stream and the dataset bridge create objects from names in data).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wd::base {

class TObject {
 public:
  virtual ~TObject() = default;
  // The run-time class name, such as "TEntClas".
  virtual std::string ClassName() const = 0;

 protected:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
};

// Makes objects by class name. Names compare case-insensitively for ASCII letters.
// Thread-safe.
class ClassRegistry {
 public:
  using Factory = std::function<std::unique_ptr<TObject>()>;

  // A name registered before keeps its first factory.
  void Register(std::string name, Factory factory);
  bool IsRegistered(std::string_view name) const;
  // A new instance, or null when nothing is registered under the name.
  std::unique_ptr<TObject> Create(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Factory>> entries_;
};

}  // namespace wd::base
