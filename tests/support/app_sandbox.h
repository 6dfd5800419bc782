// A private copy of the program for process-level tests of the real wendrel.
//
// The program folder is the executable's real folder, so each sandbox makes its own: every
// file of the build's program folder (WD_APP_DIR) is hard-linked into a temporary folder
// (copied where a link cannot be made), never symlinked. Programs and libraries are linked;
// data files (res/dide.db ...) are copied so a run never changes the build's own. What a
// run leaves there (ko.koh, res/local) is not taken over. Each sandbox also has its own
// XDG_RUNTIME_DIR (mode 0700: single-instance lock and message endpoints), XDG_CONFIG_HOME
// (registry file), XDG_CACHE_HOME and XDG_DATA_HOME (WebKit's stores), so sandboxes never
// meet each other or a copy the developer runs.
//
// Programs started here get a small environment of their own (see Environment) and write
// their output to a log file per start. Every process still running when the sandbox goes is
// killed together with its children, then the folder is removed.
//
// Threads: one test thread.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tests/support/child_process.h"

namespace wd::test {

inline constexpr char kHandleFileName[] = "ko.koh";

// Bounds of a hang, not expectations of speed: the program starts the engine's processes first,
// and the first WebKit start under Xvfb can take a while.
inline constexpr auto kLoadLimit = std::chrono::seconds(60);
// A page script the program runs.
inline constexpr auto kScriptLimit = std::chrono::seconds(30);
// The program's own diagnostics go to its log, which a failing check prints.
inline const std::vector<std::string> kDebugEnv{"G_MESSAGES_DEBUG=wendrel"};

// One started program: its exit code with a time limit, its output log.
class AppProcess {
 public:
  AppProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::filesystem::path log)
      : log_(std::move(log)), child_(argv, Options(env, log_)) {}

  bool Started() const { return child_.Started(); }
  const std::string& Error() const { return child_.Error(); }
  pid_t Pid() const { return child_.Pid(); }

