/*
 * Formats times, sizes, durations, GUIDs and MD5 digests as text, encodes file and picture bytes
 * as base-64, runs commands through os::RunAndCapture or os::StartDetached, and kills processes by
 * their resolved program path. The only shared state is the program-folder override guarded by
 * exeDirMutex. ExeDir checks the override first and otherwise uses the folder of ExecutablePath,
 * which it computes once; PartNotesFolder and RunCommand's default working folder both come from
 * ExeDir. PictureBytes saves a GdkPixbuf to a buffer, and GraphicBase64 passes that buffer through
 * BytesBase64 to Base64. Failures found here are thrown as base::Error, while RunCommand and the
 * kill routines report theirs as -1 or false.
 */
#include "common.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/text.h"
#include "platform/os/process.h"
#include "platform/os/special_folders.h"

namespace wd::core {
namespace {

using base::GBytesPtr;
using base::GCharPtr;
using base::GErrorPtr;
using ChecksumPtr = std::unique_ptr<GChecksum, base::GFreeWith<g_checksum_free>>;

// Zero bytes answer the empty text without calling g_base64_encode, so an empty vector's data
// pointer, which may be null, never reaches glib; otherwise the glib-allocated text is copied into
// the result and freed by GCharPtr.
std::string Base64(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const GCharPtr text(g_base64_encode(data, size));
  return text.get();
}

// count / 2^shift with two decimals, rounded half away from zero; count is not negative.
std::string TwoDecimals(int64_t count, unsigned shift) {
  using U128 = unsigned __int128;
  // The arithmetic is 128-bit because count * 100 overflows int64 for counts above about 9.2e16.
  // Adding half the divisor before dividing rounds half up, which is away from zero for the
  // non-negative counts allowed. Example: count 1536, shift 10 gives (153600 + 512) / 1024 = 150
  // hundredths, so whole 1 and frac 50, "1.50".
  const U128 divisor = U128{1} << shift;
  const U128 hundredths = (static_cast<U128>(count) * 100 + divisor / 2) / divisor;
  const auto whole = static_cast<uint64_t>(hundredths / 100);
  const auto frac = static_cast<unsigned>(hundredths % 100);
  // A fraction below 10 needs its leading zero: 5 hundredths become ".05", not ".5".
  return std::to_string(whole) + (frac < 10 ? ".0" : ".") + std::to_string(frac);
}

// Only values below 10 are padded, and 125 stays "125", so SecondsText can show hours beyond 99.
std::string TwoDigits(int64_t value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// An empty override means none is set, and ExeDir then uses the executable's folder.
std::mutex exeDirMutex;
std::string exeDirOverride;  // guarded by exeDirMutex

}  // namespace

std::string ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  // readlink writes no terminating NUL and truncates without reporting it, so a result that fills
  // the whole buffer may be a cut path and is refused.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size())
    throw base::Error("Cannot find the program's folder");
  path.resize(static_cast<size_t>(n));
  return path;
}

std::string CurrentMonthText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  // tm_year counts years from 1900 and tm_mon counts months from 0, hence the two corrections.
  std::snprintf(text, sizeof text, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
  return text;
}

// The local time as "yyyymmddhhnnsszzz": 17 digits down to the millisecond.
std::string TimeStampText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds are the part of the same clock reading below one second, so they agree with
  // the seconds taken from it.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string NewGuidText() {
  // GUIDs serve as secrets (login ids are made from them), so the bytes come from the kernel's
  // cryptographic source, not from a seeded generator.
  std::array<uint8_t, 16> bytes{};
  size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop continues from filled. An interrupted
    // call is retried, and any other failure or a zero result throws.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw base::Error(std::string("No random bytes: ") + std::strerror(errno));
    filled += static_cast<size_t>(got);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups, and each byte becomes
    // two hex digits with the high nibble first.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text + "}";
}

std::string Md5Hex(std::string_view text) {
  const std::u16string units = base::Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size());
  for (const char16_t unit : units) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');
  const ChecksumPtr md5(g_checksum_new(G_CHECKSUM_MD5));
  g_checksum_update(md5.get(), reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  // The checksum owns the lower-case hex text, which is upper-cased into the result while the
  // checksum is still alive.
  return base::AsciiUpper(g_checksum_get_string(md5.get()));
}

std::string Md5HexText(std::string_view text) { return Md5Hex(text); }

