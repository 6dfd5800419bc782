// The message store and the page's SQL on a real copy of the program's res/dide.db, through
// the data module's connection; a second connection of the test checks the file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/common/reply.h"
#include "bridge/ops/message_store.h"
#include "bridge/ops/store.h"
#include "bridge/ops/store_sql.h"
#include "core/data/data_module.h"
#include "core/data/jvmsg_columns.h"
#include "platform/base/errors.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace wd::bridge {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

using core::kJvmsgColumns;

// Fixture that works on a copy of dide.db under a temporary app folder: the data module is built
// on that folder and published through core::DM, which MessageStore uses, and check_ is a second
// read-write connection on the same file for setting up and inspecting rows apart from the store's
// connection.
class MessageStoreTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    fs::create_directories(dir_ / "app" / "res");
    // WD_APP_DIR comes from the build; copying keeps every test off the program's own file and
    // gives each test a fresh schema.
    fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", DbPath());
    dm_ = std::make_unique<core::TDM>((dir_ / "app").string() + "/");
    dm_->init();
    // MessageStore reaches the database only through the global core::DM, so it must point at this
    // module before any Run.
    core::DM = dm_.get();
    ASSERT_EQ(sqlite3_open_v2(DbPath().c_str(), &check_, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_close_v2(check_);
    // Clears the global before dm_ is destroyed with the fixture, so nothing later sees a pointer
    // to a freed module.
    core::DM = nullptr;
  }

  fs::path DbPath() const { return dir_ / "app" / "res" / "dide.db"; }

  template <typename Answer>
  static Json Run(Answer (*operation)(const std::string&), const Json& request) {
    // A template because the operations return an answer type that os::TextOf turns into text; the
    // request goes in as AnswerText and the answer is parsed back.
    return Json::parse(os::TextOf(operation(AnswerText(request))));
  }

  // A message of conversation `realid` with every column set.
  static Json Message(int owner, int sysmsgid, const std::string& realid = "conv",
                      const std::string& msg = "hi") {
    // Every column first gets "<column>-value"; the members the store reads as integers then get
    // integer texts, and msgkind "1" keeps the message from being a recall notice.
    Json message = Json::object();
    for (const char* column : kJvmsgColumns) message[column] = std::string(column) + "-value";
    message["msgownerid"] = std::to_string(owner);
    message["sysmsgid"] = std::to_string(sysmsgid);
    message["istemp"] = "0";
    message["msgkind"] = "1";
    message["srcsysmsgid"] = "0";
    message["realid"] = realid;
    message["msg"] = msg;
    return message;
  }

  void Add(const Json& message) {
    const Json answer = Run(&MessageStore::addMsg, message);
    ASSERT_EQ(answer["errcode"], 0) << answer.dump();
  }

  // Rows of a query on the test's own connection, NULL as "".
  Rows Query(const std::string& sql) const {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(check_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(check_);
    // A failed prepare leaves stmt null, so no row is read and an empty Rows comes back after the
    // EXPECT has recorded the failure; sqlite3_finalize accepts null.
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // sqlite3_column_text gives null for NULL, written as "", so a NULL and the empty text
        // look the same in these rows.
        row.emplace_back(text != nullptr ? text : "");
      }
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  // exeSQL refuses `sql` with `errmsg`, and selSQL stops at it keeping the rows before.
  static void ExpectRefused(const std::string& sql, const std::string& errmsg) {
    // exeSQL must answer errcode 1 with exactly the refusal message for this statement.
    Json answer = Run(&MessageStore::exeSQL, {{"sql", sql}});
    EXPECT_EQ(answer["errcode"], 1) << sql;
    EXPECT_EQ(answer["errmsg"], errmsg) << sql;
    // "select 1 as a" runs first, so content holding just that row shows that selSQL keeps the
    // rows gathered before the refused statement.
    answer = Run(&MessageStore::selSQL, {{"sqls", {"select 1 as a", sql}}});
    EXPECT_EQ(answer["errcode"], 1) << sql;
    EXPECT_EQ(answer["content"], Json::parse(R"([{"a":"1"}])")) << sql;
  }

  Rows AllRows() const { return Query("select rowid, * from jvmsg order by rowid"); }
  // Each row as "<rowid> <column>=<quoted value> ..." in the table's column order, values
  // that are the empty text left out.
  std::vector<std::string> StoredRows() const {
    // quote() writes texts in single quotes with inner quotes doubled, integers bare and NULL as
    // NULL, so "''" marks the empty text; reset's first row, for example, reads "1 msgownerid=1
    // sysmsgid=5 msg='stored' istemp=0 msgkind=1 srcsysmsgid=0".
    std::string sql = "select rowid";
    for (const char* column : kJvmsgColumns) sql += std::string(", quote(") + column + ")";
    std::vector<std::string> rows;
    for (const auto& values : Query(sql + " from jvmsg order by rowid")) {
      std::string row = values[0];
      for (size_t i = 1; i < values.size(); ++i) {
        // values[0] is the rowid, so value i belongs to column i - 1.
        if (values[i] != "''") row += std::string(" ") + kJvmsgColumns[i - 1] + "=" + values[i];
      }
      rows.push_back(row);
    }
    return rows;
  }
  // The insert of a message with every other column the empty text.
  static std::string InsertSql(int rowid, int owner, int sysmsgid, const std::string& msg) {
    // The rowid is given explicitly, so reset's rows always get rowids 1 and 2 and a replacing
    // addMsg shows up as rowid 3.
    std::string columns = "rowid";
    std::string values = std::to_string(rowid);
    for (const char* column : kJvmsgColumns) {
      const std::string name = column;
      columns += "," + name;
      // The integer columns go in unquoted and are stored as integers, as addMsg stores them; msg
      // is pasted between quotes as it is, so callers pass texts without a single quote.
      values += name == "msgownerid"    ? "," + std::to_string(owner)
                : name == "sysmsgid"    ? "," + std::to_string(sysmsgid)
                : name == "istemp"      ? std::string(",0")
                : name == "msgkind"     ? std::string(",1")
                : name == "srcsysmsgid" ? std::string(",0")
                : name == "msg"         ? ",'" + msg + "'"
                                        : std::string(",''");
    }
    return "insert into jvmsg(" + columns + ") values(" + values + ")";
  }
  void Execute(const std::string& sql) const {
    ASSERT_EQ(sqlite3_exec(check_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(check_);
  }

  // Owns the data module; core::DM points into it while a test runs.
  std::unique_ptr<core::TDM> dm_;
  // The test's own connection, closed in TearDown before the global is cleared.
  sqlite3* check_ = nullptr;
};

TEST_F(MessageStoreTest, AddMsgStoresEveryColumnAndGetMsgGivesItBackAsTexts) {
  Json message = Message(7, 100, "会话 'a'");
  message["msg"] = "it's \"quoted\" '' \\ 你好 😀 \n second line";
  // A JSON number is also accepted for the owner.
  message["msgownerid"] = 7;  // a number gives its decimal text
  message["duration"] = 12.5;
  message["msgtag"] = nullptr;
  message.erase("path");
  Add(message);

  // The conversation name contains a single quote and still matches, so getMsg does not paste
  // realid into its SQL.
  const Json answer = Run(&MessageStore::getMsg, {{"msgownerid", 7}, {"realid", "会话 'a'"}});
  EXPECT_EQ(answer["errcode"], 0);
  ASSERT_EQ(answer["content"].size(), 1u) << answer.dump();
  const Json& row = answer["content"][0];
  // Whatever type a column holds in the file, getMsg answers it as a JSON string.
  for (const char* column : kJvmsgColumns) {
    ASSERT_TRUE(row[column].is_string()) << column << " " << row.dump();
  }
  EXPECT_EQ(row["msg"], "it's \"quoted\" '' \\ 你好 😀 \n second line");
  EXPECT_EQ(row["msgownerid"], "7");
  EXPECT_EQ(row["sysmsgid"], "100");
  EXPECT_EQ(row["duration"], "12.5");
  EXPECT_EQ(row["msgtag"], "");
  EXPECT_EQ(row["path"], "");
  EXPECT_EQ(row["fromusernickname"], "fromusernickname-value");
  // The file holds the same text; a missing or null member is an empty text.
  EXPECT_EQ(Query("select msg, typeof(path), typeof(msgtag) from jvmsg"),
            (Rows{{"it's \"quoted\" '' \\ 你好 😀 \n second line", "text", "text"}}));
}

TEST_F(MessageStoreTest, AddMsgReplacesTheMessageWithTheSameOwnerIdAndTemporaryFlag) {
  Add(Message(1, 10, "c", "first"));
  Add(Message(1, 10, "c", "second"));
  // The second message with owner 1, id 10 and flag 0 replaced the first, leaving a single row.
  EXPECT_EQ(Query("select msg from jvmsg"), (Rows{{"second"}}));

  Json temporary = Message(1, 10, "c", "temporary");
  temporary["istemp"] = "1";
  Add(temporary);
  Add(Message(2, 10, "c", "other owner"));
  Add(Message(1, 11, "c", "other id"));
  // Changing only the flag, only the owner or only the id stores a new row each time; none of them
  // replaces "second".
  EXPECT_EQ(Query("select msg from jvmsg order by rowid"),
            (Rows{{"second"}, {"temporary"}, {"other owner"}, {"other id"}}));
}

TEST_F(MessageStoreTest, ARecallNoticeMarksTheMessageItNamesOrIsStoredItself) {
  struct Case {
    const char* msgkind;
    Json srcsysmsgid;
    // Only an exact "-10001" msgkind whose srcsysmsgid compares greater than "0" as a text and
    // names a stored sysmsgid of the same owner marks that row.
    bool marks;  // the stored message 5 of owner 1 becomes -10001 and the notice is not stored
  };
  // "-1" and "" sort before "0" as texts and "0" is not greater, so none of them marks; "6" passes
  // the text test but names no stored message, so the notice is stored itself.
  const Case cases[] = {
      {"-10001", "5", true},  {"-10001", 5, true},
      {"-10001", "05", true},  // greater than "0" as a text, and the integer 5
      {"-10001", "6", false},  // names no stored message: the notice is stored
      {"-10001", "0", false}, {"-10001", "-1", false},
      {"-10001", "", false},  {"-10001a", "5", false},
      {"10001", "5", false},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table so earlier notices cannot be matched.
    Execute("delete from jvmsg");
    Add(Message(1, 5, "c", "original"));
    Add(Message(2, 5, "c", "other owner"));
    Json notice = Message(1, 9, "c", "notice");
    notice["msgkind"] = c.msgkind;
    notice["srcsysmsgid"] = c.srcsysmsgid;
    const Json answer = Run(&MessageStore::addMsg, notice);
    EXPECT_EQ(answer["errcode"], 0) << answer.dump();
    // Owner 2's message with the same id 5 keeps msgkind 1 in every case, so marking is limited to
    // the notice's own owner.
    const Rows expected =
        c.marks ? Rows{{"original", "-10001"}, {"other owner", "1"}}
                : Rows{{"original", "1"}, {"other owner", "1"}, {"notice", c.msgkind}};
    EXPECT_EQ(Query("select msg, msgkind from jvmsg order by rowid"), expected)
        << c.msgkind << " " << c.srcsysmsgid.dump();
  }
}

TEST_F(MessageStoreTest, ValuesPastedIntoStatementsMustBeIntegers) {
  Add(Message(1, 5, "c", "one"));
  Add(Message(1, 6, "c", "two"));
  Add(Message(2, 5, "c", "three"));
  const Rows before = AllRows();
  // Each of these must fail the integer check: expressions, a statement separator, the empty text,
  // a leading space, a fraction, hexadecimal, and a value past 64 bits.
  const char* attempts[] = {"1 or 1=1", "1) or (1=1", "1; delete from jvmsg", "", " 1",
                            "1.0",      "0x1",        "99999999999999999999"};
  for (const char* field : {"msgownerid", "sysmsgid", "istemp", "srcsysmsgid"}) {
    for (const std::string attempt : attempts) {
      // srcsysmsgid is pasted only when it compares greater than "0" as a text.
      if (std::string(field) == "srcsysmsgid" && !(attempt > "0")) continue;
      Json message = Message(1, 5, "c", "attack");
      // msgkind -10001 with srcsysmsgid 77 makes the message a recall notice, so srcsysmsgid is
      // read as well.
      message["msgkind"] = "-10001";
      message["srcsysmsgid"] = "77";
      message[field] = attempt;
      const Json answer = Run(&MessageStore::addMsg, message);
      EXPECT_EQ(answer["errcode"], 1) << field << "=" << attempt;
      EXPECT_EQ(answer["errmsg"], std::string("\"") + field + "\" is not an integer");
      // A refused message changes no row, including the one with owner 1 and id 5 that it would
      // otherwise replace.
      EXPECT_EQ(AllRows(), before) << field << "=" << attempt;
    }
  }
  // Signs and leading zeros are integer literals.
  Json signed_ = Message(1, 5, "c", "signed");
  signed_["msgownerid"] = "+1";
  signed_["sysmsgid"] = "-0005";
  Add(signed_);
  // "+1" is stored as 1 and "-0005" as -5.
  EXPECT_EQ(Query("select msgownerid, sysmsgid from jvmsg where msg='signed'"),
            (Rows{{"1", "-5"}}));

  // The conversation is a bound text in getMsg.
  const Json answer = Run(&MessageStore::getMsg, {{"msgownerid", 1}, {"realid", "x' or '1'='1"}});
  EXPECT_EQ(answer["errcode"], 0);
  // The quoted condition inside realid matches nothing and returns an empty list, not every row.
  EXPECT_EQ(answer["content"], Json::array());
}

// What addMsg answers and stores for requests of every shape the page may send: the answer
// text exactly, and every stored row with its rowid and the values SQLite keeps ('' left
// out). Before each case the table holds two messages of owner 1, ids 5 and 6.
TEST_F(MessageStoreTest, AddMsgAnswersAndStoresRequestsOfEveryShape) {
  const std::vector<std::string> stored = {
      "1 msgownerid=1 sysmsgid=5 msg='stored' istemp=0 msgkind=1 srcsysmsgid=0",
      "2 msgownerid=1 sysmsgid=6 msg='other' istemp=0 msgkind=1 srcsysmsgid=0"};
  // The two reset rows followed by one newly stored row.
  auto with = [&](const std::string& row) {
    std::vector<std::string> rows = stored;
    rows.push_back(row);
    return rows;
  };
  // The suffix of the answer to a request that is not a JSON object; refused then adds the parsed
  // value as _data, or null when the text does not parse.
  const std::string notObject = R"(,"errcode":1,"errmsg":"请求不是JSON对象"})";
  auto refused = [&](const std::string& data) { return R"({"_data":)" + data + notObject; };
  // The answer when an id member is missing or not an integer; _data is the request itself.
  auto failed = [](const std::string& data, const std::string& key) {
    return R"({"_data":)" + data + R"(,"errcode":1,"errmsg":"\")" + key +
           R"(\" is not an integer"})";
  };
  std::string deep = R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"x":)";
  // Three hundred nested arrays, expected to be refused as not JSON for nesting too deep.
  deep += std::string(300, '[') + std::string(300, ']') + "}";
  struct Case {
    std::string name;
    std::string request;
    std::string answer;
    std::vector<std::string> rows;
  };
  // A request refused for an id that is not an integer, answered with its own text.
  auto notAnId = [&](const std::string& name, const std::string& request, const char* key) {
    // A request refused for its id stores nothing, so the rows stay as reset left them.
    return Case{name, request, failed(request, key), stored};
  };
  // In the first case the replacing row gets rowid 3 after row 2 and drops row 1; unset columns
  // are stored as '' and left out. Integer columns hold integers, so "-0005" becomes -5, while
  // text columns keep the JSON text: 1e2 is answered and stored as 100.0, -0 as 0, 2^64-1 as its
  // digits, and true as 'true'.
  const Case cases[] = {
      {"texts replace the message with the same owner, id and flag",
       R"({"msgownerid":"1","sysmsgid":"5","istemp":"0","msg":"new","msgkind":"1"})",
       R"({"_data":{"msgownerid":"1","sysmsgid":"5","istemp":"0","msg":"new","msgkind":"1"},"errcode":0})",
       {stored[1], "3 msgownerid=1 sysmsgid=5 msg='new' istemp=0 msgkind=1"}},
      {"numbers and literals are stored as their JSON text",
       R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":12,"duration":12.5,"msgtag":1e2,"mid":-0,)"
       R"("path":18446744073709551615,"sender":true,"msgs":false,"msgtype":null,"msgkind":-3})",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":12,"duration":12.5,"msgtag":100.0,)"
       R"("mid":0,"path":18446744073709551615,"sender":true,"msgs":false,"msgtype":null,"msgkind":-3},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 msg='12' istemp=0 msgkind=-3 mid='0' duration='12.5' "
            "sender='true' msgs='false' msgtag='100.0' path='18446744073709551615'")},
      {"numbers as texts keep their signs and zeros where the column is text",
       R"({"msgownerid":"+1","sysmsgid":"-0005","istemp":"00","msg":"007"})",
       R"({"_data":{"msgownerid":"+1","sysmsgid":"-0005","istemp":"00","msg":"007"},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=-5 msg='007' istemp=0")},
      {"non-ASCII text and escapes",
       "{\"msgownerid\":1,\"sysmsgid\":5,\"istemp\":0,\"msg\":\"你好 😀 \\u4f60\\ud83d\\ude00 "
       "a\\/b/c \\\"q\\\" \\\\ \\t\\n\\b\\f\\r\\u001f it's\",\"realid\":\"\\u00e9\\u00E9\"}",
       "{\"_data\":{\"msgownerid\":1,\"sysmsgid\":5,\"istemp\":0,\"msg\":\"你好 😀 你😀 "
       "a\\/b\\/c \\\"q\\\" \\\\ \\t\\n\\b\\f\\r\\u001f it's\",\"realid\":\"éé\"},\"errcode\":0}",
       {stored[1],
        "3 msgownerid=1 realid='éé' sysmsgid=5 msg='你好 😀 你😀 a/b/c \"q\" \\ "
        "\t\n\b\f\r\x1f it''s' istemp=0"}},
      {"the escape of a lone surrogate reads as U+FFFD",
       R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":"a\ud83db\udc00"})",
       "{\"_data\":{\"msgownerid\":1,\"sysmsgid\":7,\"istemp\":0,\"msg\":\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\"},\"errcode\":0}",
       with("3 msgownerid=1 sysmsgid=7 msg='a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD' istemp=0")},
      {"other members are answered and not stored; arrays and objects as their JSON text",
       R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"extra":{"a":[1,"x"]},"msg":["y",{"z":null}],)"
       R"("sender":{"k":"你"},"Msg":"case","":"empty key"})",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0,"extra":{"a":[1,"x"]},"msg":["y",{"z":null}],)"
       R"("sender":{"k":"你"},"Msg":"case","":"empty key"},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 msg='[\"y\",{\"z\":null}]' istemp=0 "
            "sender='{\"k\":\"你\"}'")},
      {"a repeated member takes the first one's place and the last one's value",
       R"({"msg":"first","msgownerid":1,"sysmsgid":7,"istemp":0,"msg":"last","path":"p","path":null})",
       R"({"_data":{"msg":"last","msgownerid":1,"sysmsgid":7,"istemp":0,"path":null},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 msg='last' istemp=0")},
      {"white space around the object and text after it",
       " \n\t\r{ \"msgownerid\" : 1 ,\n\"sysmsgid\":7, \"istemp\":0 } [1,2 trailing",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 istemp=0")},
      {"a byte order mark", "\xEF\xBB\xBF{\"msgownerid\":1,\"sysmsgid\":7,\"istemp\":0}",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 istemp=0")},
      {"a recall notice marks the message it names",
       R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msgkind":"-10001","srcsysmsgid":"5"})",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0,"msgkind":"-10001","srcsysmsgid":"5"},"errcode":0})",
       {"1 msgownerid=1 sysmsgid=5 msg='stored' istemp=0 msgkind=-10001 srcsysmsgid=0", stored[1]}},
      {"a recall notice of a message not stored is stored itself",
       R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msgkind":-10001,"srcsysmsgid":99})",
       R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0,"msgkind":-10001,"srcsysmsgid":99},"errcode":0})",
       with("3 msgownerid=1 sysmsgid=7 istemp=0 msgkind=-10001 srcsysmsgid=99")},
      notAnId("no members", "{}", "msgownerid"),
      notAnId("no id", R"({"msgownerid":1})", "sysmsgid"),
      notAnId("no flag", R"({"msgownerid":1,"sysmsgid":5,"istemp":null})", "istemp"),
      notAnId("a fraction", R"({"msgownerid":1.5,"sysmsgid":5,"istemp":0})", "msgownerid"),
      notAnId("a whole fraction", R"({"msgownerid":1,"sysmsgid":5.0,"istemp":0})", "sysmsgid"),
      notAnId("a Boolean", R"({"msgownerid":1,"sysmsgid":5,"istemp":true})", "istemp"),
      notAnId("an array", R"({"msgownerid":[1],"sysmsgid":5,"istemp":0})", "msgownerid"),
      {"beyond 64 bits", R"({"msgownerid":1,"sysmsgid":99999999999999999999,"istemp":0})",
       failed(R"({"msgownerid":1,"sysmsgid":1e+20,"istemp":0})", "sysmsgid"), stored},
      notAnId("beyond 64 bits as text",
              R"({"msgownerid":1,"sysmsgid":"9223372036854775808","istemp":0})", "sysmsgid"),
      notAnId("SQL in an id", R"({"msgownerid":"1 or 1=1","sysmsgid":5,"istemp":0})", "msgownerid"),
      {"the empty text", "", refused("null"), stored},
      {"not JSON", "not json", refused("null"), stored},
      {"an object not closed", R"({"msgownerid":1,"sysmsgid":7,"istemp":0)", refused("null"),
       stored},
      {"a comma before the end", R"({"msgownerid":1,"sysmsgid":7,"istemp":0,})", refused("null"),
       stored},
      {"no comma", R"({"msgownerid":1 "sysmsgid":7})", refused("null"), stored},
      {"a leading zero", R"({"msgownerid":01,"sysmsgid":7,"istemp":0})", refused("null"), stored},
      {"a plus sign", R"({"msgownerid":+1,"sysmsgid":7,"istemp":0})", refused("null"), stored},
      {"single quotes", R"({'msgownerid':1})", refused("null"), stored},
      {"a key without quotes", R"({msgownerid:1})", refused("null"), stored},
      {"a literal cut short", R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":tru})",
       refused("null"), stored},
      {"a control character in a text", "{\"msgownerid\":1,\"msg\":\"a\x01\"}", refused("null"),
       stored},
      {"a line break in a text", "{\"msgownerid\":1,\"msg\":\"a\nb\"}", refused("null"), stored},
      {"invalid UTF-8", "{\"msgownerid\":1,\"msg\":\"a\xFF\"}", refused("null"), stored},
      {"an overlong form", "{\"msgownerid\":1,\"msg\":\"\xC0\xAF\"}", refused("null"), stored},
      {"an encoded surrogate", "{\"msgownerid\":1,\"msg\":\"\xED\xA0\x80\"}", refused("null"),
       stored},
      {"a character cut short", "{\"msgownerid\":1,\"msg\":\"\xE4\xBD\"}", refused("null"), stored},
      {"an unknown escape", R"({"msgownerid":1,"msg":"a\x41"})", refused("null"), stored},
      {"a short \\u escape", R"({"msgownerid":1,"msg":"\u12"})", refused("null"), stored},
      {"nesting too deep", deep, refused("null"), stored},
      {"an array", "[1,2]", refused("[1,2]"), stored},
      {"a text", R"("text")", refused(R"("text")"), stored},
      {"a number", "5", refused("5"), stored},
      {"null", "null", refused("null"), stored},
  };
  auto reset = [&] {
    Execute("begin; delete from jvmsg; " + InsertSql(1, 1, 5, "stored") + "; " +
            InsertSql(2, 1, 6, "other") + "; commit");
  };
  for (const Case& c : cases) {
    reset();
    // The exact answer text is compared, so member order, the "\/" escaping and the first-place,
    // last-value rule for repeated members are all fixed here.
    EXPECT_EQ(MessageStore::addMsg(c.request), c.answer) << c.name;
    EXPECT_EQ(StoredRows(), c.rows) << c.name;
  }

  // NUL characters are kept; a value past the connection's limit is refused and the message
  // it would replace stays.
  reset();
  // The escaped NUL is stored inside the text rather than cutting it: hex 610062 is 'a', NUL, 'b'.
  EXPECT_EQ(MessageStore::addMsg(R"({"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":"a\u0000b"})"),
            R"({"_data":{"msgownerid":1,"sysmsgid":7,"istemp":0,"msg":"a\u0000b"},"errcode":0})");
  EXPECT_EQ(Query("select hex(msg) from jvmsg where sysmsgid=7"), (Rows{{"610062"}}));
  Execute("delete from jvmsg where sysmsgid=7");
  // One byte more than the connection allows for a single value.
  const std::string tooLong(core::SqlConnection::kMaxValueBytes + 1, 'x');
  const std::string request =
      R"({"msgownerid":1,"sysmsgid":5,"istemp":0,"msg":")" + tooLong + "\"}";
  // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print the two huge texts.
  EXPECT_TRUE(MessageStore::addMsg(request) ==
              R"({"_data":)" + request + R"(,"errcode":1,"errmsg":"string or blob too big"})");
  // The message with owner 1 and id 5 that the too-long value would have replaced is still there.
  EXPECT_EQ(StoredRows(), stored);
}

