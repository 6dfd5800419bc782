// Statements on the message database: prepared statements with bound values, result rows as
// objects of texts, a savepoint that undoes its statements unless released, and the rules
// that statements written by the page run under.
//
// Threads: whoever owns the connection, one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/common/answer_text.h"

struct sqlite3;
struct sqlite3_stmt;

namespace wd::bridge {

class Statement {
 public:
  // Prepares the first statement of `sql`; what follows it is ignored. A text without a
  // statement (empty, blanks, comments) gives a statement that runs nothing. Throws
  // base::Error with SQLite's message.
  Statement(sqlite3* db, std::string_view sql);

  // 1-based parameter numbers. The text is bound as it is (a copy).
  void BindText(int index, std::string_view text);
  void BindInt64(int index, int64_t value);

  // Runs up to the next row: true while one is ready. Throws base::Error with SQLite's message.
  bool Step();
  // Runs to the end, skipping rows.
  void Run();
  // The current row: one member per column, named as the query names it, whose value is the
  // column's text (numbers in decimal, NULL as ""). A later column of the same name replaces
  // the value of an earlier one.
  Json Row() const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  void Check(int rc) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Runs `sql`, a statement of the client's own without parameters. Throws as Statement.
void Execute(sqlite3* db, const char* sql);

// A named savepoint: the statements after it are undone when it goes without Release().
// Nests inside a transaction the page has opened.
class Savepoint {
 public:
  Savepoint(sqlite3* db, const char* name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  // Keeps what was done. Throws as Statement.
  void Release();

 private:
  sqlite3* db_;
  std::string name_;
  bool released_ = false;
};

// Statements written by the page, while it lives: no statement may attach or detach a
// database (VACUUM INTO, which attaches its target file, included; a plain VACUUM still runs),
// and load_extension() is refused. The authorizer is removed again when it goes.
class PageSql {
 public:
  explicit PageSql(sqlite3* db);
  ~PageSql();
  PageSql(const PageSql&) = delete;
  PageSql& operator=(const PageSql&) = delete;

  // Prepares the first statement of `sql` under these rules. Throws as Statement.
  Statement Prepare(std::string_view sql);

  // The authorizer's view of the statement being worked on.
  enum class Phase { kPreparing, kRunning };

 private:
  sqlite3* db_;
  Phase phase_ = Phase::kRunning;
};

}  // namespace wd::bridge
