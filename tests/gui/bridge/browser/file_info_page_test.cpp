// A page of the real wendrel describes files in both processes: the Sync functions in the web
// process, getFilesData in the browser process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/app_sandbox.h"
#include "tests/support/page_server.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/temp_dir.h"

namespace wd::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// The report is read as plain JSON, so its keys come sorted: compare them as sets.
std::set<std::string> Keys(const Json& object) {
  // Starts the real application in a sandbox against a local page server. The server holds copies
  // of the dialog pages plus a text file, a PNG and a binary file, whose paths go into
  // rozeravede/files.json for the page to read. The page posts a fileinfo report that the test
  // waits up to 60 seconds for. Each result pairs the browser process's answer with the web
  // process's Sync answers, and the test checks that they agree on keys, type, contents and size.
  // Keys gathers an object's keys into a set.
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

TEST(FileInfoPageTest, BothProcessesDescribeFilesAlike) {
  TempDir pages;
  fs::copy(WD_BRIDGE_DIALOG_PAGES_DIR, pages.Path(), fs::copy_options::recursive);
  const std::vector<std::string> files = {pages / "notes.txt", pages / "图片.png", pages / "blob"};
  std::ofstream(files[0]) << "some text";
  std::ofstream(files[1], std::ios::binary) << PngBytes(6, 4);
  // The length 7 keeps the embedded NUL, so the file is described as application/octet-stream.
  std::ofstream(files[2], std::ios::binary) << std::string("bin\0ary", 7);
  std::ofstream(pages.Path() / "rozeravede/files.json") << Json(files).dump();

  PageServer server(pages.Path().string());
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, {});
  ASSERT_TRUE(app.Started()) << app.Error();
  const auto run = server.WaitForReport("fileinfo", 60s);
  ASSERT_TRUE(run.has_value()) << "no report from the page; the program wrote:\n" << app.Log();

  const Json& results = run->at("results");
  ASSERT_EQ(results.size(), files.size()) << run->dump().substr(0, 500);
  const std::vector<std::string> mimetypes = {"text/plain", "image/png",
                                              "application/octet-stream"};
  const std::set<std::string> infoKeys = {"mimetype",          "thumbmimetype",   "thumbbase64",
                                          "fullthumbmimetype", "fullthumbbase64", "base64",
                                          "filename",          "filepath",        "filesize"};
  for (size_t i = 0; i < files.size(); ++i) {
    const Json& local = results[i].at("local");
    const Json& browser = results[i].at("browser");
    ASSERT_EQ(browser.at("errcode"), 0) << browser.dump().substr(0, 300);
    const Json& described = browser.at("data");
    // The browser's description has exactly the nine info keys, whatever the file type.
    EXPECT_EQ(Keys(described), infoKeys);
    EXPECT_EQ(described.at("mimetype"), mimetypes[i]);
    EXPECT_EQ(described.at("filepath"), files[i]);
    EXPECT_EQ(described.at("filename"), fs::path(files[i]).filename().string());
    // Each of the three web-process kinds must match the browser on base64 and filesize.
    for (const char* kind : {"file", "image", "thumb"}) {
      ASSERT_EQ(local.at(kind).at("errcode"), 0) << kind << " " << local.at(kind).dump();
      EXPECT_EQ(local.at(kind).at("data").at("base64"), described.at("base64")) << kind;
      EXPECT_EQ(local.at(kind).at("data").at("filesize"), described.at("filesize")) << kind;
    }
    // The web process builds the same object: type, icon and tile included.
    for (const char* kind : {"image", "thumb"}) {
      const Json& data = local.at(kind).at("data");
      EXPECT_EQ(Keys(data), infoKeys) << kind;
      for (const char* key : {"mimetype", "thumbmimetype", "fullthumbmimetype", "filename"})
        EXPECT_EQ(data.at(key), described.at(key)) << kind << " " << key;
      // Thumbnails over 100 characters are expected for every file, including the text and binary
      // ones.
      EXPECT_GT(data.at("thumbbase64").get<std::string>().size(), 100u) << kind;
      EXPECT_GT(data.at("fullthumbbase64").get<std::string>().size(), 100u) << kind;
    }
    // The file kind answers with only these four keys.
    EXPECT_EQ(Keys(local.at("file").at("data")),
              (std::set<std::string>{"base64", "filename", "filepath", "filesize"}));
  }
}

}  // namespace
}  // namespace wd::test
