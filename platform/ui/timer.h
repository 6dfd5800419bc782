// A repeating timer on the main loop (the GTK main thread), like a form's timer component.
//
// Threads: create, change and destroy it on the main thread; the callback runs there.
#pragma once

#include <functional>

namespace wd::ui {

class Timer {
 public:
  Timer(unsigned intervalMs, std::function<void()> onTimer, bool enabled = false);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // An enabled timer with interval 0 never fires.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // Restarts the period when the timer runs.
  void SetInterval(unsigned intervalMs);
  unsigned Interval() const { return intervalMs_; }

 private:
  static int OnTick(void* self);
  void Arm();
  void Disarm();

  unsigned intervalMs_;
  std::function<void()> onTimer_;
  bool enabled_ = false;
  unsigned sourceId_ = 0;
};

}  // namespace wd::ui
