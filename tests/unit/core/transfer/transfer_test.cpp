// Transfer jobs over real HTTP against a local server, with the reports received by a real
// message endpoint on a main context that the test thread runs.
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

namespace wd::core {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::Pattern;
using test::ReadAll;
using test::ReceivedReport;
using test::WriteAll;
namespace fs = std::filesystem;

int Stat(const ReceivedReport& r) {
  return r.body.contains("stat") ? r.body["stat"].get<int>() : -1;
}
bool Failed(const ReceivedReport& r) { return r.body.value("errcode", 0) == 1; }

struct Upload {
  std::string field, filename, contentType, content;
};

class TransferTest : public test::TempDirTest {
 protected:
  // Each test gets its own temp folder, a local HTTP server with the routes below, a report window
  // that the test thread pumps, and a started pool. Jobs report to the window, and their hooks
  // count ended jobs in finished_, which WaitJobs waits on.
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "run");
    // Points the runtime folder into the test's own directory, so nothing placed there mixes with
    // other runs.
    g_setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), TRUE);
    // MonthFolder builds on this folder: downloads given only a file name are expected under
    // app/res/local/files/<month>.
    SetExeDir((dir_ / "app").string());
    // 1 << 20 = 1048576 bytes served by the download routes. The tests expect this size shown as
    // "1.00 Mb".
    body_ = Pattern(1 << 20, 1);
    // Created before the pool and the jobs, since Job asks the window for its handle and every
    // report goes to it.
    window_ = std::make_unique<test::ReportWindow>();
    AddRoutes();
    ASSERT_TRUE(server_.Start());
    pool_ = std::make_unique<TWorkTask>();
    // A 5 s connect timeout and a 2 s low-speed time make the stall and trickle cases fail within
    // seconds instead of the 60 s default that the trickle test checks.
    HttpLimits limits;
    limits.connectTimeout = 5s;
    limits.lowSpeedTime = 2s;
    pool_->SetLimits(limits);
    // The limits are set before Start, so every job runs with them.
    pool_->Start();
  }

  void TearDown() override {
    pool_.reset();  // stops while the window still answers
    // Ends the sleep loops in /slow-upload, /stall and /trickle. Without it, stopping the server
    // could wait up to 1000 × 10 ms = 10 s on /stall.
    stopping_ = true;
    server_.Stop();
    window_.reset();
    // Clears the exe folder so later code does not keep pointing into this test's temp folder.
    SetExeDir("");
  }

  // Each route plays one server behaviour that a job must survive or report.
  void AddRoutes() {
    auto& s = server_.Routes();
    // Counts every request by path, including paths with no route such as /nowhere, then returns
    // Unhandled so normal routing still runs. Hits reads these counts to prove that a job sent
    // nothing.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      const std::lock_guard lock(mutex_);
      ++hits_[req.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Copies each multipart file part. The "reply" query value picks the response: a JSON object,
    // plain text, truncated JSON, or no body when the value is absent or unknown.
    s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res) {
      {
        const std::lock_guard lock(mutex_);
        for (const auto& [name, file] : req.files)
          uploads_.push_back({name, file.filename, file.content_type, file.content});
      }
      // With no "reply" parameter the value is empty and matches none of the three cases, so the
      // response stays empty.
      const std::string reply = req.has_param("reply") ? req.get_param_value("reply") : "";
      if (reply == "object") res.set_content(R"({"code":0,"id":"f1"})", "application/json");
      if (reply == "text") res.set_content("stored ok", "text/plain");
      if (reply == "broken") res.set_content("{\"code\":", "application/json");
    });
    // Reads the body as a stream and sleeps 1 ms per piece, so a 32 MiB upload lasts long enough
    // to be cancelled or killed midway. slowReceived_ counts the bytes that arrived.
    s.Post("/slow-upload", [this](const httplib::Request&, httplib::Response& res,
                                  const httplib::ContentReader& read) {
      // The first callback accepts every part header. The second gets the content bytes.
      read([](const httplib::MultipartFormData&) { return true; },
           [this](const char*, size_t n) {
             slowReceived_ += n;
             // Once stopping_ is set the sleep is skipped, so teardown drains the rest quickly.
             if (!stopping_) std::this_thread::sleep_for(1ms);
             return true;
           });
      res.set_content("{}", "application/json");
    });
    s.Get("/file", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    s.Get("/other", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("other content", "text/plain");
    });
    // Sends no Content-Length, only chunks of at most 65536 bytes. offset is the count already
    // sent, so 1048576 bytes go out in 16 chunks and then done(). The chunked test expects
    // filesize "0 byte" and percent "0.00%" for this reply.
    s.Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset,
                                                                          httplib::DataSink& sink) {
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        return sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
      });
    });
    // Same as /chunked with a 20 ms pause per chunk, so 1 MiB takes about 16 × 20 = 320 ms. That
    // is long enough for a kill, a Stop or a second queued job to arrive while it runs.
    s.Get("/slow-chunked", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](size_t offset,
                                                                          httplib::DataSink& sink) {
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(20ms);
        return sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
      });
    });
    // Announces the full length but stops at half. With 1048576 bytes, the first call writes
    // 524288 bytes. The next call comes at offset 524288 and returns false, so the client gets a
    // short body, which the test expects as "transfer closed".
    s.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= body_.size() / 2)
                                   return false;  // drops the connection
                                 return sink.write(body_.data() + offset, body_.size() / 2);
                               });
    });
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // The headers go out, then nothing until the client gives up.
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [this](size_t, size_t, httplib::DataSink&) {
                                 for (int i = 0; i < 1000 && !stopping_; ++i)
                                   std::this_thread::sleep_for(10ms);
                                 return false;
                               });
    });
    s.Get("/redirect",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
      // One byte every 100 ms: the transfer moves, but far below any useful rate.
      res.set_content_provider(100, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 for (int i = 0; i < 10 && !stopping_; ++i)
                                   std::this_thread::sleep_for(10ms);
                                 // Returns false once teardown starts, which ends the response
                                 // instead of writing more.
                                 return !stopping_ && sink.write(body_.data() + offset, 1);
                               });
    });
  }

  // The data JSON is stored as the dumped "data" string, and null leaves the job with no data at
  // all. -1 stands for "use the window", so the lost-window test passes 0 and 999999 explicitly.
  std::unique_ptr<TEntClas> Job(const ordered_json& data, os::Handle handle = -1) {
    auto job = std::make_unique<TEntClas>();
    if (!data.is_null()) job->sSetProp("data", data.dump());
    job->iSetProp("handle", handle == -1 ? window_->Handle() : handle);
    return job;
  }

  // The hook every job gets: counts ended jobs.
  TCFAfterWork Done() {
    // Counting here is what WaitJobs waits on. Each Add call needs its own hook.
    return [this](base::TObject*) { finished_.fetch_add(1); };
  }

  void WaitJobs(int count) {
    // Pumps the window's context until count hooks have run. Reports and onReport callbacks are
    // handled during this pump, so they run on the test thread.
    ASSERT_TRUE(window_->RunUntil([&] { return finished_.load() >= count; })) << "jobs did not end";
  }

  // Reports whose body is not an object or has no tag give "" and are dropped. The copy-job test,
  // whose first job has no data and so no tag, filters by the missing key itself.
  std::vector<ReceivedReport> ReportsOf(const std::string& tag) const {
    std::vector<ReceivedReport> out;
    for (const auto& r : window_->Reports()) {
      if (r.body.is_object() && r.body.value("tag", "") == tag) out.push_back(r);
    }
    return out;
  }

  // Locks because server threads write hits_. operator[] gives 0 for a path never requested.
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

  // Source files live under dir_/src, apart from the month folder, so Entries of the month folder
  // sees only what downloads left.
  fs::path MakeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / "src" / name;
    WriteAll(path, bytes);
    return path;
  }

  // Served by /file, /chunked, /slow-chunked, /cut and /trickle, and compared with the downloaded
  // bytes.
  std::string body_;
  test::LocalHttpServer server_;
  std::unique_ptr<test::ReportWindow> window_;
  std::unique_ptr<TWorkTask> pool_;
  // Atomic because the hooks add to it and the test thread reads it.
  std::atomic<int> finished_{0};
  // Written by server threads in /slow-upload and read by the test after the jobs end.
  std::atomic<size_t> slowReceived_{0};
  // Set in TearDown and read by the slow handlers on server threads.
  std::atomic<bool> stopping_{false};
  // Guards hits_ and uploads_, which the server threads fill.
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::vector<Upload> uploads_;
};

