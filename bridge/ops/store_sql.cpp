#include "bridge/ops/store_sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/json_text.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

// A statement is interrupted only when its time is up (core::SqlConnection::Deadline) or the
// program ends.
constexpr char kTimeUp[] = "SQL语句执行超时，已中止";
constexpr char kTooLarge[] = "查询结果超过1000000行或64MB，已中止";

base::Error SqlError(sqlite3* db) {
  return base::Error(sqlite3_errcode(db) == SQLITE_INTERRUPT ? kTimeUp : sqlite3_errmsg(db));
}

using Phase = PageSql::State::Phase;

bool IsSchemaTable(const char* name) {
  return name != nullptr && (base::SameTextAscii(name, "sqlite_master") ||
                             base::SameTextAscii(name, "sqlite_schema") ||
                             base::SameTextAscii(name, "sqlite_temp_master") ||
                             base::SameTextAscii(name, "sqlite_temp_schema"));
}

bool IsOneOf(const char* text, std::initializer_list<const char*> names) {
  if (text == nullptr) return false;
  for (const char* name : names) {
    if (base::SameTextAscii(text, name)) return true;
  }
  return false;
}

// `pragma` with `value` (null when the pragma is only read).
bool IsDangerousPragma(const char* pragma, const char* value) {
  if (IsOneOf(pragma, {"writable_schema"})) return value != nullptr;
  if (value == nullptr) return false;
  if (IsOneOf(pragma, {"schema_version", "temp_store_directory", "data_store_directory",
                       "max_page_count", "page_size"}))
    return true;
  return IsOneOf(pragma, {"journal_mode"}) && IsOneOf(value, {"off", "memory"});
}

int PageAuthorizer(void* data, int action, const char* first, const char* second, const char*,
                   const char*) {
  auto& state = *static_cast<PageSql::State*>(data);
  switch (action) {
    case SQLITE_ATTACH:
      // While a statement runs, only VACUUM attaches: its work copy has no file name, its
      // INTO target has one.
      return state.phase == Phase::kRunning && first != nullptr && *first == '\0' ? SQLITE_OK
                                                                                  : SQLITE_DENY;
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return IsOneOf(second, {"load_extension", "fts3_tokenizer"}) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      return IsDangerousPragma(first, second) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // Schema changes write the schema table too; which statement it is shows once the whole
      // statement has been seen (PageSql::Prepare).
      if (state.phase == Phase::kPreparing && IsSchemaTable(first)) state.writesSchemaTable = true;
      return SQLITE_OK;
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TRIGGER:
      return SQLITE_DENY;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ANALYZE:
      if (state.phase == Phase::kPreparing) state.changesSchema = true;
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (core::PrepareStatement(db, sql, statement_) != SQLITE_OK) throw SqlError(db);
}

Statement::Statement(sqlite3* db, core::StatementHandle statement)
    : db_(db), statement_(std::move(statement)) {}

Statement Statement::Kept(core::SqlConnection& connection, std::string_view sql) {
  return Statement(connection.Handle(), connection.KeptStatement(sql));
}

void Statement::Check(int rc) const {
  if (rc != SQLITE_OK) throw SqlError(db_);
}

void Statement::BindText(int index, std::string_view text, void (*lifetime)(void*)) {
  // SQLite binds NULL for a null pointer; an empty view is an empty text.
  if (statement_) {
    Check(sqlite3_bind_text64(statement_.get(), index, text.empty() ? "" : text.data(), text.size(),
                              lifetime, SQLITE_UTF8));
  }
}

void Statement::BindText(int index, std::string_view text) {
  BindText(index, text, SQLITE_TRANSIENT);
}

void Statement::BindTextInPlace(int index, std::string_view text) {
  BindText(index, text, SQLITE_STATIC);
}

void Statement::BindInt64(int index, int64_t value) {
  if (statement_) Check(sqlite3_bind_int64(statement_.get(), index, value));
}

bool Statement::Step() {
  if (!statement_) return false;
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw SqlError(db_);
}

void Statement::Run() {
  while (Step()) {
  }
}

int Statement::ColumnCount() const { return sqlite3_column_count(statement_.get()); }

std::string_view Statement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  return name != nullptr ? name : "";
}

