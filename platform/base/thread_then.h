// Work that blocks, run on a thread of its own, with its completion back on the main loop of
// the thread that started it: one thread per call (RunThenComplete), or one thread that runs
// its calls in order (SerialWorker).
//
// Threads: call them from a thread that runs its thread-default main context (the GTK main
// thread); `work` runs on another thread, `done` on the caller's context.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace wd::base {

// Runs `work` on a new (detached) thread; when it answers true, `done` runs afterwards from an
// idle source of the calling thread's main context. Exceptions of either are written to the
// debug output as failures of `where`; an exception of `work` counts as false.
void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done);

// Runs `done` from an idle source of `context`, which also destroys it (after the call, or
// unrun when the context goes). An exception is written to the debug output as a failure of
// `where`. Any thread may call it.
void CompleteOn(GMainContext* context, std::string where, std::function<void()> done);

// One thread that runs work in the order it was posted; after each `work`, its `done` runs
// from an idle source of the posting thread's main context, so completions keep that order
// too, also when `work` threw (the failure is written to the debug output). `work` and what it
// holds are destroyed on the worker's thread, `done` and what it holds on the posting thread.
// The thread starts with the first Post.
//
// Threads: Post and the destructor on the thread that owns the worker.
class SerialWorker {
 public:
  explicit SerialWorker(std::string where);
  // Drops the work not yet started (its `done` never runs) and waits for the work that runs.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void Post(std::function<void()> work, std::function<void()> done);

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
    GMainContext* context;  // a reference
  };
  void Run();

  const std::string where_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace wd::base
