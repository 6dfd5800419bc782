// Shakes a window: 60 moves of a few pixels, 2 ms apart, each sent to the X server at once,
// then back to exactly where it was, raised and given the focus. The moves run from a timer
// source of the main loop; nothing waits on the GTK main thread.
//
// Threads: GTK main thread only.
#pragma once

#include <functional>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace wd::shell {

class WindowShake {
 public:
  // The offsets of one pass, in pixels; they add up to (0, 0).
  struct Offset {
    int dx, dy;
  };
  static constexpr Offset kPass[] = {{2, -2}, {-2, 0}, {-2, 0}, {0, 2},  {0, 2},
                                     {2, 0},  {2, 0},  {0, -2}, {0, -2}, {-2, 2}};
  static constexpr int kPasses = 6;
  static constexpr unsigned kIntervalMs = 2;

  // Starts shaking `window` (shown) from its place now; `done` runs once it is back there.
  // When the window is destroyed first, the shake stops and `done` never runs.
  WindowShake(GtkWindow* window, std::function<void()> done);
  // Stops a shake still under way; its `done` does not run.
  ~WindowShake();
  WindowShake(const WindowShake&) = delete;
  WindowShake& operator=(const WindowShake&) = delete;

  bool Over() const { return source_ == 0; }
  // One more completion for the shake under way.
  void AddDone(std::function<void()> done) { done_.push_back(std::move(done)); }

 private:
  // One move; false once the last one is made.
  bool Step();
  void MoveTo(int x, int y) const;

  GtkWindow* window_;  // weak: null once the window is destroyed
  int startX_ = 0, startY_ = 0;
  int x_ = 0, y_ = 0;
  int step_ = 0;
  unsigned source_ = 0;
  std::vector<std::function<void()>> done_;
};

}  // namespace wd::shell
