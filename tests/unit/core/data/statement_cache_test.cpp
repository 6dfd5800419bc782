// The kept statements on a real SQLite file: reused, and after every use (also one that failed
// or stopped early) reset and unbound; the same text in use twice at once; finalized by Clear.
#include "core/data/statement_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "tests/support/temp_dir.h"

namespace wd::core {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// With numbered parameters, one left unbound reads as NULL, which the first test relies on.
constexpr char kInsert[] = "insert into t(a, b) values(?1, ?2)";
// The ordering makes the rows come back in a fixed order for the checks below.
constexpr char kSelect[] = "select a from t order by a";

// Each test gets a fresh database file in its own folder. Column a is unique, so inserting a value
// twice fails with a constraint error.
class StatementCacheTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because it makes dir_, where the file is opened.
    test::TempDirTest::SetUp();
    ASSERT_EQ(
        sqlite3_open_v2(Path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    Exec(db_, "create table t(a text unique, b text)");
  }
  void TearDown() override {
    // Must come before the close, because the cache still holds prepared statements on db_.
    cache_.Clear();
    // sqlite3_close refuses a connection with statements not finalized.
    EXPECT_EQ(sqlite3_close(db_), SQLITE_OK) << sqlite3_errmsg(db_);
  }

  std::string Path() const { return (dir_ / "t.db").string(); }

  static void Exec(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  static void BindText(sqlite3_stmt* statement, int index, const char* text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer need not outlive the
    // bind.
    ASSERT_EQ(sqlite3_bind_text(statement, index, text, -1, SQLITE_TRANSIENT), SQLITE_OK);
  }
  // Reads rows in insert order. A NULL b is shown as the text 'NULL', so it differs from an empty
  // string.
  Rows All() const {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "select a, ifnull(b, 'NULL') from t order by rowid", -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  sqlite3* db_ = nullptr;
  StatementCache cache_;
};

TEST_F(StatementCacheTest, AKeptStatementComesBackResetAndUnboundAlsoAfterAFailure) {
  // The raw pointer is kept only to compare identity with later takes.
  sqlite3_stmt* kept = nullptr;
  {
    StatementHandle insert = cache_.Take(db_, kInsert);
    kept = insert.get();
    BindText(insert.get(), 1, "x");
    BindText(insert.get(), 2, "y");
    // The handle's scope ends right after this, which gives the statement back to the cache.
    EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
  }
  {
    // The same statement, without the values of its last use.
    StatementHandle insert = cache_.Take(db_, kInsert);
    // The same pointer means the statement was reused, not prepared again.
    EXPECT_EQ(insert.get(), kept);
    // Only ?1 is bound. If the last use's "y" were still bound, the row would read ("z", "y")
    // instead of ("z", "NULL").
    BindText(insert.get(), 1, "z");
    EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
  }
  {
    StatementHandle insert = cache_.Take(db_, kInsert);
    BindText(insert.get(), 1, "x");
    // "x" is already in the unique column a, so this step fails.
    EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_CONSTRAINT);
  }
  {
    // A failed run leaves nothing behind for the next one.
    StatementHandle insert = cache_.Take(db_, kInsert);
    // The statement is reused even after a failed step, and the step below must succeed.
    EXPECT_EQ(insert.get(), kept);
    BindText(insert.get(), 1, "w");
    BindText(insert.get(), 2, "v");
    EXPECT_EQ(sqlite3_step(insert.get()), SQLITE_DONE);
  }
  // The failed insert left no row, and the third insert's values are exactly its own.
  EXPECT_EQ(All(), (Rows{{"x", "y"}, {"z", "NULL"}, {"w", "v"}}));
}

TEST_F(StatementCacheTest, AQueryStoppedEarlyHoldsNoLockAfterItsUse) {
  Exec(db_, "insert into t(a) values('1'), ('2')");
  {
    StatementHandle query = cache_.Take(db_, kSelect);
    // Only the first of two rows is read before the handle is dropped in mid-run.
    ASSERT_EQ(sqlite3_step(query.get()), SQLITE_ROW);
  }
  // A query left running would hold its read lock, and another connection could not write.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Path().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "insert into t(a) values('3')", nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close(other);
  // A fresh run starts from the top and sees the other connection's row.
  StatementHandle query = cache_.Take(db_, kSelect);
  std::vector<std::string> values;
  while (sqlite3_step(query.get()) == SQLITE_ROW)
    values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0)));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(StatementCacheTest, TheSameTextInUseTwiceGetsAStatementOfItsOwn) {
  Exec(db_, "insert into t(a) values('1'), ('2')");
  // outer stays in use, paused after its first row, while inner runs.
  StatementHandle outer = cache_.Take(db_, kSelect);
  sqlite3_stmt* kept = outer.get();
  ASSERT_EQ(sqlite3_step(outer.get()), SQLITE_ROW);
  {
    StatementHandle inner = cache_.Take(db_, kSelect);
    // Handing back the busy statement would reset it under outer, so a second one must be
    // prepared.
    ASSERT_NE(inner.get(), kept);
    int rows = 0;
    while (sqlite3_step(inner.get()) == SQLITE_ROW) ++rows;
    // inner runs from the start and sees both rows on its own.
    EXPECT_EQ(rows, 2);
  }
  // The outer run goes on where it was.
  ASSERT_EQ(sqlite3_step(outer.get()), SQLITE_ROW);
  // The second row shows outer was not reset or disturbed by the inner run.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(outer.get(), 0)), "2");
  // Releasing the handle returns the first statement to the cache.
  outer.reset();
  // After both are back, the first statement is the one handed out again.
  EXPECT_EQ(cache_.Take(db_, kSelect).get(), kept);
}

TEST_F(StatementCacheTest, TextThatDoesNotPrepareIsNotKept) {
  try {
    // A prepare failure raises base::Error carrying SQLite's message.
    cache_.Take(db_, "select * from later");
    ADD_FAILURE() << "prepared";
  } catch (const base::Error& e) {
    EXPECT_STREQ(e.what(), "no such table: later");
  }
  Exec(db_, "create table later(x)");
  // Preparing the same text works once the table exists, so the failed attempt left nothing
  // cached.
  EXPECT_NE(cache_.Take(db_, "select * from later"), nullptr);
}

TEST_F(StatementCacheTest, ClearFinalizesEveryKeptStatement) {
  // The returned handles are temporaries released at once, so both statements stay kept but idle.
  cache_.Take(db_, kInsert);
  cache_.Take(db_, kSelect);
  // sqlite3_next_stmt with nullptr gives the connection's first prepared statement, or null when
  // none is left.
  EXPECT_NE(sqlite3_next_stmt(db_, nullptr), nullptr);
  cache_.Clear();
  EXPECT_EQ(sqlite3_next_stmt(db_, nullptr), nullptr);
  // Kept again after a clear.
  EXPECT_NE(cache_.Take(db_, kInsert), nullptr);
}

}  // namespace
}  // namespace wd::core
