// Entity subclasses and a destruction probe shared by the entity unit tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/entity/ent_clas.h"
#include "tests/support/temp_dir.h"

namespace wd::test {

// A plain subclass: copies, streams and the registry must make it as itself.
class TTestEnt : public core::TEntClas {
 public:
  std::string ClassName() const override { return "TTestEnt"; }
  std::unique_ptr<core::TEntClas> Create() const override { return std::make_unique<TTestEnt>(); }
};

// A subclass declaring a second reference list, "Extra", after ObjRef.
class TTwoListEnt : public core::TEntClas {
 public:
  std::string ClassName() const override { return "TTwoListEnt"; }
  std::unique_ptr<core::TEntClas> Create() const override {
    return std::make_unique<TTwoListEnt>();
  }
  std::vector<NamedRefList> RefLists() override {
    auto lists = TEntClas::RefLists();
    lists.push_back({"Extra", &extra_});
    return lists;
  }
  core::RefList& Extra() { return extra_; }

 private:
  core::RefList extra_;
};

// Registers TTestEnt and TTwoListEnt by name, once per process.
inline bool RegisterTestEntities() {
  static const bool registered = [] {
    core::EntityClasses().Register("TTestEnt", [] { return std::make_unique<TTestEnt>(); });
    core::EntityClasses().Register("TTwoListEnt", [] { return std::make_unique<TTwoListEnt>(); });
    return true;
  }();
  return registered;
}

inline const bool kTestEntitiesRegistered = RegisterTestEntities();

// An entity with `levels` plain entities nested below it, each the only item of the ObjRef above.
inline std::unique_ptr<core::TEntClas> NestedEntities(int levels) {
  auto root = std::make_unique<core::TEntClas>();
  core::TEntClas* tip = root.get();
  for (int i = 0; i < levels; ++i) {
    auto next = std::make_unique<core::TEntClas>();
    core::TEntClas* raw = next.get();
    tip->vAddRefObj(std::move(next));
    tip = raw;
  }
  return root;
}

// A non-entity reference that writes its name to a log when destroyed. The log must outlive it.
class TProbe : public base::TObject {
 public:
  TProbe(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  ~TProbe() override { log_->push_back(name_); }
  std::string ClassName() const override { return "TProbe"; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// A fixture owning a fresh temporary folder, dir_, removed with its contents after each test.
// "code:text" of a value, with floats in full precision, for failure messages.
inline std::string Describe(const core::Variant& v) {
  std::string out = std::to_string(v.VType()) + ":" + v.ToText();
  if (v.VType() == core::varSingle || v.VType() == core::varDouble || v.VType() == core::varDate) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " (%.17g)", v.FloatBits());
    out += buf;
  }
  return out;
}

// Same type code and same content.
inline testing::AssertionResult SameVariant(const core::Variant& actual,
                                            const core::Variant& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "got " << Describe(actual) << ", want " << Describe(expected);
}

}  // namespace wd::test