// The bridge's way to cancel: a table of live upload jobs that the hook empties before the
// pool frees a job, so a cancel never reaches a freed one.
class LiveJobs {
 public:
  // Stores the raw pointer before the job is moved into the pool. The returned hook erases the
  // entry under the same mutex that Cancel holds while it sets the "cancel" property, so a cancel
  // either finishes before the erase or finds nothing. finished is captured by reference, and this
  // object must outlive every hook it returns.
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
  // Returns false for an id never tracked or already ended. Otherwise the job sees the request
  // through its "cancel" property.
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

TEST_F(TransferTest, UploadSendsTheFileAsMsgfileAndReportsBeginProgressAndEnd) {
  // 3 << 20 = 3145728 bytes. The file name has non-ASCII letters and a space, and the tag has a
  // quote, to check names and report escaping.
  const std::string content = Pattern(3 << 20, 2);
  const fs::path file = MakeFile("报告 1.txt", content);
  int64_t max = 0;
  auto job = Job({{"filepath", file.string()},
                  {"fileurl", server_.Url("/upload?reply=object")},
                  {"tag", "中文\"q"}});
  // "Max" is read inside the hook because the job is freed after it.
  pool_->AddUploadFileWork(std::move(job), [&](base::TObject* obj) {
    max = static_cast<TEntClas*>(obj)->iGetProp64("Max");
    finished_.fetch_add(1);
  });
  WaitJobs(1);

  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(uploads_[0].field, "msgfile");
  EXPECT_EQ(uploads_[0].filename, "报告 1.txt");
  EXPECT_EQ(uploads_[0].contentType, "text/plain");
  EXPECT_TRUE(uploads_[0].content == content);
  EXPECT_GT(max, static_cast<int64_t>(content.size()));  // the whole multipart body

  const auto reports = ReportsOf("中文\"q");
  ASSERT_GE(reports.size(), 3u);
  for (const auto& r : reports) {
    EXPECT_EQ(r.msg, WM_FILE_UPLOAD);
    EXPECT_EQ(r.body["filepath"], file.string());
    EXPECT_EQ(r.body["errcode"], 0);
    EXPECT_NE(r.text.find("\"tag\":\"中文\\\"q\""), std::string::npos) << r.text;  // raw UTF-8
  }
  // The begin report has zero counts, but its filesize already equals the total that Max holds.
  const auto& begin = reports.front().body;
  EXPECT_EQ(begin["stat"], 0);
  EXPECT_EQ(begin["currsize"], "0 byte");
  EXPECT_EQ(begin["filesize"], SizeText(max));
  EXPECT_EQ(begin["percent"], "0.00%");
  EXPECT_EQ(begin["speed"], "0 byte/s");
  EXPECT_EQ(begin["remain"], "00:00:00");
  // Every report between the first and the last is a progress report (stat 1).
  for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_EQ(Stat(reports[i]), 1) << reports[i].text;
  // The second-to-last report is the final progress at 100%. The last one (stat 2) carries the
  // server reply parsed into ARet.
  const auto& last = reports[reports.size() - 2].body;
  EXPECT_EQ(last["currsize"], SizeText(max));
  EXPECT_EQ(last["percent"], "100.00%");
  EXPECT_EQ(last["remain"], "00:00:00");
  EXPECT_EQ(Stat(reports.back()), 2);
  EXPECT_EQ(reports.back().body["ARet"], ordered_json::parse(R"({"code":0,"id":"f1"})"));
}

TEST_F(TransferTest, UploadReplyBecomesObjectTextOrNullAndFailuresReportErrcode1) {
  // Each case's last report is checked. Successes end with stat 2 and ARet as written, and
  // failures end with errcode 1 and a matching errmsg.
  const fs::path file = MakeFile("a.bin", "abc");
  struct Case {
    std::string tag, path, url;
    std::string aret;    // as written in the report; empty for a failure
    std::string errmsg;  // part of the failure's message
  } const cases[] = {
      {"object", file.string(), "/upload?reply=object", R"({"code":0,"id":"f1"})", ""},
      {"text", file.string(), "/upload?reply=text", R"("stored ok")", ""},
      {"empty", file.string(), "/upload", "null", ""},
      {"broken", file.string(), "/upload?reply=broken", "null", ""},
      {"backslash path", (dir_ / "src").string() + "\\a.bin", "/upload?reply=text",
       R"("stored ok")", ""},
      {"missing file", (dir_ / "src" / "none.bin").string(), "/upload", "", "none.bin"},
      {"folder", (dir_ / "src").string(), "/upload", "", "src"},
      {"404", file.string(), "/nowhere", "", "HTTP 404 Not Found"},
  };
  for (const auto& c : cases) {
    // All jobs are queued at once. Their tags keep the reports apart.
    pool_->AddUploadFileWork(
        Job({{"filepath", c.path}, {"fileurl", server_.Url(c.url)}, {"tag", c.tag}}), Done());
  }
  WaitJobs(static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    const auto& last = reports.back().body;
    if (c.errmsg.empty()) {
      EXPECT_EQ(Stat(reports.back()), 2) << c.tag;
      // ReportJsonText renders ARet as it appears in the report, so the empty and broken replies
      // both read "null".
      EXPECT_EQ(ReportJsonText(last["ARet"]), c.aret) << c.tag;
    } else {
      EXPECT_EQ(last["errcode"], 1) << c.tag;
      // Failure reports carry no stat, which is why Stat returns -1 for them.
      EXPECT_FALSE(last.contains("stat")) << c.tag;
      EXPECT_NE(last.value("errmsg", "").find(c.errmsg), std::string::npos)
          << c.tag << ": " << last.dump();
    }
  }
  // object, text, empty, broken and backslash make five requests. The missing file and the folder
  // fail before sending, and the 404 case goes to /nowhere.
  EXPECT_EQ(Hits("/upload"), 5);
}

// The server reads the body by its Content-Length and takes only a complete multipart body
// (cpp-httplib refuses one whose framing is off). A file that changes while it is sent must
// never reach it as a complete upload, and the job fails.
TEST_F(TransferTest, AnUploadWhoseFileChangesWhileItIsSentFails) {
  // 2 << 20 = 2097152 bytes per file, sent to /upload in full unless changed.
  constexpr size_t kSize = 2 << 20;
  const std::string content = Pattern(kSize, 7);
  struct Case {
    std::string tag;
    std::function<void(const fs::path&)> change;
    std::string errmsg;
  } const cases[] = {
      {"grows",
       [](const fs::path& f) {
         // Appends 1 MiB, so the file no longer matches the size the upload started with.
         std::ofstream(f, std::ios::binary | std::ios::app) << Pattern(1 << 20, 8);
       },
       "changed while it was sent"},
      {"shrinks", [](const fs::path& f) { fs::resize_file(f, 1000); },
       "ended before all of it was sent"},
      {"rewritten", [&](const fs::path& f) { WriteAll(f, Pattern(kSize, 9)); },
       "changed while it was sent"},
  };
  std::map<std::string, fs::path> files;
  for (const auto& c : cases) {
    files[c.tag] = MakeFile(c.tag + ".bin", content);
    // An old modification time, so that any later write shows.
    fs::last_write_time(files[c.tag], fs::last_write_time(files[c.tag]) - std::chrono::hours(24));
  }
  // Runs on the test thread during WaitJobs. When a case's begin report (stat 0) arrives, that
  // file is changed while its job is under way.
  window_->onReport = [&](const ReceivedReport& r) {
    if (Stat(r) != 0) return;
    for (const auto& c : cases) {
      if (r.body.value("tag", "") == c.tag) c.change(files[c.tag]);
    }
  };
  for (const auto& c : cases) {
    pool_->AddUploadFileWork(Job({{"filepath", files[c.tag].string()},
                                  {"fileurl", server_.Url("/upload")},
                                  {"tag", c.tag}}),
                             Done());
  }
  // The same file unchanged still goes out whole.
  const fs::path steady = MakeFile("steady.bin", content);
  // Queued last, with the same bytes, to show that an unchanged file is still sent whole.
  pool_->AddUploadFileWork(
      Job({{"filepath", steady.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "steady"}}),
      Done());
  WaitJobs(static_cast<int>(std::size(cases)) + 1);

  for (const auto& c : cases) {
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    EXPECT_EQ(Stat(reports.front()), 0) << c.tag;
    const auto& last = reports.back().body;
    EXPECT_EQ(last["errcode"], 1) << c.tag << ": " << last.dump();
    EXPECT_FALSE(last.contains("stat")) << c.tag;
    EXPECT_NE(last.value("errmsg", "").find(c.errmsg), std::string::npos)
        << c.tag << ": " << last.dump();
  }
  // Locks because the server threads write uploads_.
  const std::lock_guard lock(mutex_);
  ASSERT_EQ(uploads_.size(), 1u) << "only the unchanged file arrives";
  EXPECT_EQ(uploads_[0].filename, "steady.bin");
  EXPECT_TRUE(uploads_[0].content == content);
  EXPECT_EQ(Stat(ReportsOf("steady").back()), 2);
}

// A server that keeps a transfer alive with a trickle no longer holds the worker: below
// 1 KB/s for the low-speed time (60 s by default, shortened here) the transfer fails.
TEST_F(TransferTest, ATransferThatTricklesBelowTheMinimumRateFails) {
  // Checks the default 1024 B/s over 60 s. The fixture shortens only the time, to 2 s.
  const HttpLimits defaults;
  EXPECT_EQ(defaults.lowSpeedLimit, 1024);
  EXPECT_EQ(defaults.lowSpeedTime, std::chrono::seconds(60));
  pool_->AddDownloadFileWork(
      Job({{"filename", "trickle.bin"}, {"url", server_.Url("/trickle")}, {"tag", "t"}}), Done());
  // Queued behind the trickle job. Its success shows that the worker was freed once the trickle
  // failed.
  pool_->AddDownloadFileWork(
      Job({{"filename", "after.bin"}, {"url", server_.Url("/other")}, {"tag", "after"}}), Done());
  WaitJobs(2);
  const auto reports = ReportsOf("t");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().body["errcode"], 1) << reports.back().text;
  EXPECT_NE(reports.back().body.value("errmsg", "").find("too slow"), std::string::npos)
      << reports.back().text;
  // A failed download leaves no partial file under the target name.
  EXPECT_FALSE(fs::exists(MonthFolder() / "trickle.bin"));
  EXPECT_EQ(Stat(ReportsOf("after").back()), 2);
}

