#include "sql_connection.h"

#include <sqlite3.h>

#include <string>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace wd::core {

namespace {

// How many virtual machine steps a statement takes between two looks at its deadline.
constexpr int kProgressSteps = 100;

// The first column of the first row of `sql`; 0 when there is none or it fails.
int64_t QueryInt(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  int64_t value = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return value;
}

}  // namespace

void SqlConnection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::string SqlConnection::ParamValue(std::string_view name) const {
  for (const std::string& line : params_) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos &&
        base::SameTextAscii(std::string_view(line).substr(0, eq), name)) {
      return line.substr(eq + 1);
    }
  }
  return {};
}

void SqlConnection::Open() {
  if (Connected()) return;
  const std::string path = ParamValue("Database");
  if (path.empty()) throw base::Error("No database file is given");

  sqlite3* raw = nullptr;
  // One thread at a time: SQLite need not lock the connection on every call.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);  // SQLite may hand out a handle even on failure
  if (rc != SQLITE_OK) throw base::Error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  int defensive = 0;
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
      defensive != 1) {
    throw base::Error("SQLite cannot protect the database file (defensive mode)");
  }
  int triggers = 1;
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers) != SQLITE_OK ||
      triggers != 0) {
    throw base::Error("SQLite cannot switch triggers off");
  }
  sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db.get(), SQLITE_LIMIT_SQL_LENGTH, kMaxValueBytes);
  sqlite3_hard_heap_limit64(kMaxSqliteHeap);
  // Opening reads nothing yet; reading the schema makes SQLite check that this is a database.
  if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw base::Error(sqlite3_errmsg(db.get()));
  }
  // The bound on pages follows the file's page size, which the page's SQL cannot change.
  const int64_t pageSize = QueryInt(db.get(), "PRAGMA page_size");
  if (pageSize <= 0 ||
      QueryInt(db.get(),
               ("PRAGMA max_page_count=" + std::to_string(kMaxFileBytes / pageSize)).c_str()) <=
          0) {
    throw base::Error(sqlite3_errmsg(db.get()));
  }
  sqlite3_progress_handler(db.get(), kProgressSteps, &SqlConnection::Progress, this);
  db_ = std::move(db);
}

int SqlConnection::Progress(void* data) {
  const auto* connection = static_cast<SqlConnection*>(data);
  const Clock::time_point deadline = connection->deadline_;
  if (connection->interrupted_.load(std::memory_order_relaxed)) return 1;
  return deadline != Clock::time_point::max() && Clock::now() >= deadline ? 1 : 0;
}

SqlConnection::Deadline::Deadline(SqlConnection& connection, Clock::time_point deadline)
    : connection_(connection), before_(connection.deadline_) {
  connection_.deadline_ = deadline;
}

SqlConnection::Deadline::~Deadline() { connection_.deadline_ = before_; }

void SqlConnection::Interrupt() {
  interrupted_ = true;
  if (db_) sqlite3_interrupt(db_.get());
}

void SqlConnection::Close() {
  interrupted_ = false;
  statements_.Clear();
  db_.reset();
}

StatementHandle SqlConnection::KeptStatement(std::string_view sql) {
  if (!Connected()) throw base::Error("The database is not connected");
  return statements_.Take(db_.get(), sql);
}

}  // namespace wd::core
