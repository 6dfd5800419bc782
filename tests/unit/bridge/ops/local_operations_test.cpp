// The file operations the page can also run inside the web process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/ops/files.h"
#include "core/common/common.h"
#include "tests/support/temp_dir.h"

namespace wd::bridge {
namespace {

// Fixture whose SetUp points core's executable folder at the temporary folder, so every path the
// operations derive from ExeDir lands inside it; TearDown sets it back to the empty text.
class LocalOperationsTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    core::SetExeDir(dir_.string());
  }
  void TearDown() override { core::SetExeDir(""); }

  // Serialises the request with AnswerText, hands that text to the operation as the page would,
  // and parses the answer text, so the checks compare JSON values rather than exact text.
  static Json Run(std::string (*operation)(const std::string&), const Json& request) {
    return Json::parse(operation(AnswerText(request)));
  }
};

TEST_F(LocalOperationsTest, LocalFileIsExistsAnswersOnlyForRegularFiles) {
  const std::string file = dir_.string() + "/a file.txt";
  std::ofstream(file) << "x";
  ASSERT_EQ(mkdir((dir_.string() + "/folder").c_str(), 0700), 0);
  // The link points at the regular file, and the case list expects it to answer true like the file
  // itself.
  ASSERT_EQ(symlink(file.c_str(), (dir_.string() + "/link").c_str()), 0);

  struct Case {
    std::string path;
    bool content;
  };
  // The backslash form must reach the same file; a folder, a missing path and the empty path
  // answer false, yet still with errcode 0.
  const Case cases[] = {
      {file, true},
      {dir_.string() + "\\a file.txt", true},  // the page may write "\"
      {dir_.string() + "/link", true},
      {dir_.string() + "/folder", false},
      {dir_.string() + "/missing", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const Json answer = Run(&files::localFileIsExists, Json{{"localfile", c.path}});
    EXPECT_EQ(answer["errcode"], 0) << c.path;
    EXPECT_EQ(answer["content"], c.content) << c.path;
    // The request comes back under _data unchanged, the backslash form included.
    EXPECT_EQ(answer["_data"]["localfile"], c.path);
  }
  // A request that is not JSON gives errcode 1 and a null _data instead of throwing.
  const Json notJson = Json::parse(files::localFileIsExists("nonsense"));
  EXPECT_EQ(notJson["errcode"], 1);
  EXPECT_TRUE(notJson["_data"].is_null());
}

TEST_F(LocalOperationsTest, GetTypeAddressNamesTheClientsFolders) {
  const std::string local = core::ExeDir() + "res/local/";
  struct Case {
    Json request;
    std::string path;
  };
  // The type names match case-sensitively, so "cache" and a missing type both fall back to
  // res/local/ itself; "file" maps to "files" without a trailing slash.
  const Case cases[] = {
      {Json{{"type", "Cache"}}, local + "Cache/"},
      {Json{{"type", "file"}}, local + "files"},
      {Json{{"type", "account"}}, local + "All Users/"},
      {Json{{"type", "images"}}, local + "images/"},
      {Json{{"type", "cache"}}, local},
      {Json::object(), local},
  };
  for (const Case& c : cases) {
    const Json answer = Run(&files::GetTypeAddress, c.request);
    EXPECT_EQ(answer["path"], c.path) << c.request.dump();
    EXPECT_FALSE(answer.contains("errcode"));
  }
  struct stat info {};
  // GetTypeAddress only names the folder and must not create it.
  EXPECT_NE(stat((local + "Cache").c_str(), &info), 0) << "the folder is not created";
}

}  // namespace
}  // namespace wd::bridge
