// Drives the GLib main loop of the test's thread for a bounded time.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace wd::test {

// Runs the main loop until `done` holds or `limit` has passed; false on timeout.
inline bool RunUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A ticking source, so that a blocking iteration wakes up to look at the clock.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

// Runs the main loop for `span`.
// Runs the main loop until the idle callbacks queued so far (at the default idle priority)
// have run; false when that takes longer than `limit`.
inline bool RunQueuedIdles(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  bool ran = false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer done) {
        *static_cast<bool*>(done) = true;
        return G_SOURCE_REMOVE;
      },
      &ran, nullptr);
  return RunUntil([&] { return ran; }, limit);
}

inline void RunFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

}  // namespace wd::test
