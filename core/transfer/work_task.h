// The client's transfer pool: a worker pool with one worker that runs file uploads and
// downloads over HTTP, one at a time in the order they were added, and reports their begin,
// progress, end, cancellation or failure as JSON texts to a window.
//
// A job is an entity: "Work.Type" (set by the add operations), "data" (the page's request as
// JSON text), "handle" (the window that receives the reports), "cancel" (uploads: 1 stops
// it), and for a download to a given path "url", "Storage", "number", "completeExecution",
// "ExecutiveType" and "coverage" (1: replace a file already at "Storage"; otherwise such a
// file is kept and counts as downloaded). The worker writes "BeginTime" and "Max".
//
// Threads: the add operations, KillAllTask and Init may be called from any thread. "cancel"
// is read whole through the entity's property lock and the kill flag is atomic. The job's
// OnAfterWork runs on the worker right after the job's final report and before the pool
// frees the job (also for a job freed without running, when the pool was stopped), so an
// owner that keeps a table of live jobs removes the job there and never touches a freed one.
// The owner enters a job in its table before adding it, and does not hold the table's lock
// across the add: a job that cannot be queued ends inside the add, on the caller's thread. Reports
// are sent synchronously from the worker; see TActiveObj for how Stop keeps the main thread
// answering them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/entity/ent_clas.h"
#include "core/transfer/http_client.h"
#include "core/transfer/report_text.h"
#include "core/worker/qn_active_obj.h"
#include "platform/os/messages.h"

namespace wd::core {

inline constexpr uint32_t WM_FILE_UPLOAD = 10551;         // WM_USER + 9527
inline constexpr uint32_t WM_FILE_DOWNLOAD = 10552;       // WM_USER + 9528
inline constexpr uint32_t WM_FILE_DOWNLOAD_COPY = 10553;  // WM_USER + 9529

class TWorkTask : public TActiveObj {
 public:
  // Delivers one report text to a window.
  using ReportSender =
      std::function<void(os::Handle window, uint32_t msg, const std::string& text)>;
  // The default sender: os::SendMessage(window, {msg, 0, 0, text as the payload}) with the
  // default time limit. A window that does not exist or does not answer loses the report.
  static void SendReport(os::Handle window, uint32_t msg, const std::string& text);

  // One worker; not started.
  TWorkTask();
  // KillAllTask, then Stop: queued jobs still run, a running upload stops at its next
  // progress event, downloads run to their end.
  ~TWorkTask() override;

  std::string ClassName() const override { return "TWorkTask"; }

  // Clears the kill flag, then Start.
  void Init();
  // Running and starting uploads stop (stat 3, then a failure report) until the next add.
  void KillAllTask();

  // Each clears the kill flag, sets "Work.Type" to 1, 2 or 3, keeps AfterWork as the job's
  // OnAfterWork and puts the job into the pool, which owns it from now on.
  void AddUploadFileWork(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork = {});
  void AddDownloadFileWork(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork = {});
  void AddDownloadFileWorkCopy(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork = {});

  // Settings; change them only while the pool is stopped.
  void SetReportSender(ReportSender sender) { sender_ = std::move(sender); }
  void SetLimits(const HttpLimits& limits) { limits_ = limits; }
  const HttpLimits& Limits() const { return limits_; }
  // Progress reports (stat 1) of one job come at most this often, except the one for the
  // last byte; cancel and kill are still tested on every progress event.
  void SetProgressInterval(std::chrono::milliseconds interval) { progressInterval_ = interval; }

 protected:
  // Runs the job that "Work.Type" selects, keeps the message of an escaping exception in
  // the job's ErrorMsg, calls its OnAfterWork and answers 2.
  int Svr(std::unique_ptr<base::TObject>& AObj) override;

 private:
  friend class JobProgress;

  void Add(std::unique_ptr<TEntClas> job, int type, TCFAfterWork afterWork);
  void DoUploadFile(TEntClas& job);
  void DoDownloadFile(TEntClas& job);
  void DoDownloadFileCopy(TEntClas& job);
  // Downloads `url` into a temporary file beside `target` and renames it over `target`.
  void DownloadTo(TEntClas& job, const std::string& url, const std::string& target,
                  const ReportObject& request, uint32_t msg);
  void Report(const TEntClas& job, uint32_t msg, const ReportObject& report) const;

  std::atomic<bool> FKillAllTask{false};
  ReportSender sender_;
  HttpLimits limits_;
  std::chrono::milliseconds progressInterval_{100};
};

// The one transfer pool, made on the first call; freed when the program ends.
TWorkTask& WorkTask();

}  // namespace wd::core