// A message whose text another one already has cannot be stored once the text is unique.
constexpr char kUniqueText[] = "create unique index unique_msg on jvmsg(msg)";
// SQLite's message for a row that breaks the unique index on msg.
constexpr char kNotUnique[] = "UNIQUE constraint failed: jvmsg.msg";

TEST_F(MessageStoreTest, AFailedInsertLeavesTheMessageItWouldReplace) {
  Add(Message(1, 5, "c", "kept"));
  Add(Message(9, 9, "c", "refused"));
  Execute(kUniqueText);
  // Replacing owner 1's id 5 with the text "refused" collides with owner 9's row, so the insert
  // fails, and the removal of "kept" is undone along with it.
  const Json answer = Run(&MessageStore::addMsg, Message(1, 5, "c", "refused"));
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], kNotUnique);
  EXPECT_EQ(Query("select msg from jvmsg order by rowid"), (Rows{{"kept"}, {"refused"}}));

  // Inside a transaction the page opened, the message joins that transaction.
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "begin"}})["errcode"], 0);
  // Inside the page's transaction this replacement succeeds, and the failed one after it undoes
  // only its own step, not the page's transaction.
  Add(Message(1, 5, "c", "replaced"));
  EXPECT_EQ(Run(&MessageStore::addMsg, Message(1, 5, "c", "refused"))["errcode"], 1);
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "commit"}})["errcode"], 0);
  // After the commit "kept" is gone and "replaced" sits as a new row after owner 9's row.
  EXPECT_EQ(Query("select msg from jvmsg order by rowid"), (Rows{{"refused"}, {"replaced"}}));
}