PixbufPtr LoadPngResource(std::string_view name) {
  // Only the name is lower-cased, to match resources stored with lower-case names: "Logo.PNG" is
  // looked up as kResourcePrefix + "logo.png".
  const std::string path = std::string(kResourcePrefix) + base::AsciiLower(name);
  const GBytesPtr bytes(
      g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) throw base::Error("Resource " + std::string(name) + " not found");

  GError* error = nullptr;
  // The loader is made for the PNG type only, so data in another format fails at the write instead
  // of being decoded.
  const base::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &error));
  if (!loader) {
    const GErrorPtr owned(error);
    throw base::Error(std::string("Cannot read PNG pictures: ") + owned->message);
  }
  const bool written = gdk_pixbuf_loader_write_bytes(loader.get(), bytes.get(), &error);
  // The loader must be closed in every case; a failed write already set the error.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // error may still be null here, when write and close succeeded but no pixbuf came out; the
  // thrown message then ends after the name.
  if (pixbuf == nullptr) {
    const GErrorPtr owned(error);
    throw base::Error("Resource " + std::string(name) + " is no PNG picture" +
                      (owned ? std::string(": ") + owned->message : std::string()));
  }
  // The pixbuf from gdk_pixbuf_loader_get_pixbuf belongs to the loader, which is released when
  // loader leaves scope, and the added reference keeps the picture alive for the caller.
  return PixbufPtr(static_cast<GdkPixbuf*>(g_object_ref(pixbuf)));
}

std::string PartNotesFolder() { return ExeDir() + "res/local/parts"; }

std::string ExeDir() {
  {
    // The override is read under the lock on every call, so a later SetExeDir takes effect at
    // once, and clearing it falls back to the cached folder.
    const std::lock_guard lock(exeDirMutex);
    if (!exeDirOverride.empty()) return exeDirOverride;
  }
  // The executable's folder is computed once, by the first call that finds no override, and rfind
  // + 1 keeps the trailing slash. If ExecutablePath throws, the static stays uninitialised and the
  // next call tries again.
  static const std::string folder = [] {
    const std::string path = ExecutablePath();
    return path.substr(0, path.rfind('/') + 1);
  }();
  return folder;
}

void SetExeDir(std::string_view folder) {
  const std::lock_guard lock(exeDirMutex);
  exeDirOverride = folder;
  // An empty folder stays empty and so means no override; otherwise "/opt/app" is stored as
  // "/opt/app/" so that callers can append names.
  if (!exeDirOverride.empty() && exeDirOverride.back() != '/') exeDirOverride += '/';
}

std::string CurrentDirSlash() {
  std::string dir(PATH_MAX, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr)
    throw base::Error(std::string("Cannot read the current folder. ") + std::strerror(errno));
  // getcwd NUL-terminates inside the PATH_MAX buffer, and the string is cut there; the root folder
  // answers "/" and keeps its single slash.
  dir.resize(std::strlen(dir.c_str()));
  if (dir.back() != '/') dir += '/';
  return dir;
}

int RunCommand(std::string_view commandLine, std::string& output, uint16_t /*showWindow*/,
               bool wait, bool /*pumpWhileWaiting*/, std::string_view workingFolder,
               std::chrono::milliseconds timeLimit) {
  // Word splitting only; nothing here runs a shell.
  int argc = 0;
  char** argvRaw = nullptr;
  GError* error = nullptr;
  // g_shell_parse_argv also fails on an empty or blank command line, which therefore answers -1
  // and leaves output untouched.
  if (!g_shell_parse_argv(std::string(commandLine).c_str(), &argc, &argvRaw, &error)) {
    const GErrorPtr owned(error);
    base::DebugOutput(std::string("RunCommand: ") + owned->message);
    return -1;
  }
  // The words are copied before g_strfreev releases glib's array.
  std::vector<std::string> argv(argvRaw, argvRaw + argc);
  g_strfreev(argvRaw);

  std::string folder(workingFolder);
  if (folder.empty()) {
    folder = ExeDir();
    // The trailing slash of ExeDir is dropped, but a root folder "/" is kept as it is.
    if (folder.size() > 1) folder.pop_back();
  }

  if (!wait) {
    if (!os::StartDetached(argv, folder)) return -1;
    output.clear();
    return kStillActive;
  }

  os::RunOptions options;
  options.workingDir = folder;
  options.timeLimit = timeLimit;
  os::RunResult result = os::RunAndCapture(argv, options);
  // A program that never started answers -1 before output is touched.
  if (result.status == os::RunResult::Status::kNotStarted) return -1;

  // The output is text for its readers: NUL bytes carry nothing there.
  std::erase(result.output, '\0');
  output = std::move(result.output);
  // output is already assigned at this point, so a timed-out run still hands back what it printed.
  if (result.status == os::RunResult::Status::kTimedOut) {
    base::DebugOutput("RunCommand: time limit reached, program killed");
    return -1;
  }
  // Example: a program ended by SIGKILL (signal 9) answers 137.
  return result.exit.exited ? result.exit.code : 128 + result.exit.signal;
}