TEST_F(TransferTest, CancelledUploadBeforeStartReportsOnceAndSendsNothing) {
  const fs::path file = MakeFile("a.bin", "abc");
  auto job = Job({{"filepath", file.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "c"}});
  // Cancelled before it is queued. The job must give a single stat 3 report, with errcode 0 and
  // the fileurl, and make no request.
  job->iSetProp("cancel", 1);
  pool_->AddUploadFileWork(std::move(job), Done());
  WaitJobs(1);
  const auto reports = ReportsOf("c");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].body["stat"], 3);
  EXPECT_EQ(reports[0].body["errcode"], 0);
  EXPECT_EQ(reports[0].body["fileurl"], server_.Url("/upload"));
  EXPECT_EQ(Hits("/upload"), 0);
}

TEST_F(TransferTest, CancelOfRunningAndQueuedUploadsStopsThemWithOneStat3) {
  // 32 MiB to /slow-upload, so the running job is still sending when the cancels arrive.
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 3));
  const fs::path small = MakeFile("small.bin", "abc");
  LiveJobs live;
  auto running = Job(
      {{"filepath", big.string()}, {"fileurl", server_.Url("/slow-upload")}, {"tag", "running"}});
  auto queued =
      Job({{"filepath", small.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "queued"}});
  // Tracked before the moves, while the unique_ptrs still hold the jobs.
  TCFAfterWork runningDone = live.Track(1, running.get(), finished_);
  TCFAfterWork queuedDone = live.Track(2, queued.get(), finished_);
  // On the running job's progress reports, cancels the queued job first, which has not started
  // since jobs run in order, then the running one. Both stay in the table until their hooks run.
  window_->onReport = [&](const ReceivedReport& r) {
    if (r.body.value("tag", "") == "running" && Stat(r) == 1) {
      EXPECT_TRUE(live.Cancel(2));  // still queued
      EXPECT_TRUE(live.Cancel(1));
    }
  };
  pool_->AddUploadFileWork(std::move(running), runningDone);
  pool_->AddUploadFileWork(std::move(queued), queuedDone);
  WaitJobs(2);
  // Both hooks erased their entries, so late cancels find nothing.
  EXPECT_FALSE(live.Cancel(1));  // ended jobs are gone from the table
  EXPECT_FALSE(live.Cancel(2));

  const auto r1 = ReportsOf("running");
  ASSERT_GE(r1.size(), 3u);
  EXPECT_EQ(Stat(r1.front()), 0);
  EXPECT_EQ(Stat(r1.back()), 3);  // the last report: no failure report follows
  // Exactly one stat 3 and no failure report: a cancel ends the job quietly.
  EXPECT_EQ(std::count_if(r1.begin(), r1.end(), [](const auto& r) { return Stat(r) == 3; }), 1);
  EXPECT_EQ(std::count_if(r1.begin(), r1.end(), Failed), 0);
  // Fewer than 32 MiB arrived, so the upload stopped midway.
  EXPECT_LT(slowReceived_.load(), size_t{32} << 20);

  const auto r2 = ReportsOf("queued");
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(Stat(r2[0]), 3);
  EXPECT_EQ(Hits("/upload"), 0);
}

