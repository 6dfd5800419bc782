/*
 * Returns the per-user runtime folder, creating it with mode 0700 when missing. It then checks
 * that the path is a folder owned by the effective uid, and tightens its permissions if others
 * have access.
 */
#include "runtime_dir.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/errors.h"

namespace wd::os {

std::string RuntimeDir() {
  const char* base = g_getenv("XDG_RUNTIME_DIR");
  const std::string dir = (base != nullptr && base[0] == '/')
                              ? std::string(base) + "/wendrel"
                              : "/tmp/wendrel-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw base::Error("Cannot create the runtime folder \"" + dir + "\". " + std::strerror(errno));
  struct stat st {};
  // lstat does not follow symbolic links, so a link placed at the path fails the S_ISDIR test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw base::Error("The runtime folder \"" + dir + "\" is not a folder of ours");
  // Group or other permission bits are removed instead of refused; only a failing chmod throws.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    throw base::Error("The runtime folder \"" + dir + "\" is open to others");
  return dir;
}

}  // namespace wd::os
