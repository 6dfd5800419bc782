/*
 * Runs file uploads and downloads for entity records queued on the pool and reports each step as
 * JSON text in a window message, sent to the window number in the job's "handle" property. Add
 * stamps a job with its Work.Type and after-work hook and wraps it in a TWorkJob. Svr dispatches
 * by type, stores any exception in the job's error message and runs the hook. JobProgress turns
 * HttpClient's listener calls into reports with stat 0 (begun), 1 (progress, throttled by
 * progressInterval_) and 3 (upload cancelled), and the Do methods send the closing stat 2 or
 * errcode 1 report. FKillAllTask is an atomic flag that only uploads in progress read, and each
 * Add clears it.
 */
#include "work_task.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/common/common.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/fd.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"

namespace wd::core {
namespace {

using Clock = std::chrono::steady_clock;

// The tick count: milliseconds of the monotonic clock, wrapping at 32 bits.
uint32_t TickCount() {
  // Truncation to 32 bits makes the count wrap; unsigned differences such as TickCount() - begin_
  // stay correct across one wrap.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

// A member as text: strings as they stand, numbers and booleans as written; else empty.
std::string Member(const ReportObject& request, const char* key) {
  // Numbers and booleans use their JSON text: 12 gives "12" and true gives "true". Null, arrays
  // and objects give the empty text.
  const auto it = request.find(key);
  if (it == request.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return {};
}

// "coverage": JSON true, a non-zero number or a non-empty text.
bool IsTrue(const ReportObject& request, const char* key) {
  // Floats are tested before other numbers, because reading 0.5 as int64_t would turn it into 0
  // and into false.
  const auto it = request.find(key);
  if (it == request.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_float()) return it->get<double>() != 0.0;
  if (it->is_number()) return it->get<int64_t>() != 0;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  return false;
}

// True when a file is already at `path`. Another kind of entry there (a folder) is an error,
// not a file that is already downloaded.
bool HasFile(const std::string& path) {
  struct stat info {};
  // Any stat failure, a missing path included, counts as no file.
  if (::stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode))
    throw base::FileError("Cannot create file \"" + path + "\". Not a file");
  return true;
}

// A job handed to the pool: it runs the job's OnAfterWork once, at the latest when the pool
// frees it, so an owner hears of every job that ends, run or not.
class TWorkJob final : public base::TObject {
 public:
  explicit TWorkJob(std::unique_ptr<TEntClas> job) : job_(std::move(job)) {}
  ~TWorkJob() override { AfterWork(); }
  TWorkJob(const TWorkJob&) = delete;
  TWorkJob& operator=(const TWorkJob&) = delete;

  std::string ClassName() const override { return "TWorkJob"; }
  TEntClas& Job() { return *job_; }

  // done_ makes the hook run at most once, although both Svr and the destructor call this. An
  // exception from the hook is only logged, because the destructor may not throw.
  void AfterWork() noexcept {
    if (done_) return;
    done_ = true;
    const TCFAfterWork& hook = job_->OnAfterWork();
    if (!hook) return;
    try {
      hook(job_.get());
    } catch (const std::exception& e) {
      base::DebugOutput(std::string("OnAfterWork failed: ") + e.what());
    } catch (...) {
      base::DebugOutput("OnAfterWork failed");
    }
  }

 private:
  std::unique_ptr<TEntClas> job_;
  bool done_ = false;
};

}  // namespace

// Turns the client's progress events into the job's reports.
class JobProgress : public HttpListener {
 public:
  // Keeps references to the pool, the job and the request, so it must not outlive any of them; the
  // callers keep all four on one stack frame.
  JobProgress(const TWorkTask& pool, TEntClas& job, const ReportObject& request, uint32_t msg,
              bool upload)
      : pool_(pool), job_(job), request_(request), msg_(msg), upload_(upload) {}

  // Downloads never cancel here. An upload cancels when the job's "cancel" property is 1 or the
  // pool's kill flag is set; it sends its stat 3 report itself, and the false return makes
  // PostFile throw base::AbortError, which DoUploadFile catches.
  bool Continue() override {
    if (!upload_) return true;
    if (job_.iGetProp("cancel") != 1 && !pool_.FKillAllTask.load()) return true;
    ReportObject report = request_;
    report["errcode"] = 0;
    report["stat"] = 3;
    pool_.Report(job_, msg_, report);
    return false;
  }

  void OnBegin(int64_t max) override {
    begin_ = TickCount();
    max_ = max;
    // BeginTime keeps only 32 bits of the tick count as int32; Max keeps the full 64-bit length.
    job_.iSetProp("BeginTime", static_cast<int32_t>(begin_));
    job_.iSetProp64("Max", max);
    ReportObject report = request_;
    report["errcode"] = 0;
    report["stat"] = 0;
    report["currsize"] = "0 byte";
    report["filesize"] = SizeText(max);
    report["percent"] = "0.00%";
    report["speed"] = SizeText(0) + "/s";
    report["remain"] = "00:00:00";
    pool_.Report(job_, msg_, report);
    lastReport_ = Clock::now();
  }