std::string SizeText(int64_t count) {
  // The limits are 2^10, 2^20 and 2^30 bytes, matching the shift passed to TwoDecimals. A negative
  // count is below 1024 and stays in bytes, so -5 gives "-5 byte".
  if (count < 1024) return std::to_string(count) + " byte";
  if (count < 1048576) return TwoDecimals(count, 10) + " Kb";
  if (count < 1073741824) return TwoDecimals(count, 20) + " Mb";
  return TwoDecimals(count, 30) + " Gb";
}

std::string SecondsText(int64_t seconds) {
  if (seconds <= 0) return "00:00:00";
  // Example: 3725 seconds give ss "05", mm (3725 / 60) % 60 = 2, so "02", and one hour, so
  // "01:02:05". The early returns only skip parts that are zero.
  const std::string ss = TwoDigits(seconds % 60);
  if (seconds < 60) return "00:00:" + ss;
  const std::string mm = TwoDigits(seconds / 60 % 60);
  if (seconds < 3600) return "00:" + mm + ":" + ss;
  return TwoDigits(seconds / 3600) + ":" + mm + ":" + ss;
}

std::string FileBase64(const std::string& fileName) {
  const std::vector<uint8_t> data = base::ReadFileBytes(fileName);
  return Base64(data.data(), data.size());
}

std::string ImageBase64(const std::string& fileName) { return FileBase64(fileName); }

std::string BytesBase64(std::string_view bytes) {
  return Base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string PictureBytes(GdkPixbuf* picture, std::string_view format, int jpegQuality) {
  if (picture == nullptr) throw base::Error("No picture to encode");
  const std::string type(format);
  const std::string quality = std::to_string(jpegQuality);
  // The quality option is used only for "jpeg" with a non-negative quality; otherwise the option
  // list passed to gdk_pixbuf_save_to_buffer starts with nullptr and is empty.
  const bool withQuality = type == "jpeg" && jpegQuality >= 0;
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(picture, &buffer, &size, type.c_str(), &error,
                                 withQuality ? "quality" : nullptr, quality.c_str(), nullptr)) {
    const GErrorPtr owned(error);
    throw base::Error("Cannot save the picture as " + type + ": " + owned->message);
  }
  // owned frees the glib buffer when the function returns, after its size bytes have been copied
  // into the result.
  const GCharPtr owned(buffer);
  return std::string(buffer, size);
}

std::string GraphicBase64(GdkPixbuf* picture, std::string_view format) {
  return BytesBase64(PictureBytes(picture, format));
}

int64_t FileSize64(const std::string& fileName) {
  struct stat st {};
  base::OpenRegularFile(fileName, &st);
  return static_cast<int64_t>(st.st_size);
}

std::string StripCRLF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

void ParamsToEntity(std::span<const std::string> args, TEntClas& entity) {
  for (const std::string& arg : args) {
    const size_t eq = arg.find('=');
    // Arguments with no "=" or with more than one are skipped, so "a=b=c" stores nothing, while
    // "mode=" sets mode to the empty text.
    if (eq == std::string::npos || arg.find('=', eq + 1) != std::string::npos) continue;
    // An empty name stores nothing: the entity never holds one.
    entity.sSetProp(std::string_view(arg).substr(0, eq), std::string_view(arg).substr(eq + 1));
  }
}

namespace {

// Kills the processes of our user that run the program file `programPath`, all of them or
// only the first; the result is that of the last kill attempted.
bool KillProgramProcesses(const std::string& programPath, bool firstOnly) {
  // realpath allocates its result with malloc, hence the free. A path that cannot be resolved,
  // such as a missing file, answers false and no process is touched.
  char* resolved = ::realpath(programPath.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string program(resolved);
  std::free(resolved);

  const pid_t self = ::getpid();
  bool lastKilled = false;
  for (const os::ProcessInfo& process : os::ListOwnProcesses()) {
    // Paths compare as exact strings, so a process of another program that shares only the file
    // name never matches; the calling process is skipped.
    if (process.pid == self || process.exePath != program) continue;
    lastKilled = os::KillProcess(process.pid, program);
    // With firstOnly the loop ends after the first matching process, whatever its kill result.
    // Otherwise each attempt overwrites lastKilled, so a later result hides an earlier one.
    if (firstOnly) break;
  }
  return lastKilled;
}

}  // namespace

bool KillProcessesByExeName(const std::string& programPath) {
  return KillProgramProcesses(programPath, false);
}

bool KillProcessByExeName(const std::string& programPath) {
  return KillProgramProcesses(programPath, true);
}

std::string ShellFolderPath(os::Handle /*owner*/, int kind) {
  switch (kind) {
    case 1:
      return os::DesktopFolder();
    case 4:
      return os::AutostartFolder();
    default:
      return {};
  }
}

}  // namespace wd::core
