#include "platform/base/work_pool.h"

#include <glib.h>

#include <utility>

#include "platform/base/errors.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/thread_then.h"

namespace wd::base {

struct WorkPool::Job {
  std::function<bool()> work;
  std::function<void()> done;
  GMainContext* context;  // our reference
  std::weak_ptr<bool> alive;

  ~Job() { g_main_context_unref(context); }
};

WorkPool::WorkPool(std::string where, unsigned maxThreads, size_t maxWaiting)
    : where_(std::move(where)), maxWaiting_(maxWaiting) {
  GError* error = nullptr;
  // Threads shared with GLib's other pools: idle ones end after a while.
  pool_ = g_thread_pool_new_full(
      &WorkPool::RunJob, this, [](gpointer job) { delete static_cast<Job*>(job); },
      static_cast<gint>(maxThreads), FALSE, &error);
  const GErrorPtr owned(error);
  if (pool_ == nullptr)
    throw Error("Cannot make the thread pool for " + where_ + (owned ? ": " : "") +
                (owned ? owned->message : ""));
}

WorkPool::~WorkPool() {
  stopping_ = true;
  alive_.reset();
  // Waiting jobs are freed unrun; running ones are waited for.
  g_thread_pool_free(pool_, TRUE, TRUE);
}

bool WorkPool::Post(std::function<bool()> work, std::function<void()> done) {
  if (g_thread_pool_unprocessed(pool_) >= maxWaiting_) return false;
  auto* job =
      new Job{std::move(work), std::move(done), g_main_context_ref_thread_default(), alive_};
  GError* error = nullptr;
  // A thread that cannot be made leaves the job queued for the threads there are.
  g_thread_pool_push(pool_, job, &error);
  const GErrorPtr owned(error);
  if (owned) DebugOutput(where_ + ": " + owned->message);
  return true;
}

void WorkPool::RunJob(void* data, void* self) {
  const std::unique_ptr<Job> job(static_cast<Job*>(data));
  auto* pool = static_cast<WorkPool*>(self);
  if (pool->stopping_ || !Guarded(pool->where_, false, job->work)) return;
  CompleteOn(job->context, pool->where_,
             [alive = std::move(job->alive), done = std::move(job->done)] {
               if (alive.lock()) done();
             });
}

}  // namespace wd::base
