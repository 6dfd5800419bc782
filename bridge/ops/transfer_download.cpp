#include "bridge/ops/transfer_download.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/ops/transfer_common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"

namespace wd::bridge {
namespace {

enum class EventKind { kBegin, kWork, kEnd };
struct Event {
  EventKind kind;
  int64_t value;
};

// The state the transfer thread and the waiting thread share. The transfer thread queues the
// page events and the outcome; the waiting thread takes them.
class DownloadRun final : public core::HttpListener {
 public:
  explicit DownloadRun(GMainContext* wake) : wake_(wake) {}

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
    {
      const std::lock_guard lock(mutex_);
      if (event.kind == EventKind::kWork && !events_.empty() && events_.back().kind == EventKind::kWork)
        events_.back().value = event.value;
      else
        events_.push_back(event);
    }
    Wake();
  }

  void Finish(std::exception_ptr error) {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
      error_ = std::move(error);
    }
    Wake();
  }

  // Waiting thread.
  void Stop() { stop_.store(true); }
  std::deque<Event> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  bool Done() {
    const std::lock_guard lock(mutex_);
    return done_;
  }
  std::exception_ptr Error() {
    const std::lock_guard lock(mutex_);
    return error_;
  }
  // Without a main context to run: waits until something is queued or `span` passes.
  void WaitFor(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, span, [this] { return done_ || !events_.empty(); });
  }

 private:
  void Wake() {
    changed_.notify_all();
    if (wake_ != nullptr) g_main_context_wakeup(wake_);
  }

  GMainContext* const wake_;
  std::atomic<bool> stop_{false};
  bool begun_ = false;       // transfer thread only
  int64_t lastCount_ = -1;   // transfer thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  bool done_ = false;
  std::exception_ptr error_;
};

void Transfer(DownloadRun& run, const std::string& url, const std::string& target, const std::string& tempFolder,
              const core::HttpLimits& limits) {
  std::exception_ptr error;
  try {
    base::PendingFile file(target, tempFolder);
    core::HttpClient client(limits);
    try {
      client.Get(url, file.Fd(), run);
    } catch (...) {
      if (run.Begun()) run.Push({EventKind::kEnd, 0});
      throw;
    }
    if (run.Begun()) run.Push({EventKind::kEnd, 0});
    // A run the waiting side gave up on must not put its file in place afterwards.
    if (run.Stopped()) throw base::AbortError();
    file.Commit();
  } catch (...) {
    error = std::current_exception();
  }
  run.Finish(std::move(error));
}

void RunEvents(std::deque<Event> events) {
  for (const Event& event : events) {
    switch (event.kind) {
      case EventKind::kBegin: RunPageEvent("downloadWorkBegin", Json{{"workcountmax", event.value}}); break;
      case EventKind::kWork: RunPageEvent("downloadWork", Json{{"workcount", event.value}}); break;
      case EventKind::kEnd: RunPageEvent("downloadWorkEnd", Json::object()); break;
    }
  }
}

// Owns the calling thread's main context for the wait, when no other thread runs it.
class ContextHold {
 public:
  ContextHold() : context_(g_main_context_ref_thread_default()), owned_(g_main_context_acquire(context_)) {
    if (owned_) {
      // A tick, so that an iteration wakes up to look at the clock.
      tick_ = g_timeout_source_new(50);
      g_source_set_callback(tick_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
      g_source_attach(tick_, context_);
    }
  }
  ~ContextHold() {
    if (tick_ != nullptr) {
      g_source_destroy(tick_);
      g_source_unref(tick_);
    }
    if (owned_) g_main_context_release(context_);
    g_main_context_unref(context_);
  }
  ContextHold(const ContextHold&) = delete;
  ContextHold& operator=(const ContextHold&) = delete;

  GMainContext* Owned() const { return owned_ ? context_ : nullptr; }

 private:
  GMainContext* context_;
  bool owned_;
  GSource* tick_ = nullptr;
};

}  // namespace

void DownloadWhilePumping(const std::string& url, const std::string& target, std::chrono::milliseconds limit,
                          const std::string& tempFolder, const core::HttpLimits& httpLimits) {
  const ContextHold hold;
  const auto run = std::make_shared<DownloadRun>(hold.Owned());
  std::thread worker([run, url, target, tempFolder, httpLimits] { Transfer(*run, url, target, tempFolder, httpLimits); });
  // Whatever leaves this function, the thread is told to stop and joined. It waits on
  // nothing of this thread, and its client gives up on a stalled link by itself.
  struct Joiner {
    DownloadRun& run;
    std::thread& thread;
    ~Joiner() {
      run.Stop();
      if (thread.joinable()) thread.join();
    }
  } joiner{*run, worker};

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timedOut = false;
  while (!run->Done()) {
    RunEvents(run->Take());
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    if (hold.Owned() != nullptr)
      g_main_context_iteration(hold.Owned(), TRUE);
    else
      run->WaitFor(std::chrono::milliseconds(50));
  }
  run->Stop();
  worker.join();
  RunEvents(run->Take());
  const std::exception_ptr error = run->Error();
  if (!error) return;  // complete, even when it finished as the time ran out
  if (timedOut)
    throw base::Error("The download did not finish within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds");
  std::rethrow_exception(error);
}

}  // namespace wd::bridge
