// Holds the answers of a test server's route until the test lets them go, and counts the
// requests that came.
//
// Threads: Wait and WaitForHit run on the server's threads, the rest on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wd::test {

class ResponseGate {
 public:
  ResponseGate() = default;
  ~ResponseGate() { Release(); }
  ResponseGate(const ResponseGate&) = delete;
  ResponseGate& operator=(const ResponseGate&) = delete;

  // Counts the request, then waits until Release (or `limit`).
  void Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    ++hits_;
    changed_.notify_all();
    changed_.wait_for(lock, limit, [this] { return released_; });
  }
  // Waits until a request has come to Wait (or `limit`).
  void WaitForHit(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return hits_ > 0; });
  }
  int Hits() {
    const std::lock_guard lock(mutex_);
    return hits_;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // Holds the requests that come from now on again.
  void Rearm() {
    const std::lock_guard lock(mutex_);
    released_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int hits_ = 0;
};

// Releases `gate` when it goes. Made after the server whose handlers wait at the gate, it lets
// them go before the server stops, also when the test ends early.
class ReleaseAtEnd {
 public:
  explicit ReleaseAtEnd(ResponseGate& gate) : gate_(gate) {}
  ~ReleaseAtEnd() { gate_.Release(); }
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

 private:
  ResponseGate& gate_;
};

}  // namespace wd::test