// The store keeps its statements on the connection between calls.
TEST_F(MessageStoreTest, KeptStatementsFollowFailuresSchemaChangesAndTheDatabase) {
  Add(Message(1, 5, "c", "kept"));
  Execute(kUniqueText);
  // After a failed run the kept insert is usable again: the next Add goes through.
  EXPECT_EQ(Run(&MessageStore::addMsg, Message(1, 6, "c", "kept"))["errmsg"], kNotUnique);
  Add(Message(1, 6, "c", "next"));
  EXPECT_EQ(Query("select msg from jvmsg order by rowid"), (Rows{{"kept"}, {"next"}}));

  // The page changes the table under the kept statements: they follow it.
  auto conversation = [] {
    return Run(&MessageStore::getMsg, {{"msgownerid", 1}, {"realid", "c"}});
  };
  ASSERT_EQ(conversation()["content"].size(), 2u);
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "alter table jvmsg add column note"}})["errcode"],
            0);
  // A column added by the page appears in getMsg's rows, empty for existing messages.
  EXPECT_EQ(conversation()["content"][0]["note"], "");
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "alter table jvmsg rename to old"}})["errcode"], 0);
  // With the table renamed away, both the kept insert and the kept select answer SQLite's error
  // instead of running on the old table.
  EXPECT_EQ(Run(&MessageStore::addMsg, Message(1, 7))["errmsg"], "no such table: jvmsg");
  EXPECT_EQ(conversation()["errmsg"], "no such table: jvmsg");
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "alter table old rename to jvmsg"}})["errcode"], 0);
  Add(Message(1, 7, "c", "after"));
  EXPECT_EQ(conversation()["content"].size(), 3u);
  // VACUUM through the page still succeeds while the store holds its statements.
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "VACUUM"}})["errcode"], 0);

  // The connection switched to another user's file: the statements go with the old one.
  const fs::path other = dir_ / "other.db";
  fs::copy_file(fs::path(WD_APP_DIR) / "res" / "dide.db", other);
  core::SqlConnection& connection = dm_->conMain;
  // Closing and reopening the main connection on another file must leave no statement bound to the
  // old one.
  connection.Close();
  connection.SetParams({"Database=" + other.string()});
  connection.Open();
  Add(Message(1, 8, "c", "other user"));
  const Json answer = conversation();
  ASSERT_EQ(answer["content"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["content"][0]["msg"], "other user");
  // check_ still sees the first file, which holds only the three earlier messages.
  EXPECT_EQ(Query("select msg from jvmsg order by rowid"), (Rows{{"kept"}, {"next"}, {"after"}}));
}

