#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/fd.h"

extern char** environ;

namespace wd::os {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long KillAndReap waits for a killed child to become reapable.
constexpr milliseconds kReapLimit{10000};
// How long the output left in the pipe is read after the child has ended.
constexpr milliseconds kDrainAfterExit{1000};

// A relative program path with a "/" names a file relative to our folder, not to the
// child's working folder (a bare name is searched in PATH).
std::string ProgramPath(const std::string& program) {
  if (program.empty() || program[0] == '/' || program.find('/') == std::string::npos)
    return program;
  char* cwd = g_get_current_dir();
  std::string path = std::string(cwd) + "/" + program;
  g_free(cwd);
  return path;
}

ExitStatus DecodeStatus(int status) {
  ExitStatus st;
  if (WIFEXITED(status)) {
    st.exited = true;
    st.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    st.signal = WTERMSIG(status);
  }
  return st;
}

std::string ReadLink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// The real uid from /proc/<pid>/status; false when the process is gone.
bool ReadRealUid(const std::string& procDir, uid_t& uid) {
  std::ifstream in(procDir + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(line.c_str() + 4, &end, 10);
      if (end == line.c_str() + 4) return false;
      uid = static_cast<uid_t>(value);
      return true;
    }
  }
  return false;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool PidfdKill(int pidfd) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
}

// Owns the attribute and file-action objects of one posix_spawn call.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Starts argv with stdin from /dev/null, stdout and stderr on `outputFd` when it is >= 0
// (else ours), no other descriptor of ours, signal mask and dispositions as a freshly
// started program expects them. posix_spawn never falls back to running the file with
// /bin/sh (GLib's g_spawn does, for files without a #! line). Throws base::Error.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workingDir, int outputFd,
            short groupFlag) {
  if (argv.empty() || argv[0].empty()) throw base::Error("Cannot start a program without a name");
  const std::string program = ProgramPath(argv[0]);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0 && outputFd >= 0) {
    rc = posix_spawn_file_actions_adddup2(&setup.actions_, outputFd, 1);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions_, outputFd, 2);
  }
  if (rc == 0 && !workingDir.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions_, workingDir.c_str());
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);

  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &setup.attr_,
        static_cast<short>(groupFlag | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (rc == 0 && (groupFlag & POSIX_SPAWN_SETPGROUP) != 0)
    rc = posix_spawnattr_setpgroup(&setup.attr_, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr_, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  if (rc != 0)
    throw base::Error(std::string("Cannot prepare to start a program. ") + std::strerror(rc));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  args.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  rc = ::posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attr_, args.data(), environ);
  if (rc != 0) throw base::Error("Cannot start \"" + argv[0] + "\". " + std::strerror(rc));
  return pid;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const StartOptions& options) {
  base::UniqueFd readEnd, writeEnd;
  if (options.captureOutput) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw base::Error(std::string("Cannot create a pipe. ") + std::strerror(errno));
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  }
  // Own process group, so killing it also ends what the child started.
  const pid_t pid = Spawn(argv, options.workingDir, writeEnd.get(), POSIX_SPAWN_SETPGROUP);
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, readEnd.release()));
}

ChildProcess::~ChildProcess() {
  if (!status_) KillAndReap();
  if (outputFd_ >= 0) ::close(outputFd_);
}

std::optional<ExitStatus> ChildProcess::TryWait() {
  if (status_) return status_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    status_ = DecodeStatus(status);
  } else if (r < 0) {
    // Someone else reaped it (SIGCHLD ignored process-wide); the status is lost.
    status_ = ExitStatus{};
  }
  return status_;
}

std::optional<ExitStatus> ChildProcess::Wait(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  milliseconds nap{1};
  for (;;) {
    if (auto st = TryWait()) return st;
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<Clock::duration>(nap, deadline - now));
    nap = std::min(nap * 2, milliseconds{20});
  }
}

ExitStatus ChildProcess::KillAndReap() {
  if (status_) return *status_;
  // The unreaped leader keeps its pid, so the group id cannot have been reused.
  ::killpg(pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  if (auto st = Wait(kReapLimit)) return *st;
  base::DebugOutput("process " + std::to_string(pid_) + " did not end after SIGKILL");
  status_ = ExitStatus{false, 0, SIGKILL};
  return *status_;
}

RunResult RunAndCapture(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  std::unique_ptr<ChildProcess> child;
  try {
    child = ChildProcess::Start(argv, StartOptions{options.workingDir, true});
  } catch (const base::Error& e) {
    base::DebugOutput(e.what());
    return result;
  }

  const auto deadline = Clock::now() + options.timeLimit;
  const milliseconds slice{options.whileWaiting ? 10 : 50};
  const int fd = child->OutputFd();
  bool eof = false;
  std::vector<char> buf(65536);

  // Reads what the pipe holds now; a writer that never pauses is cut off at `until`.
  auto drain = [&](Clock::time_point until) {
    while (!eof && Clock::now() < until) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        result.output.append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0) {
        eof = true;
      } else if (errno != EINTR) {
        return;  // EAGAIN: nothing more for now
      }
    }
  };

  milliseconds nap{1};
  for (;;) {
    if (auto st = child->TryWait()) {
      // What the child wrote before it ended is in the pipe now.
      drain(Clock::now() + kDrainAfterExit);
      result.status = RunResult::Status::kEnded;
      result.exit = *st;
      return result;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      child->KillAndReap();
      result.status = RunResult::Status::kTimedOut;
      return result;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds{1};
    if (!eof) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min(slice, left).count()));
      if (ready > 0) drain(deadline);
    } else {
      // The pipe is closed but the child has not ended yet.
      std::this_thread::sleep_for(std::min({nap, slice, left}));
      nap = std::min(nap * 2, slice);
    }
    if (options.whileWaiting) options.whileWaiting();
  }
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingDir) {
  pid_t pid = 0;
  try {
    // A session of its own: the program does not share our terminal or process group.
    pid = Spawn(argv, workingDir, -1, POSIX_SPAWN_SETSID);
  } catch (const base::Error& e) {
    base::DebugOutput(e.what());
    return false;
  }
  // GLib reaps it when it ends, on the default main context.
  g_child_watch_add(
      pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  return true;
}

std::vector<ProcessInfo> ListOwnProcesses() {
  std::vector<ProcessInfo> list;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return list;
  const uid_t me = ::getuid();
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (*name == '\0' ||
        !std::all_of(name, name + std::strlen(name), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string procDir = std::string("/proc/") + name;
    uid_t uid = 0;
    if (!ReadRealUid(procDir, uid) || uid != me) continue;
    std::string exe = ReadLink(procDir + "/exe");
    if (exe.empty()) continue;
    list.push_back({static_cast<pid_t>(std::strtol(name, nullptr, 10)), std::move(exe)});
  }
  ::closedir(dir);
  return list;
}

bool KillProcess(pid_t pid, const std::string& expectedExe) {
  if (pid <= 0) return false;
  const std::string exeLink = "/proc/" + std::to_string(pid) + "/exe";
  const base::UniqueFd pidfd(PidfdOpen(pid));
  if (!pidfd.valid()) {
    if (errno != ENOSYS) return false;  // gone, or not ours to see
    // Kernels before 5.3: check, then signal by pid.
    if (!expectedExe.empty() && ReadLink(exeLink) != expectedExe) return false;
    return ::kill(pid, SIGKILL) == 0;
  }
  // The pidfd refers to this very process from now on; check the program it runs.
  if (!expectedExe.empty() && ReadLink(exeLink) != expectedExe) return false;
  return PidfdKill(pidfd.get());
}

}  // namespace wd::os
