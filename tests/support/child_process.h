// A second process for tests: started from an argument vector with its standard output (and,
// when asked, its standard input) on a pipe, read and written line by line with a time limit;
// ended and reaped when the object goes: asked with SIGTERM first, so that it can remove what
// it made, and killed only when it does not end in time. Options give it an environment of
// its own, send its output to a file instead, or make it lead a process group that End and
// Kill end as a whole.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/line_io.h"

namespace wd::test {

struct ChildOptions {
  bool withInput = false;
  // The whole environment, "NAME=value" each; empty: the test's own.
  std::optional<std::vector<std::string>> env;
  // When set, standard output and error are appended to this file and ReadLine reads nothing.
  std::string outputFile;
  // The child leads a process group of its own, and End and Kill end the whole group (the
  // child's own children included) while the child has not been reaped.
  bool ownGroup = false;
};

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args, bool withInput = false)
      : ChildProcess(args, InputOnly(withInput)) {}

  ChildProcess(const std::vector<std::string>& args, const ChildOptions& options)
      : ownGroup_(options.ownGroup) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.env) {
      for (const auto& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
    }
    int outFd = -1;
    if (!options.outputFile.empty()) {
      outFd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (outFd < 0) {
        error_ = "cannot open " + options.outputFile;
        return;
      }
    }
    // Runs in the child between fork and exec: only async-signal-safe calls.
    GSpawnChildSetupFunc setup = options.ownGroup ? +[](gpointer) { ::setpgid(0, 0); } : nullptr;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes_and_fds(
            nullptr, argv.data(), options.env ? envp.data() : nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
            setup, nullptr, -1, outFd, outFd, nullptr, nullptr, 0, &pid_,
            options.withInput ? &in_ : nullptr, outFd < 0 ? &out_ : nullptr, nullptr, &error)) {
      error_ = error != nullptr ? error->message : "spawn failed";
      g_clear_error(&error);
      pid_ = -1;
    }
    if (outFd >= 0) ::close(outFd);
    // Also from this side, so the group exists before the constructor returns.
    if (pid_ > 0 && ownGroup_) ::setpgid(pid_, pid_);
    reader_ = LineReader(out_);
  }
  ~ChildProcess() {
    End();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // The next line of output without its line break; empty at the end of output or time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kHangLimit) {
    return reader_.ReadLine(timeout);
  }
  // The next line that starts with `prefix`, skipping the lines before it; empty when none came
  // within `limit`.
  std::optional<std::string> ReadLineStartingWith(const std::string& prefix,
                                                  std::chrono::milliseconds limit = kHangLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const auto line = ReadLine(left);
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
    }
    return std::nullopt;
  }
  // A line to the process's standard input (started with `withInput`).
  bool WriteLine(std::string_view text) { return in_ >= 0 && test::WriteLine(in_, text); }

  // The exit code once the process has ended within `timeout`; empty otherwise.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kHangLimit) {
    if (pid_ <= 0) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
      if (rc == pid_) {
        pid_ = -1;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
      }
      if (rc < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      g_usleep(5000);
    }
  }

  // Asks the process (its group with `ownGroup`) to end with SIGTERM and reaps it; SIGKILL
  // when it has not ended within `grace`. With `ownGroup` what is left of the group after the
  // leader ended is killed.
  void End(std::chrono::milliseconds grace = std::chrono::seconds(30)) {
    if (pid_ <= 0) return;
    Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!Ended() && std::chrono::steady_clock::now() < deadline) g_usleep(5000);
    Kill();
  }

  // Ends the process (its group with `ownGroup`) with SIGKILL at once and reaps it.
  void Kill() {
    if (pid_ <= 0) return;
    Signal(SIGKILL);
    Wait(kHangLimit);
  }

  // Bounds every wait that only a hang would reach.
  static constexpr std::chrono::milliseconds kHangLimit{std::chrono::seconds(60)};

 private:
  void Signal(int signal) const {
    // The group still exists while its unreaped leader does, so its id names no one else.
    if (ownGroup_) ::kill(-pid_, signal);
    ::kill(pid_, signal);
  }

  // True once the process has ended; it stays unreaped, so its group id stays ours.
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid == pid_;
  }

  static ChildOptions InputOnly(bool withInput) {
    ChildOptions options;
    options.withInput = withInput;
    return options;
  }

  GPid pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  LineReader reader_{-1};
  std::string error_;
  std::optional<int> exitCode_;
  bool ownGroup_ = false;
};

}  // namespace wd::test