TEST_F(TransferTest, KillStopsARunningUploadButNotADownload) {
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 4));
  // Kills on the first progress report of either job.
  window_->onReport = [&](const ReceivedReport& r) {
    if (Stat(r) == 1 &&
        (r.body.value("tag", "") == "upload" || r.body.value("tag", "") == "download"))
      pool_->KillAllTask();
  };
  pool_->AddUploadFileWork(Job({{"filepath", big.string()},
                                {"fileurl", server_.Url("/slow-upload")},
                                {"tag", "upload"}}),
                           Done());
  WaitJobs(1);
  const auto up = ReportsOf("upload");
  ASSERT_GE(up.size(), 3u);
  // A killed upload reports stat 3 and then a failure with "Operation aborted", unlike a cancel,
  // which ends at stat 3.
  EXPECT_EQ(Stat(up[up.size() - 2]), 3);
  EXPECT_EQ(up.back().body["errcode"], 1);
  EXPECT_EQ(up.back().body["errmsg"], "Operation aborted");

  // The next add clears the flag; a kill during a download changes nothing.
  pool_->AddDownloadFileWork(
      Job({{"filename", "slow.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "download"}}),
      Done());
  WaitJobs(2);
  const auto down = ReportsOf("download");
  ASSERT_GE(down.size(), 3u);
  EXPECT_EQ(Stat(down.back()), 2);
  // The download finished whole in spite of the kill during its run.
  EXPECT_TRUE(ReadAll(MonthFolder() / "slow.bin") == body_);
}

TEST_F(TransferTest, DownloadIntoTheMonthFolder) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "数据 1.bin"}, {"url", server_.Url("/file")}, {"tag", "d"}}), Done());
  WaitJobs(1);
  const fs::path target = MonthFolder() / "数据 1.bin";
  EXPECT_TRUE(ReadAll(target) == body_);
  // Only the target is left in the folder, so no temporary file from the download remains.
  EXPECT_EQ(Entries(MonthFolder()),
            std::vector<std::string>{"数据 1.bin"});  // no temporary file left

  const auto reports = ReportsOf("d");
  ASSERT_GE(reports.size(), 3u);
  for (const auto& r : reports) {
    EXPECT_EQ(r.msg, WM_FILE_DOWNLOAD);
    EXPECT_EQ(r.body["url"], server_.Url("/file"));
  }
  EXPECT_EQ(Stat(reports.front()), 0);
  // 1048576 bytes shown as "1.00 Mb".
  EXPECT_EQ(reports.front().body["filesize"], "1.00 Mb");
  const auto& last = reports[reports.size() - 2].body;
  EXPECT_EQ(last["stat"], 1);
  EXPECT_EQ(last["currsize"], "1.00 Mb");
  EXPECT_EQ(last["percent"], "100.00%");
  EXPECT_EQ(Stat(reports.back()), 2);
  EXPECT_EQ(reports.back().body["errcode"], 0);
  EXPECT_EQ(reports.back().body["filepath"], target.string());
}

