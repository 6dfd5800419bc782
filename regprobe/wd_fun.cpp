/*
 * Converts the UTF-16 path to UTF-8, opens it under the classes root, closes it again and returns
 * whether the open succeeded; any exception gives false.
 */
#include "regprobe/wd_fun.h"

#include <string>

#include "platform/base/text.h"
#include "platform/os/registry.h"

extern "C" __attribute__((visibility("default"))) bool registryExit(const char16_t* key) noexcept {
  try {
    const std::string path = wd::base::Utf16ToUtf8(key != nullptr ? key : u"");
    wd::os::Registry reg(wd::os::RegistryRoot::ClassesRoot);
    const bool exists = reg.OpenKey(path, false);
    reg.CloseKey();
    return exists;
  } catch (...) {
    return false;
  }
}
