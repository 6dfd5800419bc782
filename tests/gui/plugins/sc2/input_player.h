// X input played from a thread of its own once the screenshot tool's window has shown, so
// the test's thread can wait in the capture meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/common/screenshot_tool.h"
#include "platform/os/window_names.h"
#include "x_input.h"

namespace wd::test {

inline os::Handle FindTool() {
  return os::FindWindow(core::kScreenshotToolWindowClass, core::kScreenshotToolWindowTitle);
}

// Plays X input from a thread of its own once the tool's window has been shown `shows` times
// (a fresh tool shows its start notice first), so the test thread can wait in StartSnipaste.
class InputPlayer {
 public:
  using Play = std::function<void(XInput&)>;

  explicit InputPlayer(Play play, int shows = 1)
      : thread_([this, play, shows] { Run(play, shows); }) {}
  ~InputPlayer() { thread_.join(); }

  bool Played() const { return played_; }

 private:
  void Run(const Play& play, int shows) {
    bool visible = false;
    int seen = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         seen < shows && std::chrono::steady_clock::now() < deadline;) {
      const bool now = os::IsWindowVisible(FindTool());
      if (now && !visible) ++seen;
      visible = now;
      if (seen < shows) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (seen < shows) return;
    // As a person would, take a moment: the adapter looks at the window every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XInput input;
    if (!input.IsOpen()) return;
    play(input);
    played_ = true;
  }

  std::atomic<bool> played_{false};
  std::thread thread_;
};

}  // namespace wd::test
