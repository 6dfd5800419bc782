// A named mutex between processes of one user: an flock on "<runtime folder>/<name>.lock".
// The first holder keeps it while the object lives; the lock goes with the process.
#pragma once

#include <memory>
#include <string>

#include "platform/base/fd.h"

namespace wd::os {

class NamedMutex {
 public:
  // Opens the mutex and takes it when nobody holds it. Throws wd::base::Error when the name
  // is not one path component or the lock file cannot be opened.
  explicit NamedMutex(const std::string& name);

  // True when another holder had it: this object then holds nothing.
  bool AlreadyExists() const { return !owned_; }

 private:
  base::UniqueFd fd_;
  bool owned_ = false;
};

}  // namespace wd::os
