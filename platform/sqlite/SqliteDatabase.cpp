/*
 * Runs SQL on a SQLite connection that a database object shares with its result sets. A statement
 * is checked out (taken from the cache or prepared, then bound), stepped, and checked in again,
 * which resets it and caches it under its SQL text. Closing sets the connection's db to null, and
 * the other methods take that null as the sign of a closed database. openConnection makes sure the
 * SQLite library is there before it calls through sqlite().
 */
#include "platform/sqlite/SqliteDatabase.h"

#include <limits>

#include "platform/sqlite/SqliteResultSet.h"
#include "platform/sqlite/internal/SqliteConnection.h"

namespace platform {

using detail::sqlite;

namespace detail {

Error SqliteConnection::makeError(int code, std::string message, std::string_view sql) {
  Error e(kSqliteErrorDomain, code, std::move(message));
  if (!sql.empty()) e.userInfo["sql"] = std::string(sql);
  return e;
}

// Describes the most recent call on the connection, so take it before making another.
Error SqliteConnection::lastError(std::string_view sql) const {
  if (db == nullptr) return makeError(SQLITE_MISUSE, "the database is closed", sql);
  return makeError(sqlite().sqlite3_extended_errcode(db), sqlite().sqlite3_errmsg(db), sql);
}

// Finalises only idle statements, since checkout takes a statement out of the cache while it is in
// use. A second call finds an empty cache and a null db and does nothing.
void SqliteConnection::close() {
  for (auto& [sql, stmt] : cache) sqlite().sqlite3_finalize(stmt);
  cache.clear();
  if (db != nullptr) {
    // The _v2 form lets statements still held by result sets finish first; they are finalised when handed back.
    sqlite().sqlite3_close_v2(db);
    db = nullptr;
  }
}

namespace {

// Stops at the first value that fails, leaving earlier ones bound; checkout then hands the
// statement to checkin, which clears them.
bool bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& args, std::string_view sql, Error* error) {
  const int expected = sqlite().sqlite3_bind_parameter_count(stmt);
  // SQLite reads an unbound parameter as NULL, so a short list would run with wrong values if let
  // through. Two "?" and one value give SQLITE_RANGE.
  if (static_cast<std::size_t>(expected) != args.size()) {
    report(error, SqliteConnection::makeError(SQLITE_RANGE,
                                              "the statement has " + std::to_string(expected) + " parameters but " +
                                                  std::to_string(args.size()) + " values were given",
                                              sql));
    return false;
  }
  for (int i = 0; i < expected; ++i) {
    const SqlValue& v = args[static_cast<std::size_t>(i)];
    // SQLite numbers parameters from 1: args[0] binds to index 1.
    const int index = i + 1;
    int rc = SQLITE_OK;
    switch (v.type()) {
      case SqlValue::Type::Null:
        rc = sqlite().sqlite3_bind_null(stmt, index);
        break;
      case SqlValue::Type::Integer:
        rc = sqlite().sqlite3_bind_int64(stmt, index, *v.integer());
        break;
      case SqlValue::Type::Real:
        rc = sqlite().sqlite3_bind_double(stmt, index, *v.real());
        break;
      case SqlValue::Type::Text: {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. A result set may be stepped long after the
        // caller's args are gone, so the statement must not point into them.
        const std::string& s = *v.textData();
        // The length goes with the bytes, so embedded NULs stay; SQLite refuses (SQLITE_TOOBIG) what is too long.
        rc = sqlite().sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case SqlValue::Type::Blob: {
        const Data& d = *v.blobData();
        // A null pointer would bind NULL: an empty blob binds as a zero-length blob instead.
        rc = d.empty() ? sqlite().sqlite3_bind_zeroblob(stmt, index, 0)
                       : sqlite().sqlite3_bind_blob64(stmt, index, d.data(), d.size(), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) {
      report(error, SqliteConnection::makeError(rc, std::string("cannot bind parameter ") + std::to_string(index) +
                                                        ": " + sqlite().sqlite3_errstr(rc),
                                                sql));
      return false;
    }
  }
  return true;
}

}  // namespace

// The statement belongs to the caller until it goes back through checkin with the same SQL text.
// On null, error is filled and there is nothing to hand back.
sqlite3_stmt* SqliteConnection::checkout(std::string_view sql, const std::vector<SqlValue>& args, Error* error) {
  if (db == nullptr) {
    report(error, lastError(sql));
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  const std::string key(sql);
  // The prepare calls take the length as an int, so a longer text would not survive the casts
  // below.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    report(error, makeError(SQLITE_TOOBIG, "the statement text is too long", {}));
    return nullptr;
  }
  if (auto it = cache.find(key); it != cache.end()) {
    stmt = it->second;
    // Taken out while in use, so a second query with the same text, run while the first is still
    // being read, prepares its own statement instead of disturbing that one.
    cache.erase(it);
  } else {
    const char* tail = nullptr;
    const int rc = sqlite().sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      &tail);
    if (rc != SQLITE_OK) {
      report(error, lastError(sql));
      sqlite().sqlite3_finalize(stmt);
      return nullptr;
    }
    // Text holding only blanks or comments prepares without an error but yields no statement.
    if (stmt == nullptr) {
      report(error, makeError(SQLITE_MISUSE, "the statement is empty", sql));
      return nullptr;
    }
    // Only blanks, semicolons and comments may follow the statement: preparing the rest must yield nothing.
    const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (!rest.empty()) {
      sqlite3_stmt* second = nullptr;
      // For "select 1; select 2" the rest is " select 2", which compiles, so the call is refused;
      // for "select 1; -- done" it yields no statement and passes. The second statement is
      // compiled but never stepped. Cached statements skip this check, as their whole text passed
      // it before.
      const int rc2 = sqlite().sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &second, nullptr);
      sqlite().sqlite3_finalize(second);
      if (rc2 != SQLITE_OK || second != nullptr) {
        sqlite().sqlite3_finalize(stmt);
        report(error, makeError(SQLITE_MISUSE, "only one statement may be run per call", sql));
        return nullptr;
      }
    }
  }
  if (!bindAll(stmt, args, sql, error)) {
    checkin(key, stmt);
    return nullptr;
  }
  return stmt;
}

// Takes the statement back in every case. It is finalised if the database has closed, the cache is
// full or the same text is already cached: of two result sets over one query, the first returned
// is kept and the second finalised.
void SqliteConnection::checkin(const std::string& sql, sqlite3_stmt* stmt) {
  if (stmt == nullptr) return;
  if (db == nullptr || cache.size() >= kMaxCachedStatements || cache.count(sql) != 0) {
    sqlite().sqlite3_finalize(stmt);
    return;
  }
  // The reset ends the statement's run, so an idle cached statement holds no lock; clearing the
  // bindings frees the copied values.
  sqlite().sqlite3_reset(stmt);
  sqlite().sqlite3_clear_bindings(stmt);
  cache.emplace(sql, stmt);
}

}  // namespace detail

namespace {

constexpr int kDefaultBusyTimeoutMs = 5000;

// The name is what SQLite opens; the path only labels errors and is empty for an in-memory
// database.
std::shared_ptr<detail::SqliteConnection> openConnection(const std::string& name, const std::filesystem::path& path,
                                                         Error* error) {
  std::string missing;
  if (detail::sqliteLibrary(&missing) == nullptr) {
    Error e(kSqliteErrorDomain, SQLITE_CANTOPEN, std::move(missing));
    if (!path.empty()) e.userInfo["path"] = path.string();
    detail::report(error, std::move(e));
    return nullptr;
  }
  sqlite3* db = nullptr;
  const int rc =
      sqlite().sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle. It holds the detailed message and must be
    // closed, so both message and code are read before the close.
    std::string message = db != nullptr ? sqlite().sqlite3_errmsg(db) : sqlite().sqlite3_errstr(rc);
    const int code = db != nullptr ? sqlite().sqlite3_extended_errcode(db) : rc;
    sqlite().sqlite3_close_v2(db);
    Error e(kSqliteErrorDomain, code, std::move(message));
    if (!path.empty()) e.userInfo["path"] = path.string();
    detail::report(error, std::move(e));
    return nullptr;
  }
  sqlite().sqlite3_busy_timeout(db, kDefaultBusyTimeoutMs);
  auto c = std::make_shared<detail::SqliteConnection>();
  c->db = db;
  return c;
}

}  // namespace

