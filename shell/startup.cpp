/*
 * Holds the process-wide start-up values and the steps of the start that need no window. These
 * steps read the flags in the executable's name, parse and read the handle file that names a
 * running copy's main window, hand a later copy's argument to that window and build the start page
 * URL. Of the globals, only HandleFileName is read here; the rest come in as arguments.
 */
#include "shell/startup.h"

#include <algorithm>
#include <charconv>

#include "core/common/common.h"
#include "core/common/send_copy_data.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/os/runtime_dir.h"

namespace wd::shell {

core::TEntClas* StartParams = nullptr;
int StartLoginType = 0;
bool IsDebugMode = false;
bool IsShowMenu = false;
std::string AppName;
std::string UpdaterExeName;
std::string UpdaterZipName;
std::string HandleFileName;

namespace {

// A handle file is one short line; anything longer is not ours.
constexpr size_t kMaxHandleFileSize = 4096;

}  // namespace

std::string FirstArgument(const std::vector<std::string>& args) {
  return args.empty() ? std::string() : args.front();
}

NameFlags FlagsFromExeName(std::string_view fileName) {
  NameFlags flags;
  flags.debugMode = fileName.find("Debug") != std::string_view::npos;
  flags.showMenu = fileName.find("ShowMenu") != std::string_view::npos;
  return flags;
}

int32_t ParseHandleFileText(std::string_view text) {
  // Every byte up to and including space is trimmed, control characters among them; bytes above
  // 0x7F count as text.
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  // from_chars takes no leading '+', so one is dropped first. "+42" gives 42, while "42x" (parse
  // stops early) and "99999999999" (out of range) give 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return 0;
  return value;
}

int32_t ReadHandleFile() { return ReadHandleFileAt(core::ExeDir() + HandleFileName); }

int32_t ReadHandleFileAt(const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = base::ReadFileBytes(path);
  } catch (const base::Error& e) {
    // Missing or unreadable: no running copy to hand over to.
    base::DebugOutput("ReadHandleFile: " + std::string(e.what()));
    return 0;
  }
  // A file over 4096 bytes gives 0 without being parsed.
  if (bytes.size() > kMaxHandleFileSize) return 0;
  return ParseHandleFileText(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string SharedHandleFilePath() {
  if (HandleFileName.empty()) return {};
  try {
    return os::RuntimeDir() + "/" + HandleFileName;
  } catch (const base::Error& e) {
    base::DebugOutput("no shared handle file: " + std::string(e.what()));
    return {};
  }
}

bool HandOverToRunningCopy(std::span<const os::Handle> handles, const std::string& argument) {
  const int64_t wParam = argument.find("wendrel://") != std::string::npos ? 1 : 2;
  for (auto it = handles.begin(); it != handles.end(); ++it) {
    // Zero handles and any handle already seen earlier in the span are skipped, so each window is
    // asked once. The first window that takes the data ends the loop.
    if (*it == 0 || std::find(handles.begin(), it, *it) != it) continue;
    if (core::SendCopyData(*it, argument, wParam)) return true;
  }
  return false;
}

std::string ServiceStartUrl() {
  return std::string("http://") + WD_SERVICE_HOST + ":3000/rozeravede/home.html";
}

std::string StartPageUrl(const std::string& baseUrl, int loginType, const core::TEntClas& params) {
  // Any login type other than 1 leaves the base URL unchanged.
  if (loginType != 1) return baseUrl;
  return baseUrl + "#/login?act=autologin&chkey=" + params.sGetProp("chkey") +
         "&chid=" + params.sGetProp("chid") + "&wdkey=" + params.sGetProp("wdkey") +
         "&wdid=" + params.sGetProp("wdid");
}

}  // namespace wd::shell
