// Diagnostic traces: GLib debug messages in the log domain "wendrel"
// (G_MESSAGES_DEBUG=wendrel shows them). Never pass secrets here.
#pragma once

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace wd::base {

inline constexpr const char* kLogDomain = "wendrel";

// Thread-safe.
void DebugOutput(std::string_view text);

// Collects the debug output of the "wendrel" domain while it lives (tests read it back).
// Handlers may run on any thread; the lines are guarded by a mutex.
class DebugSink {
 public:
  DebugSink();
  ~DebugSink();
  DebugSink(const DebugSink&) = delete;
  DebugSink& operator=(const DebugSink&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view text) const;

 private:
  static void OnLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self);

  guint handlerId_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace wd::base
