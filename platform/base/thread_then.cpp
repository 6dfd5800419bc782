/*
 * Runs work off the calling thread and hands a completion back to a GLib main context as an idle
 * source. RunThenComplete starts a detached thread for each call. SerialWorker runs posted jobs
 * one after another on a single thread, which it starts at the first Post. Both hold a reference
 * on the poster's thread-default context until the completion is queued.
 */
#include "platform/base/thread_then.h"

#include <glib.h>

#include <memory>
#include <thread>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::base {

void CompleteOn(GMainContext* context, std::string where, std::function<void()> done) {
  struct Completion {
    std::string where;
    std::function<void()> done;
  };
  GSource* source = g_idle_source_new();
  // The source owns the completion from here on, and frees it after the call or unrun.
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<Completion*>(data);
        Guarded(step->where, [&] { step->done(); });
        return G_SOURCE_REMOVE;
      },
      new Completion{std::move(where), std::move(done)},
      [](gpointer data) { delete static_cast<Completion*>(data); });
  g_source_attach(source, context);
  // Once the source is attached the context holds its own reference, so dropping ours here keeps
  // the source alive until it runs.
  g_source_unref(source);
}

void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done) {
  GMainContext* context = g_main_context_ref_thread_default();
  std::thread([context, where = std::string(where), work = std::move(work),
               done = std::move(done)]() mutable {
    // The completion is queued only when the guarded work yields true.
    if (Guarded(where, false, work)) CompleteOn(context, std::move(where), std::move(done));
    g_main_context_unref(context);
  }).detach();
}

SerialWorker::SerialWorker(std::string where) : where_(std::move(where)) {}

SerialWorker::~SerialWorker() {
  std::deque<std::unique_ptr<Job>> unstarted;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    unstarted.swap(jobs_);
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Jobs that never started release their context references here, and their done callbacks never
  // run.
  for (const auto& job : unstarted) g_main_context_unref(job->context);
}

void SerialWorker::Post(std::function<void()> work, std::function<void()> done) {
  auto job = std::make_unique<Job>(
      Job{std::move(work), std::move(done), g_main_context_ref_thread_default()});
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread(&SerialWorker::Run, this);
  }
  ready_.notify_one();
}

void SerialWorker::Run() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping takes priority over queued work, and the destructor has already moved the queued
      // jobs out.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Guarded(where_, [&] { job->work(); });
    // The work's captured state is destroyed here on the worker thread, before done is handed to
    // the context.
    job->work = nullptr;
    CompleteOn(job->context, where_, std::move(job->done));
    g_main_context_unref(job->context);
  }
}

}  // namespace wd::base
