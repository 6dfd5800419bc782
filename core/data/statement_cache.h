// Prepared statements of the client's own SQL kept on one connection: a statement that runs on
// every call is prepared once and then only reset and bound again.
//
// Threads: the connection's, one call at a time.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace wd::core {

// How a handed-out statement ends: a kept one is reset (which also ends a run that failed or
// stopped early) and its bindings are cleared, so it holds no value of its last use and is free
// for the next; a statement of its own is finalized.
struct StatementRelease {
  bool* inUse = nullptr;  // the cache's mark of a kept statement; null for one of its own
  void operator()(sqlite3_stmt* statement) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementRelease>;

// Prepares the first statement of `sql` on `db` into `statement`, a statement of its own (null
// for a text without a statement, and on failure). Answers SQLite's result code; throws
// base::Error when the text is too long for SQLite.
int PrepareStatement(sqlite3* db, std::string_view sql, StatementHandle& statement);

class StatementCache {
 public:
  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statement of `sql` on `db`, prepared on its first use and kept. While it is still in use
  // (the same text asked for again before its handle went), a statement of its own. Every handle
  // must go before Clear(). Throws base::Error with SQLite's message when `sql` does not
  // prepare; nothing is kept then.
  StatementHandle Take(sqlite3* db, std::string_view sql);

  // Finalizes every kept statement: before the connection closes.
  void Clear() { kept_.clear(); }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  struct Kept {
    std::unique_ptr<sqlite3_stmt, Finalizer> statement;
    bool inUse = false;
  };
  // A map's elements stay where they are, so a handle may point at its element's mark.
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace wd::core
