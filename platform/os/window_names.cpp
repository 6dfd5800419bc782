/*
 * Registers a window's handle in a file of the runtime folder, named after its class and title,
 * and finds it again from there. The constructor writes the handle. FindWindow reads it back and
 * answers it only while IsWindow confirms it. The destructor removes the file only while it still
 * holds its own handle, so a newer registration under the same names survives.
 */
#include "window_names.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/numtext.h"
#include "runtime_dir.h"

namespace wd::os {

namespace {

// The byte limit for each of the class name and the title.
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxFileBytes = 32;  // a decimal handle and a line break

// "<runtime folder>/<class>#<title>.window"; the names are valid.
std::string RegistrationPath(std::string_view className, std::string_view title) {
  // Valid names hold neither '#' nor '/', so each pair gives one distinct path: ("Main", "Log")
  // gives "<runtime>/Main#Log.window".
  return RuntimeDir() + "/" + std::string(className) + "#" + std::string(title) + ".window";
}

// The handle the file names; 0 when it is missing or holds anything else.
Handle ReadRegistration(const std::string& path) {
  // O_NONBLOCK keeps the open from blocking on a FIFO placed at the path; O_NOFOLLOW refuses a
  // symbolic link.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return 0;
  // The buffer has one spare byte, so an oversized file is seen: a read of 33 bytes is refused.
  char buffer[kMaxFileBytes + 1];
  ssize_t n;
  do n = ::read(fd.get(), buffer, sizeof buffer);
  while (n < 0 && errno == EINTR);
  // The file is read in one call. An empty file, an error or more than 32 bytes all give 0.
  if (n <= 0 || static_cast<size_t>(n) > kMaxFileBytes) return 0;
  std::string_view text(buffer, static_cast<size_t>(n));
  // Drops one trailing line break: "4711\n" parses as 4711.
  if (text.back() == '\n') text.remove_suffix(1);
  int32_t handle = 0;
  // A value that does not parse, or is not positive, gives 0.
  return base::TryParseInt32(text, handle) && handle > 0 ? handle : 0;
}

}  // namespace

bool IsValidWindowName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // NUL is below 0x20, so it is refused along with the other control characters, DEL, '/' and
    // '#'.
    if (u < 0x20 || u == 0x7F || c == '/' || c == '#') return false;
  }
  return g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr);
}

WindowName::WindowName(std::string_view className, std::string_view title, Handle handle)
    : handle_(handle) {
  if (!IsValidWindowName(className) || !IsValidWindowName(title))
    throw base::Error("Invalid window name");
  if (handle <= 0) throw base::Error("Invalid window handle");
  path_ = RegistrationPath(className, title);
  base::WriteFileAtomic(path_, std::to_string(handle) + "\n", 0600);
}

// The constructor refuses handles <= 0, and ReadRegistration gives 0 for a missing file, so
// nothing is unlinked once the file has gone.
WindowName::~WindowName() {
  // A window registered later under the same names keeps its file.
  if (ReadRegistration(path_) == handle_) ::unlink(path_.c_str());
}

Handle FindWindow(std::string_view className, std::string_view title) {
  if (!IsValidWindowName(className) || !IsValidWindowName(title)) return 0;
  std::string path;
  try {
    path = RegistrationPath(className, title);
  } catch (const base::Error&) {
    return 0;  // no runtime folder of ours: nothing registered
  }
  const Handle handle = ReadRegistration(path);
  // A file left by a window that no longer answers gives 0, not a stale handle.
  return handle != 0 && IsWindow(handle) ? handle : 0;
}

bool IsWindowVisible(Handle window, std::chrono::milliseconds timeout) {
  if (window <= 0) return false;
  // No answer within `timeout`, or any answer other than 1, gives false.
  const auto answer = SendMessage(window, Message{WM_WD_ISVISIBLE, 0, 0, {}}, timeout);
  return answer && *answer == 1;
}

}  // namespace wd::os
