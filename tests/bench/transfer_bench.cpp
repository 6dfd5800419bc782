// Transfer jobs against the curl command-line tool, side by side on one local HTTP server:
// a 256 MB download and a 256 MB upload over loopback. Counters: throughput of both (MB/s),
// ours / curl, and the progress reports per second that the receiving window handled. Our
// download flushes its file to the disk before renaming it into place and curl does not, so
// the download also shows curl followed by an fsync of its file. The download row alone:
//   scripts/bench transfer_bench --benchmark_filter=Download
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/common/common.h"
#include "core/transfer/work_task.h"
#include "platform/os/messages.h"
#include "platform/os/process.h"
#include "tests/support/http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr size_t kSize = size_t{256} << 20;
constexpr double kMB = 1024.0 * 1024.0;
const char* const kCurl = "/usr/bin/curl";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The server, the window that receives the reports (served on a thread of its own), the pool
// and a private folder; made once for all benchmarks.
class Rig {
 public:
  Rig() : body_(kSize, 'x') {
    std::string pattern = (fs::temp_directory_path() / "wd-transfer-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    fs::create_directories(dir_ / "run");
    g_setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    for (size_t i = 0; i < body_.size(); i += 4096) body_[i] = static_cast<char>(i >> 12);
    std::ofstream(dir_ / "upload.bin", std::ios::binary) << body_;

    httplib::Server& routes = server_.Routes();
    routes.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body_.data() + offset,
                                                   std::min<size_t>(length, 1 << 20));
                               });
    });
    routes.Post("/sink", [this](const httplib::Request&, httplib::Response& res,
                                const httplib::ContentReader& read) {
      read([](const httplib::MultipartFormData&) { return true; },
           [this](const char*, size_t n) {
             received_ += n;
             return true;
           });
      res.set_content(R"({"code":0})", "application/json");
    });
    if (!server_.Start()) throw std::runtime_error("the test server does not start");

    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    window_ = wd::os::MessageEndpoint::Create(
        [this](const wd::os::Message& m) {
          const auto body =
              nlohmann::json::parse(m.payload.begin(), m.payload.end(), nullptr, false);
          if (body.is_object() && body.value("stat", -1) == 1) ++progressReports_;
          return int64_t{1};
        },
        context_);
    windowThread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    pool_.Start();
  }

  ~Rig() {
    pool_.Stop();
    g_main_loop_quit(loop_);
    windowThread_.join();
    window_.reset();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    server_.Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Url(const char* path) const { return server_.Url(path); }
  const fs::path& Dir() const { return dir_; }

  // Runs one job to its end; answers false when it failed.
  bool Run(std::unique_ptr<wd::core::TEntClas> job, bool upload) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    auto hook = [&](wd::base::TObject*) {
      const std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    };
    job->iSetProp("handle", window_->GetHandle());
    lastError_.clear();
    if (upload) {
      pool_.AddUploadFileWork(std::move(job), hook);
    } else {
      pool_.AddDownloadFileWorkCopy(std::move(job), hook);
    }
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::minutes(5), [&] { return done; });
  }

  bool Curl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kCurl, "-s", "-S", "--fail"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = wd::os::RunAndCapture(argv);
    return result.status == wd::os::RunResult::Status::kEnded && result.exit.exited &&
           result.exit.code == 0;
  }

  std::atomic<int64_t> progressReports_{0};
  std::atomic<size_t> received_{0};
  std::string lastError_;

 private:
  std::string body_;
  fs::path dir_;
  wd::test::LocalHttpServer server_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<wd::os::MessageEndpoint> window_;
  std::thread windowThread_;
  wd::core::TWorkTask pool_;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void Report(benchmark::State& state, double ours, double curl, int64_t reports) {
  const double bytes = static_cast<double>(kSize) * static_cast<double>(state.iterations());
  state.counters["ours_MBps"] = bytes / kMB / ours;
  state.counters["curl_MBps"] = bytes / kMB / curl;
  state.counters["ours_per_curl"] = curl / ours;
  state.counters["reports_per_s"] = static_cast<double>(reports) / ours;
}

