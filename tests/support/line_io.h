// Text lines over pipes between a test and a fixture program, every read bounded in time.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wd::test {

// Reads lines from a descriptor it does not own. A wait also ends when the descriptor `stop`
// (when given) becomes readable.
class LineReader {
 public:
  explicit LineReader(int fd, int stop = -1) : fd_(fd), stop_(stop) {}

  // The next line without its "\n"; empty on time-out, end of input, error or stop.
  std::optional<std::string> ReadLine(
      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (fd_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      const int rc = ::poll(p, stop_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0 || p[1].revents != 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  int stop_;
  std::string buffer_;
};

// Writes `text` and a "\n". False when the reader has gone (SIGPIPE must be ignored).
inline bool WriteLine(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace wd::test
