// SIGTERM for the fixture programs that must remove what they made (shared-memory blocks)
// before they end: the signal only makes a descriptor readable, and the program watches it
// and ends the normal way.
//
// Threads: one object per process, made in main before the program makes anything.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace wd::test {

class TermNotice {
 public:
  TermNotice() {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd_ = fds_[1];
    struct sigaction action {};
    action.sa_handler = &OnTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
  }
  ~TermNotice() {
    ::signal(SIGTERM, SIG_DFL);
    writeEnd_ = -1;
    for (const int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  TermNotice(const TermNotice&) = delete;
  TermNotice& operator=(const TermNotice&) = delete;

  // Readable once SIGTERM came.
  int Fd() const { return fds_[0]; }

  // Waits `span`, or less when SIGTERM comes; true when it came.
  bool Wait(std::chrono::milliseconds span) const {
    const auto deadline = std::chrono::steady_clock::now() + span;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fds_[0], POLLIN, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (rc < 0 && errno == EINTR) continue;
      return rc > 0;
    }
  }

 private:
  static void OnTerm(int) {
    const int saved = errno;
    const char byte = 1;
    if (writeEnd_ >= 0) {
      const ssize_t written = ::write(writeEnd_, &byte, 1);
      static_cast<void>(written);  // a full pipe already says it
    }
    errno = saved;
  }

  static inline volatile sig_atomic_t writeEnd_ = -1;
  int fds_[2] = {-1, -1};
};

}  // namespace wd::test
