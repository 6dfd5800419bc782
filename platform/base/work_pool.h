// Blocking work on a small, bounded set of threads, each job's completion back on the main
// loop of the thread that queued it. For work that arrives in numbers (one job per input), where
// a thread per job would let the input decide how many threads run.
//
// Threads: construct, Post and destroy on one thread that runs its thread-default main context
// (the GTK main thread). `work` runs on a pool thread, `done` on the posting thread's context.
// Stopping() may be read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

typedef struct _GThreadPool GThreadPool;

namespace wd::base {

class WorkPool {
 public:
  // At most `maxThreads` jobs run at once (threads start as work arrives and end when idle);
  // at most `maxWaiting` jobs wait for a thread.
  WorkPool(std::string where, unsigned maxThreads, size_t maxWaiting);
  // Sets Stopping(), drops the waiting jobs and waits for the running ones. No completion runs
  // afterwards, not even of a job that had finished.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `work`; when it answers true, `done` runs afterwards from an idle source of the
  // calling thread's main context. Exceptions of either are written to the debug output as
  // failures of `where`; an exception of `work` counts as false. False (nothing queued, both
  // functions dropped) when `maxWaiting` jobs wait already.
  bool Post(std::function<bool()> work, std::function<void()> done);

  // Set once the pool is being destroyed: work that may take long looks at it and gives up.
  const std::atomic<bool>& Stopping() const { return stopping_; }

 private:
  struct Job;
  static void RunJob(void* job, void* pool);

  std::string where_;
  size_t maxWaiting_;
  std::atomic<bool> stopping_{false};
  // Completions check it on the posting thread: gone once the pool is.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GThreadPool* pool_ = nullptr;
};

}  // namespace wd::base