SqliteDatabase::SqliteDatabase(std::shared_ptr<detail::SqliteConnection> c, std::filesystem::path path)
    : c_(std::move(c)), path_(std::move(path)) {}

// Closes explicitly because open result sets share c_: dropping this reference alone would leave
// the connection open for as long as they live.
SqliteDatabase::~SqliteDatabase() { close(); }

// The "./" also covers SQLite's special names: a relative ":memory:" becomes "./:memory:", an
// ordinary file.
std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const std::filesystem::path& path, Error* error) {
  if (path.empty()) {
    detail::report(error, detail::SqliteConnection::makeError(SQLITE_CANTOPEN, "no database path was given", {}));
    return nullptr;
  }
  // SQLite here reads names beginning "file:" as URIs; a relative path gets "./" so that it is always a file name.
  const std::string name = path.is_absolute() ? path.string() : "./" + path.string();
  auto c = openConnection(name, path, error);
  return c ? std::unique_ptr<SqliteDatabase>(new SqliteDatabase(std::move(c), path)) : nullptr;
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::openInMemory(Error* error) {
  auto c = openConnection(":memory:", {}, error);
  return c ? std::unique_ptr<SqliteDatabase>(new SqliteDatabase(std::move(c), {})) : nullptr;
}

bool SqliteDatabase::isOpen() const { return c_->db != nullptr; }

void SqliteDatabase::close() { c_->close(); }

bool SqliteDatabase::executeUpdate(std::string_view sql, const std::vector<SqlValue>& args, Error* error) {
  sqlite3_stmt* stmt = c_->checkout(sql, args, error);
  if (stmt == nullptr) return false;
  int rc;
  while ((rc = sqlite().sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  const bool ok = rc == SQLITE_DONE;
  // Read before checkin, which makes further calls on the connection.
  if (!ok) detail::report(error, c_->lastError(sql));
  c_->checkin(std::string(sql), stmt);
  return ok;
}

// Nothing is stepped here. The result set receives the statement, the SQL text that is its cache
// key, and a share of the connection.
std::unique_ptr<SqliteResultSet> SqliteDatabase::executeQuery(std::string_view sql, const std::vector<SqlValue>& args,
                                                              Error* error) {
  sqlite3_stmt* stmt = c_->checkout(sql, args, error);
  if (stmt == nullptr) return nullptr;
  return std::unique_ptr<SqliteResultSet>(new SqliteResultSet(c_, std::string(sql), stmt));
}

std::optional<std::int64_t> SqliteDatabase::int64ForQuery(std::string_view sql, const std::vector<SqlValue>& args,
                                                          Error* error) {
  auto rs = executeQuery(sql, args, error);
  if (!rs || !rs->next(error)) return std::nullopt;
  return rs->int64ForColumn(0);
}

// Gives 0 when closed, the same as when nothing has been inserted yet.
std::int64_t SqliteDatabase::lastInsertRowId() const {
  return c_->db != nullptr ? sqlite().sqlite3_last_insert_rowid(c_->db) : 0;
}

std::int64_t SqliteDatabase::changes() const { return c_->db != nullptr ? sqlite().sqlite3_changes64(c_->db) : 0; }

// SQLite does not nest transactions: a begin inside an open one fails and leaves the outer one as
// it was.
bool SqliteDatabase::beginTransaction(Error* error) { return executeUpdate("begin immediate transaction", {}, error); }

bool SqliteDatabase::beginDeferredTransaction(Error* error) {
  return executeUpdate("begin deferred transaction", {}, error);
}

// A commit that fails with SQLITE_BUSY leaves the transaction open, so the caller can try again or
// roll back.
bool SqliteDatabase::commit(Error* error) { return executeUpdate("commit transaction", {}, error); }

bool SqliteDatabase::rollback(Error* error) { return executeUpdate("rollback transaction", {}, error); }

// Autocommit is off between begin and the end of the transaction. SQLite is asked because some
// errors, such as a full disk, can make it roll back by itself, which a flag kept here would miss.
bool SqliteDatabase::isInTransaction() const { return c_->db != nullptr && sqlite().sqlite3_get_autocommit(c_->db) == 0; }

// Zero or less turns waiting off, so a locked database fails at once. Ignored when closed.
void SqliteDatabase::setBusyTimeoutMs(int ms) {
  if (c_->db != nullptr) sqlite().sqlite3_busy_timeout(c_->db, ms);
}

}  // namespace platform
