// Test parts for the transfer pool: a report window, a real message endpoint served on a
// private main context that the test thread runs.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os/messages.h"
#include "tests/support/http_server.h"

namespace wd::test {

// One report as the window received it.
struct ReceivedReport {
  uint32_t msg = 0;
  std::string text;
  nlohmann::ordered_json body;  // null when the text is no JSON
  std::thread::id thread;
};

class ReportWindow {
 public:
  // Must be made on the test thread; it becomes that thread's default context.
  ReportWindow() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    // Owning the context for the whole test keeps its handlers on this thread.
    g_main_context_acquire(context_);
    endpoint_ = os::MessageEndpoint::Create([this](const os::Message& m) { return OnMessage(m); },
                                            context_);
  }
  ~ReportWindow() {
    endpoint_.reset();
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_release(context_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ReportWindow(const ReportWindow&) = delete;
  ReportWindow& operator=(const ReportWindow&) = delete;

  os::Handle Handle() const { return endpoint_->GetHandle(); }

  // Runs the context until `done` holds or the time limit passes; answers `done()`.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(context_, TRUE);
    g_source_destroy(tick);
    g_source_unref(tick);
    return done();
  }

  std::vector<ReceivedReport> Reports() const {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

  // Runs inside the handler, on the test thread, while the sender waits.
  std::function<void(const ReceivedReport&)> onReport;

 private:
  int64_t OnMessage(const os::Message& m) {
    ReceivedReport r;
    r.msg = m.msg;
    r.text.assign(m.payload.begin(), m.payload.end());
    r.body = nlohmann::ordered_json::parse(r.text, nullptr, false);
    if (r.body.is_discarded()) r.body = nullptr;
    r.thread = std::this_thread::get_id();
    {
      const std::lock_guard lock(mutex_);
      reports_.push_back(r);
    }
    if (onReport) onReport(r);
    return 1;
  }

  GMainContext* context_;
  std::unique_ptr<os::MessageEndpoint> endpoint_;
  mutable std::mutex mutex_;
  std::vector<ReceivedReport> reports_;
};

}  // namespace wd::test
