// One SQLite connection over the C API, set up like a database component: a list of
// "Name=Value" parameter lines, of which Open() uses "Database" (the file). The other lines are
// kept as they are given; SQLite applies no password, so a "Password" line has no effect.
//
// The file must exist: it is opened for reading and writing (reading only when the file is
// write-protected) and never created. Loading extensions stays off, and the connection runs in
// SQLite's defensive mode: no statement can write the schema table or the file's pages behind
// SQLite's back.
//
// Threads: one thread at a time. The owner opens and closes it; users run statements through
// Handle() and KeptStatement() one call at a time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/statement_cache.h"

struct sqlite3;

namespace wd::core {

class SqlConnection {
 public:
  SqlConnection() = default;
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  const std::vector<std::string>& Params() const { return params_; }
  void SetParams(std::vector<std::string> params) { params_ = std::move(params); }
  // The value of the first "name=" line (name compared case-insensitively); "" when none.
  std::string ParamValue(std::string_view name) const;

  // Opens the database. Nothing happens when already connected. Throws wd::base::Error with
  // SQLite's message when the file is missing, cannot be opened or is not a database; the
  // connection then stays closed and nothing is created.
  void Open();
  // Finalizes the kept statements, then closes.
  void Close();
  bool Connected() const { return db_ != nullptr; }
  sqlite3* Handle() const { return db_.get(); }

  // The statement of `sql`, a text of the client's own, prepared once while the connection is
  // open (StatementCache::Take). Throws wd::base::Error when not connected or when `sql` does
  // not prepare.
  StatementHandle KeptStatement(std::string_view sql);

  // How long one run of statements that the page wrote may take before it is stopped.
  std::chrono::milliseconds PageTimeLimit() const { return pageTimeLimit_; }
  void SetPageTimeLimit(std::chrono::milliseconds limit) { pageTimeLimit_ = limit; }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };

  std::vector<std::string> params_;
  std::unique_ptr<sqlite3, Closer> db_;
  StatementCache statements_;  // after db_: finalized before the connection closes
  std::chrono::milliseconds pageTimeLimit_{10000};
};

}  // namespace wd::core