TEST_F(TransferTest, FailedDownloadsLeaveNoFileAndKeepAnExistingOne) {
  struct Case {
    std::string tag, name, url;
    // The existing file of a case is written before its job and must survive the failed replace.
    bool existing;  // a good file is there already (and "coverage" asks to replace it)
    std::string errmsg;
  } const cases[] = {
      {"404", "missing.bin", "/missing", false, "HTTP 404 Not Found"},
      {"404 over good file", "good1.bin", "/missing", true, "HTTP 404 Not Found"},
      {"cut", "cut.bin", "/cut", false, "transfer closed"},
      {"cut over good file", "good2.bin", "/cut", true, "transfer closed"},
      {"redirect", "redirect.bin", "/redirect", false, "HTTP 302 Found"},
      {"stall", "stall.bin", "/stall", false, "too slow"},
      {"file scheme", "passwd", "file:///etc/passwd", false, "not supported"},
      {"refused", "refused.bin", "http://127.0.0.1:1/file", false, "connect"},
      {"parent", "../escape.bin", "/never", false, "Invalid file name"},
      {"dot dot", "..", "/never", false, "Invalid file name"},
      {"slash", "sub/x.bin", "/never", false, "Invalid file name"},
      {"backslash", "sub\\x.bin", "/never", false, "Invalid file name"},
      {"nul", std::string("a\0b", 3), "/never", false, "Invalid file name"},
      {"empty", "", "/never", false, "Invalid file name"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.existing) {
      WriteAll(MonthFolder() / c.name, "good old file");
      expected.push_back(c.name);
    }
    // Route paths get the server's address. Full URLs, such as the file scheme and the refused
    // port, are used as written.
    const std::string url = c.url.front() == '/' ? server_.Url(c.url) : c.url;
    pool_->AddDownloadFileWork(
        Job({{"filename", c.name}, {"url", url}, {"coverage", true}, {"tag", c.tag}}), Done());
  }
  WaitJobs(static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    const auto& last = reports.back().body;
    EXPECT_EQ(last["errcode"], 1) << c.tag;
    EXPECT_FALSE(last.contains("stat")) << c.tag;
    EXPECT_NE(last.value("errmsg", "").find(c.errmsg), std::string::npos)
        << c.tag << ": " << last.dump();
    if (c.existing) {
      EXPECT_EQ(ReadAll(MonthFolder() / c.name), "good old file") << c.tag;
    }
  }
  std::sort(expected.begin(), expected.end());
  // Only the pre-existing good files are left, so failed downloads leave no files or temporaries
  // behind.
  EXPECT_EQ(Entries(MonthFolder()), expected);
  // The "../escape.bin" case wrote nothing next to the month folder.
  EXPECT_FALSE(fs::exists(MonthFolder().parent_path() / "escape.bin"));
  EXPECT_EQ(Hits("/never"), 0);
}

