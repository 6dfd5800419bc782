// A real notification area on the test's display: trayer (from Debian), running while the
// object lives. A GtkStatusIcon embeds itself into it once it is up.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "tests/support/child_process.h"

namespace wd::test {

class SystemTray {
 public:
  // A panel on the screen's `edge` ("top", "bottom", ...) with its icons to the `align` end.
  // It reserves no room: the work area stays the whole screen.
  explicit SystemTray(const std::string& edge = "top", const std::string& align = "right")
      : process_(std::vector<std::string>{Program(), "--edge", edge, "--align", align,
                                          "--SetPartialStrut", "false"}) {}

  bool Started() const { return process_.Started(); }
  const std::string& Error() const { return process_.Error(); }

 private:
  static std::string Program() {
    const base::GCharPtr path(g_find_program_in_path("trayer"));
    return path ? path.get() : "trayer (not installed: scripts/setup)";
  }

  ChildProcess process_;
};

}  // namespace wd::test
