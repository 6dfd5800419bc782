#include "qn_active_obj.h"

#include <unistd.h>

#include <exception>
#include <system_error>
#include <utility>

#include "platform/base/debug.h"
#include "platform/base/errors.h"

namespace wd::core {
namespace {

long CurrentThreadId() { return static_cast<long>(::gettid()); }

std::string AddressText(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TActiveObj::TActiveObj(uint32_t AWorkerCount) : FdwThreadCount(AWorkerCount) {
  if (AWorkerCount > kMaxThreadCount) {
    throw base::Error("超出了最大线程数(" + std::to_string(kMaxThreadCount) + ")！");
  }
}

TActiveObj::~TActiveObj() { Stop(); }

void TActiveObj::BeforeStart() {}

void TActiveObj::InitThread() {
  base::DebugOutput("Active线程" + std::to_string(CurrentThreadId()) + "启动！");
}

void TActiveObj::ExitThread() {
  base::DebugOutput("Active线程" + std::to_string(CurrentThreadId()) + "退出！");
}

std::shared_ptr<os::WorkQueue> TActiveObj::Port() const {
  const std::lock_guard lock(portMutex_);
  return FhIOCP;
}

void TActiveObj::Start() {
  if (FStarted) return;
  BeforeStart();
  auto port = std::make_shared<os::WorkQueue>();
  {
    const std::lock_guard lock(portMutex_);
    FhIOCP = port;
  }
  try {
    for (uint32_t i = 0; i < FdwThreadCount; ++i) {
      {
        const std::lock_guard lock(endMutex_);
        ++liveWorkers_;
      }
      try {
        FarrThreadHandle.emplace_back(&TActiveObj::ActiveObjThreadProc, this, port);
      } catch (...) {
        WorkerEnded();
        throw;
      }
    }
  } catch (const std::system_error& e) {
    // End the workers made so far, so a pool that did not start leaves no thread behind.
    base::DebugOutput(std::string("Active线程创建失败：") + e.what());
    for (size_t i = 0; i < FarrThreadHandle.size(); ++i) Put(nullptr);
    WaitForWorkers();
    for (auto& thread : FarrThreadHandle) thread.join();
    FarrThreadHandle.clear();
    const std::lock_guard lock(portMutex_);
    FhIOCP.reset();
    port->Close();
    return;
  }
  FStarted = true;
}

void TActiveObj::Stop() {
  if (!FStarted) return;
  FStarted = false;
  for (size_t i = 0; i < FarrThreadHandle.size(); ++i) Put(nullptr);
  WaitForWorkers();
  for (auto& thread : FarrThreadHandle) thread.join();
  FarrThreadHandle.clear();
  std::shared_ptr<os::WorkQueue> port;
  {
    const std::lock_guard lock(portMutex_);
    port.swap(FhIOCP);
  }
  // Objects put after the end signals never ran; closing frees them.
  if (port) port->Close();
}

void TActiveObj::Put(std::unique_ptr<base::TObject> AObj) {
  const std::shared_ptr<os::WorkQueue> port = Port();
  if (port && port->TryPost(AObj)) return;
  base::DebugOutput("PostQueuedCompletionStatus = false");
  AObj.reset();
}

void TActiveObj::WorkerEnded() {
  {
    const std::lock_guard lock(endMutex_);
    --liveWorkers_;
    if (stopContext_ != nullptr) g_main_context_wakeup(stopContext_);
  }
  endCv_.notify_all();
}

void TActiveObj::WaitForWorkers() {
  GMainContext* context = g_main_context_ref_thread_default();
  // Inside a handler (the thread is dispatching a main loop) the context is not run: that would
  // nest a main loop under the handler.
  if (g_main_depth() == 0 && g_main_context_acquire(context)) {
    // Owning the context also keeps a worker's SendMessage from taking it over, so the
    // handlers of this thread's windows keep running on this thread.
    {
      const std::lock_guard lock(endMutex_);
      stopContext_ = context;
    }
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    for (;;) {
      {
        const std::lock_guard lock(endMutex_);
        if (liveWorkers_ == 0) break;
      }
      g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    {
      const std::lock_guard lock(endMutex_);
      stopContext_ = nullptr;
    }
    g_main_context_release(context);
  } else {
    // Another thread runs this context, or this thread is inside a handler: the workers'
    // synchronous messages to this thread then wait out their time limits.
    std::unique_lock lock(endMutex_);
    while (liveWorkers_ != 0) endCv_.wait_for(lock, std::chrono::milliseconds(10));
  }
  g_main_context_unref(context);
}

void TActiveObj::ActiveObjThreadProc(std::shared_ptr<os::WorkQueue> port) {
  try {
    InitThread();
    for (;;) {
      std::unique_ptr<base::TObject> obj;
      if (!port->Get(obj) || !obj) break;
      const void* address = obj.get();
      int answer = 1;
      try {
        answer = Svr(obj);
      } catch (const std::exception& e) {
        base::DebugOutput(AddressText(this) + "线程" + std::to_string(CurrentThreadId()) +
                          "运行Svr(" + AddressText(address) + ")出错" + e.what() + "！");
        if (FreeCompletionObj()) obj.reset();
        continue;
      } catch (...) {
        base::DebugOutput(AddressText(this) + "线程" + std::to_string(CurrentThreadId()) +
                          "运行Svr(" + AddressText(address) + ")出错！");
        if (FreeCompletionObj()) obj.reset();
        continue;
      }
      if (answer == 0) break;
      if (FreeCompletionObj()) {
        base::DebugOutput("主动对象中，释放对象！");
        obj.reset();
      } else {
        base::DebugOutput("主动对象中，不释放对象！");
      }
    }
    ExitThread();
  } catch (...) {
    // A failing InitThread or ExitThread ends this worker; nothing may leave the thread.
  }
  WorkerEnded();
}

}  // namespace wd::core
