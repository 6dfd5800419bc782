// An environment variable set for a test's time: the earlier value, or its absence, comes back
// when the object ends, so the tests after it in the same process start from the same
// environment.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <utility>

namespace wd::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = g_getenv(name_.c_str())) old_ = old;
    g_setenv(name_.c_str(), value.c_str(), TRUE);
  }
  ~ScopedEnv() {
    if (old_)
      g_setenv(name_.c_str(), old_->c_str(), TRUE);
    else
      g_unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace wd::test
