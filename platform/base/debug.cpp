/*
 * Writes debug text to GLib's log under the client's domain and lets a DebugSink capture it. The
 * constructor installs OnLog as the domain's debug handler with the sink as user data, OnLog
 * appends each message under the mutex, and the destructor removes the handler.
 */
#include "debug.h"

#include <algorithm>

namespace wd::base {

void DebugOutput(std::string_view text) {
  // A string_view need not end in NUL, so the precision bounds how much is read.
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%.*s", static_cast<int>(text.size()), text.data());
}

DebugSink::DebugSink() {
  handlerId_ = g_log_set_handler(kLogDomain, G_LOG_LEVEL_DEBUG, &DebugSink::OnLog, this);
}

DebugSink::~DebugSink() { g_log_remove_handler(kLogDomain, handlerId_); }

void DebugSink::OnLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
  auto* sink = static_cast<DebugSink*>(self);
  const std::lock_guard lock(sink->mutex_);
  sink->lines_.emplace_back(message != nullptr ? message : "");
}

std::vector<std::string> DebugSink::Lines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

bool DebugSink::Contains(std::string_view text) const {
  const std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace wd::base
