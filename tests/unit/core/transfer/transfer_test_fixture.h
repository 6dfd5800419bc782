// The transfer tests' fixture: transfer jobs over real HTTP against a local server, with the
// reports received by a real message endpoint on a main context that the test thread runs.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/common.h"
#include "core/data/data_module.h"
#include "core/transfer/work_task.h"
#include "tests/support/file_data.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/transfer_fixture.h"

namespace wd::core::transfer_test {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::Pattern;
using test::ReadAll;
using test::ReceivedReport;
using test::WriteAll;
namespace fs = std::filesystem;

inline int Stat(const ReceivedReport& r) {
  return r.body.contains("stat") ? r.body["stat"].get<int>() : -1;
}
inline bool Failed(const ReceivedReport& r) { return r.body.value("errcode", 0) == 1; }

struct Upload {
  std::string field, filename, contentType, content;
};

class TransferTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "run");
    g_setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    SetExeDir((dir_ / "app").string());
    body_ = Pattern(1 << 20, 1);
    window_ = std::make_unique<test::ReportWindow>();
    AddRoutes();
    ASSERT_TRUE(server_.Start());
    pool_ = std::make_unique<TWorkTask>();
    HttpLimits limits;
    limits.connectTimeout = 5s;
    limits.lowSpeedTime = 2s;
    pool_->SetLimits(limits);
    pool_->Start();
  }

  void TearDown() override {
    pool_.reset();  // stops while the window still answers
    stopping_ = true;
    server_.Stop();
    window_.reset();
    SetExeDir("");
  }

  // The server's routes: uploads, files, and answers that are slow, cut or stalled.
  void AddRoutes();

  std::unique_ptr<TEntClas> Job(const ordered_json& data, os::Handle handle = -1) {
    auto job = std::make_unique<TEntClas>();
    if (!data.is_null()) job->sSetProp("data", data.dump());
    job->iSetProp("handle", handle == -1 ? window_->Handle() : handle);
    return job;
  }

  // The hook every job gets: counts ended jobs.
  TCFAfterWork Done() {
    return [this](base::TObject*) { finished_.fetch_add(1); };
  }

  void WaitJobs(int count) {
    ASSERT_TRUE(window_->RunUntil([&] { return finished_.load() >= count; })) << "jobs did not end";
  }

  std::vector<ReceivedReport> ReportsOf(const std::string& tag) const {
    std::vector<ReceivedReport> out;
    for (const auto& r : window_->Reports()) {
      if (r.body.is_object() && r.body.value("tag", "") == tag) out.push_back(r);
    }
    return out;
  }

  int Hits(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return hits_[path];
  }

  fs::path MonthFolder() const {
    return dir_ / "app" / "res" / "local" / "files" / CurrentMonthText();
  }
  // Entries of a folder, to find stray temporary files.
  static std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path MakeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / "src" / name;
    WriteAll(path, bytes);
    return path;
  }

  std::string body_;
  test::LocalHttpServer server_;
  std::unique_ptr<test::ReportWindow> window_;
  std::unique_ptr<TWorkTask> pool_;
  std::atomic<int> finished_{0};
  std::atomic<size_t> slowReceived_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::vector<Upload> uploads_;
};

// The bridge's way to cancel: a table of live upload jobs that the hook empties before the
// pool frees a job, so a cancel never reaches a freed one.
class LiveJobs {
 public:
  TCFAfterWork Track(int id, TEntClas* job, std::atomic<int>& finished) {
    {
      const std::lock_guard lock(mutex_);
      jobs_[id] = job;
    }
    return [this, id, &finished](base::TObject*) {
      {
        const std::lock_guard lock(mutex_);
        jobs_.erase(id);
      }
      finished.fetch_add(1);
    };
  }
  bool Cancel(int id) {
    const std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second->iSetProp("cancel", 1);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<int, TEntClas*> jobs_;
};

}  // namespace wd::core::transfer_test