TEST_F(MessageStoreTest, GetMsgPagesThroughOneConversationNewestFirst) {
  // All 48 messages are added inside one page transaction, which addMsg joins.
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "begin"}})["errcode"], 0);
  for (int id = 1; id <= 45; ++id) Add(Message(1, id, "c"));
  Add(Message(1, 100, "other conversation"));
  Add(Message(2, 50, "c"));
  Json big = Message(1, 0, "c");
  // Newest first is by sysmsgid as an integer: 5000000000 leads, ahead of 45.
  big["sysmsgid"] = "5000000000";  // beyond 32 bits
  Add(big);
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "commit"}})["errcode"], 0);

  auto ids = [](const Json& answer) {
    std::vector<int64_t> out;
    for (const Json& row : answer["content"])
      out.push_back(std::stoll(row["sysmsgid"].get<std::string>()));
    return out;
  };
  auto range = [](int64_t from, int64_t to) {
    std::vector<int64_t> out;
    for (int64_t id = from; id >= to; --id) out.push_back(id);
    return out;
  };
  struct Case {
    Json request;
    std::vector<int64_t> ids;
  };
  // The default page is 20 messages: 5000000000 and then 45 down to 27.
  std::vector<int64_t> first = {5000000000};
  const auto firstRest = range(45, 27);
  first.insert(first.end(), firstRest.begin(), firstRest.end());
  // page 0 and num 0 act like the defaults and an owner given as text is accepted; page 2 of 20
  // gives 26..7 and page 3 the remaining six. lastid keeps ids below it, so lastid 10 gives 9..1,
  // and with num 3, page 2 skips 9..7 to give 6..4; page and num of 2^62 give an empty list rather
  // than an error.
  const Case cases[] = {
      {{{"msgownerid", 1}, {"realid", "c"}}, first},
      {{{"msgownerid", "1"}, {"realid", "c"}, {"page", 0}, {"num", 0}}, first},
      {{{"msgownerid", 1}, {"realid", "c"}, {"page", 2}, {"num", 20}}, range(26, 7)},
      {{{"msgownerid", 1}, {"realid", "c"}, {"page", 3}, {"num", 20}}, range(6, 1)},
      {{{"msgownerid", 1}, {"realid", "c"}, {"lastid", 10}}, range(9, 1)},
      {{{"msgownerid", 1}, {"realid", "c"}, {"lastid", 10}, {"num", 3}, {"page", 2}}, range(6, 4)},
      {{{"msgownerid", 1},
        {"realid", "c"},
        {"page", 4611686018427387904LL},
        {"num", 4611686018427387904LL}},
       {}},
      {{{"msgownerid", 1}, {"realid", "nobody"}}, {}},
      {{{"msgownerid", 2}, {"realid", "c"}}, {50}},
  };
  for (const Case& c : cases) {
    const Json answer = Run(&MessageStore::getMsg, c.request);
    EXPECT_EQ(answer["errcode"], 0) << c.request.dump() << answer.dump();
    ASSERT_TRUE(answer["content"].is_array());
    EXPECT_EQ(ids(answer), c.ids) << c.request.dump();
  }
}

