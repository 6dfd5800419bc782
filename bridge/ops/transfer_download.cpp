#include "bridge/ops/transfer_download.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/ops/transfer_common.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/guarded.h"

namespace wd::bridge {
namespace {

enum class EventKind { kBegin, kWork, kEnd };
struct Event {
  EventKind kind;
  int64_t value;
};

// One download. The transfer thread queues the page events and the outcome and has the
// starting thread's context flush them; that context runs the events, the time limit and the
// completion.
class DownloadRun final : public core::HttpListener,
                          public std::enable_shared_from_this<DownloadRun> {
 public:
  DownloadRun(GMainContext* context, std::chrono::milliseconds limit, DownloadDone done)
      : context_(g_main_context_ref(context)), limit_(limit), done_(std::move(done)) {}
  ~DownloadRun() override { g_main_context_unref(context_); }
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  // Starting thread, once: the time limit. The starting thread runs its context.
  void StartClock() {
    timer_ = g_timeout_source_new(static_cast<guint>(limit_.count()));
    AttachOnce(timer_, &DownloadRun::TimeUp);
  }

  // Transfer thread.
  bool Continue() override { return !stop_.load(); }
  void OnBegin(int64_t max) override {
    begun_ = true;
    Push({EventKind::kBegin, max});
  }
  void OnProgress(int64_t count) override {
    if (count == lastCount_) return;
    lastCount_ = count;
    Push({EventKind::kWork, count});
  }
  bool Begun() const { return begun_; }
  bool Stopped() const { return stop_.load(); }

  void Push(Event event) {
    const std::lock_guard lock(mutex_);
    if (event.kind == EventKind::kWork && !events_.empty() &&
        events_.back().kind == EventKind::kWork)
      events_.back().value = event.value;
    else
      events_.push_back(event);
    ScheduleLocked();
  }

  void Finish(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    ScheduleLocked();
  }

 private:
  // Caller holds the mutex.
  void ScheduleLocked() {
    if (scheduled_) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    AttachOnce(source, &DownloadRun::Flush);
    g_source_unref(source);
  }

  // Attaches a source that runs `step` once on the starting thread's context; the source
  // holds the run until it goes.
  void AttachOnce(GSource* source, void (DownloadRun::*step)()) {
    struct Hold {
      std::shared_ptr<DownloadRun> run;
      void (DownloadRun::*step)();
    };
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* hold = static_cast<Hold*>(data);
          (hold->run.get()->*hold->step)();
          return G_SOURCE_REMOVE;
        },
        new Hold{shared_from_this(), step}, [](gpointer data) { delete static_cast<Hold*>(data); });
    g_source_attach(source, context_);
  }

  // Starting thread: the events queued so far, then the completion once the transfer ended.
  void Flush() {
    std::deque<Event> events;
    bool finished = false;
    std::exception_ptr error;
    {
      const std::lock_guard lock(mutex_);
      events.swap(events_);
      scheduled_ = false;
      finished = finished_;
      error = error_;
    }
    for (const Event& event : events) base::Guarded("download event", [&] { RunEvent(event); });
    if (!finished || !done_) return;
    if (timer_ != nullptr) {
      g_source_destroy(timer_);
      g_source_unref(timer_);
      timer_ = nullptr;
    }
    // Complete, even when it finished as the time ran out.
    if (error && timedOut_)
      error = std::make_exception_ptr(base::Error(
          "The download did not finish within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()) +
          " seconds"));
    const DownloadDone done = std::exchange(done_, nullptr);
    base::Guarded("download done", [&] { done(error); });
  }

  // Starting thread: the transfer is told to stop; it ends soon, and Flush reports it.
  void TimeUp() {
    timedOut_ = true;
    stop_.store(true);
  }

  static void RunEvent(const Event& event) {
    switch (event.kind) {
      case EventKind::kBegin:
        RunPageEvent("downloadWorkBegin", Json{{"workcountmax", event.value}});
        break;
      case EventKind::kWork:
        RunPageEvent("downloadWork", Json{{"workcount", event.value}});
        break;
      case EventKind::kEnd:
        RunPageEvent("downloadWorkEnd", Json::object());
        break;
    }
  }

  GMainContext* const context_;
  const std::chrono::milliseconds limit_;
  std::atomic<bool> stop_{false};
  bool begun_ = false;      // transfer thread only
  int64_t lastCount_ = -1;  // transfer thread only
  // Starting thread only.
  DownloadDone done_;
  GSource* timer_ = nullptr;
  bool timedOut_ = false;
  // Shared, under the mutex.
  std::mutex mutex_;
  std::deque<Event> events_;
  bool scheduled_ = false;
  bool finished_ = false;
  std::exception_ptr error_;
};

void Transfer(DownloadRun& run, const std::string& url, const std::string& target,
              const std::string& tempFolder, const core::HttpLimits& limits) {
  std::exception_ptr error;
  try {
    base::PendingFile file(target, tempFolder, 0644, core::PartNotesFolder());
    core::HttpClient client(limits);
    try {
      client.Get(url, file.Fd(), run);
    } catch (...) {
      if (run.Begun()) run.Push({EventKind::kEnd, 0});
      throw;
    }
    if (run.Begun()) run.Push({EventKind::kEnd, 0});
    // A run stopped by its time limit must not put its file in place afterwards.
    if (run.Stopped()) throw base::AbortError();
    file.Commit();
  } catch (...) {
    error = std::current_exception();
  }
  run.Finish(std::move(error));
}

}  // namespace

void StartDownload(const std::string& url, const std::string& target,
                   std::chrono::milliseconds limit, DownloadDone done,
                   const std::string& tempFolder, const core::HttpLimits& httpLimits) {
  GMainContext* context = g_main_context_ref_thread_default();
  const auto run = std::make_shared<DownloadRun>(context, limit, std::move(done));
  g_main_context_unref(context);
  // The thread shares only the run; the client gives up on a stalled link by itself, and the
  // time limit stops it, so it ends on its own.
  std::thread([run, url, target, tempFolder, httpLimits] {
    Transfer(*run, url, target, tempFolder, httpLimits);
  }).detach();
  // Its end is flushed on this thread, which is busy here: the clock is set in time.
  run->StartClock();
}

}  // namespace wd::bridge
