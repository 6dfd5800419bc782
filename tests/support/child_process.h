// A second process for tests: started from an argument vector with its standard output (and,
// when asked, its standard input) on a pipe, read and written line by line with a time limit;
// killed and reaped when the object goes.
#pragma once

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

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args, bool withInput = false) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                  &pid_, withInput ? &in_ : nullptr, &out_, nullptr, &error)) {
      error_ = error != nullptr ? error->message : "spawn failed";
      g_clear_error(&error);
      pid_ = -1;
    }
    reader_ = LineReader(out_);
  }
  ~ChildProcess() {
    Kill();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  pid_t Pid() const { return pid_; }

  // The next line of output without its line break; empty at the end of output or time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return reader_.ReadLine(timeout);
  }
  // A line to the process's standard input (started with `withInput`).
  bool WriteLine(std::string_view text) { return in_ >= 0 && test::WriteLine(in_, text); }

  // The exit code once the process has ended within `timeout`; empty otherwise.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }

 private:
  GPid pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  LineReader reader_{-1};
  std::string error_;
  std::optional<int> exitCode_;
};

}  // namespace wd::test
