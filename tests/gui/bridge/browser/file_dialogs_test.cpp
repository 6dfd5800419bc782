// The operations that ask the user with a dialog, answered by the test, with the real
// transfer pool against a local HTTP server.
#include <optional>

#include "bridge/browser/file_dialogs.h"
#include "platform/ui/file_dialog.h"
#include "tests/support/test_presenters.h"
#include "tests/unit/bridge/ops/bridge_files_fixture.h"

namespace wd::bridge::files_test {
namespace {

using wd::test::ReceivedReport;

// Drives the save, copy, folder and bulk download operations through a TestFileDialogs presenter,
// installed per test by scope_. Downloads come from the fixture's local HTTP server. Progress is
// seen in two places: scripts sent to the page link, and WM_FILE_DOWNLOAD_COPY reports posted to
// the test window. CopyReports picks out the reports for one ExecutiveType, and WaitCopyReports
// pumps the window loop until that many are final. Queued jobs need this because they finish after
// the operation has answered. presenter_ is declared before scope_, so it exists when the scope
// installs it and outlives it.
class FileDialogsTest : public BridgeFilesTest {
 protected:
  std::vector<ReceivedReport> CopyReports(const std::string& executiveType) const {
    std::vector<ReceivedReport> out;
    for (const auto& r : window_->Reports())
      if (r.msg == core::WM_FILE_DOWNLOAD_COPY &&
          r.body.value("ExecutiveType", "") == executiveType)
        out.push_back(r);
    return out;
  }
  bool WaitCopyReports(const std::string& executiveType, size_t count) {
    return window_->RunUntil([&] {
      size_t finals = 0;
      for (const auto& r : CopyReports(executiveType)) finals += Final(r) ? 1 : 0;
      return finals >= count;
    });
  }

