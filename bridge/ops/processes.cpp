// The page's operations that start programs, open documents and addresses, and ask the
// desktop's association data. Nothing here goes through a shell.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/windows.h"
#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/text.h"
#include "platform/os/process.h"
#include "regprobe/wd_fun.h"

namespace wd::bridge {

namespace {

constexpr char kProcessMissing[] = "传入进程“%s”不存在，无法打开！";

// The desktop's default handler for `uri`; a failure is only traced.
void LaunchDefault(const char* what, const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    base::DebugOutput(std::string(what) + ": " + error->message);
    g_error_free(error);
  }
}

// The words between blanks, quotes and backslashes kept as they are.
std::vector<std::string> SplitOnBlanks(const std::string& joined) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = joined.find_first_not_of(" \t\n", at)) != std::string::npos) {
    const size_t end = joined.find_first_of(" \t\n", at);
    words.push_back(joined.substr(at, end - at));
    at = end;
  }
  return words;
}

// The joined arguments split as a shell would split them, without running one; none for
// blanks only. When the quoting does not close (an apostrophe in a word), split on blanks.
std::vector<std::string> SplitArguments(const std::string& joined) {
  int count = 0;
  gchar** parts = nullptr;
  GError* error = nullptr;
  if (!g_shell_parse_argv(joined.c_str(), &count, &parts, &error)) {
    const bool empty = g_error_matches(error, G_SHELL_ERROR, G_SHELL_ERROR_EMPTY_STRING);
    g_error_free(error);
    return empty ? std::vector<std::string>() : SplitOnBlanks(joined);
  }
  std::vector<std::string> arguments(parts, parts + count);
  g_strfreev(parts);
  return arguments;
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Only addresses a browser or mail program opens: no local files, no custom schemes.
bool IsWebAddress(const std::string& url) {
  const base::GCharPtr scheme(g_uri_parse_scheme(url.c_str()));
  if (!scheme) return false;
  const std::string name = base::GCharPtr(g_ascii_strdown(scheme.get(), -1)).get();
  return name == "http" || name == "https" || name == "mailto";
}

}  // namespace

// Failures to start or open are not reported; no "errcode" on success.
std::string windows::OpenProcess(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string given = MemberText(request, "filePath");
    const std::string filePath = base::SlashPath(given);
    // Links are followed; a folder is no file to start or open.
    if (!base::IsRegularFile(filePath)) {
      std::string message = kProcessMissing;
      message.replace(message.find("%s"), 2, given);
      result["errcode"] = 1;
      result["errmsg"] = message;
      return;
    }
    const std::string joined = MemberText(request, "argument") + " " +
                               MemberText(request, "argument2") + " " +
                               MemberText(request, "argument3");
    if (!IsExecutableFile(filePath)) {
      // A document: its default application, without arguments.
      const base::GObjectPtr<GFile> file(g_file_new_for_path(filePath.c_str()));
      const base::GCharPtr uri(g_file_get_uri(file.get()));
      LaunchDefault("OpenProcess", uri.get());
      return;
    }
    std::vector<std::string> argv = SplitArguments(joined);
    argv.insert(argv.begin(), filePath.front() == '/' ? filePath : "./" + filePath);
    if (!os::StartDetached(argv)) base::DebugOutput("OpenProcess: not started: " + filePath);
  });
}

// Only http, https and mailto addresses are opened; the answer is the same either way.
std::string windows::openWebBrowser(const std::string& data) {
  return ResultObject(data, [](Json&, const Json& request) {
    const std::string url = MemberText(request, "url");
    if (!IsWebAddress(url)) {
      base::DebugOutput("openWebBrowser: not a web address, not opened");
      return;
    }
    LaunchDefault("openWebBrowser", url);
  });
}

std::string windows::IsRegistry(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    result["retData"] = request;
    result["isExit"] = false;
    const std::string key = MemberText(request, "key");
    result["errcode"] = 0;
    const std::u16string key16 = base::Utf8ToUtf16(key);
    if (registryExit(key16.c_str())) result["isExit"] = true;
  });
}

}  // namespace wd::bridge