TEST_F(MessageStoreTest, GetMsgAnswersContentAlsoWhenItFails) {
  struct Case {
    std::string request;
    Json data;
  };
  const Case cases[] = {
      {"not json", nullptr},
      {R"({"msgownerid": 1, "page": "two"})", Json::parse(R"({"msgownerid": 1, "page": "two"})")},
  };
  for (const Case& c : cases) {
    // A failure still answers content as an empty array; _data is the parsed request, or null when
    // the text is not JSON.
    const Json answer = Json::parse(os::TextOf(MessageStore::getMsg(c.request)));
    EXPECT_EQ(answer["errcode"], 1) << c.request;
    EXPECT_EQ(answer["content"], Json::array());
    EXPECT_EQ(answer["_data"], c.data);
  }
  // check_ drops the table, so the store's own statement fails and SQLite's message reaches the
  // answer.
  Execute("drop table jvmsg");
  const Json answer = Run(&MessageStore::getMsg, {{"msgownerid", 1}, {"realid", "c"}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "no such table: jvmsg");
  EXPECT_EQ(answer["content"], Json::array());
}

TEST_F(MessageStoreTest, ExeSqlRunsTheFirstStatementAndCountsItsChanges) {
  for (int id = 1; id <= 4; ++id) Add(Message(id < 4 ? 1 : 2, id, "c"));
  Json answer =
      Run(&MessageStore::exeSQL, {{"sql", "update jvmsg set msgstat='read' where msgownerid=1"}});
  EXPECT_EQ(answer["errcode"], 0);
  // effectRows counts the rows the statement changed: the three messages of owner 1.
  EXPECT_EQ(answer["effectRows"], 3);

  answer = Run(&MessageStore::exeSQL,
               {{"sql", "delete from jvmsg where msgownerid=2; delete from jvmsg"}});
  EXPECT_EQ(answer["errcode"], 0);
  // Only the first statement of the text runs: one row of owner 2 is deleted and the second delete
  // never runs, leaving three rows.
  EXPECT_EQ(answer["effectRows"], 1);
  EXPECT_EQ(Query("select count(*) from jvmsg"), (Rows{{"3"}}));

  answer =
      Run(&MessageStore::exeSQL, {{"sql", "create table notes(id integer primary key, text)"}});
  EXPECT_EQ(answer["errcode"], 0);
  answer = Run(&MessageStore::exeSQL, {{"sql", "insert into notes(text) values ('a'), ('b')"}});
  // A multi-row insert counts both of its rows.
  EXPECT_EQ(answer["effectRows"], 2);

  answer = Run(&MessageStore::exeSQL, {{"sql", "updat jvmsg"}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "near \"updat\": syntax error");
  // A failed statement answers no effectRows member at all.
  EXPECT_FALSE(answer.contains("effectRows"));
}

TEST_F(MessageStoreTest, SelSqlGathersTheRowsOfEveryQueryUntilOneFails) {
  Add(Message(1, 1, "c", "m1"));
  Add(Message(1, 2, "c", "m2"));
  Json answer = Run(&MessageStore::selSQL,
                    {{"sqls",
                      {"select sysmsgid, msg from jvmsg order by sysmsgid",
                       "select 1 as n, 1.5 as f, null as z, 'x' as s, count(*) from jvmsg"}}});
  EXPECT_EQ(answer["errcode"], 0);
  // Rows of all queries land in one array, every value as a text and NULL as "".
  EXPECT_EQ(answer["content"],
            Json::parse(R"json([{"sysmsgid":"1","msg":"m1"},{"sysmsgid":"2","msg":"m2"},
                                                {"n":"1","f":"1.5","z":"","s":"x","count(*)":"2"}])json"));

  answer = Run(&MessageStore::selSQL,
               {{"sqls",
                 {"select msg from jvmsg where sysmsgid=1", "select * from missing",
                  "insert into jvmsg(msg) values ('late')"}}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "no such table: missing");
  EXPECT_EQ(answer["content"], Json::parse(R"([{"msg":"m1"}])"));
  // The insert listed after the failing query was never run.
  EXPECT_EQ(Query("select count(*) from jvmsg where msg='late'"), (Rows{{"0"}}));

  answer = Run(&MessageStore::selSQL, {{"sqls", Json::array()}});
  EXPECT_EQ(answer["content"], Json::array());
  // An empty list answers an empty content with no errcode member.
  EXPECT_FALSE(answer.contains("errcode"));

  // sqls as a text, no sqls, a request that is an array and text that is not JSON all answer
  // errcode 1 with an empty content.
  for (const std::string request : {R"({"sqls": "select 1"})", R"({})", "[1]", "select 1"}) {
    answer = Json::parse(os::TextOf(MessageStore::selSQL(request)));
    EXPECT_EQ(answer["errcode"], 1) << request;
    EXPECT_EQ(answer["content"], Json::array()) << request;
  }
}

// Rows are written as text straight from the statement: UTF-8 as it is, whatever the
// database holds still one valid JSON value, and columns of one name as one member.
TEST_F(MessageStoreTest, SelSqlWritesItsRowsAsValidUtf8Text) {
  Add(Message(1, 1, "c", "中文 \"q\" \\ / 😀"));
  const struct {
    std::string sql;
    std::string content;  // the answer's "content" as it is written
  } cases[] = {
      {"select sysmsgid, msg from jvmsg", R"([{"sysmsgid":"1","msg":"中文 \"q\" \\ \/ 😀"}])"},
      {"select 1 as \"键\", null as z, 2.5 as f, x'' as e",
       R"([{"键":"1","z":"","f":"2.5","e":""}])"},
      // Bytes that are no UTF-8 and NUL characters in the database's texts.
      {"select cast(x'41ff42' as text) as bad, cast(x'e4b8' as text) as cut, "
       "cast(x'e4b8ad0009' as text) as nul",
       "[{\"bad\":\"A\xEF\xBF\xBD"
       "B\",\"cut\":\"\xEF\xBF\xBD\xEF\xBF\xBD\","
       "\"nul\":\"中\\u0000\\t\"}]"},
      // The member stands where its name is first and takes the last value of that name.
      {"select 1 as a, 2 as b, 3 as a", R"([{"a":"3","b":"2"}])"},
      {"select 1 as a where 0", "[]"},
  };
  for (const auto& c : cases) {
    const std::string request = AnswerText({{"sqls", {c.sql}}});
    const std::string answer = os::TextOf(MessageStore::selSQL(request));
    EXPECT_EQ(answer, R"({"content":)" + c.content + R"(,"_data":)" + request + R"(,"errcode":0})")
        << c.sql;
    // Whatever the database held, the answer must still parse as JSON.
    EXPECT_TRUE(Json::accept(answer)) << answer;
  }

  // The rows of every statement in one array, also past a failure.
  const std::string answer = os::TextOf(MessageStore::selSQL(
      R"({"sqls":["select '行' as n","select 2 as n","select * from missing"]})"));
  EXPECT_EQ(answer,
            R"({"content":[{"n":"行"},{"n":"2"}],)"
            R"("_data":{"sqls":["select '行' as n","select 2 as n","select * from missing"]},)"
            R"("errcode":1,"errmsg":"no such table: missing"})");
}

TEST_F(MessageStoreTest, PageSqlCannotReachOtherFiles) {
  const std::string attached = (dir_ / "attached.db").string();
  const std::string copy = (dir_ / "copy.db").string();
  struct Case {
    std::string sql;
    std::string errmsg;
  };
  // The page may not attach or detach files, copy the database with VACUUM INTO, or load
  // extensions; SQLite answers with the messages listed.
  const Case cases[] = {
      {"ATTACH '" + attached + "' AS other", "not authorized"},
      {"ATTACH ':memory:' AS other", "not authorized"},
      {"ATTACH '' AS other", "not authorized"},
      {"DETACH main", "not authorized"},
      {"VACUUM INTO '" + copy + "'", "authorization denied"},
      {"select load_extension('" + (dir_ / "missing.so").string() + "')",
       "not authorized to use function: load_extension"},
  };
  for (const Case& c : cases) ExpectRefused(c.sql, c.errmsg);
  EXPECT_FALSE(fs::exists(attached));
  EXPECT_FALSE(fs::exists(copy));
  // Only main is attached, and neither file was created.
  EXPECT_EQ(Query("pragma database_list").size(), 1u);

  // A plain VACUUM still runs; the client's own statements run without these rules.
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "VACUUM"}})["errcode"], 0);
  // The raw handle of the main connection does not go through the page's rules, so the client
  // itself can still attach.
  sqlite3* db = core::DM->conMain.Handle();
  EXPECT_EQ(sqlite3_exec(db, "ATTACH ':memory:' AS mine; DETACH mine", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
}

// What the page writes cannot leave a file that the next start refuses, nor read the
// process's memory.
TEST_F(MessageStoreTest, PageSqlCannotCorruptTheSchemaOrReachAddresses) {
  Add(Message(1, 1));
  const Rows schema = Query("select type, name, sql from sqlite_master order by name");
  struct Case {
    std::string sql;
    std::string errmsg;
  };
  // Page SQL may not set writable_schema, schema_version, journal_mode or temp_store_directory,
  // nor call fts3_tokenizer in any letter case; direct writes to the schema table are refused by
  // SQLite itself.
  const Case cases[] = {
      {"pragma writable_schema=ON", "not authorized"},
      {"PRAGMA main.writable_schema = 1", "not authorized"},
      {"pragma writable_schema=RESET", "not authorized"},
      {"update sqlite_master set sql='CREATE TABLE jvmsg(' where name='jvmsg'",
       "table sqlite_master may not be modified"},
      {"delete from sqlite_schema where name='jvmsg'", "table sqlite_master may not be modified"},
      {"pragma schema_version=1", "not authorized"},
      {"pragma main.schema_version = 12345", "not authorized"},
      {"pragma journal_mode=OFF", "not authorized"},
      {"pragma journal_mode = memory", "not authorized"},
      {"pragma temp_store_directory='" + dir_.string() + "'", "not authorized"},
      {"select fts3_tokenizer('simple')", "not authorized to use function: fts3_tokenizer"},
      {"select hex(FTS3_TOKENIZER('porter')) as p",
       "not authorized to use function: FTS3_TOKENIZER"},
  };
  for (const Case& c : cases) ExpectRefused(c.sql, c.errmsg);
  // After the pragma and the update were refused, the schema is as it was.
  EXPECT_EQ(Query("pragma integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(Query("select type, name, sql from sqlite_master order by name"), schema);
  // The journal mode stayed delete after both refused changes.
  EXPECT_EQ(Query("pragma journal_mode"), (Rows{{"delete"}}));

  // Reading these pragmas and changing the schema through SQL still work.
  for (const char* sql :
       {"pragma schema_version", "pragma writable_schema", "pragma journal_mode",
        "pragma journal_mode=delete", "create table notes(id integer primary key, text)",
        "alter table notes add column at", "create index notes_at on notes(at)",
        "drop index notes_at", "drop table notes"}) {
    EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", sql}})["errcode"], 0) << sql;
  }

  // The next start opens the file and reads the stored message.
  core::DM = nullptr;
  dm_.reset();
  dm_ = std::make_unique<core::TDM>((dir_ / "app").string() + "/");
  ASSERT_NO_THROW(dm_->init());
  core::DM = dm_.get();
  const Json answer = Run(&MessageStore::getMsg, {{"msgownerid", 1}, {"realid", "conv"}});
  EXPECT_EQ(answer["errcode"], 0) << answer.dump();
  EXPECT_EQ(answer["content"].size(), 1u);
}

// The page's rules hold on their own, also on a connection that lets the schema be written
// (the data module's never does).
TEST_F(MessageStoreTest, PageSqlRefusesWritesToTheSchemaTableItself) {
  // check_ now allows writing the schema table, so any refusal below comes from PageSql's own
  // rules.
  Execute("pragma writable_schema=ON");
  {
    // PageSql wraps the test's connection directly; its errors come as base::Error with SQLite's
    // message.
    PageSql page(check_);
    for (const char* sql :
         {"update sqlite_master set sql='CREATE TABLE jvmsg(' where name='jvmsg'",
          "delete from sqlite_master where name='jvmsg_owner_msg'",
          "insert into sqlite_master values('table','x','x',0,'CREATE TABLE x(a)')"}) {
      try {
        page.Prepare(sql).Run();
        ADD_FAILURE() << "ran: " << sql;
      } catch (const base::Error& e) {
        EXPECT_STREQ(e.what(), "not authorized") << sql;
      }
    }
    // Creating and dropping an ordinary table still work under these rules.
    EXPECT_NO_THROW(page.Prepare("create table y(a)").Run());
    EXPECT_NO_THROW(page.Prepare("drop table y").Run());
  }
  // The block has ended, so PageSql is gone before writable_schema is turned off again.
  Execute("pragma writable_schema=OFF");
  EXPECT_EQ(Query("pragma integrity_check"), (Rows{{"ok"}}));
  // Two of the three names exist: jvmsg and jvmsg_owner_msg are intact and the inserted x never
  // landed.
  EXPECT_EQ(
      Query("select count(*) from sqlite_master where name in ('jvmsg', 'jvmsg_owner_msg', 'x')"),
      (Rows{{"2"}}));
}

// A run of the page's statements that outlives its time is stopped; the connection then
// answers the next request at once.
TEST_F(MessageStoreTest, PageSqlThatRunsTooLongIsStopped) {
  // A fresh connection allows page SQL ten seconds; this test lowers it to 300 ms.
  EXPECT_EQ(core::SqlConnection().PageTimeLimit(), std::chrono::seconds(10));
  dm_->conMain.SetPageTimeLimit(std::chrono::milliseconds(300));
  const std::string endless =
      "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c";
  Json answer = Run(&MessageStore::exeSQL, {{"sql", endless}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "SQL语句执行超时，已中止");

  answer = Run(&MessageStore::selSQL, {{"sqls", {"select 1 as a", endless, "select 2 as b"}}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "SQL语句执行超时，已中止");
  // The first row stays and the statement after the stopped one never runs.
  EXPECT_EQ(answer["content"], Json::parse(R"([{"a":"1"}])"));

  // A page transaction with a stopped update inside is undone whole.
  Add(Message(1, 1));
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "begin"}})["errcode"], 0);
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "update jvmsg set msg='changed'"}})["errcode"], 0);
  answer =
      Run(&MessageStore::exeSQL, {{"sql",
                                   "with recursive c(x) as (select 1 union all select x+1 from c) "
                                   "update jvmsg set msg=(select count(*) from c)"}});
  EXPECT_EQ(answer["errmsg"], "SQL语句执行超时，已中止");
  // SQLite rolls back the whole transaction when an interrupted statement is inside it, so this
  // commit has nothing to commit and its answer is not checked.
  Run(&MessageStore::exeSQL, {{"sql", "commit"}});
  // The earlier update is gone too: the message text is back to "hi".
  EXPECT_EQ(Query("select msg from jvmsg"), (Rows{{"hi"}}));

  // Work that fits the time runs, and so do the client's own statements.
  answer =
      Run(&MessageStore::selSQL, {{"sqls",
                                   {"with recursive c(x) as (select 1 union all select x+1 from c "
                                    "limit 1000) select count(*) as n from c"}}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["content"], Json::parse(R"([{"n":"1000"}])"));
  Add(Message(1, 2));
  EXPECT_EQ(Run(&MessageStore::getMsg, {{"msgownerid", 1}, {"realid", "conv"}})["content"].size(),
            2u);
}

