/*
 * Hands out prepared statements as unique_ptr handles whose deleter decides how each ends. Take
 * prepares a text once, keeps it in a map and marks it in use while its handle lives. Releasing a
 * kept handle resets the statement and clears its bindings; a statement prepared on its own is
 * finalized.
 */
#include "core/data/statement_cache.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

#include "platform/base/errors.h"

namespace wd::core {

void StatementRelease::operator()(sqlite3_stmt* statement) const {
  if (inUse == nullptr) {
    sqlite3_finalize(statement);
    return;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  *inUse = false;
}

int PrepareStatement(sqlite3* db, std::string_view sql, StatementHandle& statement) {
  statement.reset();
  if (sql.size() > static_cast<size_t>(INT_MAX)) throw base::Error("SQL text too long");
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  statement = StatementHandle(raw, StatementRelease{});
  return rc;
}

void StatementCache::Finalizer::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

StatementHandle StatementCache::Take(sqlite3* db, std::string_view sql) {
  auto found = kept_.find(sql);
  // Prepares afresh when the text is new or its kept statement is still handed out. Only a new,
  // non-empty statement is moved into the map.
  if (found == kept_.end() || found->second.inUse) {
    StatementHandle own;
    if (PrepareStatement(db, sql, own) != SQLITE_OK) throw base::Error(sqlite3_errmsg(db));
    if (found != kept_.end() || !own) return own;
    std::unique_ptr<sqlite3_stmt, Finalizer> statement(own.release());
    found = kept_.emplace(std::string(sql), Kept{std::move(statement), false}).first;
  }
  Kept& kept = found->second;
  kept.inUse = true;
  return StatementHandle(kept.statement.get(), StatementRelease{&kept.inUse});
}

}  // namespace wd::core
