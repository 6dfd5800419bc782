// Helpers for tests on real shared-memory blocks.
#pragma once

#include <string>

#include "platform/base/glib_ptr.h"

namespace wd::test {

// A block name no other test (or earlier run) uses.
inline std::string UniqueBlockName() {
  return std::string("wd-test-") + base::GCharPtr(g_uuid_string_random()).get();
}

}  // namespace wd::test