  // The exit code once the process has ended within `timeout` (128 + signal when killed).
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return child_.Wait(timeout); }
  // Kills the process and everything it started (its process group).
  void Kill() { child_.Kill(); }
  // All the process has written to standard output and error so far.
  std::string Log() const {
    std::ifstream in(log_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static ChildOptions Options(const std::vector<std::string>& env,
                              const std::filesystem::path& log) {
    ChildOptions options;
    options.env = env;
    options.outputFile = log.string();
    options.ownGroup = true;
    return options;
  }

  std::filesystem::path log_;
  ChildProcess child_;
};

class AppSandbox {
 public:
  struct Options {
    // The program folder the files come from.
    std::filesystem::path sourceDir = WD_APP_DIR;
    // File name the executable "wendrel" gets in the sandbox (e.g. "wendrelShowMenu").
    std::string exeName = "wendrel";
  };

  AppSandbox() : AppSandbox(Options{}) {}
  explicit AppSandbox(const Options& options) : exeName_(options.exeName) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wd-app-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    root_ = pattern;
    std::error_code ec;
    for (const char* name : {"app", "run", "config", "cache", "data"}) {
      std::filesystem::create_directory(root_ / name, ec);
      if (ec) {
        error_ = "cannot make " + (root_ / name).string() + ": " + ec.message();
        return;
      }
    }
    ::chmod(RuntimeDir().c_str(), 0700);
    if (!std::filesystem::is_regular_file(options.sourceDir / "wendrel")) {
      error_ = "no program at " + (options.sourceDir / "wendrel").string() +
               " (build the target wendrel)";
      return;
    }
    CopyProgramFolder(options.sourceDir);
  }

  ~AppSandbox() {
    processes_.clear();  // kills what still runs before its files go
    KillProgramsOfFolder();
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  AppSandbox(const AppSandbox&) = delete;
  AppSandbox& operator=(const AppSandbox&) = delete;

  // Empty when the sandbox is ready.
  const std::string& Error() const { return error_; }

  std::filesystem::path ProgramDir() const { return root_ / "app"; }
  std::filesystem::path ExePath() const { return ProgramDir() / exeName_; }
  // The XDG_RUNTIME_DIR of the sandbox; the program keeps its own folder "wendrel" in it.
  std::filesystem::path RuntimeDir() const { return root_ / "run"; }
  std::filesystem::path ConfigDir() const { return root_ / "config"; }
  // XDG_DATA_HOME and XDG_CACHE_HOME of the sandbox.
  std::filesystem::path DataDir() const { return root_ / "data"; }
  std::filesystem::path CacheDir() const { return root_ / "cache"; }
  std::filesystem::path HandleFilePath() const { return ProgramDir() / kHandleFileName; }
  // The handle file the running copy keeps beside its single-instance lock.
  std::filesystem::path SharedHandleFilePath() const {
    return RuntimeDir() / "wendrel" / kHandleFileName;
  }

  // The environment of every program started here: the display of the test (DISPLAY,
  // XAUTHORITY), PATH, HOME and the language settings, the sandbox's XDG folders, WebKit's
  // compositing off (no GPU under Xvfb), then `extra` ("NAME=value"; a name given again
  // replaces). The session bus address names a socket that does not exist: without an address
  // GLib and WebKit would start a session bus (and an accessibility bus) by X11 autolaunch
  // that outlives the test, and with the desktop's own bus a test could reach the desktop.
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::map<std::string, std::string> env;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "HOME", "LANG", "LC_ALL"}) {
      if (const char* value = ::getenv(name)) env[name] = value;
    }
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (RuntimeDir() / "no-bus").string();
    env["XDG_RUNTIME_DIR"] = RuntimeDir().string();
    env["XDG_CONFIG_HOME"] = ConfigDir().string();
    env["XDG_CACHE_HOME"] = CacheDir().string();
    env["XDG_DATA_HOME"] = DataDir().string();
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    env["NO_AT_BRIDGE"] = "1";
    for (const auto& item : extra) {
      const auto eq = item.find('=');
      if (eq != std::string::npos) env[item.substr(0, eq)] = item.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
  }

  // Starts the sandbox's executable with `args`; `extraEnv` as for Environment (e.g.
  // "G_MESSAGES_DEBUG=wendrel"). The sandbox owns the process; the reference lives as long.
  AppProcess& Start(const std::vector<std::string>& args = {},
                    const std::vector<std::string>& extraEnv = {}) {
    return StartProgram(ExePath(), args, extraEnv);
  }
  // The same for another program (e.g. a benchmark's comparison program).
  AppProcess& StartProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto log = root_ / ("log-" + std::to_string(processes_.size() + 1) + ".txt");
    processes_.push_back(std::make_unique<AppProcess>(argv, Environment(extraEnv), log));
    return *processes_.back();
  }

  // The text of ko.koh (of the program folder unless `path` names another); empty when there
  // is none.
  std::optional<std::string> ReadHandleFileText(const std::filesystem::path& path = {}) const {
    std::ifstream in(path.empty() ? HandleFilePath() : path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The handle ko.koh holds: the decimal number between blanks; empty when there is no file
  // or no such number.
  std::optional<int64_t> ReadHandleFile() const {
    const auto text = ReadHandleFileText();
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(" \t\r\n");
    const std::string digits = text->substr(first, last - first + 1);
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(digits);
  }
  // Writes ko.koh as given (through a temporary file, as the program does), that of the program
  // folder unless `path` names another.
  bool WriteHandleFile(const std::string& text, const std::filesystem::path& path = {}) const {
    const auto target = path.empty() ? HandleFilePath() : path;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    const auto tmp = target.parent_path() / (std::string(kHandleFileName) + ".test-tmp");
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) return false;
    }
    std::filesystem::rename(tmp, target, ec);
    return !ec;
  }

 private:
  // Programs and libraries are hard-linked, data files copied; symlinks are followed.
  // Ends every process whose program lies in the program folder: the screenshot tool that
  // wendrel starts runs in a session of its own, out of reach of the process-group kill.
  void KillProgramsOfFolder() const {
    if (root_.empty()) return;
    const std::string folder = ProgramDir().string() + "/";
    for (const os::ProcessInfo& process : os::ListOwnProcesses()) {
      if (process.exePath.rfind(folder, 0) == 0) os::KillProcess(process.pid, process.exePath);
    }
  }

  void CopyProgramFolder(const std::filesystem::path& source) {
    namespace fs = std::filesystem;
    std::error_code ec;
    auto it = fs::recursive_directory_iterator(source, ec);
    if (ec) {
      error_ = "cannot read " + source.string() + ": " + ec.message();
      return;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path rel = fs::relative(it->path(), source, ec);
      if (ec) break;
      // What a run of the build's own copy left behind is not part of the program.
      if (rel == kHandleFileName || rel == fs::path("res") / "local") {
        if (it->is_directory(ec)) it.disable_recursion_pending();
        continue;
      }
      fs::path target = ProgramDir() / rel;
      if (rel == "wendrel") target = ExePath();
      if (it->is_directory(ec)) {
        fs::create_directories(target, ec);
      } else if (it->is_regular_file(ec)) {
        const fs::path real = fs::canonical(it->path(), ec);
        if (ec) break;
        const auto perms = fs::status(real, ec).permissions();
        const bool program = (perms & fs::perms::owner_exec) != fs::perms::none ||
                             real.filename().string().find(".so") != std::string::npos;
        if (program) fs::create_hard_link(real, target, ec);
        if (!program || ec) {
          ec.clear();
          fs::copy_file(real, target, fs::copy_options::overwrite_existing, ec);
        }
      }
      if (ec) break;
    }
    if (ec) error_ = "cannot fill the program folder: " + ec.message();
  }

  std::filesystem::path root_;
  std::string exeName_;
  std::string error_;
  std::vector<std::unique_ptr<AppProcess>> processes_;
};

}  // namespace wd::test
