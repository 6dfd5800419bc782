#include "bridge/ops/store_sql.h"

#include <sqlite3.h>

#include <climits>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace wd::bridge {

namespace {

base::Error SqlError(sqlite3* db) { return base::Error(sqlite3_errmsg(db)); }

int PageAuthorizer(void* data, int action, const char* first, const char* second, const char*,
                   const char*) {
  const auto phase = *static_cast<const PageSql::Phase*>(data);
  switch (action) {
    case SQLITE_ATTACH:
      // While a statement runs, only VACUUM attaches: its work copy has no file name, its
      // INTO target has one.
      return phase == PageSql::Phase::kRunning && first != nullptr && *first == '\0' ? SQLITE_OK
                                                                                     : SQLITE_DENY;
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return second != nullptr && base::SameTextAscii(second, "load_extension") ? SQLITE_DENY
                                                                                : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sql.size() > static_cast<size_t>(INT_MAX)) throw base::Error("SQL text too long");
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  statement_.reset(raw);
  if (rc != SQLITE_OK) throw SqlError(db);
}

void Statement::Check(int rc) const {
  if (rc != SQLITE_OK) throw SqlError(db_);
}

void Statement::BindText(int index, std::string_view text) {
  if (statement_) {
    Check(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
  }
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

Json Statement::Row() const {
  Json row = Json::object();
  sqlite3_stmt* statement = statement_.get();
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement, i);
    std::string value;
    if (sqlite3_column_type(statement, i) != SQLITE_NULL) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      if (text != nullptr) value.assign(text, static_cast<size_t>(sqlite3_column_bytes(statement, i)));
    }
    row[name != nullptr ? name : ""] = std::move(value);
  }
  return row;
}

void Execute(sqlite3* db, const char* sql) { Statement(db, sql).Run(); }

Savepoint::Savepoint(sqlite3* db, const char* name) : db_(db), name_(name) {
  Execute(db_, ("SAVEPOINT " + name_).c_str());
}

Savepoint::~Savepoint() {
  if (released_) return;
  // After some failures SQLite has already rolled the whole transaction back; then there is
  // nothing left to undo.
  sqlite3_exec(db_, ("ROLLBACK TO " + name_ + "; RELEASE " + name_).c_str(), nullptr, nullptr, nullptr);
}

void Savepoint::Release() {
  Execute(db_, ("RELEASE " + name_).c_str());
  released_ = true;
}

PageSql::PageSql(sqlite3* db) : db_(db) { sqlite3_set_authorizer(db_, &PageAuthorizer, &phase_); }

PageSql::~PageSql() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

Statement PageSql::Prepare(std::string_view sql) {
  phase_ = Phase::kPreparing;
  struct Restore {
    Phase& phase;
    ~Restore() { phase = Phase::kRunning; }
  } restore{phase_};
  return Statement(db_, sql);
}

}  // namespace wd::bridge
