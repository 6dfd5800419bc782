// The transfer and cache operations with the real transfer pool against a local HTTP server.
#include <httplib.h>
#include <sys/statvfs.h>

#include <condition_variable>
#include <exception>
#include <optional>

#include "bridge/ops/transfer_download.h"
#include "bridge/ops/transfers.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/os/special_folders.h"
#include "tests/support/file_data.h"
#include "tests/support/response_gate.h"
#include "tests/unit/bridge/ops/bridge_files_fixture.h"

namespace wd::bridge::files_test {
namespace {

using wd::test::ReceivedReport;

class TransferOperationsTest : public BridgeFilesTest {
 protected:
  // Builds the cache path the tests expect: under the app folder, "res/local/files", then the MD5
  // hex text of the whole URL as one folder, then the page's file name, so two URLs never share a
  // folder even when they use the same name.
  fs::path CachePath(const std::string& url, const std::string& name) const {
    return app_ / "res/local/files" / core::Md5HexText(url) / name;
  }
  // Places a source file in the scratch folder dir_ for the upload tests to read.
  void WriteSource(const std::string& name, const std::string& bytes) const {
    test::WriteAll(dir_ / name, bytes);
  }
};

// The progress events of one download, in order: begin with the size, counts that grow to
// it, end.
void ExpectDownloadEvents(const std::vector<std::string>& scripts, size_t size) {
  // A begin event, at least one count and an end event make at least three scripts; the assertion
  // stops the helper before front() and back() are read on a shorter list.
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_EQ(scripts.front(), "downloadWorkBegin({\"workcountmax\":" + std::to_string(size) + "});");
  EXPECT_EQ(scripts.back(), "downloadWorkEnd({});");
  int64_t last = -1;
  // Only the scripts between the first and the last are counts. Each must start with the
  // downloadWork prefix, and its number is read from just after the first colon:
  // "downloadWork({\"workcount\":512})" gives 512, because stoll stops at the closing brace.
  for (size_t i = 1; i + 1 < scripts.size(); ++i) {
    const std::string& s = scripts[i];
    ASSERT_EQ(s.rfind("downloadWork({\"workcount\":", 0), 0u) << s;
    const int64_t count = std::stoll(s.substr(s.find(':') + 1));
    // Counts must rise strictly from above -1, so a repeated count fails. The last one must equal
    // the size announced at the begin event.
    EXPECT_GT(count, last);
    last = count;
  }
  EXPECT_EQ(last, static_cast<int64_t>(size));
}

TEST_F(TransferOperationsTest, FileCacheDownloadsOnceAndAnswersThePathAfterwards) {
  const std::string url = server_.Url("/file");
  // Before any transfer the URL is not cached.
  EXPECT_EQ(Run(&transfers::fileIsCached, {{"url", url}})["content"], false);

  // The file name mixes non-ASCII characters with a space, so the whole name must reach the disk
  // as given.
  const Json first = Run(&transfers::fileCache, {{"url", url}, {"filename", "报告 1.bin"}});
  const fs::path path = CachePath(url, "报告 1.bin");
  EXPECT_EQ(first["errcode"], 0) << first.dump();
  EXPECT_EQ(first["errmsg"], "url已缓存！");
  EXPECT_EQ(first["content"], path.string());
  EXPECT_EQ(first["_data"]["url"], url);
  EXPECT_EQ(ReadAll(path), body_);
  EXPECT_EQ(Hits("/file"), 1);
  ExpectDownloadEvents(link_->Scripts(), body_.size());
  // Every recorded page script ran on the test's own thread, even though the transfer ran in the
  // pool.
  for (const std::thread::id thread : link_->Threads())
    EXPECT_EQ(thread, std::this_thread::get_id());
  // The cache folder holds exactly the finished file, so no partial file written during the
  // transfer is left behind.
  EXPECT_EQ(FilesUnder(app_), std::vector<std::string>{fs::relative(path, app_).string()})
      << "no part left";
  EXPECT_EQ(Run(&transfers::fileIsCached, {{"url", url}})["content"], true);

  // Cleared so that the second call can be checked for sending no scripts at all.
  link_->Clear();
  const Json second = Run(&transfers::fileCache, {{"url", url}, {"filename", "报告 1.bin"}});
  EXPECT_EQ(second["errcode"], 0);
  EXPECT_EQ(second["errmsg"], "url已缓存！");
  EXPECT_EQ(second["content"], path.string());
  EXPECT_EQ(Hits("/file"), 1) << "no second transfer";
  EXPECT_TRUE(link_->Scripts().empty());
}

TEST_F(TransferOperationsTest, AFailedCacheTransferLeavesNothingAndTheNextCallDownloadsAgain) {
  struct Case {
    std::string path;
    std::string message;  // part of "errmsg"
  };
  // In both cases the first request fails and the second succeeds, as the later count of two hits
  // shows. "/flaky" fails with a 404 that must appear in errmsg. "/cut" may fail with any message,
  // since find of an empty string always returns 0.
  for (const Case& c : {Case{"/flaky", "404"}, Case{"/cut", ""}}) {
    SCOPED_TRACE(c.path);
    link_->Clear();
    // The snapshot is taken for each case, so the check after the failure ignores the file left by
    // the earlier case's successful retry.
    const std::vector<std::string> before = FilesUnder(app_);
    const std::string url = server_.Url(c.path);
    const Json failed = Run(&transfers::fileCache, {{"url", url}, {"filename", "a.bin"}});
    EXPECT_EQ(failed["errcode"], 1) << failed.dump();
    EXPECT_NE(failed["errmsg"], "");
    EXPECT_NE(failed["errmsg"].get<std::string>().find(c.message), std::string::npos)
        << failed.dump();
    EXPECT_FALSE(failed.contains("content"));
    EXPECT_EQ(FilesUnder(app_), before) << "a part was left";
    EXPECT_EQ(Run(&transfers::fileIsCached, {{"url", url}})["content"], false);
    const std::vector<std::string> scripts = link_->Scripts();
    // A transfer that fails before its first bytes may send no script. Once one has begun, its
    // last script must be the end event.
    if (!scripts.empty()) {
      EXPECT_EQ(scripts.back(), "downloadWorkEnd({});") << "a begun transfer ends";
    }

    const Json again = Run(&transfers::fileCache, {{"url", url}, {"filename", "a.bin"}});
    EXPECT_EQ(again["errcode"], 0) << again.dump();
    EXPECT_EQ(Hits(c.path), 2);
    EXPECT_EQ(ReadAll(CachePath(url, "a.bin")), body_);
  }
}

TEST_F(TransferOperationsTest, FileCacheRefusesAnEmptyUrlAndNamesThatLeaveTheFolder) {
  const Json noUrl = Run(&transfers::fileCache, {{"filename", "a.bin"}});
  EXPECT_EQ(noUrl["errcode"], 1);
  EXPECT_EQ(noUrl["errmsg"], "需要缓存的url未设置！");
  EXPECT_EQ(noUrl["_data"]["filename"], "a.bin");

  const std::string url = server_.Url("/file");
  // Each name either points outside the cache folder or names no file: parent steps with either
  // slash, "." and "..", an empty name, a subfolder, an absolute path, and a name with an embedded
  // NUL. That last one is built with an explicit length of 3, because a plain literal would stop
  // at the NUL.
  for (const std::string& name :
       {std::string("../escape"), std::string("..\\escape"), std::string("../../../escape"),
        std::string(".."), std::string("."), std::string(""), std::string("a/b"),
        std::string("/etc/escape"), std::string("a\0b", 3)}) {
    const Json answer = Run(&transfers::fileCache, {{"url", url}, {"filename", name}});
    EXPECT_EQ(answer["errcode"], 1) << name;
    EXPECT_FALSE(answer.contains("content")) << name;
  }
  // Names are refused before any request is made, any file is written or any progress event is
  // sent.
  EXPECT_EQ(Hits("/file"), 0);
  EXPECT_TRUE(FilesUnder(dir_).empty()) << "nothing is written anywhere";
  EXPECT_TRUE(link_->Scripts().empty());
}

TEST_F(TransferOperationsTest, ADirectDownloadThatOutlivesItsLimitIsStoppedAndLeavesTheOldFile) {
  // A reply that stalls after its first bytes until the test ends: only the limit ends the
  // download.
  wd::test::ResponseGate stall;
  wd::test::LocalHttpServer slow;
  // The release guard is declared after the server, so it is destroyed first. The stalled handler
  // is therefore let go before the server stops.
  const wd::test::ReleaseAtEnd release{stall};
  slow.Routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // The provider announces 1000 bytes but writes only 10 at offset 0. On its next call it waits
    // on the gate and then returns false, which makes httplib abort the response.
    res.set_content_provider(1000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("0123456789", 10);
                               stall.Wait(std::chrono::minutes(10));
                               return false;
                             });
  });
  ASSERT_TRUE(slow.Start());
  const fs::path target = dir_ / "kept.txt";
  // An existing file with known contents shows that a stopped download leaves its target
  // untouched.
  std::ofstream(target) << "old";
  std::optional<std::exception_ptr> outcome;
  // The limit is 300 ms. The callback stores the exception pointer, null on success, so has_value
  // separates "not called yet" from "succeeded".
  StartDownload(slow.Url("/slow"), target.string(), 300ms,
                [&](std::exception_ptr error) { outcome = error; });
  ASSERT_TRUE(window_->RunUntil([&] { return outcome.has_value(); }, 60s));
  try {
    // A null pointer means success, which is a failure here. Otherwise the rethrown error must be
    // a base::Error whose text reports that the download did not finish.
    if (*outcome) std::rethrow_exception(*outcome);
    ADD_FAILURE() << "no error";
  } catch (const base::Error& e) {
    EXPECT_NE(std::string(e.what()).find("did not finish"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadAll(target), "old");
  // Only the old file remains: no partial file sits beside it.
  EXPECT_EQ(FilesUnder(dir_), std::vector<std::string>{"kept.txt"});
  // A begun transfer ends. (On a starved machine the limit may pass before the first bytes
  // arrive: then nothing began.)
  const std::vector<std::string> scripts = link_->Scripts();
  if (!scripts.empty()) {
    // 1000 is the length announced by the content provider.
    EXPECT_EQ(scripts.front(), "downloadWorkBegin({\"workcountmax\":1000});");
    EXPECT_EQ(scripts.back(), "downloadWorkEnd({});");
  }
}

TEST_F(TransferOperationsTest, ADirectDownloadReturnsAtOnceAndEndsOnTheStartingThread) {
  int ticks = 0;
  // A 5 ms GLib timer on this thread's default context counts ticks. Ticks that keep rising while
  // the reply is held show that the loop kept running during the transfer.
  GSource* source = g_timeout_source_new(5);
  g_source_set_callback(
      source,
      [](gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  // The reply waits until the main loop has run on while the transfer was under way.
  wd::test::ResponseGate held;
  wd::test::LocalHttpServer slow;
  const wd::test::ReleaseAtEnd release{held};
  slow.Routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    held.Wait(60s);
    res.set_content("done", "text/plain");
  });
  ASSERT_TRUE(slow.Start());
  std::optional<std::exception_ptr> outcome;
  std::thread::id endedOn;
  std::vector<std::string> scriptsAtEnd;
  // The callback records the thread it ran on and the scripts seen at that moment, so later
  // scripts can be compared with them.
  StartDownload(slow.Url("/slow"), (dir_ / "x").string(), 120s, [&](std::exception_ptr error) {
    outcome = error;
    endedOn = std::this_thread::get_id();
    scriptsAtEnd = link_->Scripts();
  });
  // StartDownload returned before the server answered, so there is no outcome and no file yet.
  EXPECT_FALSE(outcome.has_value()) << "it waited for the transfer";
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  // The server has the request, and at least ten 5 ms ticks have passed, so the loop ran on for at
  // least about 50 ms while the transfer was pending.
  EXPECT_TRUE(window_->RunUntil([&] { return held.Hits() == 1 && ticks >= 10; }, 60s))
      << "the main loop stood still";
  EXPECT_FALSE(outcome.has_value());
  held.Release();
  ASSERT_TRUE(window_->RunUntil([&] { return outcome.has_value(); }, 60s));
  // The timer source is destroyed and unreferenced before ticks leaves scope, because its callback
  // writes to it.
  g_source_destroy(source);
  g_source_unref(source);
  EXPECT_EQ(*outcome, nullptr);
  EXPECT_EQ(endedOn, std::this_thread::get_id());
  EXPECT_EQ(ReadAll(dir_ / "x"), "done");
  // Every page event ran before the end.
  ASSERT_GE(scriptsAtEnd.size(), 2u);
  // 4 is the length of "done".
  EXPECT_EQ(scriptsAtEnd.front(), "downloadWorkBegin({\"workcountmax\":4});");
  EXPECT_EQ(scriptsAtEnd.back(), "downloadWorkEnd({});");
  // No script arrived after the end callback ran.
  EXPECT_EQ(link_->Scripts(), scriptsAtEnd);
}

// Two caches asked one after the other: the first ends while the second still waits for its
// server, and is answered first.
TEST_F(TransferOperationsTest, OverlappingCacheCallsAnswerInTheOrderTheyEnd) {
  std::mutex mutex;
  std::condition_variable changed;
  bool secondAsked = false, secondReleased = false;
  // Declared after the mutex, the flags and the condition variable, so it is destroyed before
  // them.
  wd::test::LocalHttpServer servers;  // after what its handlers use: it stops first
  servers.Routes().Get("/first", [&](const httplib::Request&, httplib::Response& res) {
    {
      // Only once the second is under way.
      std::unique_lock lock(mutex);
      // "/first" holds its reply until "/second" has been received, so both transfers are in
      // flight at once. The 60 s limits keep a failure from hanging the server.
      changed.wait_for(lock, 60s, [&] { return secondAsked; });
    }
    res.set_content("first", "text/plain");
  });
  servers.Routes().Get("/second", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    secondAsked = true;
    changed.notify_all();
    // "/second" holds until the test releases it, which happens after the first answer has
    // arrived.
    changed.wait_for(lock, 60s, [&] { return secondReleased; });
    res.set_content("second", "text/plain");
  });
  ASSERT_TRUE(servers.Start());
  // Shared with each recording reply so the list outlives the calls; each answer text is appended
  // as it is sent.
  const auto answers = std::make_shared<std::vector<std::string>>();
  for (const char* name : {"first", "second"}) {
    transfers::fileCache(
        AnswerText(Json{{"url", servers.Url(std::string("/") + name)}, {"filename", name}}),
        RecordingReply(answers));
  }
  // fileCache returns before its transfer ends, and the answers come later through the main loop.
  EXPECT_TRUE(answers->empty()) << "answered before the transfers";
  // The result is stored rather than asserted here. The second handler is released below first, so
  // an early return from an assertion cannot leave it waiting.
  const bool firstAlone = window_->RunUntil([&] { return !answers->empty(); }, 60s);
  {
    const std::lock_guard lock(mutex);
    secondReleased = true;
  }
  changed.notify_all();
  ASSERT_TRUE(firstAlone) << "the first waited for the second";
  ASSERT_TRUE(window_->RunUntil([&] { return answers->size() == 2; }, 60s));
  // Index 0 belongs to "first", which shows that answers follow the order in which transfers end,
  // not the order of the calls.
  const Json first = Json::parse(answers->at(0)), second = Json::parse(answers->at(1));
  EXPECT_EQ(first["_data"]["filename"], "first");
  EXPECT_EQ(first["errcode"], 0) << first.dump();
  EXPECT_EQ(ReadAll(first["content"].get<std::string>()), "first");
  EXPECT_EQ(second["_data"]["filename"], "second");
  EXPECT_EQ(ReadAll(second["content"].get<std::string>()), "second");
}