// Code that the page left in the schema never runs inside the client's writes, and the page
// cannot leave any more: a trigger stored by an older run neither fires nor holds up the store.
TEST_F(MessageStoreTest, StoredTriggersNeverFireAndThePageCannotCreateThem) {
  // Neither a stored trigger nor a temporary one may be created from the page.
  for (const char* sql : {"create trigger t after insert on jvmsg begin delete from jvmsg; end",
                          "CREATE TEMP TRIGGER t before update on jvmsg begin select 1; end"}) {
    ExpectRefused(sql, "not authorized");
  }
  EXPECT_EQ(Query("select count(*) from sqlite_master where type='trigger'"), (Rows{{"0"}}));

  // What an older run left in the file, then the next start.
  Execute("create table marks(what)");
  // check_ leaves an endless view, a trigger that reads it on insert, and two triggers that write
  // to marks.
  Execute(
      "create view spin as with recursive c(x) as (select 1 union all select x+1 from c) "
      "select x from c");
  Execute("create trigger hang after insert on jvmsg begin select * from spin; end");
  Execute("create trigger mark after insert on jvmsg begin insert into marks values (1); end");
  Execute(
      "create trigger mark_update after update on jvmsg begin insert into marks values (2); end");
  core::DM = nullptr;
  dm_.reset();
  dm_ = std::make_unique<core::TDM>((dir_ / "app").string() + "/");
  dm_->init();
  core::DM = dm_.get();

  // An insert, a recall notice that updates message 5, and a page insert all return instead of
  // hanging on the view.
  Add(Message(1, 5));
  Json notice = Message(1, 6);
  notice["msgkind"] = "-10001";
  notice["srcsysmsgid"] = "5";
  Add(notice);
  EXPECT_EQ(
      Run(&MessageStore::exeSQL, {{"sql", "insert into jvmsg(msg) values ('page')"}})["errcode"],
      0);
  // Message 5 was marked and the page's row has a NULL msgkind, shown as ""; marks is still empty,
  // so none of the triggers fired.
  EXPECT_EQ(Query("select msgkind from jvmsg order by rowid"), (Rows{{"-10001"}, {""}}));
  EXPECT_EQ(Query("select count(*) from marks"), (Rows{{"0"}}));
  // The page may still drop what was left.
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "drop trigger hang"}})["errcode"], 0);
}

