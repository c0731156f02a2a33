#pragma once
// The connection behind a SqliteDatabase and its result sets: the SQLite handle and the prepared statements kept
// for reuse. Shared by the database and every open result set, so closing or destroying the database never leaves
// a result set with a dangling handle. Confined to the database's thread, like the database.
#include "platform/sqlite/internal/SqliteLibrary.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/sqlite/SqlValue.h"

namespace platform::detail {

struct SqliteConnection {
  // Statements kept for reuse; beyond this many, finished statements are finalised instead.
  static constexpr std::size_t kMaxCachedStatements = 64;

  sqlite3* db = nullptr;  // null once closed
  // Ready statements (reset, bindings cleared) by SQL text. A statement in use is out of the cache, so two result
  // sets of the same SQL get two statements.
  std::unordered_map<std::string, sqlite3_stmt*> cache;

  SqliteConnection() = default;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection() { close(); }

  void close();
  // A prepared statement for `sql` (from the cache or newly prepared) with `args` bound. Null, with `error`, when
  // the connection is closed, the text is empty or holds a second statement, or preparing or binding fails.
  sqlite3_stmt* checkout(std::string_view sql, const std::vector<SqlValue>& args, Error* error);
  // Resets the statement and keeps it for reuse, or finalises it (connection closed, cache full).
  void checkin(const std::string& sql, sqlite3_stmt* stmt);

  // The connection's last error (code and message) about `sql`; or `code` with `message` when given.
  Error lastError(std::string_view sql) const;
  static Error makeError(int code, std::string message, std::string_view sql);
};

// Stores `e` in `out` when the caller asked for it.
inline void report(Error* out, Error e) {
  if (out != nullptr) *out = std::move(e);
}

}  // namespace platform::detail