TEST_F(TransferOperationsTest, UploadsGetTheirOwnIdsAndCancelTouchesOnlyLiveJobs) {
  WriteSource("a.txt", "first file");
  WriteSource("b.txt", "second file");
  // Starts an upload with a tag and returns the threadhandle id from its answer. hold=1 keeps the
  // request at the fixture's server until Release.
  auto upload = [&](const std::string& tag, const std::string& file, bool hold) {
    const Json answer =
        Run(&transfers::uploadFile, {{"filepath", (dir_ / file).string()},
                                     {"fileurl", server_.Url(hold ? "/upload?hold=1" : "/upload")},
                                     {"tag", tag}});
    EXPECT_EQ(answer["errcode"], 0) << answer.dump();
    return answer["threadhandle"].get<int64_t>();
  };
  auto cancel = [&](int64_t id) {
    const Json answer = Run(&transfers::cancelUploadFile, {{"threadhandle", id}});
    EXPECT_EQ(answer["errcode"], 0);
  };

  // A is held, so B waits behind it and can be cancelled before it ever starts.
  const int64_t a = upload("A", "a.txt", true);   // held by the server
  const int64_t b = upload("B", "b.txt", false);  // queued behind it
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  cancel(b);
  Release();
  ASSERT_TRUE(WaitFinal(core::WM_FILE_UPLOAD, "A"));
  ASSERT_TRUE(WaitFinal(core::WM_FILE_UPLOAD, "B"));
  const auto reportsA = ReportsOf(core::WM_FILE_UPLOAD, "A");
  // A's final report carries stat 2 and the server's reply under ARet. The cancelled B reports
  // only once, with stat 3 and errcode 0.
  EXPECT_EQ(reportsA.back().body["stat"], 2);
  EXPECT_EQ(reportsA.back().body["ARet"]["ok"], 1);
  const auto reportsB = ReportsOf(core::WM_FILE_UPLOAD, "B");
  ASSERT_EQ(reportsB.size(), 1u) << "a job cancelled before it ran reports once";
  EXPECT_EQ(reportsB[0].body["stat"], 3);
  EXPECT_EQ(reportsB[0].body["errcode"], 0);
  // Only A's contents reached the server.
  EXPECT_EQ(Uploaded(), std::vector<std::string>{"first file"});

  // Cancelling ended jobs touches the live one.
  const int64_t c = upload("C", "b.txt", false);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  // Cancelling the ids of ended jobs, 0, and an id never handed out all answer errcode 0 and leave
  // C to finish with stat 2.
  cancel(a);
  cancel(b);
  cancel(0);
  cancel(c + 1000);
  ASSERT_TRUE(WaitFinal(core::WM_FILE_UPLOAD, "C"));
  EXPECT_EQ(ReportsOf(core::WM_FILE_UPLOAD, "C").back().body["stat"], 2);
  EXPECT_EQ(Uploaded(), (std::vector<std::string>{"first file", "second file"}));
}