// Every statement of a request stops when its time is up, the client's own too: here the
// page has put an endless view in the table's place.
TEST_F(MessageStoreTest, TheClientsOwnStatementsStopWhenTheTimeIsUp) {
  // 300 ms bounds the client's getMsg as well as page SQL here.
  dm_->conMain.SetPageTimeLimit(std::chrono::milliseconds(300));
  ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", "drop table jvmsg"}})["errcode"], 0);
  // Every msgownerid in the view is x % 1000 + 5, between 5 and 1004, so a search for owner 2
  // scans forever and can only end by the time limit.
  ASSERT_EQ(
      Run(&MessageStore::exeSQL,
          {{"sql",
            "create view jvmsg as with recursive c(x) as (select 1 union all select x+1 "
            "from c) select x % 1000 + 5 as msgownerid, 'c' as realid, x as sysmsgid from c"}})
          ["errcode"],
      0);
  const Json answer = Run(&MessageStore::getMsg, {{"msgownerid", 2}, {"realid", "c"}});
  EXPECT_EQ(answer["errcode"], 1);
  EXPECT_EQ(answer["errmsg"], "SQL语句执行超时，已中止");
  EXPECT_EQ(answer["content"], Json::array());
  // Writing into a view fails with SQLite's own message.
  EXPECT_EQ(Run(&MessageStore::addMsg, Message(1, 1))["errmsg"],
            "cannot modify jvmsg because it is a view");
  // A request that cannot name a message fails for that before any statement.
  Json unnamed = Message(1, 1);
  unnamed["sysmsgid"] = "one";
  // The integer check runs before any statement, so the answer names sysmsgid instead of the view.
  EXPECT_EQ(Run(&MessageStore::addMsg, unnamed)["errmsg"], "\"sysmsgid\" is not an integer");
}

// SQLite's own bounds: no value or row grows past the connection's limit, the file stays
// within its bound, the page cannot raise them, and SQLite's heap is bounded.
TEST_F(MessageStoreTest, ValuesStatementsAndTheFileStayWithinTheConnectionsLimits) {
  const std::string tooBig = "string or blob too big";
  const std::string overLimit = std::to_string(core::SqlConnection::kMaxValueBytes + 1);
  struct Case {
    std::string sql;
    std::string errmsg;
  };
  // Hexing zeroblob(200000000) makes 400 million characters and hexing randomblob(20000000) 40
  // million, both past the value limit, as is an inserted blob one byte over it; the page may not
  // raise max_page_count or change page_size.
  const Case cases[] = {
      {"select length(replace(replace(hex(zeroblob(200000000)),'0','ab'),'a','c')) as n", tooBig},
      {"select length(hex(randomblob(20000000))) as n", tooBig},
      {"insert into jvmsg(msg) values (zeroblob(" + overLimit + "))", tooBig},
      {"pragma max_page_count=2147483647", "not authorized"},
      {"PRAGMA main.page_size = 65536", "not authorized"},
  };
  for (const Case& c : cases) ExpectRefused(c.sql, c.errmsg);
  // Nothing large reached the file: it stays under 1 MiB.
  EXPECT_LT(fs::file_size(DbPath()), 1u << 20);

  const int64_t pageSize = std::stoll(Query("pragma page_size")[0][0]);
  const Json answer = Run(&MessageStore::selSQL, {{"sqls", {"pragma max_page_count"}}});
  ASSERT_EQ(answer["errcode"], 0) << answer.dump();
  // max_page_count reads back as the file bound divided by the page size.
  EXPECT_EQ(answer["content"][0]["max_page_count"],
            std::to_string(core::SqlConnection::kMaxFileBytes / pageSize));

  // SQLite's heap: a temporary table held in memory stops growing at the bound (however long
  // filling it takes: the time limit is not what this is about).
  dm_->conMain.SetPageTimeLimit(std::chrono::seconds(120));
  // Ten more 1,000,000-byte blobs than the heap bound holds, all in a temporary table kept in
  // memory.
  const std::string rows = std::to_string(core::SqlConnection::kMaxSqliteHeap / 1000000 + 10);
  for (const char* sql : {"pragma temp_store=memory", "create temp table big(b)"})
    ASSERT_EQ(Run(&MessageStore::exeSQL, {{"sql", sql}})["errcode"], 0) << sql;
  const Json full = Run(&MessageStore::exeSQL,
                        {{"sql",
                          "with recursive c(x) as (select 1 union all select x+1 from c "
                          "limit " +
                              rows + ") insert into big select randomblob(1000000) from c"}});
  EXPECT_EQ(full["errcode"], 1);
  EXPECT_EQ(full["errmsg"], "out of memory");
  // After the out-of-memory failure the connection still works: the table can be dropped.
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "drop table big"}})["errcode"], 0);
}

