#include "core/data/data_module.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/data/jvmsg_columns.h"
#include "platform/base/errors.h"
#include "tests/support/file_data.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using wd::core::TDM;
using wd::test::ReadAll;

constexpr char kFailurePrefix[] = "数据库连接失败：";

// Runs a query on the connection and gives the rows, each value as text ("" for NULL).
std::vector<std::vector<std::string>> Query(sqlite3* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      row.emplace_back(text != nullptr ? text : "");
    }
  }
  sqlite3_finalize(stmt);
  return rows;
}

void Exec(sqlite3* db, const std::string& sql) {
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
}

// A program folder of its own, with a copy of the database the build made.
class DataModule : public wd::test::TempDirTest {
 protected:
  std::string ProgramDir() const { return dir_.string() + "/"; }
  fs::path DbPath() const { return dir_ / "res" / "dide.db"; }
  void InstallBuiltDatabase() const {
    fs::create_directories(dir_ / "res");
    fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", DbPath());
  }
  // init must fail with the prefixed message; returns the reason after the prefix.
  static std::string InitFailure(TDM& dm) {
    try {
      dm.init();
    } catch (const wd::base::Error& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(kFailurePrefix)) << message;
      EXPECT_GT(message.size(), sizeof kFailurePrefix - 1) << "no reason given";
      return message.substr(std::min(message.size(), sizeof kFailurePrefix - 1));
    }
    ADD_FAILURE() << "init did not fail";
    return {};
  }
};

TEST_F(DataModule, InitConnectsToTheProgramFoldersDatabase) {
  InstallBuiltDatabase();
  TDM dm(ProgramDir());
  EXPECT_FALSE(dm.conMain.Connected());
  EXPECT_TRUE(dm.init());
  ASSERT_TRUE(dm.conMain.Connected());
  EXPECT_EQ(dm.CurrencySysUserID, "1");
  EXPECT_EQ(dm.CurrencyUserID, "admin");

  const std::vector<std::string>& params = dm.conMain.Params();
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0], "DriverName=Sqlite");
  EXPECT_EQ(params[1], "Database=" + DbPath().string());
  EXPECT_EQ(params[2], "Version=3");
  EXPECT_TRUE(std::regex_match(params[3], std::regex("Password=[a-z]{2}[0-9]{4}")));
  EXPECT_EQ(dm.conMain.ParamValue("database"), DbPath().string());
}

TEST_F(DataModule, BuiltDatabaseHoldsTheMessageTable) {
  InstallBuiltDatabase();
  TDM dm(ProgramDir());
  dm.init();
  sqlite3* db = dm.conMain.Handle();

  // The schema and the list the message store is built from name the same columns in order.
  std::vector<std::string> columns;
  for (const auto& row : Query(db, "PRAGMA table_info(jvmsg)")) columns.push_back(row.at(1));
  EXPECT_EQ(columns, std::vector<std::string>(wd::core::kJvmsgColumns.begin(),
                                              wd::core::kJvmsgColumns.end()));
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, wd::core::JvmsgInsertSql().c_str(), -1, &insert, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  EXPECT_EQ(sqlite3_bind_parameter_count(insert), static_cast<int>(wd::core::kJvmsgColumns.size()));
  sqlite3_finalize(insert);

  // Values arrive as quoted texts; message ids still order as numbers, and other texts stay
  // exactly as given. The rows are written through the connection and persist.
  Exec(db,
       "insert into jvmsg(msgownerid,realid,sysmsgid,istemp,msg,sendtime) values"
       "('7','c1','9','0','nine','0009'),('7','c1','10','0','ten','0010')");
  TDM again(ProgramDir());
  again.init();
  EXPECT_EQ(Query(again.conMain.Handle(),
                  "select msg, sendtime from jvmsg where msgownerid = 7 and realid = 'c1' and "
                  "sysmsgid < 2147483647 order by sysmsgid desc limit 0,20"),
            (std::vector<std::vector<std::string>>{{"ten", "0010"}, {"nine", "0009"}}));
}

TEST_F(DataModule, MissingDatabaseFailsAndIsNotCreated) {
  TDM dm(ProgramDir());
  EXPECT_FALSE(InitFailure(dm).empty());
  EXPECT_FALSE(dm.conMain.Connected());
  EXPECT_FALSE(fs::exists(DbPath()));

  fs::create_directories(dir_ / "res");  // the folder alone is not enough either
  InitFailure(dm);
  EXPECT_FALSE(fs::exists(DbPath()));

  // A failed init leaves nothing behind that stops a later one.
  InstallBuiltDatabase();
  EXPECT_TRUE(dm.init());
  EXPECT_TRUE(dm.conMain.Connected());
}

TEST_F(DataModule, FileThatIsNotADatabaseFails) {
  fs::create_directories(dir_ / "res");
  std::string text;
  for (int i = 0; i < 40; ++i) text += "this is a text file, not a database\n";
  std::ofstream(DbPath(), std::ios::binary) << text;

  TDM dm(ProgramDir());
  EXPECT_NE(InitFailure(dm).find("not a database"), std::string::npos);
  EXPECT_FALSE(dm.conMain.Connected());
  EXPECT_EQ(ReadAll(DbPath()), text);
}

TEST_F(DataModule, SecondInitChangesNothing) {
  InstallBuiltDatabase();
  TDM dm(ProgramDir());
  dm.init();
  sqlite3* const handle = dm.conMain.Handle();
  dm.CurrencySysUserID = "42";
  dm.CurrencyUserID = "someone";
  dm.conMain.SetParams({"Database=/elsewhere.db"});
  fs::remove(DbPath());  // even a vanished file does not matter: nothing is done

  EXPECT_TRUE(dm.init());
  EXPECT_EQ(dm.conMain.Handle(), handle);
  EXPECT_EQ(dm.CurrencySysUserID, "42");
  EXPECT_EQ(dm.CurrencyUserID, "someone");
  EXPECT_EQ(dm.conMain.Params(), (std::vector<std::string>{"Database=/elsewhere.db"}));
}

}  // namespace
