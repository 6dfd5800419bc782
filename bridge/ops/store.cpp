// The message store and SQL on the data module's connection, and the page's requests for them,
// answered from the connection's thread.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/common/flat_request.h"
#include "bridge/common/reply.h"
#include "bridge/ops/message_store.h"
#include "bridge/ops/store.h"
#include "bridge/ops/store_sql.h"
#include "core/data/data_module.h"
#include "core/data/jvmsg_columns.h"
#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

// addMsg writes every column of jvmsg; the request's keys have the same names.
using core::kJvmsgColumns;
constexpr auto kColumnNames = [] {
  std::array<std::string_view, kJvmsgColumns.size()> names;
  std::copy(kJvmsgColumns.begin(), kJvmsgColumns.end(), names.begin());
  return names;
}();
constexpr size_t kOwner = core::JvmsgColumn("msgownerid");
constexpr size_t kSysMsgId = core::JvmsgColumn("sysmsgid");
constexpr size_t kIsTemp = core::JvmsgColumn("istemp");
constexpr size_t kKind = core::JvmsgColumn("msgkind");
constexpr size_t kSrcSysMsgId = core::JvmsgColumn("srcsysmsgid");

constexpr char kRecallNotice[] = "-10001";

core::SqlConnection& Connection() {
  if (core::DM == nullptr || !core::DM->conMain.Connected()) {
    throw base::Error("数据库未连接");
  }
  return core::DM->conMain;
}

// Runs `operation` on the connection's thread, after the requests asked before, and answers
// from the main loop.
template <typename Answer>
void RunOnConnection(Answer (*operation)(const std::string&), const std::string& data,
                     const Reply& reply) {
  if (core::DM == nullptr) {
    reply.Send(operation(data));  // the failure that there is no database
    return;
  }
  auto answer = std::make_shared<Answer>();
  core::DM->RunOnConnection([operation, data, answer] { *answer = operation(data); },
                            [reply, answer] { reply.Send(std::move(*answer)); });
}

// `rows`, then the members of the result object `body` makes (ResultObject) after them.
os::TextOrFile RowsAndResult(AnswerRows& rows, const std::string& data, const ResultBody& body) {
  const std::string result = ResultObject(data, body);
  return rows.Take(result.size() > 2 ? "," + result.substr(1) : std::string("}"));
}

// The result-object convention (ResultObject) for an operation that answers rows: "content",
// the rows gathered (also those read before a failure), comes first, and the rest of the
// result object is written on after them, so the rows' text is never copied.
os::TextOrFile ResultWithRows(
    const std::string& data,
    const std::function<void(Json& result, const Json& request, AnswerRows& rows)>& body) {
  constexpr char kHead[] = R"({"content":)";
  AnswerRows rows(kHead);
  try {
    return RowsAndResult(rows, data,
                         [&](Json& result, const Json& request) { body(result, request, rows); });
  } catch (const base::Error& e) {
    // No memory file for the rows (no descriptor or memory left): the request fails whole.
    const std::string message = e.what();
    AnswerRows none(kHead);
    return RowsAndResult(none, data, [&](Json&, const Json&) { throw base::Error(message); });
  }
}

void RequireObject(const Json& request) {
  if (!request.is_object()) throw base::Error("请求不是JSON对象");
}

// The request's text of each column of jvmsg, as MemberText reads a member: a string as it is
// (a view of the request's own text), another value as its JSON text, missing or null as "".
// The request is read once, not searched for each column.
struct MessageValues {
  explicit MessageValues(const Json& request) {
    RequireObject(request);
    size_t next = 0;
    for (auto member = request.begin(); member != request.end(); ++member) {
      const size_t column = ColumnOf(member.key(), next);
      if (column == kJvmsgColumns.size() || member->is_null()) continue;
      if (member->is_string()) {
        values[column] = member->get_ref<const std::string&>();
      } else {
        texts[column] = MemberText(request, kJvmsgColumns[column]);
        values[column] = texts[column];
      }
    }
  }
  // A request read with the column names (kColumnNames).
  explicit MessageValues(const FlatRequest& request) {
    for (const FlatRequest::Member& member : request.Members()) {
      if (member.place < values.size() && member.type != FlatRequest::Type::kNull)
        values[member.place] = member.value;
    }
  }
  MessageValues(const MessageValues&) = delete;
  MessageValues& operator=(const MessageValues&) = delete;

