// Drives the GLib main loop of the test's thread for a bounded time.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace wd::test {

// How long a wait for something that normally takes a second may last before it counts as a
// hang: generous, so that a machine with every core busy passes too.
inline constexpr std::chrono::seconds kHangLimit{30};

// Runs the main loop until `done` holds or `limit` has passed; false on timeout.
inline bool RunUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = kHangLimit) {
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

// Runs the main loop until what is ready to run now, and what that makes ready in turn (events,
// layout, painting), has run: an idle callback queued now runs only after all of it. The
// positive marker after which something that must not happen would have happened.
inline bool RunUntilIdle(std::chrono::milliseconds limit = kHangLimit) {
  bool ran = false;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &ran, nullptr);
  return RunUntil([&] { return ran; }, limit);
}

// Runs the main loop for `span`.
inline void RunFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  RunUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
}

}  // namespace wd::test