// An answer past its bound in rows or bytes fails and carries no rows.
TEST_F(MessageStoreTest, AnswersPastTheirBoundFailAndKeepNoRows) {
  // The time limit is raised so that only the answer bounds can stop these queries.
  dm_->conMain.SetPageTimeLimit(std::chrono::seconds(120));
  const std::string tooLarge = "查询结果超过1000000行或64MB，已中止";
  const std::string rows = std::to_string(AnswerRows::kMaxRows + 1);
  const std::string counting = "with recursive c(x) as (select 1 union all select x+1 from c ";
  // One row more than kMaxRows, then five rows of 16,000,000 hex characters each, 80 million bytes
  // in all.
  for (const std::string& sql :
       {counting + "limit " + rows + ") select x from c",
        counting + "limit 5) select hex(randomblob(8000000)) as h from c"}) {
    const Json answer = Run(&MessageStore::selSQL, {{"sqls", {"select 1 as a", sql}}});
    EXPECT_EQ(answer["errcode"], 1) << sql;
    EXPECT_EQ(answer["errmsg"], tooLarge) << sql;
    // Unlike other failures, an answer past its bound drops even the earlier rows of "select 1 as
    // a".
    EXPECT_EQ(answer["content"], Json::array()) << sql;
  }
}

// Rows from kSealedFileMinBytes up go into a memory file; when it cannot be written (here:
// past the process's file size limit) the request fails as a result object, not as an empty
// answer. Run in a child process, whose limit it lowers.
TEST_F(MessageStoreTest, AnswersWhoseMemoryFileCannotBeWrittenFailAsAWhole) {
  const std::string sql =
      "with recursive c(x) as (select 1 union all select x+1 from c limit 5000) "
      "select x, 'some text for the row' as t from c";
  const auto pastTheLimit = [&] {
    // With SIGXFSZ ignored, a write past the file size limit fails with an error instead of
    // killing the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    // Exit code 2 if the limit cannot be set, 1 if the answer is wrong, 0 if it fails as required;
    // _exit leaves the child without running the parent's cleanup.
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
    const Json answer = Run(&MessageStore::selSQL, {{"sqls", {sql}}});
    const bool failed = answer["errcode"] == 1 && answer["content"] == Json::array() &&
                        answer["errmsg"].get<std::string>().find("write") != std::string::npos;
    _exit(failed ? 0 : 1);
  };
  // EXPECT_EXIT runs the lambda in a child process, so the lowered limit never reaches the test
  // process.
  EXPECT_EXIT(pastTheLimit(), testing::ExitedWithCode(0), "");
  // Without the limit, the same rows arrive whole.
  const Json answer = Run(&MessageStore::selSQL, {{"sqls", {sql}}});
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["content"].size(), 5000u);
}

// The page's requests run on the connection's thread, one after another in the order they
// came, and answer from the main loop: a statement that runs long holds up the requests after
// it, not the main thread.
TEST_F(MessageStoreTest, RequestsRunOffTheMainThreadAndAnswerInOrder) {
  dm_->conMain.SetPageTimeLimit(std::chrono::seconds(1));
  struct Answer {
    std::string text;
    std::thread::id thread;
  };
  // Shared between the test and every Target, so answers sent later still land in the same list.
  auto answers = std::make_shared<std::vector<Answer>>();
  auto reply = [answers] {
    class Target final : public Reply::Target {
     public:
      explicit Target(std::shared_ptr<std::vector<Answer>> answers)
          : answers_(std::move(answers)) {}
      void Send(std::string answer) override {
        // Records each answer's text together with the thread it was sent on.
        answers_->push_back({answer, std::this_thread::get_id()});
      }

     private:
      std::shared_ptr<std::vector<Answer>> answers_;
    };
    return Reply(std::make_unique<Target>(answers));
  };
  const std::string endless =
      "with recursive c(x) as (select 1 union all select x+1 from c) select count(*) from c";
  // The first request times out after one second; the three behind it wait for it on the
  // connection's thread.
  store::selSQL(AnswerText({{"sqls", {"select 1 as a", endless}}}), reply());
  store::addMsg(AnswerText(Message(1, 1)), reply());
  store::getMsg(AnswerText({{"msgownerid", 1}, {"realid", "conv"}}), reply());
  store::exeSQL(AnswerText({{"sql", "delete from jvmsg"}}), reply());
  // No answer has arrived yet: answers are delivered only when the main loop runs.
  EXPECT_TRUE(answers->empty()) << "answered before the main loop ran";

  ASSERT_TRUE(test::RunUntil([&] { return answers->size() == 4; }, std::chrono::seconds(60)));
  // Every answer arrives on the test's own thread, which runs the main loop.
  for (const Answer& answer : *answers) EXPECT_EQ(answer.thread, std::this_thread::get_id());
  const Json timedOut = Json::parse((*answers)[0].text);
  EXPECT_EQ(timedOut["errmsg"], "SQL语句执行超时，已中止");
  EXPECT_EQ(timedOut["content"], Json::parse(R"([{"a":"1"}])"));
  EXPECT_EQ(Json::parse((*answers)[1].text)["errcode"], 0);
  // getMsg sees the message addMsg stored just before it, so the requests ran in the order they
  // were made.
  EXPECT_EQ(Json::parse((*answers)[2].text)["content"].size(), 1u);
  // The delete removes that single message.
  EXPECT_EQ(Json::parse((*answers)[3].text)["effectRows"], 1);

  // Without a data module the requests answer their failure at once.
  core::DM = nullptr;
  store::selSQL(AnswerText({{"sqls", {"select 1"}}}), reply());
  // Without a data module the answer arrives at once, without the main loop running.
  ASSERT_EQ(answers->size(), 5u);
  EXPECT_EQ(Json::parse(answers->back().text)["errmsg"], "数据库未连接");
}

TEST_F(MessageStoreTest, EditMsgAndDelMsgAnswerNothingAndChangeNothing) {
  Add(Message(1, 1));
  const Rows before = AllRows();
  for (auto* operation : {&store::editMsg, &store::delMsg}) {
    // editMsg and delMsg answer the empty text, whether or not the request is JSON.
    EXPECT_EQ(operation(AnswerText(Message(1, 1))), "");
    EXPECT_EQ(operation("not json"), "");
  }
  // No row changed.
  EXPECT_EQ(AllRows(), before);
}

TEST_F(MessageStoreTest, WithoutADatabaseEveryOperationFails) {
  core::DM = nullptr;
  EXPECT_EQ(Run(&MessageStore::addMsg, Message(1, 1))["errcode"], 1);
  EXPECT_EQ(Run(&MessageStore::getMsg, {{"msgownerid", 1}})["errcode"], 1);
  EXPECT_EQ(Run(&MessageStore::exeSQL, {{"sql", "select 1"}})["errcode"], 1);
  EXPECT_EQ(Run(&MessageStore::selSQL, {{"sqls", {"select 1"}}})["errcode"], 1);
}

}  // namespace
}  // namespace wd::bridge