  // The place of `name` in kJvmsgColumns, the list's size when it is not a column. Pages send
  // the columns in the list's order: `next`, the place after the last one found, is tried
  // first.
  static size_t ColumnOf(std::string_view name, size_t& next) {
    if (next < kColumnNames.size() && name == kColumnNames[next]) return next++;
    static const std::unordered_map<std::string_view, size_t> columns = [] {
      std::unordered_map<std::string_view, size_t> map;
      for (size_t i = 0; i < kColumnNames.size(); ++i) map.emplace(kColumnNames[i], i);
      return map;
    }();
    const auto found = columns.find(name);
    if (found == columns.end()) return kJvmsgColumns.size();
    next = found->second + 1;
    return found->second;
  }

  std::array<std::string_view, kJvmsgColumns.size()> values{};
  std::array<std::string, kJvmsgColumns.size()> texts;  // the texts of values not strings
};

// A value that the statements compare as a number: an integer literal (an optional sign and
// decimal digits) that fits 64 bits.
int64_t IntegerValue(std::string_view text, const char* key) {
  const size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  const bool literal =
      text.size() > sign && std::all_of(text.begin() + static_cast<ptrdiff_t>(sign), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
  int64_t value = 0;
  if (literal) {
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [stop, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc() && stop == text.data() + text.size()) return value;
  }
  throw base::Error(std::string("\"") + key + "\" is not an integer");
}

// An element of "sqls" as text: strings as they are, other values as their JSON text.
std::string ElementText(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Stores one message, or marks the message a recall notice names.
void StoreMessage(const MessageValues& message) {
  const auto& values = message.values;
  core::SqlConnection& connection = Connection();
  const auto bound = connection.BoundForPage();
  sqlite3* db = connection.Handle();

  // A recall notice marks the message it names; the notice itself is kept only when that
  // message is not stored. Ids compare as texts here.
  if (values[kKind] == kRecallNotice && values[kSrcSysMsgId] > "0") {
    Statement recall = Statement::Kept(
        connection, "update jvmsg set msgkind=-10001 where msgownerid=?1 and sysmsgid=?2");
    recall.BindInt64(1, IntegerValue(values[kOwner], kJvmsgColumns[kOwner]));
    recall.BindInt64(2, IntegerValue(values[kSrcSysMsgId], kJvmsgColumns[kSrcSysMsgId]));
    recall.Run();
    if (sqlite3_changes64(db) > 0) return;
  }

  // The message replaces those stored before with the same owner, id and temporary flag; the
  // delete and the insert take effect together or not at all. Most messages replace none:
  // then the insert alone does the same. The delete is prepared before the look-up, so that a
  // table that cannot take it (a view) fails before anything runs.
  const int64_t key[] = {IntegerValue(values[kOwner], kJvmsgColumns[kOwner]),
                         IntegerValue(values[kSysMsgId], kJvmsgColumns[kSysMsgId]),
                         IntegerValue(values[kIsTemp], kJvmsgColumns[kIsTemp])};
  constexpr char kSameMessage[] = " from jvmsg where msgownerid=?1 and sysmsgid=?2 and istemp=?3";
  static const std::string removeSql = std::string("delete") + kSameMessage;
  static const std::string storedSql = std::string("select 1") + kSameMessage;
  Statement remove = Statement::Kept(connection, removeSql);
  auto bindKey = [&key](Statement& statement) {
    for (int i = 0; i < 3; ++i) statement.BindInt64(i + 1, key[i]);
  };
  const bool replaces = [&] {
    Statement stored = Statement::Kept(connection, storedSql);
    bindKey(stored);
    return stored.Step();
  }();
  std::optional<Savepoint> savepoint;
  if (replaces) {
    savepoint.emplace(connection, "addmsg");
    bindKey(remove);
    remove.Run();
  }
  static const std::string insertSql = core::JvmsgInsertSql();
  Statement insert = Statement::Kept(connection, insertSql);
  for (size_t i = 0; i < values.size(); ++i)
    insert.BindTextInPlace(static_cast<int>(i) + 1, values[i]);
  insert.Run();
  if (savepoint) savepoint->Release();
}

}  // namespace

std::string MessageStore::addMsg(const std::string& data) {
  // Most requests are read in one pass, without a tree of values.
  FlatRequest flat(kColumnNames);
  if (flat.Read(data)) return ResultObject(flat, [&flat] { StoreMessage(MessageValues(flat)); });
  return ResultObject(data, [](Json& result, const Json& request) {
    StoreMessage(MessageValues(request));
    result["errcode"] = 0;
  });
}

std::string store::editMsg(const std::string&) { return ""; }

os::TextOrFile MessageStore::getMsg(const std::string& data) {
  return ResultWithRows(data, [](Json& result, const Json& request, AnswerRows& rows) {
    int64_t page = MemberInt(request, "page");
    int64_t num = MemberInt(request, "num");
    int64_t lastId = MemberInt(request, "lastid");
    const int64_t owner = MemberInt(request, "msgownerid");
    const std::string realId = MemberText(request, "realid");
    if (page < 1) page = 1;
    if (num < 1) num = 20;
    if (lastId == 0) lastId = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const int64_t offset = page - 1 > kMax / num ? kMax : (page - 1) * num;

    core::SqlConnection& connection = Connection();
    const auto bound = connection.BoundForPage();
    Statement query = Statement::Kept(
        connection,
        "select * from jvmsg where msgownerid = ?1 and realid = ?2 and sysmsgid < ?3 "
        "order by sysmsgid desc limit ?4,?5");
    query.BindInt64(1, owner);
    query.BindText(2, realId);
    query.BindInt64(3, lastId);
    query.BindInt64(4, offset);
    query.BindInt64(5, num);
    rows.AddAll(query);
    result["errcode"] = 0;
  });
}

std::string store::delMsg(const std::string&) { return ""; }

std::string MessageStore::exeSQL(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string sql = MemberText(request, "sql");
    core::SqlConnection& connection = Connection();
    const auto bound = connection.BoundForPage();
    sqlite3* db = connection.Handle();
    PageSql page(db);
    page.Prepare(sql).Run();
    result["effectRows"] = sqlite3_changes64(db);
    result["errcode"] = 0;
  });
}

