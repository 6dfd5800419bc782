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
#include "core/data/sql_connection.h"
#include "platform/os/sealed_file.h"

struct sqlite3;

namespace wd::bridge {

class Statement {
 public:
  // Prepares the first statement of `sql`; what follows it is ignored. A text without a
  // statement (empty, blanks, comments) gives a statement that runs nothing. Throws
  // base::Error with SQLite's message.
  Statement(sqlite3* db, std::string_view sql);

  // The connection's kept statement of `sql`, a text of the client's own
  // (core::SqlConnection::KeptStatement): reset with its bindings cleared when this object
  // goes. Throws as the constructor.
  static Statement Kept(core::SqlConnection& connection, std::string_view sql);

  // 1-based parameter numbers. The text is bound as it is (a copy).
  void BindText(int index, std::string_view text);
  // The same without a copy: `text` must stay as it is while this object lives.
  void BindTextInPlace(int index, std::string_view text);
  void BindInt64(int index, int64_t value);

  // Runs up to the next row: true while one is ready. Throws base::Error with SQLite's message.
  bool Step();
  // Runs to the end, skipping rows.
  void Run();
  // The result's columns and their names as the query names them ("" when it has none).
  int ColumnCount() const;
  std::string_view ColumnName(int column) const;
  // The current row's text of `column` (numbers in decimal, NULL as ""), valid until the next
  // step.
  std::string_view ColumnText(int column) const;

 private:
  Statement(sqlite3* db, core::StatementHandle statement);
  void BindText(int index, std::string_view text, void (*lifetime)(void*));
  void Check(int rc) const;

  sqlite3* db_;
  core::StatementHandle statement_;
};

// A named savepoint: the statements after it are undone when it goes without Release().
// Nests inside a transaction the page has opened. Its statements are kept on the connection.
class Savepoint {
 public:
  Savepoint(core::SqlConnection& connection, const char* name);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  // Keeps what was done. Throws as Statement.
  void Release();

 private:
  core::SqlConnection& connection_;
  std::string name_;
  bool released_ = false;
};

// Statements written by the page, while it lives:
// - no statement may attach or detach a database (VACUUM INTO, which attaches its target
//   file, included; a plain VACUUM still runs);
// - none may write the schema table itself (CREATE, ALTER and DROP still change the schema)
//   or use the pragmas that would let a later statement corrupt the file
//   (writable_schema, setting schema_version, journal_mode OFF or MEMORY) or point SQLite at
//   other folders (temp_store_directory, data_store_directory);
// - none may create a trigger: the client's own writes never run code of the page;
// - none may raise the bounds the connection set on the file (max_page_count, page_size);
// - load_extension() and fts3_tokenizer() (it hands out and takes addresses of the process)
//   are refused.
// The authorizer is removed again when it goes. The time the statements take is bounded by
// the connection (core::SqlConnection::BoundForPage).
class PageSql {
 public:
  explicit PageSql(sqlite3* db);
  ~PageSql();
  PageSql(const PageSql&) = delete;
  PageSql& operator=(const PageSql&) = delete;

  // Prepares the first statement of `sql` under these rules. Throws as Statement.
  Statement Prepare(std::string_view sql);

  // What the authorizer sees of the statement being worked on.
  struct State {
    enum class Phase { kPreparing, kRunning } phase = Phase::kRunning;
    bool writesSchemaTable = false;  // an insert, update or delete on the schema table
    bool changesSchema = false;      // CREATE, ALTER or DROP, which write it themselves
  };

 private:
  sqlite3* db_;
  State state_;
};

// The rows of one answer, written as the JSON text of an array of row objects (AnswerText's
// form) straight from the statements, after `head`, the answer's text before the array: the
// rows are written once, into an answer that is never copied (from os::kSealedFileMinBytes
// on, a sealed memory file). A row has one member per column, named as the query names it, whose
// value is the column's text (numbers in decimal, NULL as ""); of columns of the same name,
// the member stands where the first one is and has the last one's value.
// Bounded: past kMaxRows rows or kMaxBytes bytes (the names and values of its cells, with the
// punctuation they take in the answer), AddAll drops every row gathered and fails.
class AnswerRows {
 public:
  static constexpr size_t kMaxRows = 1000000;
  static constexpr size_t kMaxBytes = 64u << 20;

  explicit AnswerRows(std::string_view head);

  // Steps `statement` to its end and adds each row. Throws base::Error past a bound, or as
  // Statement::Step or os::TextOrFileWriter; the rows added before a failure in a step stay.
  void AddAll(Statement& statement);
  // `head`, the rows as a JSON array, and `tail`.
  os::TextOrFile Take(std::string_view tail);

 private:
  os::TextOrFileWriter text_;
  size_t headSize_ = 0;
  size_t rows_ = 0;
  size_t bytes_ = 0;
};

}  // namespace wd::bridge