// Flushes a file to the disk, as our download does before it renames its file into place.
bool SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The download row: ours against curl writing the same reply to a file, and curl followed by
// an fsync of its file (ours flushes before it renames its file into place). Each iteration
// runs both, taking turns at going first; the counters are the medians of the runs and the
// ratios of the medians.
void BM_Download256MB(benchmark::State& state) {
  Rig& rig = TheRig();
  const fs::path ours = rig.Dir() / "ours.bin";
  const fs::path theirs = rig.Dir() / "curl.bin";
  std::vector<double> oursSeconds, curlSeconds, curlSyncSeconds;
  const int64_t reportsBefore = rig.progressReports_.load();
  auto runOurs = [&] {
    auto job = std::make_unique<wd::core::TEntClas>();
    job->sSetProp("url", rig.Url("/big"));
    job->sSetProp("Storage", ours.string());
    const auto start = Clock::now();
    if (!rig.Run(std::move(job), false) || fs::file_size(ours) != kSize) return false;
    oursSeconds.push_back(Seconds(Clock::now() - start));
    return true;
  };
  auto runCurl = [&] {
    auto start = Clock::now();
    if (!rig.Curl({"-o", theirs.string(), rig.Url("/big")}) || fs::file_size(theirs) != kSize)
      return false;
    const double curl = Seconds(Clock::now() - start);
    start = Clock::now();
    if (!SyncFile(theirs)) return false;
    curlSeconds.push_back(curl);
    curlSyncSeconds.push_back(curl + Seconds(Clock::now() - start));
    return true;
  };
  for (auto _ : state) {
    fs::remove(ours);
    fs::remove(theirs);
    const bool oursFirst = oursSeconds.size() % 2 == 0;
    if (!(oursFirst ? runOurs() && runCurl() : runCurl() && runOurs())) {
      state.SkipWithError("a download failed");
      return;
    }
  }
  const double oursMedian = Median(oursSeconds);
  const double curlMedian = Median(curlSeconds);
  const double curlSyncMedian = Median(curlSyncSeconds);
  const double mb = static_cast<double>(kSize) / kMB;
  state.counters["ours_MBps"] = mb / oursMedian;
  state.counters["curl_MBps"] = mb / curlMedian;
  state.counters["curl_fsync_MBps"] = mb / curlSyncMedian;
  state.counters["ours_per_curl"] = curlMedian / oursMedian;
  state.counters["ours_per_curl_fsync"] = curlSyncMedian / oursMedian;
  double oursTotal = 0;
  for (const double s : oursSeconds) oursTotal += s;
  state.counters["reports_per_s"] =
      static_cast<double>(rig.progressReports_.load() - reportsBefore) / oursTotal;
}
BENCHMARK(BM_Download256MB)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_Upload256MB(benchmark::State& state) {
  Rig& rig = TheRig();
  const std::string file = (rig.Dir() / "upload.bin").string();
  double oursSeconds = 0, curlSeconds = 0;
  const int64_t reportsBefore = rig.progressReports_.load();
  for (auto _ : state) {
    auto job = std::make_unique<wd::core::TEntClas>();
    job->sSetProp("data",
                  nlohmann::json({{"filepath", file}, {"fileurl", rig.Url("/sink")}}).dump());
    rig.received_ = 0;
    auto start = Clock::now();
    if (!rig.Run(std::move(job), true) || rig.received_.load() != kSize) {
      state.SkipWithError("our upload failed");
      return;
    }
    oursSeconds += Seconds(Clock::now() - start);
    rig.received_ = 0;
    start = Clock::now();
    if (!rig.Curl(
            {"-o", "/dev/null", "-H", "Expect:", "-F", "msgfile=@" + file, rig.Url("/sink")}) ||
        rig.received_.load() != kSize) {
      state.SkipWithError("curl upload failed");
      return;
    }
    curlSeconds += Seconds(Clock::now() - start);
  }
  Report(state, oursSeconds, curlSeconds, rig.progressReports_.load() - reportsBefore);
}
BENCHMARK(BM_Upload256MB)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