  void OnProgress(int64_t count) override {
    // The count is kept even when it goes unreported, so Flush can still send it. The throttle is
    // skipped only for the count that reaches a known max.
    seen_ = count;
    if (count <= reported_) return;
    const bool last = max_ > 0 && count >= max_;
    if (!last && Clock::now() - lastReport_ < pool_.progressInterval_) return;
    SendProgress(count);
  }

  // The last count, when the throttle held it back.
  void Flush(int64_t total) {
    // Get passes the bytes it wrote, while the upload passes 0 so the last seen count is used.
    // Nothing is sent when that count was already reported.
    const int64_t count = std::max(seen_, total);
    if (count > reported_) SendProgress(count);
  }

 private:
  void SendProgress(int64_t count) {
    // Elapsed milliseconds come from the tick difference; 0 is counted as 1 inside
    // MakeProgressFigures.
    const ProgressFigures f = MakeProgressFigures(count, max_, TickCount() - begin_);
    ReportObject report = request_;
    report["errcode"] = 0;
    report["stat"] = 1;
    report["currsize"] = f.currsize;
    report["filesize"] = f.filesize;
    report["percent"] = f.percent;
    report["speed"] = f.speed;
    report["remain"] = f.remain;
    pool_.Report(job_, msg_, report);
    reported_ = count;
    lastReport_ = Clock::now();
  }

