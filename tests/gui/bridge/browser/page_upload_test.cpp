// A page of the real wendrel uploads a file through "jvapi" and receives the transfer pool's
// reports through the main window.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/http_server.h"
#include "tests/support/page_server.h"
#include "tests/support/temp_dir.h"

namespace wd::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(PageUploadTest, ThePageUploadsAFileAndHearsItsReports) {
  // The pages, with the upload's settings beside them.
  TempDir pages;
  // The pages are copied so that the settings file and the source file can sit beside them without
  // touching the build folder.
  fs::copy(WD_BRIDGE_FILES_PAGES_DIR, pages.Path(), fs::copy_options::recursive);
  LocalHttpServer uploadServer;
  std::mutex mutex;
  std::vector<std::string> received;
  // The handler runs on the server's thread, so the list of received files is guarded by the
  // mutex. The fileid it returns is expected back in the last report's ARet.
  uploadServer.Routes().Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
    {
      const std::lock_guard lock(mutex);
      if (req.files.count("msgfile") != 0)
        received.push_back(req.get_file_value("msgfile").content);
    }
    res.set_content(R"({"fileid":"42"})", "application/json");
  });
  ASSERT_TRUE(uploadServer.Start());
  const std::string content(512 * 1024, 'u');
  // The file name holds a space and non-ASCII characters. It must come back unchanged as the last
  // report's filepath.
  const std::string source = pages / "上传 文件.txt";
  std::ofstream(source, std::ios::binary) << content;
  std::ofstream(pages.Path() / "rozeravede/upload.json")
      << Json{{"filepath", source}, {"fileurl", uploadServer.Url("/upload")}}.dump();

  PageServer server(pages.Path().string());
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  // G_MESSAGES_DEBUG turns on the program's debug messages, so the log printed on failure shows
  // what happened.
  AppProcess& app = sandbox.Start({}, {"G_MESSAGES_DEBUG=wendrel"});
  ASSERT_TRUE(app.Started()) << app.Error();

  const auto run = server.WaitForReport("upload", 60s);
  ASSERT_TRUE(run.has_value()) << "no report from the page; the program wrote:\n" << app.Log();
  const Json& answers = run->at("answers");
  ASSERT_EQ(answers.size(), 1u) << run->dump();
  EXPECT_EQ(answers[0].at("errcode"), 0);
  EXPECT_GT(answers[0].at("threadhandle").get<int64_t>(), 0);

  const Json& reports = run->at("reports");
  // There are at least two reports: the first has stat 0 and the "page" tag, the last has stat 2,
  // and every report between them has stat 1.
  ASSERT_GE(reports.size(), 2u) << run->dump();
  EXPECT_EQ(reports.front().at("stat"), 0);
  EXPECT_EQ(reports.front().at("tag"), "page");
  const Json& last = reports.back();
  EXPECT_EQ(last.at("stat"), 2) << last.dump();
  EXPECT_EQ(last.at("errcode"), 0);
  EXPECT_EQ(last.at("ARet").at("fileid"), "42");
  EXPECT_EQ(last.at("filepath"), source);
  for (size_t i = 1; i + 1 < reports.size(); ++i)
    EXPECT_EQ(reports[i].at("stat"), 1) << reports[i].dump();
  // The lock is taken again because the server's thread may still be writing to the list.
  const std::lock_guard lock(mutex);
  EXPECT_EQ(received, std::vector<std::string>{content});
}

}  // namespace
}  // namespace wd::test
