// X input played from a thread of its own once the screenshot tool's capture has begun, so
// the test's thread can wait in the capture meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/common/screenshot_tool.h"
#include "platform/base/debug.h"
#include "platform/os/window_names.h"
#include "tests/support/main_loop.h"
#include "x_input.h"

namespace wd::test {

inline os::Handle FindTool() {
  return os::FindWindow(core::kScreenshotToolWindowClass, core::kScreenshotToolWindowTitle);
}

// Plays X input from a thread of its own once the client has seen the capture begin (it says so
// in its debug output), so the test thread can wait in StartSnipaste meanwhile.
class InputPlayer {
 public:
  using Play = std::function<void(XInput&)>;

  explicit InputPlayer(Play play) : thread_([this, play] { Run(play); }) {}
  ~InputPlayer() { thread_.join(); }

  bool Played() const { return played_; }

 private:
  void Run(const Play& play) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!notes_.Contains(core::kCaptureRunsNote)) {
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XInput input;
    if (!input.IsOpen()) return;
    play(input);
    played_ = true;
  }

  const base::DebugSink notes_;  // before the thread that reads it
  std::atomic<bool> played_{false};
  std::thread thread_;
};

}  // namespace wd::test
