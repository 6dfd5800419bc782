// Gives the test program private XDG folders before anything asks GLib for them, so the
// registry file and the desktop's scheme handlers are the test's own. The data folder registers
// one handler, for the scheme kRegisteredScheme. XDG_DATA_DIRS stays as it is, so the system's
// shared-mime-info still answers.
#pragma once

namespace wd::test {

inline constexpr const char* kRegisteredScheme = "wdprobe";

}  // namespace wd::test
