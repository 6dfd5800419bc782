// Downloads: into the month folder or a given path, failures, replacement and progress.
#include "tests/unit/core/transfer/transfer_test_fixture.h"

namespace wd::core::transfer_test {
namespace {

TEST_F(TransferTest, DownloadIntoTheMonthFolder) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "数据 1.bin"}, {"url", server_.Url("/file")}, {"tag", "d"}}), Done());
  WaitJobs(1);
  const fs::path target = MonthFolder() / "数据 1.bin";
  EXPECT_TRUE(ReadAll(target) == body_);
  EXPECT_EQ(Entries(MonthFolder()),
            std::vector<std::string>{"数据 1.bin"});  // no temporary file left

  const auto reports = ReportsOf("d");
  ASSERT_GE(reports.size(), 3u);
  for (const auto& r : reports) {
    EXPECT_EQ(r.msg, WM_FILE_DOWNLOAD);
    EXPECT_EQ(r.body["url"], server_.Url("/file"));
  }
  EXPECT_EQ(Stat(reports.front()), 0);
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
  // Only names written here as good files go into expected. Once every job is done, the month
  // folder must hold exactly these names, so no failed case may leave a partial or temporary file
  // behind.
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    if (c.existing) {
      WriteAll(MonthFolder() / c.name, "good old file");
      expected.push_back(c.name);
    }
    // A path starting with a slash goes to the local test server. Full URLs, such as the file
    // scheme or a closed port, are passed as they stand.
    const std::string url = c.url.front() == '/' ? server_.Url(c.url) : c.url;
    pool_->AddDownloadFileWork(
        Job({{"filename", c.name}, {"url", url}, {"coverage", true}, {"tag", c.tag}}), Done());
  }
  // Every case is queued before the wait, and the wait counts one done hook per case.
  WaitJobs(static_cast<int>(std::size(cases)));
  for (const auto& c : cases) {
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    const auto& last = reports.back().body;
    EXPECT_EQ(last["errcode"], 1) << c.tag;
    // A failure report has errcode 1 and an errmsg but no stat member, unlike the stat 0, 1 and 2
    // reports of a success.
    EXPECT_FALSE(last.contains("stat")) << c.tag;
    // errmsg is matched as a substring, so each case names only a fragment of the message, e.g.
    // "connect" for the closed port.
    EXPECT_NE(last.value("errmsg", "").find(c.errmsg), std::string::npos)
        << c.tag << ": " << last.dump();
    if (c.existing) {
      EXPECT_EQ(ReadAll(MonthFolder() / c.name), "good old file") << c.tag;
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(MonthFolder()), expected);
  // The "../escape.bin" name must not have written anything beside the month folder.
  EXPECT_FALSE(fs::exists(MonthFolder().parent_path() / "escape.bin"));
  // Invalid file names are refused before any request is made, so the server never sees /never.
  EXPECT_EQ(Hits("/never"), 0);
}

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
  // coverage counts as yes for true, 1, 0.5 and any non-empty text, even "0". It counts as no for
  // a missing key, false, 0 and "".
  for (const auto& c : cases) {
    WriteAll(MonthFolder() / c.tag, "old");
    ordered_json data = {{"filename", c.tag}, {"url", server_.Url("/other")}, {"tag", c.tag}};
    // A null case value leaves the coverage key out of the request altogether.
    if (!c.coverage.is_null()) data["coverage"] = c.coverage;
    pool_->AddDownloadFileWork(Job(data), Done());
  }
  WaitJobs(static_cast<int>(std::size(cases)));
  int downloads = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAll(MonthFolder() / c.tag), c.replaced ? "other content" : "old") << c.tag;
    const auto reports = ReportsOf(c.tag);
    ASSERT_FALSE(reports.empty()) << c.tag;
    // A kept file still ends with stat 2 and its path, so to the reader a skipped download looks
    // like a finished one.
    EXPECT_EQ(Stat(reports.back()), 2) << c.tag;
    EXPECT_EQ(reports.back().body["filepath"], (MonthFolder() / c.tag).string());
    // An untouched file gets only the final report.
    if (c.replaced) {
      ++downloads;
    } else {
      EXPECT_EQ(reports.size(), 1u) << c.tag;
    }
  }
  // Only the replaced cases fetch /other, which makes the hit count equal the number of
  // replacements.
  EXPECT_EQ(Hits("/other"), downloads);
}

