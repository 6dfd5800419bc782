// The user's special folders on the XDG desktop.
//
// GLib reads the XDG variables and user-dirs.dirs once per process; the paths here follow
// what it read. Thread-safe.
#pragma once

#include <string>

namespace wd::os {

// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
std::string DesktopFolder();

// The folder whose .desktop files the session starts at log-in (XDG autostart):
// $XDG_CONFIG_HOME/autostart. It is not created here.
std::string AutostartFolder();

}  // namespace wd::os