// The truth rule the table expects for "coverage": absent, false, 0 and "" keep the file. true, 1,
// a non-empty string (even "0") and 0.5 replace it.
TEST_F(TransferTest, ExistingTargetIsReplacedOnlyWhenCoverageSaysSo) {
  struct Case {
    std::string tag;
    ordered_json coverage;  // null: not in the request
    bool replaced;
  } const cases[] = {
      {"absent", nullptr, false}, {"false", false, false}, {"zero", 0, false},
      {"empty text", "", false},  {"true", true, true},    {"one", 1, true},
      {"text", "0", true},        {"fraction", 0.5, true},
  };
  for (const auto& c : cases) {
    WriteAll(MonthFolder() / c.tag, "old");
    ordered_json data = {{"filename", c.tag}, {"url", server_.Url("/other")}, {"tag", c.tag}};
    // A null case leaves the key out of the request entirely.
    if (!c.coverage.is_null()) data["coverage"] = c.coverage;
    pool_->AddDownloadFileWork(Job(data), Done());
  }
  WaitJobs(static_cast<int>(std::size(cases)));
  int downloads = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(MonthFolder() / c.tag), c.replaced ? "other content" : "old") << c.tag;
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    EXPECT_EQ(Stat(reports.back()), 2) << c.tag;
    EXPECT_EQ(reports.back().body["filepath"], (MonthFolder() / c.tag).string());
    // An untouched file gets only the final report.
    if (c.replaced) {
      ++downloads;
    } else {
      // A kept file means no request and just the final report.
      EXPECT_EQ(reports.size(), 1u) << c.tag;
    }
  }
  // Only the replaced cases reached the server.
  EXPECT_EQ(Hits("/other"), downloads);
}

TEST_F(TransferTest, ChunkedReplyWithoutLengthReportsZeroPercent) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "chunked.bin"}, {"url", server_.Url("/chunked")}, {"tag", "ch"}}), Done());
  WaitJobs(1);
  EXPECT_TRUE(ReadAll(MonthFolder() / "chunked.bin") == body_);
  const auto reports = ReportsOf("ch");
  ASSERT_GE(reports.size(), 3u);
  // Without a length the total is unknown, so filesize is "0 byte" and every progress report shows
  // 0.00% and 00:00:00.
  EXPECT_EQ(reports.front().body["filesize"], "0 byte");
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    const auto& b = reports[i].body;
    EXPECT_EQ(b["stat"], 1);
    EXPECT_EQ(b["percent"], "0.00%");
    EXPECT_EQ(b["remain"], "00:00:00");
  }
  // The last count is reported even when it came inside the throttle interval.
  EXPECT_EQ(reports[reports.size() - 2].body["currsize"], "1.00 Mb");
  EXPECT_EQ(Stat(reports.back()), 2);
}

// Progress reports are coalesced to one per interval, the one for the last byte always
// comes, and cancel is still tested on every progress event in between.
TEST_F(TransferTest, ProgressReportsAreCoalescedButCancelIsSeenAtOnce) {
  // The interval is changed while the pool is stopped and takes effect from the next Start.
  pool_->Stop();
  // With a one-hour interval, no in-between progress report is sent, only the one for the last
  // byte.
  pool_->SetProgressInterval(std::chrono::hours(1));
  pool_->Start();
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 6));
  window_->onReport = [&](const ReceivedReport& r) {
    // Kills the upload at its begin report. With progress coalesced, this shows that a kill still
    // ends it promptly.
    if (r.body.value("tag", "") == "upload" && Stat(r) == 0) pool_->KillAllTask();
  };
  pool_->AddDownloadFileWork(
      Job({{"filename", "a.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "chunked"}}),
      Done());
  pool_->AddDownloadFileWork(
      Job({{"filename", "b.bin"}, {"url", server_.Url("/file")}, {"tag", "length"}}), Done());
  pool_->AddUploadFileWork(Job({{"filepath", big.string()},
                                {"fileurl", server_.Url("/slow-upload")},
                                {"tag", "upload"}}),
                           Done());
  WaitJobs(3);
  for (const char* tag : {"chunked", "length"}) {
    const auto reports = ReportsOf(tag);
    // Both the chunked and the sized download give exactly one progress report, the one for the
    // last byte.
    ASSERT_EQ(reports.size(), 3u) << tag;  // stat 0, one stat 1, stat 2
    EXPECT_EQ(Stat(reports[1]), 1);
    EXPECT_EQ(reports[1].body["currsize"], "1.00 Mb") << tag;
  }
  const auto up = ReportsOf("upload");
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(Stat(up[0]), 0);
  // No progress report before the stop: stat 0, stat 3, then the failure.
  EXPECT_EQ(Stat(up[1]), 3);
  EXPECT_EQ(up[2].body["errcode"], 1);
  EXPECT_LT(slowReceived_.load(), size_t{32} << 20);
}

TEST_F(TransferTest, DownloadToAGivenPathWithoutDataReportsOnlyTheWorkersKeys) {
  const fs::path storage = dir_ / "out" / "sub" / "copy.bin";
  // No "data" at all. The copy job takes url, Storage and the other fields from its own
  // properties.
  auto job = Job(nullptr);
  job->sSetProp("url", server_.Url("/file"));
  job->sSetProp("Storage", storage.string());
  job->iSetProp("number", 7);
  job->iSetProp("completeExecution", 0);
  job->sSetProp("ExecutiveType", "zip");
  // The job is expected to create the missing out/sub folders for the target.
  pool_->AddDownloadFileWorkCopy(std::move(job), Done());

  const fs::path existing = dir_ / "out" / "kept.bin";
  WriteAll(existing, "kept");
  auto second = Job({{"tag", "kept"}});
  second->sSetProp("url", server_.Url("/other"));
  second->sSetProp("Storage", existing.string());
  // The file exists and coverage is absent, so this job must skip the download.
  second->iSetProp("completeExecution", 4);
  pool_->AddDownloadFileWorkCopy(std::move(second), Done());
  WaitJobs(2);

  EXPECT_TRUE(ReadAll(storage) == body_);
  const auto all = window_->Reports();
  std::vector<ReceivedReport> reports;
  for (const auto& r : all) {
    // The first job has no data, so only its reports lack a tag.
    if (!r.body.contains("tag")) reports.push_back(r);
  }
  ASSERT_GE(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_EQ(r.msg, WM_FILE_DOWNLOAD_COPY);
  std::vector<std::string> keys;
  // Progress reports carry only the worker's own keys, with none of the job's fields.
  for (const auto& [k, v] : reports.front().body.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"currsize", "errcode", "filesize", "percent", "remain",
                                            "speed", "stat"}));
  // The final report adds number, ExecutiveType and filepath, and completeExecution goes up by one
  // (0 to 1).
  EXPECT_EQ(reports.back().body,
            ordered_json::parse(R"({"stat":2,"errcode":0,"number":7,"completeExecution":1,)"
                                R"("ExecutiveType":"zip","filepath":")" +
                                storage.string() + "\"}"));

  const auto kept = ReportsOf("kept");
  ASSERT_EQ(kept.size(), 1u);
  // The skipped job still raises completeExecution from 4 to 5 in its single report.
  EXPECT_EQ(kept[0].body["completeExecution"], 5);
  EXPECT_EQ(ReadAll(existing), "kept");
  EXPECT_EQ(Hits("/other"), 0);
}

