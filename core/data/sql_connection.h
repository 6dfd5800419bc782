// One SQLite connection over the C API, set up like a database component: a list of
// "Name=Value" parameter lines, of which Open() uses "Database" (the file). The other lines are
// kept as they are given; SQLite applies no password, so a "Password" line has no effect.
//
// The file must exist: it is opened for reading and writing (reading only when the file is
// write-protected) and never created. Loading extensions stays off, and the connection runs in
// SQLite's defensive mode: no statement can write the schema table or the file's pages behind
// SQLite's back. Triggers stored in the file never fire: no statement runs code that another
// one left in the schema. Each value (and each row and statement text) holds at most
// kMaxValueBytes, the file grows to kMaxFileBytes at most, and SQLite's heap in this process
// to kMaxSqliteHeap; past these a statement fails with SQLite's message.
//
// Threads: one thread at a time. The owner opens and closes it; users run statements through
// Handle() and KeptStatement() one call at a time. Interrupt() may be called from any thread
// while the connection is open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/statement_cache.h"

struct sqlite3;

namespace wd::core {

class SqlConnection {
 public:
  static constexpr int kMaxValueBytes = 32 << 20;
  static constexpr int64_t kMaxFileBytes = int64_t{1} << 30;
  // SQLite's own limit for the whole process (sqlite3_hard_heap_limit64), set by Open.
  static constexpr int64_t kMaxSqliteHeap = int64_t{256} << 20;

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

  // How long the statements of one request of the page may take before they are stopped.
  std::chrono::milliseconds PageTimeLimit() const { return pageTimeLimit_; }
  void SetPageTimeLimit(std::chrono::milliseconds limit) { pageTimeLimit_ = limit; }

  // While it lives, a statement still running at `deadline` stops and fails with
  // SQLITE_INTERRUPT; then the deadline that was in force before it holds again. A deadline of
  // time_point::max() (Unbounded) lets statements run to their end.
  class Deadline {
   public:
    Deadline(SqlConnection& connection, std::chrono::steady_clock::time_point deadline);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

   private:
    SqlConnection& connection_;
    std::chrono::steady_clock::time_point before_;
  };
  // PageTimeLimit() from now.
  Deadline BoundForPage() { return Deadline(*this, Clock::now() + pageTimeLimit_); }
  Deadline Unbounded() { return Deadline(*this, Clock::time_point::max()); }

  // Stops the statement that runs now and every later one, until Close: for the end of the
  // connection's user.
  void Interrupt();

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };

  using Clock = std::chrono::steady_clock;
  static int Progress(void* connection);

  std::vector<std::string> params_;
  std::unique_ptr<sqlite3, Closer> db_;
  StatementCache statements_;  // after db_: finalized before the connection closes
  std::chrono::milliseconds pageTimeLimit_{10000};
  Clock::time_point deadline_ = Clock::time_point::max();
  std::atomic<bool> interrupted_{false};
};

}  // namespace wd::core
