#include "special_folders.h"

#include <glib.h>

namespace wd::os {

std::string DesktopFolder() {
  // GLib answers the home folder's "Desktop" when user-dirs.dirs names none.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  return dir != nullptr ? dir : std::string(g_get_home_dir()) + "/Desktop";
}

std::string AutostartFolder() { return std::string(g_get_user_config_dir()) + "/autostart"; }

}  // namespace wd::os
