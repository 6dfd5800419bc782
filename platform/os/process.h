// Starting, waiting for and ending processes. Programs always start from an argument vector
// (argv[0] is searched in PATH when it holds no "/"); nothing goes through a shell.
//
// Threads: every function may be called from any thread. A ChildProcess is used by one
// thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wd::os {

// How a child ended.
struct ExitStatus {
  bool exited = false;  // true: ended normally with `code`; false: ended by `signal`
  int code = 0;
  int signal = 0;
};

struct StartOptions {
  std::string workingDir;      // empty: the caller's current folder
  bool captureOutput = false;  // true: stdout and stderr share one pipe (OutputFd)
};

// A started child process that we must reap. It runs in a process group of its own, with
// standard input from /dev/null and no other descriptor of ours. A child still running when
// the object dies is killed (its whole group) and reaped.
class ChildProcess {
 public:
  // Throws wd::base::Error when the program cannot be started (not found, not executable,
  // working folder missing, empty argv).
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                             const StartOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Read end of the output pipe (non-blocking, close-on-exec); -1 without captureOutput.
  int OutputFd() const { return outputFd_; }

  // Reaps the child when it has ended; empty while it runs.
  std::optional<ExitStatus> TryWait();
  // Waits at most `limit` for the end; empty when it still runs.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds limit);
  // SIGKILL to the child's process group, then reaps it.
  ExitStatus KillAndReap();

 private:
  ChildProcess(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd) {}

  pid_t pid_;
  int outputFd_;
  std::optional<ExitStatus> status_;
};

struct RunOptions {
  std::string workingDir;  // empty: the caller's current folder
  std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
  // Called at least every 10 ms while the child runs (e.g. to run pending events); may be
  // empty. It must not throw.
  std::function<void()> whileWaiting;
};

struct RunResult {
  enum class Status { kNotStarted, kEnded, kTimedOut };
  Status status = Status::kNotStarted;
  ExitStatus exit;     // kEnded only
  std::string output;  // stdout and stderr as they came, bytes unchanged
};

// Runs a program to its end and collects its merged stdout and stderr. The pipe is read while
// the child runs, so any amount of output goes through. When the time limit passes, the
// child's process group is killed and reaped (kTimedOut, with the output read so far). After
// the child ends, what it left in the pipe is read; output of descendants that keep the pipe
// open beyond that is not waited for.
RunResult RunAndCapture(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts a program that outlives the call, in a session of its own, with standard input
// from /dev/null. Nobody waits for it: when it ends, GLib reaps it as the default main
// context runs. False when it cannot be started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir = {});

// A process of the calling user.
struct ProcessInfo {
  pid_t pid = 0;
  std::string exePath;  // the program file, as /proc/<pid>/exe names it
};

// The running processes whose real uid is ours and whose program file can be read (zombies
// and kernel threads are left out), the calling process included.
std::vector<ProcessInfo> ListOwnProcesses();

// Kills the process with SIGKILL. With `expectedExe` set, only while it still runs that
// program: the process is pinned with a pidfd before its program file is checked, so a pid
// that was reused in between is never hit. True when the signal was delivered.
bool KillProcess(pid_t pid, const std::string& expectedExe = {});

}  // namespace wd::os
