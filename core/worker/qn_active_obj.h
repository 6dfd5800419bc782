// A small pool of worker threads fed through a FIFO work queue. A caller hands it objects
// with Put; a worker takes each one and passes it to the job handler Svr of a descendant;
// afterwards the pool frees the object.
//
// Threads: Put may be called from any thread at any time. Start, Stop and the destructor are
// called from one thread (the main thread) and are not guarded against each other. Svr runs
// on the workers outside any lock; what it shares it guards itself. While Stop waits for the
// workers it runs the calling thread's thread-default GMainContext (waking at least every
// 10 ms), so a worker that sends a synchronous message to a window of that thread gets its
// answer. It does so only outside any handler (the pool stops at the end of the program, after
// the main loop): called from a handler, Stop runs no main loop and such a message waits out
// its time limit.
#pragma once

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/object.h"
#include "platform/os/work_queue.h"

namespace wd::core {

class TActiveObj : public base::TObject {
 public:
  static constexpr uint32_t kMaxThreadCount = 254;

  // No thread exists yet. Throws base::Error "超出了最大线程数(254)！" for more than 254.
  explicit TActiveObj(uint32_t AWorkerCount);
  // Stops a started pool. A descendant must call Stop in its own destructor, since the
  // workers call its Svr.
  ~TActiveObj() override;
  TActiveObj(const TActiveObj&) = delete;
  TActiveObj& operator=(const TActiveObj&) = delete;

  std::string ClassName() const override { return "TActiveObj"; }

  // Runs BeforeStart, makes a new queue and the workers. Does nothing while started. When a
  // worker cannot be made, the workers made so far are ended and the pool stays stopped.
  virtual void Start();
  // Puts one end signal per worker behind the queued objects, waits until every worker has
  // ended (running the thread-default main context meanwhile, see above) and closes the
  // queue. Every object queued before Stop has run when it returns. Does nothing while
  // stopped.
  virtual void Stop();

  // Queues the object; from now on it belongs to the pool. When the pool has no open queue
  // (never started, or stopped) the object is freed at once with the debug text
  // "PostQueuedCompletionStatus = false". A null object is the end signal of one worker.
  void Put(std::unique_ptr<base::TObject> AObj);

  bool Started() const { return FStarted; }
  uint32_t ThreadCount() const { return FdwThreadCount; }

  // Whether the pool frees each object after its handler (default true). Set before Start.
  bool FreeCompletionObj() const { return FFreeCompletionObj.load(); }
  void SetFreeCompletionObj(bool value) { FFreeCompletionObj.store(value); }
  // Kept for callers; there is no COM here, so it changes nothing (default true).
  bool InitComContex() const { return FInitComContex.load(); }
  void SetInitComContex(bool value) { FInitComContex.store(value); }

 protected:
  // Run by each worker first and last; they write "Active线程<id>启动！" and
  // "Active线程<id>退出！" to the debug output (<id>: the worker's thread id).
  virtual void InitThread();
  virtual void ExitThread();
  // The job handler. 0 ends the calling worker; any other value lets it go on. The handler
  // may take the object (move it out of AObj) to keep it. What it leaves is freed after it
  // returns (or raises) when FreeCompletionObj is set. When FreeCompletionObj is clear or the
  // handler answered 0, the pool does not free the object as a handled object; one that the
  // handler left behind has no other owner and is destroyed all the same, so nothing leaks.
  virtual int Svr(std::unique_ptr<base::TObject>& AObj) = 0;
  // Run first by Start; empty here.
  virtual void BeforeStart();

 private:
  void ActiveObjThreadProc(std::shared_ptr<os::WorkQueue> port);
  void WorkerEnded();
  // Waits until no worker lives, running the thread-default main context when this thread
  // can own it.
  void WaitForWorkers();
  std::shared_ptr<os::WorkQueue> Port() const;

  bool FStarted = false;
  std::atomic<bool> FFreeCompletionObj{true};
  std::atomic<bool> FInitComContex{true};
  const uint32_t FdwThreadCount;
  std::vector<std::thread> FarrThreadHandle;

  mutable std::mutex portMutex_;
  std::shared_ptr<os::WorkQueue> FhIOCP;  // null while there is no queue

  std::mutex endMutex_;
  std::condition_variable endCv_;
  uint32_t liveWorkers_ = 0;
  GMainContext* stopContext_ = nullptr;  // the context Stop runs, woken when a worker ends
};

}  // namespace wd::core
