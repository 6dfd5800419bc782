// Uploads: what reaches the server, the reports, failures, cancels and kills.
#include "tests/unit/core/transfer/transfer_test_fixture.h"

namespace wd::core::transfer_test {
namespace {

TEST_F(TransferTest, UploadSendsTheFileAsMsgfileAndReportsBeginProgressAndEnd) {
  const std::string content = Pattern(3 << 20, 2);
  // A name with non-ASCII characters and a blank must reach the server unchanged as the part's
  // filename.
  const fs::path file = MakeFile("报告 1.txt", content);
  int64_t max = 0;
  auto job = Job({{"filepath", file.string()},
                  {"fileurl", server_.Url("/upload?reply=object")},
                  {"tag", "中文\"q"}});
  pool_->AddUploadFileWork(std::move(job), [&](base::TObject* obj) {
    // Max, read in the after-work hook, is the size of the whole multipart body and not the file.
    max = static_cast<TEntClas*>(obj)->iGetProp64("Max");
    finished_.fetch_add(1);
  });
  WaitJobs(1);

  // The file arrives as one part named "msgfile", with text/plain as its type.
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
  // The first report (stat 0) shows zero progress, and its filesize is Max formatted by SizeText.
  const auto& begin = reports.front().body;
  EXPECT_EQ(begin["stat"], 0);
  EXPECT_EQ(begin["currsize"], "0 byte");
  EXPECT_EQ(begin["filesize"], SizeText(max));
  EXPECT_EQ(begin["percent"], "0.00%");
  EXPECT_EQ(begin["speed"], "0 byte/s");
  EXPECT_EQ(begin["remain"], "00:00:00");
  // Every report between the first and the last is a progress report with stat 1.
  for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_EQ(Stat(reports[i]), 1) << reports[i].text;
  // The second-to-last report is the final progress at 100%; the last, with stat 2, carries the
  // server's reply parsed into ARet.
  const auto& last = reports[reports.size() - 2].body;
  EXPECT_EQ(last["currsize"], SizeText(max));
  EXPECT_EQ(last["percent"], "100.00%");
  EXPECT_EQ(last["remain"], "00:00:00");
  EXPECT_EQ(Stat(reports.back()), 2);
  EXPECT_EQ(reports.back().body["ARet"], ordered_json::parse(R"({"code":0,"id":"f1"})"));
}

TEST_F(TransferTest, UploadReplyBecomesObjectTextOrNullAndFailuresReportErrcode1) {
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
  // All eight jobs are queued at once, and WaitJobs counts the hook calls until every one has
  // ended.
  for (const auto& c : cases) {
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
      // ARet as the report writes it: an object reply stays an object, plain text becomes a JSON
      // string, and an empty or unparsable reply becomes null.
      EXPECT_EQ(ReportJsonText(last["ARet"]), c.aret) << c.tag;
    } else {
      EXPECT_EQ(last["errcode"], 1) << c.tag;
      // A failure report has errcode 1 and no stat.
      EXPECT_FALSE(last.contains("stat")) << c.tag;
      EXPECT_NE(last.value("errmsg", "").find(c.errmsg), std::string::npos)
          << c.tag << ": " << last.dump();
    }
  }
  // Five cases reach /upload (object, text, empty, broken, backslash path); the missing file and
  // the folder fail before any request, and the 404 case goes to /nowhere.
  EXPECT_EQ(Hits("/upload"), 5);
}

// The server reads the body by its Content-Length and takes only a complete multipart body
// (cpp-httplib refuses one whose framing is off). A file that changes while it is sent must
// never reach it as a complete upload, and the job fails.
TEST_F(TransferTest, AnUploadWhoseFileChangesWhileItIsSentFails) {
  // 2 MiB per file.
  constexpr size_t kSize = 2 << 20;
  const std::string content = Pattern(kSize, 7);
  struct Case {
    std::string tag;
    std::function<void(const fs::path&)> change;
    std::string errmsg;
  } const cases[] = {
      {"grows",
       [](const fs::path& f) {
         // The file grows from 2 MiB to 3 MiB.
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
  // At each case's begin report (stat 0), that job's file is changed, so the change comes after
  // the job has begun.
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
  pool_->AddUploadFileWork(
      Job({{"filepath", steady.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "steady"}}),
      Done());
  // Three changing files plus the steady one.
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
  // Server threads write uploads_, so it is read under the lock.
  const std::lock_guard lock(mutex_);
  ASSERT_EQ(uploads_.size(), 1u) << "only the unchanged file arrives";
  EXPECT_EQ(uploads_[0].filename, "steady.bin");
  EXPECT_TRUE(uploads_[0].content == content);
  EXPECT_EQ(Stat(ReportsOf("steady").back()), 2);
}

// A server that keeps a transfer alive with a trickle no longer holds the worker: below
// 1 KB/s for the low-speed time (60 s by default, shortened here) the transfer fails.
TEST_F(TransferTest, ATransferThatTricklesBelowTheMinimumRateFails) {
  // Default limits; SetUp shortened lowSpeedTime to 2 s for this pool.
  const HttpLimits defaults;
  EXPECT_EQ(defaults.lowSpeedLimit, 1024);
  EXPECT_EQ(defaults.lowSpeedTime, std::chrono::seconds(60));
  pool_->AddDownloadFileWork(
      Job({{"filename", "trickle.bin"}, {"url", server_.Url("/trickle")}, {"tag", "t"}}), Done());
  // A job queued after the trickle checks that the worker is freed once the trickle fails.
  pool_->AddDownloadFileWork(
      Job({{"filename", "after.bin"}, {"url", server_.Url("/other")}, {"tag", "after"}}), Done());
  WaitJobs(2);
  const auto reports = ReportsOf("t");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().body["errcode"], 1) << reports.back().text;
  EXPECT_NE(reports.back().body.value("errmsg", "").find("too slow"), std::string::npos)
      << reports.back().text;
  // A failed download leaves no file in the month folder.
  EXPECT_FALSE(fs::exists(MonthFolder() / "trickle.bin"));
  EXPECT_EQ(Stat(ReportsOf("after").back()), 2);
}

TEST_F(TransferTest, CancelledUploadBeforeStartReportsOnceAndSendsNothing) {
  const fs::path file = MakeFile("a.bin", "abc");
  auto job = Job({{"filepath", file.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "c"}});
  // Cancelled before it is queued, the job reports once with stat 3 and sends no request.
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
  // 32 MiB to the slowed route, which reads 1 ms per chunk, so the job is still sending when its
  // progress reports come.
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 3));
  const fs::path small = MakeFile("small.bin", "abc");
  LiveJobs live;
  auto running = Job(
      {{"filepath", big.string()}, {"fileurl", server_.Url("/slow-upload")}, {"tag", "running"}});
  auto queued =
      Job({{"filepath", small.string()}, {"fileurl", server_.Url("/upload")}, {"tag", "queued"}});
  // Both jobs go into the table before the pool takes ownership, and each hook removes its job
  // before the job is freed.
  TCFAfterWork runningDone = live.Track(1, running.get(), finished_);
  TCFAfterWork queuedDone = live.Track(2, queued.get(), finished_);
  // At a progress report of the running job, the queued job is cancelled first while it still
  // waits, then the running one.
  window_->onReport = [&](const ReceivedReport& r) {
    if (r.body.value("tag", "") == "running" && Stat(r) == 1) {
      EXPECT_TRUE(live.Cancel(2));  // still queued
      EXPECT_TRUE(live.Cancel(1));
    }
  };
  pool_->AddUploadFileWork(std::move(running), runningDone);
  pool_->AddUploadFileWork(std::move(queued), queuedDone);
  WaitJobs(2);
  EXPECT_FALSE(live.Cancel(1));  // ended jobs are gone from the table
  EXPECT_FALSE(live.Cancel(2));

  const auto r1 = ReportsOf("running");
  ASSERT_GE(r1.size(), 3u);
  EXPECT_EQ(Stat(r1.front()), 0);
  // The cancelled running job ends with exactly one stat 3 and no failure report.
  EXPECT_EQ(Stat(r1.back()), 3);  // the last report: no failure report follows
  EXPECT_EQ(std::count_if(r1.begin(), r1.end(), [](const auto& r) { return Stat(r) == 3; }), 1);
  EXPECT_EQ(std::count_if(r1.begin(), r1.end(), Failed), 0);
  // The server received less than the whole file.
  EXPECT_LT(slowReceived_.load(), size_t{32} << 20);

  const auto r2 = ReportsOf("queued");
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(Stat(r2[0]), 3);
  // The queued job never sent a request.
  EXPECT_EQ(Hits("/upload"), 0);
}

TEST_F(TransferTest, KillStopsARunningUploadButNotADownload) {
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 4));
  window_->onReport = [&](const ReceivedReport& r) {
    // Every progress report of either job calls KillAllTask.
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
  // A killed upload reports stat 3, then a failure with "Operation aborted" as its last report.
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
  // The killed flag does not touch the download: it ends with stat 2 and the file equals body_.
  EXPECT_EQ(Stat(down.back()), 2);
  EXPECT_TRUE(ReadAll(MonthFolder() / "slow.bin") == body_);
}

}  // namespace
}  // namespace wd::core::transfer_test