os::TextOrFile MessageStore::selSQL(const std::string& data) {
  // The rows of every statement in one array.
  return ResultWithRows(data, [](Json& result, const Json& request, AnswerRows& rows) {
    RequireObject(request);
    const auto sqls = request.find("sqls");
    if (sqls == request.end() || !sqls->is_array()) throw base::Error("\"sqls\" is not an array");
    if (sqls->empty()) return;
    core::SqlConnection& connection = Connection();
    const auto bound = connection.BoundForPage();
    PageSql page(connection.Handle());
    for (const Json& element : *sqls) {
      Statement query = page.Prepare(ElementText(element));
      rows.AddAll(query);
      result["errcode"] = 0;
    }
  });
}

void store::addMsg(const std::string& data, const Reply& reply) {
  RunOnConnection(&MessageStore::addMsg, data, reply);
}

void store::getMsg(const std::string& data, const Reply& reply) {
  RunOnConnection(&MessageStore::getMsg, data, reply);
}

void store::exeSQL(const std::string& data, const Reply& reply) {
  RunOnConnection(&MessageStore::exeSQL, data, reply);
}

void store::selSQL(const std::string& data, const Reply& reply) {
  RunOnConnection(&MessageStore::selSQL, data, reply);
}

}  // namespace wd::bridge