TEST_F(TransferTest, DownloadToAGivenPathReplacesAFileOnlyWithCoverageAndFailsOnAFolder) {
  const fs::path kept = dir_ / "kept.bin";
  const fs::path replaced = dir_ / "replaced.bin";
  const fs::path folder = dir_ / "folder";
  WriteAll(kept, "old");
  WriteAll(replaced, "old");
  fs::create_directory(folder);
  const struct {
    const char* tag;
    fs::path storage;
    int coverage;
  } cases[] = {{"kept", kept, 0}, {"replaced", replaced, 1}, {"folder", folder, 1}};
  for (const auto& c : cases) {
    auto job = Job({{"tag", c.tag}});
    job->sSetProp("url", server_.Url("/file"));
    job->sSetProp("Storage", c.storage.string());
    // kept gets no coverage property, so it must stay as it is.
    if (c.coverage != 0) job->iSetProp("coverage", c.coverage);
    pool_->AddDownloadFileWorkCopy(std::move(job), Done());
  }
  WaitJobs(3);

  EXPECT_EQ(ReadAll(kept), "old");
  EXPECT_EQ(ReportsOf("kept").back().body["errcode"], 0);
  EXPECT_TRUE(ReadAll(replaced) == body_);
  EXPECT_EQ(ReportsOf("replaced").back().body["stat"], 2);
  // A folder at the target is no downloaded file: the job fails and the folder stays.
  const auto onFolder = ReportsOf("folder");
  ASSERT_FALSE(onFolder.empty());
  EXPECT_EQ(onFolder.back().body["errcode"], 1);
  EXPECT_TRUE(fs::is_directory(folder));
  // Only the replaced case made a request, so the folder case failed before downloading.
  EXPECT_EQ(Hits("/file"), 1);
}

TEST_F(TransferTest, JobsRunOneAfterTheOtherInOrder) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "1.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "first"}}),
      Done());
  pool_->AddDownloadFileWork(
      Job({{"filename", "2.bin"}, {"url", server_.Url("/file")}, {"tag", "second"}}), Done());
  WaitJobs(2);
  const auto all = window_->Reports();
  // secondBegin set to all.size() marks "not found yet". The loop takes the first report of the
  // second job and the final report of the first.
  size_t firstEnd = 0, secondBegin = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string tag = all[i].body.value("tag", "");
    if (tag == "first" && Stat(all[i]) == 2) firstEnd = i;
    if (tag == "second" && secondBegin == all.size()) secondBegin = i;
  }
  ASSERT_LT(secondBegin, all.size());
  EXPECT_EQ(Stat(all[secondBegin]), 0);
  // The second job began only after the first had sent its final report.
  EXPECT_LT(firstEnd, secondBegin);
}

TEST_F(TransferTest, AfterWorkRunsAfterTheFinalReportAndBeforeTheJobIsFreed) {
  // Sets the flag when destroyed, so the test can tell whether the job was still alive inside the
  // hook.
  class Job2 : public TEntClas {
   public:
    explicit Job2(std::atomic<bool>* freed) : freed_(freed) {}
    ~Job2() override { freed_->store(true); }

   private:
    std::atomic<bool>* freed_;
  };
  std::atomic<bool> freed{false};
  auto job = std::make_unique<Job2>(&freed);
  job->sSetProp(
      "data",
      ordered_json({{"filename", "x.bin"}, {"url", server_.Url("/other")}, {"tag", "x"}}).dump());
  job->iSetProp("handle", window_->Handle());
  TEntClas* raw = job.get();
  bool seenFinal = false, aliveInHook = false, sameJob = false;
  // The hook runs on the test thread during WaitJobs. It records whether the final report was
  // already received, whether the job was not yet freed, and whether obj is the job that was
  // added.
  pool_->AddDownloadFileWork(std::move(job), [&](base::TObject* obj) {
    const auto reports = ReportsOf("x");
    seenFinal = !reports.empty() && Stat(reports.back()) == 2;
    aliveInHook = !freed.load();
    sameJob = obj == raw;
    finished_.fetch_add(1);
  });
  WaitJobs(1);
  EXPECT_TRUE(seenFinal);
  EXPECT_TRUE(aliveInHook);
  EXPECT_TRUE(sameJob);
  // The job is freed after the hook, which the pump lets happen.
  EXPECT_TRUE(window_->RunUntil([&] { return freed.load(); }, 5s));

  // A job that never runs (the pool is stopped) still ends through the hook.
  pool_->Stop();
  std::atomic<bool> freed2{false};
  auto late = std::make_unique<Job2>(&freed2);
  late->iSetProp("handle", window_->Handle());
  // On a stopped pool the add itself is expected to run the hook and free the job, so the count
  // and the flag are checked right away, without waiting.
  pool_->AddUploadFileWork(std::move(late), Done());
  EXPECT_EQ(finished_.load(), 2);
  EXPECT_TRUE(freed2.load());
}

