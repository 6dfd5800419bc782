/*
 * Takes an exclusive, non-blocking flock on a lock file in the runtime folder named after the
 * mutex. The descriptor stays open only while the lock is held, so the object holds the lock for
 * as long as it lives.
 */
#include "named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/base/errors.h"
#include "runtime_dir.h"

namespace wd::os {

NamedMutex::NamedMutex(const std::string& name) {
  // The name becomes a single component of the lock-file path, so a slash or NUL is refused.
  if (name.empty() || name.size() > 200 || name == "." || name == ".." ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos)
    throw base::Error("Invalid mutex name");
  const std::string path = RuntimeDir() + "/" + name + ".lock";
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd_.valid())
    throw base::Error("Cannot open the mutex \"" + name + "\". " + std::strerror(errno));
  int rc;
  do rc = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  owned_ = rc == 0;
  if (!owned_) {
    // EWOULDBLOCK means another holder has the lock: AlreadyExists reports it instead of an
    // exception.
    if (errno != EWOULDBLOCK)
      throw base::Error("Cannot take the mutex \"" + name + "\". " + std::strerror(errno));
    fd_.reset();
  }
}

}  // namespace wd::os