TEST_F(TransferTest, ChunkedReplyWithoutLengthReportsZeroPercent) {
  pool_->AddDownloadFileWork(
      Job({{"filename", "chunked.bin"}, {"url", server_.Url("/chunked")}, {"tag", "ch"}}), Done());
  WaitJobs(1);
  EXPECT_TRUE(ReadAll(MonthFolder() / "chunked.bin") == body_);
  const auto reports = ReportsOf("ch");
  ASSERT_GE(reports.size(), 3u);
  // Without a length the announced size is 0, reported as "0 byte". As in the progress figures
  // with max 0, this gives 0.00% and 00:00:00 throughout.
  EXPECT_EQ(reports.front().body["filesize"], "0 byte");
  // Indices 1 up to size-2 are the progress reports between the start report and the final one.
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
  // The pool is stopped and started again around the interval change. With an hour-long interval,
  // no throttled progress report can pass during the test, so any stat 1 that appears is one sent
  // regardless of the throttle.
  pool_->Stop();
  pool_->SetProgressInterval(std::chrono::hours(1));
  pool_->Start();
  const fs::path big = MakeFile("big.bin", Pattern(32 << 20, 6));
  // The upload's start report triggers KillAllTask. The upload was queued last, so the two
  // downloads have already ended by then.
  window_->onReport = [&](const ReceivedReport& r) {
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
    // Each download gets exactly three reports: start, one forced report carrying the full 1.00 Mb
    // count, and the end.
    ASSERT_EQ(reports.size(), 3u) << tag;  // stat 0, one stat 1, stat 2
    EXPECT_EQ(Stat(reports[1]), 1);
    EXPECT_EQ(reports[1].body["currsize"], "1.00 Mb") << tag;
  }
  const auto up = ReportsOf("upload");
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(Stat(up[0]), 0);
  // The cancelled upload reports stat 3, followed by a report with errcode 1.
  EXPECT_EQ(Stat(up[1]), 3);
  EXPECT_EQ(up[2].body["errcode"], 1);
  // The server received less than the 32 << 20 = 33554432 bytes of the file, so the cancel stopped
  // the upload partway rather than at its end.
  EXPECT_LT(slowReceived_.load(), size_t{32} << 20);
}

TEST_F(TransferTest, DownloadToAGivenPathWithoutDataReportsOnlyTheWorkersKeys) {
  const fs::path storage = dir_ / "out" / "sub" / "copy.bin";
  // This first job has no request data, so its reports carry no tag; url, Storage and the
  // pass-through values are set as separate properties.
  auto job = Job(nullptr);
  job->sSetProp("url", server_.Url("/file"));
  job->sSetProp("Storage", storage.string());
  job->iSetProp("number", 7);
  job->iSetProp("completeExecution", 0);
  job->sSetProp("ExecutiveType", "zip");
  pool_->AddDownloadFileWorkCopy(std::move(job), Done());

  const fs::path existing = dir_ / "out" / "kept.bin";
  WriteAll(existing, "kept");
  auto second = Job({{"tag", "kept"}});
  second->sSetProp("url", server_.Url("/other"));
  second->sSetProp("Storage", existing.string());
  second->iSetProp("completeExecution", 4);
  pool_->AddDownloadFileWorkCopy(std::move(second), Done());
  WaitJobs(2);

  EXPECT_TRUE(ReadAll(storage) == body_);
  const auto all = window_->Reports();
  std::vector<ReceivedReport> reports;
  for (const auto& r : all) {
    // Only the first job's reports lack a tag member, since the second job's data has one.
    if (!r.body.contains("tag")) reports.push_back(r);
  }
  ASSERT_GE(reports.size(), 3u);
  for (const auto& r : reports) EXPECT_EQ(r.msg, WM_FILE_DOWNLOAD_COPY);
  std::vector<std::string> keys;
  // The start report carries only the worker's progress keys and echoes nothing from the job.
  for (const auto& [k, v] : reports.front().body.items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"currsize", "errcode", "filesize", "percent", "remain",
                                            "speed", "stat"}));
  // The final report copies number and ExecutiveType and returns completeExecution raised by one,
  // 0 becoming 1.
  EXPECT_EQ(reports.back().body,
            ordered_json::parse(R"({"stat":2,"errcode":0,"number":7,"completeExecution":1,)"
                                R"("ExecutiveType":"zip","filepath":")" +
                                storage.string() + "\"}"));

  const auto kept = ReportsOf("kept");
  ASSERT_EQ(kept.size(), 1u);
  // The same rule turns 4 into 5, even though the existing file was kept and nothing was
  // downloaded.
  EXPECT_EQ(kept[0].body["completeExecution"], 5);
  EXPECT_EQ(ReadAll(existing), "kept");
  // Without coverage the existing file stays and /other is never requested.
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
    // A coverage of 0 means the coverage property is not set at all.
    int coverage;
  } cases[] = {{"kept", kept, 0}, {"replaced", replaced, 1}, {"folder", folder, 1}};
  for (const auto& c : cases) {
    auto job = Job({{"tag", c.tag}});
    job->sSetProp("url", server_.Url("/file"));
    job->sSetProp("Storage", c.storage.string());
    if (c.coverage != 0) job->iSetProp("coverage", c.coverage);
    pool_->AddDownloadFileWorkCopy(std::move(job), Done());
  }
  WaitJobs(3);

  EXPECT_EQ(ReadAll(kept), "old");
  // A kept file is still a success, with errcode 0.
  EXPECT_EQ(ReportsOf("kept").back().body["errcode"], 0);
  EXPECT_TRUE(ReadAll(replaced) == body_);
  EXPECT_EQ(ReportsOf("replaced").back().body["stat"], 2);
  // A folder at the target is no downloaded file: the job fails and the folder stays.
  const auto onFolder = ReportsOf("folder");
  ASSERT_FALSE(onFolder.empty());
  EXPECT_EQ(onFolder.back().body["errcode"], 1);
  EXPECT_TRUE(fs::is_directory(folder));
  // Only the replaced case fetched /file: the kept file skipped the request, and the folder target
  // failed without making one.
  EXPECT_EQ(Hits("/file"), 1);
}

}  // namespace
}  // namespace wd::core::transfer_test