TEST_F(TransferTest, ReportsToAMissingWindowAreLostAndTheJobGoesOn) {
  // Handle 0 and an unknown handle have no window. The reports go nowhere, but the files must
  // still arrive.
  for (const os::Handle handle : {0, 999999}) {
    const std::string name = "lost" + std::to_string(handle) + ".bin";
    pool_->AddDownloadFileWork(Job({{"filename", name}, {"url", server_.Url("/file")}}, handle),
                               Done());
  }
  WaitJobs(2);
  EXPECT_TRUE(ReadAll(MonthFolder() / "lost0.bin") == body_);
  EXPECT_TRUE(ReadAll(MonthFolder() / "lost999999.bin") == body_);
  // Nothing reached this test's window.
  EXPECT_TRUE(window_->Reports().empty());
}

TEST_F(TransferTest, StopWaitsForTheRunningJobWhileAnsweringItsReports) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "s.bin"}, {"url", server_.Url("/slow-chunked")}, {"tag", "s"}}), Done());
  pool_->AddDownloadFileWork(
      Job({{"filename", "t.bin"}, {"url", server_.Url("/file")}, {"tag", "t"}}), Done());
  // Stop runs on the test thread, which also serves the window. It must keep handling the jobs'
  // reports while it waits, and the queued second job also ends before Stop returns.
  pool_->Stop();  // on the thread that serves the window
  EXPECT_EQ(finished_.load(), 2);
  for (const char* tag : {"s", "t"}) {
    const auto reports = ReportsOf(tag);
    ASSERT_FALSE(reports.empty()) << tag;
    EXPECT_EQ(Stat(reports.back()), 2) << tag;
    // Every report was handled on this thread, during Stop.
    for (const auto& r : reports) EXPECT_EQ(r.thread, std::this_thread::get_id());
  }
}

// Cancels race with the ends of the jobs; the table keeps every cancel off freed jobs, and
// each job still ends with exactly one final report.
TEST_F(TransferTest, CancelsRacingWithJobEndsTouchOnlyLiveJobs) {
  // 256 KiB per file, small enough that jobs end while cancels are still arriving.
  const fs::path file = MakeFile("f.bin", Pattern(256 << 10, 5));
  LiveJobs live;
  constexpr int kJobs = 24;
  for (int i = 0; i < kJobs; ++i) {
    auto job = Job({{"filepath", file.string()},
                    {"fileurl", server_.Url("/upload")},
                    {"tag", "j" + std::to_string(i)}});
    TCFAfterWork done = live.Track(i, job.get(), finished_);
    pool_->AddUploadFileWork(std::move(job), done);
  }
  int next = 0;
  // Each time RunUntil checks the predicate it cancels one id, stepping by 7 modulo 24. Since 7
  // and 24 share no factor, the ids cycle through all 24 (0, 7, 14, 21, 4, …). Cancels of ended
  // jobs just return false.
  ASSERT_TRUE(window_->RunUntil([&] {
    live.Cancel(next);
    next = (next + 7) % kJobs;
    return finished_.load() >= kJobs;
  }));
  for (int i = 0; i < kJobs; ++i) {
    const auto reports = ReportsOf("j" + std::to_string(i));
    ASSERT_FALSE(reports.empty()) << i;
    const int last = Stat(reports.back());
    // Each job ends either normally or cancelled, never both, with exactly one final report and no
    // failure.
    EXPECT_TRUE(last == 2 || last == 3) << reports.back().text;
    EXPECT_EQ(
        std::count_if(reports.begin(), reports.end(), [](const auto& r) { return Stat(r) >= 2; }),
        1)
        << i;
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), Failed), 0) << i;
  }
}

// The data module's creation starts the one pool, which then runs jobs.
TEST_F(TransferTest, TheDataModuleStartsTheOnePool) {
  // The trailing slash ends the folder path that the data module is given.
  TDM dm((dir_ / "app").string() + "/");
  TWorkTask& pool = WorkTask();
  // WorkTask() returns the same pool on every call.
  EXPECT_EQ(&pool, &WorkTask());
  EXPECT_TRUE(pool.Started());
  pool.AddDownloadFileWork(
      Job({{"filename", "one.bin"}, {"url", server_.Url("/other")}, {"tag", "one"}}), Done());
  WaitJobs(1);
  EXPECT_EQ(ReadAll(MonthFolder() / "one.bin"), "other content");
  ASSERT_FALSE(ReportsOf("one").empty());
  EXPECT_EQ(Stat(ReportsOf("one").back()), 2);
}

}  // namespace
}  // namespace wd::core