TEST_F(TransferOperationsTest, KillAllTaskStopsTheRunningUpload) {
  WriteSource("a.txt", "data");
  ASSERT_EQ(Run(&transfers::uploadFile, {{"filepath", (dir_ / "a.txt").string()},
                                         {"fileurl", server_.Url("/upload?hold=1")},
                                         {"tag", "K"}})["errcode"],
            0);
  // Waits until the server holds the request, so killAllTask meets a running upload rather than a
  // queued one.
  ASSERT_TRUE(window_->RunUntil([&] { return Hits("/upload") == 1; }));
  EXPECT_EQ(Run(&transfers::killAllTask, Json::object())["errcode"], 0);
  ASSERT_TRUE(window_->RunUntil([&] {
    const auto reports = ReportsOf(core::WM_FILE_UPLOAD, "K");
    // Polls until the last report for K carries errcode 1; the report just before it must be the
    // cancel, with stat 3.
    return !reports.empty() && reports.back().body.value("errcode", 0) == 1;
  }));
  const auto reports = ReportsOf(core::WM_FILE_UPLOAD, "K");
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2].body["stat"], 3);
  // Lets the held request go so the server's handler can end.
  Release();
}

TEST_F(TransferOperationsTest, DownloadJobsGoToThePool) {
  // A request that is no JSON still becomes a job; the pool reports its failure.
  const Json raw = Json::parse(transfers::downloadFile("not json"));
  EXPECT_EQ(raw["errcode"], 0);
  EXPECT_TRUE(raw["_data"].is_null());
  ASSERT_TRUE(window_->RunUntil([&] {
    for (const auto& r : window_->Reports())
      if (r.msg == core::WM_FILE_DOWNLOAD && r.body.value("errcode", 0) == 1) return true;
    return false;
  }));

  EXPECT_EQ(Run(&transfers::downloadFile,
                {{"url", server_.Url("/file")}, {"filename", "m.bin"}, {"tag", "M"}})["errcode"],
            0);
  ASSERT_TRUE(WaitFinal(core::WM_FILE_DOWNLOAD, "M"));
  const Json done = ReportsOf(core::WM_FILE_DOWNLOAD, "M").back().body;
  EXPECT_EQ(done["stat"], 2);
  // The final report names the file where the download was stored.
  EXPECT_EQ(ReadAll(done["filepath"].get<std::string>()), body_);

  // To a path the page names ("\" written as "/"), with its notice first.
  link_->Clear();
  // A page path written with backslashes. The answer's localfile gives the same path with slashes,
  // under dir_.
  const std::string pagePath = dir_.string() + "\\down\\d.bin";
  const Json answer = Run(&transfers::fileDownloadDirectory, {{"down_path", pagePath},
                                                              {"url", server_.Url("/file")},
                                                              {"ExecutiveType", "导出"},
                                                              {"tag", "D"}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["localfile"], (dir_ / "down/d.bin").string());
  EXPECT_EQ(link_->Scripts(),
            std::vector<std::string>{"ExecutiveFunction({\"ExecutiveType\":\"\\u5bfc\\u51fa\"});"});
  ASSERT_TRUE(WaitFinal(core::WM_FILE_DOWNLOAD_COPY, "D"));
  const Json copy = ReportsOf(core::WM_FILE_DOWNLOAD_COPY, "D").back().body;
  EXPECT_EQ(copy["stat"], 2);
  EXPECT_EQ(copy["number"], 1);
  EXPECT_EQ(copy["completeExecution"], 1);
  EXPECT_EQ(copy["ExecutiveType"], "导出");
  EXPECT_EQ(copy["down_path"], pagePath);
  EXPECT_EQ(ReadAll(dir_ / "down/d.bin"), body_);

  // No path: the notice still runs, then the refusal.
  link_->Clear();
  const Json noPath = Run(&transfers::fileDownloadDirectory,
                          {{"url", server_.Url("/file")}, {"ExecutiveType", "x"}});
  EXPECT_EQ(noPath["errcode"], 1);
  EXPECT_EQ(noPath["errmsg"], "请选择指定文件目录");
  EXPECT_EQ(link_->Scripts(),
            std::vector<std::string>{"ExecutiveFunction({\"ExecutiveType\":\"x\"});"});
  // A type made only of whitespace counts as blank: it gives the same refusal and sends no notice.
  EXPECT_EQ(
      Run(&transfers::fileDownloadDirectory, {{"url", "u"}, {"ExecutiveType", " \t"}})["errmsg"],
      "请选择指定文件目录");
  // The count stays at 1, the notice from the previous call, because the scripts were not cleared
  // in between.
  EXPECT_EQ(link_->Scripts().size(), 1u) << "a blank type sends no notice";

  // A path that is not a full one would lead into the program's current folder: a scratch
  // folder here, which must stay empty.
  const fs::path scratch = dir_ / "cwd";
  // Changes the process's current folder. Back restores it at the end of the test, even when an
  // assertion returns early.
  fs::create_directory(scratch);
  const fs::path cwd = fs::current_path();
  fs::current_path(scratch);
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{cwd};
  for (const std::string relative :
       {"d.bin", "down\\d.bin", "./d.bin", "../d.bin", "C:\\down\\d.bin"}) {
    const Json refused =
        Run(&transfers::fileDownloadDirectory,
            {{"down_path", relative}, {"url", server_.Url("/file")}, {"tag", "R"}});
    EXPECT_EQ(refused["errcode"], 1) << relative;
    // The refusal message ends with the path exactly as the page sent it.
    EXPECT_EQ(refused["errmsg"], "下载路径不是完整路径：" + relative) << relative;
    EXPECT_FALSE(refused.contains("localfile")) << relative;
  }
  // No job was queued for them: the jobs run in order, and one queued after has ended.
  ASSERT_EQ(Run(&transfers::fileDownloadDirectory, {{"down_path", (dir_ / "after.bin").string()},
                                                    {"url", server_.Url("/file")},
                                                    {"tag", "A"}})["errcode"],
            0);
  // Jobs run in order, so any job queued for R would have reported before A's final report. None
  // did, and the scratch folder stayed empty.
  ASSERT_TRUE(WaitFinal(core::WM_FILE_DOWNLOAD_COPY, "A"));
  EXPECT_TRUE(ReportsOf(core::WM_FILE_DOWNLOAD_COPY, "R").empty());
  EXPECT_TRUE(fs::is_empty(scratch));
}

TEST_F(TransferOperationsTest, SpecialFoldersAndDiskSpace) {
  struct Case {
    Json request;
    int errcode;
    std::string catalogue;
  };
  // filetype may be a number or a numeric string. A missing filetype or 0 is refused. 1 gives the
  // desktop folder, "4" the autostart folder, and 3 an empty catalogue.
  const Case cases[] = {
      {Json::object(), 1, ""},
      {Json{{"filetype", 0}}, 1, ""},
      {Json{{"filetype", 1}}, 0, os::DesktopFolder()},
      {Json{{"filetype", "4"}}, 0, os::AutostartFolder()},
      {Json{{"filetype", 3}}, 0, ""},
  };
  for (const Case& c : cases) {
    const Json answer = Run(&transfers::GetSpecialFileDirectory, c.request);
    EXPECT_EQ(answer["errcode"], c.errcode) << c.request.dump();
    if (c.errcode == 1) {
      EXPECT_EQ(answer["errmsg"], "键值未设置！");
    } else {
      EXPECT_EQ(answer["catalogue"], c.catalogue);
    }
  }

  // The sink collects debug output, so the logged capacities can be checked; even the refused call
  // logs zeros.
  base::DebugSink sink;
  const Json empty = Run(&transfers::GetCustomerSelectDiskFreeSpace, Json::object());
  EXPECT_EQ(empty["errcode"], 1);
  EXPECT_EQ(empty["errmsg"], "Set the disk path");
  EXPECT_TRUE(sink.Contains("该驱动器总共容量-----0"));
  EXPECT_TRUE(sink.Contains("该驱动器可用容量-----0"));

  const Json disk =
      Run(&transfers::GetCustomerSelectDiskFreeSpace, {{"driver_path", dir_.string()}});
  // statvfs on the same folder gives the expected total: block count times fragment size. Both are
  // widened to int64 before the multiplication so that large disks do not overflow.
  struct statvfs info {};
  ASSERT_EQ(statvfs(dir_.c_str(), &info), 0);
  EXPECT_EQ(disk["errcode"], 0);
  EXPECT_EQ(disk["total_disk_capacity"],
            static_cast<int64_t>(info.f_blocks) * static_cast<int64_t>(info.f_frsize));
  // Free space can change between the two queries, so only its bounds are checked.
  EXPECT_GT(disk["available_disk_capacity"].get<int64_t>(), 0);
  EXPECT_LE(disk["available_disk_capacity"], disk["total_disk_capacity"]);
  EXPECT_TRUE(sink.Contains("该驱动器总共容量-----" +
                            std::to_string(disk["total_disk_capacity"].get<int64_t>())));

  // A drive path that does not exist here makes the query fail: the answer carries errcode 1 and
  // no capacity fields, rather than zeros.
  const Json missing = Run(&transfers::GetCustomerSelectDiskFreeSpace, {{"driver_path", "C:\\"}});
  EXPECT_EQ(missing["errcode"], 1) << "a failed query is no answer of zero bytes";
  EXPECT_FALSE(missing.contains("total_disk_capacity"));
}

}  // namespace
}  // namespace wd::bridge::files_test
