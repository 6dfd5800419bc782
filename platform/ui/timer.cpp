#include "timer.h"

#include <glib.h>

#include <string>

#include "platform/base/guarded.h"

namespace wd::ui {

Timer::Timer(unsigned intervalMs, std::function<void()> onTimer, bool enabled)
    : intervalMs_(intervalMs), onTimer_(std::move(onTimer)) {
  SetEnabled(enabled);
}

Timer::~Timer() { Disarm(); }

void Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled)
    Arm();
  else
    Disarm();
}

void Timer::SetInterval(unsigned intervalMs) {
  intervalMs_ = intervalMs;
  if (enabled_) {
    Disarm();
    Arm();
  }
}

void Timer::Arm() {
  // An interval of 0 never fires (a timer component with interval 0 does nothing).
  if (intervalMs_ == 0 || !onTimer_) return;
  sourceId_ = g_timeout_add(intervalMs_, &Timer::OnTick, this);
}

void Timer::Disarm() {
  if (sourceId_ != 0) g_source_remove(sourceId_);
  sourceId_ = 0;
}

int Timer::OnTick(void* self) {
  // The callback may disable, re-arm or destroy the timer: `self` is not touched afterwards.
  // A source removed meanwhile ignores the answer.
  base::Guarded("timer callback", [&] { static_cast<Timer*>(self)->onTimer_(); });
  return G_SOURCE_CONTINUE;
}

}  // namespace wd::ui