  wd::test::TestFileDialogs presenter_;
  ui::ScopedFileDialogPresenter scope_{presenter_};
};

// fileSaveAs downloads before answering, so the chosen file already holds the body when Run
// returns. Its dialog proposes the given name with no filter or extension.
TEST_F(FileDialogsTest, FileSaveAsDownloadsIntoTheChosenFile) {
  const std::string chosen = (dir_ / "saved.bin").string();
  presenter_.answers = {chosen};
  const Json answer =
      Run(&file_dialogs::fileSaveAs,
          {{"url", server_.Url("/file")}, {"filename", "x.bin"}, {"ExecutiveType", "save"}});
  EXPECT_EQ(answer["errcode"], 0) << answer.dump();
  EXPECT_EQ(answer["localfile"], chosen);
  EXPECT_EQ(ReadAll(chosen), body_);
  ASSERT_EQ(presenter_.requests.size(), 1u);
  const ui::FileDialogRequest& dialog = presenter_.requests[0];
  EXPECT_EQ(dialog.mode, ui::FileDialogMode::kSaveFile);
  EXPECT_EQ(dialog.fileName, "x.bin");
  EXPECT_EQ(dialog.filter, "");
  EXPECT_EQ(dialog.defaultExtension, "");
  // Page scripts come in order: ExecutiveFunction with the request's ExecutiveType, then
  // downloadWorkBegin whose workcountmax is the body size, with downloadWorkEnd last.
  const std::vector<std::string> scripts = link_->Scripts();
  ASSERT_GE(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "ExecutiveFunction({\"ExecutiveType\":\"save\"});");
  EXPECT_EQ(scripts[1],
            "downloadWorkBegin({\"workcountmax\":" + std::to_string(body_.size()) + "});");
  EXPECT_EQ(scripts.back(), "downloadWorkEnd({});");
  EXPECT_EQ(FilesUnder(dir_ / "app").size(), 0u);
}

TEST_F(FileDialogsTest, AFailedSaveKeepsTheFileThatWasThere) {
  const fs::path chosen = dir_ / "keep" / "old.txt";
  fs::create_directories(chosen.parent_path());
  std::ofstream(chosen) << "old content";
  // Each failing server path must leave the existing file's content in place, with no partial file
  // beside it.
  for (const std::string& path : {std::string("/flaky"), std::string("/cut")}) {
    presenter_.answers = {chosen.string()};
    const Json answer =
        Run(&file_dialogs::fileSaveAs, {{"url", server_.Url(path)}, {"filename", "old.txt"}});
    EXPECT_EQ(answer["errcode"], 1) << path << " " << answer.dump();
    EXPECT_NE(answer["errmsg"], "");
    EXPECT_FALSE(answer.contains("localfile"));
    EXPECT_EQ(ReadAll(chosen), "old content") << path;
    EXPECT_EQ(FilesUnder(chosen.parent_path()), std::vector<std::string>{"old.txt"})
        << "no part left";
  }

  // A cancelled dialog never contacts the server and sends no page script.
  presenter_.answers = {std::nullopt};
  link_->Clear();
  const Json cancelled =
      Run(&file_dialogs::fileSaveAs, {{"url", server_.Url("/file")}, {"ExecutiveType", "save"}});
  EXPECT_EQ(cancelled["errcode"], 1);
  EXPECT_EQ(cancelled["errmsg"], "用户已经取消！");
  EXPECT_EQ(Hits("/file"), 0);
  EXPECT_TRUE(link_->Scripts().empty());
}

TEST_F(FileDialogsTest, FileSaveAsCopyOffersTheNamesTypeAndQueuesTheDownload) {
  struct Case {
    std::string filename, proposed, filter, extension;
  };
  // The proposed name drops only the last extension, and the filter and default extension keep its
  // case: a.b.Txt gives a.b and Txt. A name without a dot gets no filter.
  const Case cases[] = {
      {"report.pdf", "report", "PDF 文件 (*.pdf)|*.pdf|所有文件 (*.*)|*.*", "pdf"},
      {"a.b.Txt", "a.b", "TXT 文件 (*.Txt)|*.Txt|所有文件 (*.*)|*.*", "Txt"},
      {"README", "README", "", ""},
  };
  for (const Case& c : cases) {
    presenter_.answers = {std::nullopt};
    presenter_.requests.clear();
    const Json answer =
        Run(&file_dialogs::fileSaveAsCopy, {{"filename", c.filename}, {"url", "u"}});
    EXPECT_EQ(answer["errmsg"], "用户已经取消！") << c.filename;
    ASSERT_EQ(presenter_.requests.size(), 1u);
    const ui::FileDialogRequest& dialog = presenter_.requests[0];
    EXPECT_EQ(dialog.mode, ui::FileDialogMode::kSaveFile);
    EXPECT_EQ(dialog.fileName, c.proposed);
    EXPECT_EQ(dialog.filter, c.filter);
    EXPECT_EQ(dialog.defaultExtension, c.extension);
    EXPECT_EQ(dialog.filterIndex, 1);
  }

  const std::string chosen = (dir_ / "copy.pdf").string();
  presenter_.answers = {chosen};
  link_->Clear();
  // Once a file is chosen, the copy is queued: the answer gives localfile at once and only
  // ExecutiveFunction reaches the page. The window later gets a final report, numbered 1 of 1, for
  // the chosen path.
  const Json answer =
      Run(&file_dialogs::fileSaveAsCopy,
          {{"filename", "report.pdf"}, {"url", server_.Url("/file")}, {"ExecutiveType", "copy"}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["localfile"], chosen);
  EXPECT_EQ(link_->Scripts(),
            std::vector<std::string>{"ExecutiveFunction({\"ExecutiveType\":\"copy\"});"});
  ASSERT_TRUE(WaitCopyReports("copy", 1));
  const Json report = CopyReports("copy").back().body;
  EXPECT_EQ(report["stat"], 2);
  EXPECT_EQ(report["number"], 1);
  EXPECT_EQ(report["completeExecution"], 1);
  EXPECT_EQ(report["filepath"], chosen);
  EXPECT_FALSE(report.contains("url")) << "the job carries no request";
  EXPECT_EQ(ReadAll(chosen), body_);
}

TEST_F(FileDialogsTest, GetCustomerSelectDirectoryAsksWithTheTitle) {
  presenter_.answers = {"/some/folder", std::nullopt};
  // Without a title the folder dialog uses a default one; a given title is passed through, and a
  // cancel answers errcode 1.
  const Json chosen = Run(&file_dialogs::GetCustomerSelectDirectory, Json::object());
  EXPECT_EQ(chosen["errcode"], 0);
  EXPECT_EQ(chosen["directory_path"], "/some/folder");
  const Json cancelled = Run(&file_dialogs::GetCustomerSelectDirectory, {{"title", "存到哪里"}});
  EXPECT_EQ(cancelled["errcode"], 1);
  EXPECT_EQ(cancelled["errmsg"], "cencal");
  ASSERT_EQ(presenter_.requests.size(), 2u);
  EXPECT_EQ(presenter_.requests[0].mode, ui::FileDialogMode::kSelectFolder);
  EXPECT_EQ(presenter_.requests[0].title, "选择目录文件夹");
  EXPECT_EQ(presenter_.requests[1].title, "存到哪里");
}

TEST_F(FileDialogsTest, BulkDownLoadQueuesOneNumberedJobPerUrl) {
  const fs::path folder = dir_ / "bulk";
  fs::create_directories(folder);
  presenter_.answers = {folder.string()};
  const std::string url = server_.Url("/file");
  // Three URLs but two names: num counts the URLs, and the two named jobs report number 3 with
  // completeExecution 1 and 2.
  const Json answer = Run(&file_dialogs::bulkDownLoad, {{"filename", {"one.bin", "two.bin"}},
                                                        {"urlArray", {url, url, url}},
                                                        {"ExecutiveType", "bulk"}});
  EXPECT_EQ(answer["errcode"], 0) << answer.dump();
  EXPECT_EQ(answer["num"], 3);
  EXPECT_EQ(presenter_.requests.at(0).mode, ui::FileDialogMode::kSelectFolder);
  EXPECT_EQ(presenter_.requests.at(0).title, "选择目录文件夹");
  EXPECT_EQ(link_->Scripts(),
            std::vector<std::string>{"ExecutiveFunction({\"ExecutiveType\":\"bulk\"});"});
  // The third URL has no name: its target is the folder itself, which is no downloaded file.
  // A failure report starts from the job's request, which these jobs have none of.
  const auto failed = [&] {
    for (const auto& r : window_->Reports())
      if (r.msg == core::WM_FILE_DOWNLOAD_COPY && r.body.value("errcode", 0) == 1) return true;
    return false;
  };
  ASSERT_TRUE(WaitCopyReports("bulk", 2));
  // Also waits for the unnamed job's failure report, so every job has ended before the files are
  // checked.
  ASSERT_TRUE(window_->RunUntil(failed));
  std::vector<Json> finals;
  for (const auto& r : CopyReports("bulk"))
    if (Final(r)) finals.push_back(r.body);
  ASSERT_EQ(finals.size(), 2u);
  const std::string targets[] = {(folder / "one.bin").string(), (folder / "two.bin").string()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(finals[i]["number"], 3);
    EXPECT_EQ(finals[i]["completeExecution"], i + 1);
    EXPECT_EQ(finals[i]["filepath"], targets[i]);
  }
  EXPECT_EQ(ReadAll(folder / "one.bin"), body_);
  EXPECT_EQ(ReadAll(folder / "two.bin"), body_);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(FileDialogsTest, BulkDownLoadRefusesWithoutQueueing) {
  const fs::path folder = dir_ / "bulk";
  fs::create_directories(folder);
  const std::string url = server_.Url("/file");
  struct Case {
    std::optional<std::string> folderAnswer;
    Json request;
    std::string errmsg;  // empty: any
  };
  // Each case must be refused before anything is queued: a cancelled folder choice, names that
  // lead out of the folder through .. or a backslash, a filename that is not an array, or a
  // missing urlArray.
  const Case cases[] = {
      {std::nullopt, Json{{"filename", {"a"}}, {"urlArray", {url}}, {"ExecutiveType", "t"}},
       "用户已经取消！"},
      {folder.string(), Json{{"filename", {"../escape"}}, {"urlArray", {url}}}, ""},
      {folder.string(), Json{{"filename", {"ok", "..\\escape"}}, {"urlArray", {url, url}}}, ""},
      {folder.string(), Json{{"filename", {".."}}, {"urlArray", {url}}}, ""},
      {folder.string(), Json{{"filename", "a"}, {"urlArray", {url}}}, ""},
      {folder.string(), Json{{"filename", {"a"}}}, ""},
  };
  for (const Case& c : cases) {
    presenter_.answers = {c.folderAnswer};
    const Json answer = Run(&file_dialogs::bulkDownLoad, c.request);
    EXPECT_EQ(answer["errcode"], 1) << c.request.dump();
    if (!c.errmsg.empty()) {
      EXPECT_EQ(answer["errmsg"], c.errmsg);
    }
  }
  EXPECT_TRUE(link_->Scripts().empty()) << "no notice for a refused batch";

  presenter_.answers = {folder.string()};
  const Json none =
      Run(&file_dialogs::bulkDownLoad, {{"filename", Json::array()}, {"urlArray", Json::array()}});
  // Empty arrays are a valid batch of zero.
  EXPECT_EQ(none["errcode"], 0);
  EXPECT_EQ(none["num"], 0);
  // The predicate never holds, so this only runs the loop for 300 ms, giving any stray job time to
  // report.
  window_->RunUntil([] { return false; }, 300ms);
  EXPECT_TRUE(window_->Reports().empty()) << "nothing was queued";
  EXPECT_EQ(Hits("/file"), 0);
  EXPECT_TRUE(FilesUnder(dir_).empty());
}

}  // namespace
}  // namespace wd::bridge::files_test
