// Items and messages stored by a page in the real wendrel: a request and a local function of
// the web process meet in the same item files, and a message goes into the program folder's
// res/dide.db and comes back (tests/fixtures/bridge_store_pages).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/common/common.h"
#include "core/crypt/qn_crypt.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/file_data.h"
#include "tests/support/page_server.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The page also waits for an answer of 300,000 rows.
constexpr auto kStoreRunLimit = 120s;
const std::string kValue = "值 😀 'quoted' \"double\"";

std::string StoredMessage(const std::filesystem::path& database) {
  sqlite3* db = nullptr;
  std::string text = "no row";
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select msg from jvmsg where msgownerid=42 and sysmsgid=1001", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return text;
}

TEST(BridgeStoreAppTest, APageStoresItemsAndMessages) {
  PageServer server(WD_BRIDGE_STORE_PAGES_DIR);
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, {"G_MESSAGES_DEBUG=wendrel"});
  ASSERT_TRUE(app.Started()) << app.Error();

  const auto run = server.WaitForReport("store", kStoreRunLimit);
  ASSERT_TRUE(run.has_value()) << "no report from the page; the program wrote:\n" << app.Log();

  // setItem in the browser process, getItemSync in the web process: the same file.
  EXPECT_EQ(run->at("setItem").at("errcode"), 0) << run->dump();
  EXPECT_EQ(run->at("getItemSync").at("errcode"), 0) << run->dump();
  EXPECT_EQ(run->at("getItemSync").at("content"), kValue);
  EXPECT_EQ(
      run->at("getItemSyncText"),
      R"({"_data":{"key":"guiItem"},"content":"\u503c \ud83d\ude00 'quoted' \"double\"","errcode":0})");
  const auto local = sandbox.ProgramDir() / "res" / "local";
  EXPECT_EQ(ReadAll(local / "guiItem"), core::TQNCrypt::enCryptStr(kValue) + "\r\n");

  // And the other way round.
  EXPECT_EQ(run->at("setItemSync").at("errcode"), 0) << run->dump();
  EXPECT_EQ(run->at("getItem").at("content"), "同步") << run->dump();
  EXPECT_EQ(run->at("existItemSync").at("content"), true);
  EXPECT_EQ(run->at("rmItemSync").at("content"), false);
  EXPECT_EQ(run->at("existItem").at("errcode"), 0);
  EXPECT_EQ(run->at("existItem").at("content"), false);
  EXPECT_FALSE(std::filesystem::exists(local / "syncItem"));

  // A message goes into the program folder's database and comes back with texts only.
  EXPECT_EQ(run->at("addMsg").at("errcode"), 0) << run->dump();
  const Json& getMsg = run->at("getMsg");
  EXPECT_EQ(getMsg.at("errcode"), 0) << run->dump();
  ASSERT_EQ(getMsg.at("content").size(), 1u) << run->dump();
  const Json& row = getMsg.at("content").at(0);
  EXPECT_EQ(row.at("msg"), kValue);
  EXPECT_EQ(row.at("msgownerid"), "42");
  EXPECT_EQ(row.at("istemp"), "0");
  EXPECT_EQ(row.at("fromusername"), "张三");
  EXPECT_EQ(row.at("path"), "");
  EXPECT_EQ(StoredMessage(sandbox.ProgramDir() / "res" / "dide.db"), kValue);
  // editMsg answers the empty text, which reaches the page as a string.
  EXPECT_EQ(run->at("editMsg"), "");

  // NUL characters and lone surrogates: the page's texts arrive whole, a lone half as U+FFFD
  // (which the digest counts as one unit, "?").
  EXPECT_EQ(run->at("md5"), Json({core::Md5Hex(std::string("ab\0cd", 5)), core::Md5Hex("x?y"),
                                  core::Md5Hex("?x"), core::Md5Hex("ab")}));
  EXPECT_NE(core::Md5Hex(std::string("ab\0cd", 5)), core::Md5Hex("ab"));
  const std::string fffd = "\uFFFD";
  const struct {
    const char* name;
    std::string value;
  } texts[] = {
      {"nul", std::string("a\0b", 3)},
      {"high", "cut " + fffd},
      {"low", fffd + " cut"},
      {"mixed", std::string("x\0", 2) + fffd + "y😀"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.name);
    const Json& item = run->at("texts").at(t.name);
    EXPECT_EQ(item.at("set"), 0);
    EXPECT_EQ(item.at("got"), t.value);
  }
  EXPECT_EQ(run->at("rawSet"), 0);
  EXPECT_EQ(run->at("rawGot"), "r" + fffd + "s");

  // Bytes of the database that are no UTF-8.
  const Json& notUtf8 = run->at("notUtf8");
  EXPECT_EQ(notUtf8.at("errcode"), 0) << notUtf8.dump();
  EXPECT_EQ(
      notUtf8.at("content"),
      Json::array(
          {{{"bad", "A" + fffd + "B"}, {"cut", fffd + fffd}, {"nul", std::string("中\0", 4)}}}));

  // A large answer: the whole object, row for row.
  const Json& big = run->at("big");
  EXPECT_EQ(big.at("type"), "object") << big.dump();
  EXPECT_EQ(big.at("errcode"), 0);
  EXPECT_EQ(big.at("sameRequest"), true);
  EXPECT_EQ(big.at("rows"), 300000);
  EXPECT_EQ(big.at("wrong"), 0);
  EXPECT_EQ(big.at("last"), (Json{{"i", "300000"}, {"name", "行 300000"}}));
}

}  // namespace
}  // namespace wd::test
