#include "sql_connection.h"

#include <sqlite3.h>

#include "platform/base/errors.h"
#include "platform/base/text.h"

namespace wd::core {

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
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);  // SQLite may hand out a handle even on failure
  if (rc != SQLITE_OK) throw base::Error(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  int defensive = 0;
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
      defensive != 1) {
    throw base::Error("SQLite cannot protect the database file (defensive mode)");
  }
  // Opening reads nothing yet; reading the schema makes SQLite check that this is a database.
  if (sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    throw base::Error(sqlite3_errmsg(db.get()));
  }
  db_ = std::move(db);
}

void SqlConnection::Close() {
  statements_.Clear();
  db_.reset();
}

StatementHandle SqlConnection::KeptStatement(std::string_view sql) {
  if (!Connected()) throw base::Error("The database is not connected");
  return statements_.Take(db_.get(), sql);
}

}  // namespace wd::core