std::string_view Statement::ColumnText(int column) const {
  sqlite3_stmt* statement = statement_.get();
  // Null for NULL (and for an empty blob).
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(statement, column))};
}

Savepoint::Savepoint(core::SqlConnection& connection, const char* name)
    : connection_(connection), name_(name) {
  Statement::Kept(connection_, "SAVEPOINT " + name_).Run();
}

Savepoint::~Savepoint() {
  if (released_) return;
  // Also once the request's time is up: an interrupted rollback would leave the savepoint open.
  const auto unbounded = connection_.Unbounded();
  // After some failures SQLite has already rolled the whole transaction back; then there is
  // nothing left to undo.
  sqlite3_exec(connection_.Handle(), ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(),
               nullptr, nullptr, nullptr);
}

void Savepoint::Release() {
  Statement::Kept(connection_, "RELEASE " + name_).Run();
  released_ = true;
}

PageSql::PageSql(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, &PageAuthorizer, &state_); }

PageSql::~PageSql() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

Statement PageSql::Prepare(std::string_view sql) {
  state_ = State{State::Phase::kPreparing};
  struct Restore {
    State& state;
    ~Restore() { state.phase = State::Phase::kRunning; }
  } restore{state_};
  Statement statement(db_, sql);
  if (state_.writesSchemaTable && !state_.changesSchema) throw base::Error("not authorized");
  return statement;
}

AnswerRows::AnswerRows(std::string_view head) : text_(os::kSealedFileMinBytes) {
  text_.Append(head);
  text_.Append("[");
  headSize_ = text_.Size();
}

void AnswerRows::AddAll(Statement& statement) {
  // Each member once, where its name first stands: its name written as `"name":`, and the
  // column whose value it takes. Read at the first row: a statement prepared before a schema
  // change is prepared again by its first step.
  struct Member {
    std::string name;
    size_t column;
  };
  std::vector<Member> members;
  std::vector<std::string_view> values;
  std::string row;
  size_t namesSize = 0;  // the bound counts the names as they are
  for (bool first = true; statement.Step(); first = false) {
    if (first) {
      values.resize(static_cast<size_t>(statement.ColumnCount()));
      for (size_t column = 0; column < values.size(); ++column) {
        const std::string_view name = statement.ColumnName(static_cast<int>(column));
        namesSize += name.size();
        std::string written;
        base::AppendJsonString(written, name, base::JsonEscapes::kUtf8);
        written += ':';
        const auto same = std::find_if(members.begin(), members.end(), [&](const Member& member) {
          return member.name == written;
        });
        if (same != members.end()) {
          same->column = column;
        } else {
          members.push_back({std::move(written), column});
        }
      }
    }
    // {"name":"value",...} and the comma before it, counted before anything is written.
    size_t bytes = 3 + namesSize + 6 * values.size();
    for (size_t column = 0; column < values.size(); ++column) {
      values[column] = statement.ColumnText(static_cast<int>(column));
      bytes += values[column].size();
    }
    bytes_ += bytes;
    if (rows_ >= kMaxRows || bytes_ > kMaxBytes) {
      text_.Truncate(headSize_);
      throw base::Error(kTooLarge);
    }
    // Made in a buffer of its own, which stays in the cache, and added at once.
    row.clear();
    if (rows_++ > 0) row += ',';
    row += '{';
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) row += ',';
      row += members[i].name;
      base::AppendJsonString(row, values[members[i].column], base::JsonEscapes::kUtf8);
    }
    row += '}';
    text_.Append(row);
  }
}

os::TextOrFile AnswerRows::Take(std::string_view tail) {
  text_.Append("]");
  text_.Append(tail);
  return text_.Take();
}

}  // namespace wd::bridge