  const TWorkTask& pool_;
  TEntClas& job_;
  const ReportObject& request_;
  const uint32_t msg_;
  const bool upload_;
  uint32_t begin_ = 0;
  int64_t max_ = 0;
  int64_t seen_ = 0;
  int64_t reported_ = 0;
  Clock::time_point lastReport_{};
};

void TWorkTask::SendReport(os::Handle window, uint32_t msg, const std::string& text) {
  // A handle of 0 or less means nobody to tell. The message carries the report text without a NUL
  // terminator, and a failed send is only logged.
  if (window <= 0) return;
  os::Message message{msg, 0, 0, std::vector<uint8_t>(text.begin(), text.end())};
  if (!os::SendMessage(window, message))
    base::DebugOutput("report to window " + std::to_string(window) + " lost");
}

TWorkTask::TWorkTask() : TActiveObj(1), sender_(&TWorkTask::SendReport) {}

TWorkTask::~TWorkTask() {
  // The kill flag is raised before Stop, so an upload under way cancels at its next progress
  // callback.
  KillAllTask();
  Stop();
}

void TWorkTask::Init() {
  FKillAllTask.store(false);
  Start();
}

void TWorkTask::KillAllTask() { FKillAllTask.store(true); }

void TWorkTask::Add(std::unique_ptr<TEntClas> job, int type, TCFAfterWork afterWork) {
  // A null job is dropped and its afterWork never runs. The kill flag is cleared, so a job added
  // after KillAllTask still runs.
  if (!job) return;
  FKillAllTask.store(false);
  job->iSetProp("Work.Type", type);
  job->SetOnAfterWork(std::move(afterWork));
  Put(std::make_unique<TWorkJob>(std::move(job)));
}

void TWorkTask::AddUploadFileWork(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork) {
  Add(std::move(AData), 1, std::move(AfterWork));
}

void TWorkTask::AddDownloadFileWork(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork) {
  Add(std::move(AData), 2, std::move(AfterWork));
}

void TWorkTask::AddDownloadFileWorkCopy(std::unique_ptr<TEntClas> AData, TCFAfterWork AfterWork) {
  Add(std::move(AData), 3, std::move(AfterWork));
}

int TWorkTask::Svr(std::unique_ptr<base::TObject>& AObj) {
  auto* wrapped = dynamic_cast<TWorkJob*>(AObj.get());
  // The queue may hold a TWorkJob or a bare TEntClas; only a TWorkJob runs its hook here. An
  // unknown Work.Type does nothing, and the result is 2 in every case.
  TEntClas* job = wrapped != nullptr ? &wrapped->Job() : dynamic_cast<TEntClas*>(AObj.get());
  if (job == nullptr) return 2;
  // The error message is cleared, so a message from an earlier run of the same job does not
  // remain.
  job->SetErrorMsg("");
  try {
    switch (job->iGetProp("Work.Type")) {
      case 1:
        DoUploadFile(*job);
        break;
      case 2:
        DoDownloadFile(*job);
        break;
      case 3:
        DoDownloadFileCopy(*job);
        break;
      default:
        break;
    }
  } catch (const std::exception& e) {
    job->SetErrorMsg(e.what());
  }
  if (wrapped != nullptr) wrapped->AfterWork();
  return 2;
}

void TWorkTask::Report(const TEntClas& job, uint32_t msg, const ReportObject& report) const {
  // A failure while building the text or sending it is logged, so it never ends a job.
  try {
    sender_(job.iGetProp("handle"), msg, ReportJsonText(report));
  } catch (const std::exception& e) {
    base::DebugOutput(std::string("report failed: ") + e.what());
  }
}

void TWorkTask::DoUploadFile(TEntClas& job) {
  const ReportObject request = ParseRequest(job.sGetProp("data"));
  // A job cancelled before it starts reports stat 3 without opening the file.
  if (job.iGetProp("cancel") == 1) {
    ReportObject report = request;
    report["stat"] = 3;
    report["errcode"] = 0;
    Report(job, WM_FILE_UPLOAD, report);
    return;
  }
  ReportObject report = request;
  try {
    std::string path = Member(request, "filepath");
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string url = Member(request, "fileurl");
    struct stat info {};
    const base::UniqueFd file = base::OpenRegularFile(path, &info);
    // Backslashes were turned into slashes above, so a Windows-style path also yields its last
    // part as the name. With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path
    // is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The type is guessed from the file name alone, with no data passed;
    // "application/octet-stream" is used when no MIME type comes back.
    base::GCharPtr guessed(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    base::GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
    HttpClient client(limits_);
    JobProgress progress(*this, job, request, WM_FILE_UPLOAD, true);
    const std::string reply =
        client.PostFile(url, "msgfile", file.get(), info.st_size, name,
                        mime ? mime.get() : "application/octet-stream", progress);
    // Sends the last progress count when the throttle held it back.
    progress.Flush(0);
    report["ARet"] = ParseReply(reply);
    report["stat"] = 2;
    report["errcode"] = 0;
  } catch (const std::exception& e) {
    // The report starts again from the request, so fields set before the failure stay out of the
    // error report.
    report = request;
    report["errcode"] = 1;
    report["errmsg"] = e.what();
  }
  // A cancelled upload already reported stat 3.
  if (report["errcode"] == 1 && job.iGetProp("cancel") == 1) return;
  Report(job, WM_FILE_UPLOAD, report);
}

void TWorkTask::DownloadTo(TEntClas& job, const std::string& url, const std::string& target,
                           const ReportObject& request, uint32_t msg) {
  // Commit is reached only when Get and the final progress report succeed; an exception skips it.
  base::PendingFile file(target, {}, 0644, PartNotesFolder());
  HttpClient client(limits_);
  JobProgress progress(*this, job, request, msg, false);
  const int64_t total = client.Get(url, file.Fd(), progress);
  progress.Flush(total);
  file.Commit();
}

void TWorkTask::DoDownloadFile(TEntClas& job) {
  const ReportObject request = ParseRequest(job.sGetProp("data"));
  ReportObject report = request;
  try {
    const std::string name = Member(request, "filename");
    base::RequireOneComponent(name);
    // Files go into a folder under the executable's directory, one folder per month text.
    const std::string folder = ExeDir() + "res/local/files/" + CurrentMonthText();
    base::EnsureDirectory(folder);
    const std::string target = folder + "/" + name;
    // A file already there is kept unless "coverage" is true; the report is then stat 2 with that
    // path, and nothing is downloaded.
    if (!HasFile(target) || IsTrue(request, "coverage")) {
      DownloadTo(job, Member(request, "url"), target, request, WM_FILE_DOWNLOAD);
    }
    report["stat"] = 2;
    report["errcode"] = 0;
    report["filepath"] = target;
  } catch (const std::exception& e) {
    report = request;
    report["errcode"] = 1;
    report["errmsg"] = e.what();
  }
  Report(job, WM_FILE_DOWNLOAD, report);
}

void TWorkTask::DoDownloadFileCopy(TEntClas& job) {
  const ReportObject request = ParseRequest(job.sGetProp("data"));
  ReportObject report = request;
  try {
    const std::string target = job.sGetProp("Storage");
    if (target.empty()) throw base::FileError("No file to download to");
    const std::string folder = base::ParentDirectory(target);
    if (!folder.empty()) base::EnsureDirectory(folder);
    // Here "coverage" is an integer property that must be exactly 1, unlike the request member
    // that DoDownloadFile reads with IsTrue.
    if (!HasFile(target) || job.iGetProp("coverage") == 1) {
      DownloadTo(job, job.sGetProp("url"), target, request, WM_FILE_DOWNLOAD_COPY);
    }
    report["stat"] = 2;
    report["errcode"] = 0;
    report["number"] = job.iGetProp("number");
    // The value is widened to int64_t before the +1, so the addition cannot overflow int.
    report["completeExecution"] = static_cast<int64_t>(job.iGetProp("completeExecution")) + 1;
    report["ExecutiveType"] = job.sGetProp("ExecutiveType");
    report["filepath"] = target;
  } catch (const std::exception& e) {
    report = request;
    report["errcode"] = 1;
    report["errmsg"] = e.what();
  }
  Report(job, WM_FILE_DOWNLOAD_COPY, report);
}

TWorkTask& WorkTask() {
  // A function-local static: it is built on the first call, and its destructor runs at process
  // exit.
  static TWorkTask pool;
  return pool;
}

}  // namespace wd::core
