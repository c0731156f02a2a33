#pragma once
// One open SQLite database: a file or a private in-memory database. Statements take their values only as positional
// "?" parameters bound from SqlValue arguments; there is no call that builds SQL from values. Each call runs exactly
// one statement: SQL text with a second statement after the first is refused, so a statement cannot carry another.
//
// Threads: confined to one thread at a time. Share a database between threads through SqliteDatabaseQueue, which
// hands it to one block at a time.
//
// Errors are platform::Error in the domain kSqliteErrorDomain, with SQLite's (extended) result code and its message
// followed by the statement text (which holds no values, only "?" placeholders).
//
// States: open (after open/openInMemory) -> closed (close() or destruction). A closed database answers every call
// with SQLITE_MISUSE. Result sets keep the connection's resources alive, so a result set that outlives its database
// stays safe to read; it just has no rows left once the database is closed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/sqlite/SqlValue.h"

namespace platform {

inline constexpr const char* kSqliteErrorDomain = "SQLite";

class SqliteResultSet;

namespace detail {
struct SqliteConnection;
}

class SqliteDatabase {
 public:
  // Opens (and creates when missing) the database file at `path`, taken literally (never as a URI). The folder must
  // exist. Null, with `error` filled, when SQLite cannot open it. A file that is not a database opens here and
  // fails with SQLITE_NOTADB on its first statement.
  static std::unique_ptr<SqliteDatabase> open(const std::filesystem::path& path, Error* error = nullptr);
  // A new private in-memory database, gone when closed.
  static std::unique_ptr<SqliteDatabase> openInMemory(Error* error = nullptr);

  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;
  ~SqliteDatabase();

  // The file's path; empty for an in-memory database.
  const std::filesystem::path& path() const { return path_; }
  bool isOpen() const;
  // Closes the database; later calls fail. Safe to call twice.
  void close();

  // Runs one statement that changes something (or returns rows nobody reads: they are stepped through). `args` bind
  // the "?" parameters in order; their count must equal the statement's parameter count. False, with `error`
  // filled, on any failure; a failed statement changed nothing of its own.
  [[nodiscard]] bool executeUpdate(std::string_view sql, const std::vector<SqlValue>& args = {},
                                   Error* error = nullptr);
  // Prepares and binds one query; rows come from the result set's next(). Null, with `error` filled, when the
  // statement cannot be prepared or bound (errors while stepping come from next()).
  std::unique_ptr<SqliteResultSet> executeQuery(std::string_view sql, const std::vector<SqlValue>& args = {},
                                                Error* error = nullptr);
  // The first column of the first row as an integer (0 for NULL); nothing when there is no row or on error.
  std::optional<std::int64_t> int64ForQuery(std::string_view sql, const std::vector<SqlValue>& args = {},
                                            Error* error = nullptr);

  // Row id of the last successful insert on this connection; rows changed by the last statement.
  std::int64_t lastInsertRowId() const;
  std::int64_t changes() const;

  // Explicit transactions. beginTransaction takes the write lock at once ("begin immediate"), so two writers never
  // deadlock upgrading their locks; beginDeferredTransaction takes locks as statements need them.
  [[nodiscard]] bool beginTransaction(Error* error = nullptr);
  [[nodiscard]] bool beginDeferredTransaction(Error* error = nullptr);
  [[nodiscard]] bool commit(Error* error = nullptr);
  [[nodiscard]] bool rollback(Error* error = nullptr);
  bool isInTransaction() const;

  // How long a statement waits for another connection's lock before failing with SQLITE_BUSY (default 5 s).
  void setBusyTimeoutMs(int ms);

 private:
  SqliteDatabase(std::shared_ptr<detail::SqliteConnection> c, std::filesystem::path path);

  const std::shared_ptr<detail::SqliteConnection> c_;  // shared with open result sets
  const std::filesystem::path path_;
};

}  // namespace platform
