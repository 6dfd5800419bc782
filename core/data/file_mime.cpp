// The data module's file-type helpers. They use no member of the module and no SQLite, so the
// web process links them without the rest (target wd_mime).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/data/data_module.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/os/registry.h"

namespace wd::core {
namespace {

// From the last "." of the name part on, without the dot; "" when the name has none.
std::string ExtensionOf(const std::string& fileName) {
  const size_t pos = fileName.find_last_of("./\\");
  if (pos == std::string::npos || fileName[pos] != '.') return {};
  return fileName.substr(pos + 1);
}

}  // namespace

std::string TDM::getFileMimeType(const std::string& AFileName) {
  std::string mime = os::MimeTypeForExtension(base::AsciiLower(ExtensionOf(AFileName)));
  if (!mime.empty()) return mime;
  return isTextFile(AFileName) ? "text/plain" : "application/octet-stream";
}

bool TDM::isTextFile(const std::string& AFileName) {
  // Only regular files count: reading a pipe or a device could wait or run without end.
  struct stat st {};
  if (::stat(AFileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  const base::UniqueFd fd = base::OpenRegularFile(AFileName);

  char buf[65536];
  // A file without an end is judged on its first bytes.
  for (int64_t seen = 0; seen < base::kMaxWholeFileBytes;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::FileError("Cannot read file \"" + AFileName + "\". " + std::strerror(errno));
    }
    if (n == 0) return true;
    if (std::memchr(buf, 0, static_cast<size_t>(n)) != nullptr) return false;
    seen += n;
  }
  return true;
}

}  // namespace wd::core
