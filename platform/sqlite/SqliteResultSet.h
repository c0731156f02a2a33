#pragma once
// The rows of one query, read forward once: next() steps to the next row, then columns are read by index (0-based)
// or by name (the result column's name, ASCII letters compared without case, the first match when two share it).
// Reading a column that does not exist, or before the first next(), gives NULL: 0, 0.0 or nothing.
//
// Threads: confined to the thread of the database it came from. It may outlive its database (see SqliteDatabase);
// destroying it, or close(), hands its statement back for reuse.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Error.h"
#include "platform/sqlite/SqlValue.h"

struct sqlite3_stmt;

namespace platform {

namespace detail {
struct SqliteConnection;
}

class SqliteResultSet {
 public:
  SqliteResultSet(const SqliteResultSet&) = delete;
  SqliteResultSet& operator=(const SqliteResultSet&) = delete;
  ~SqliteResultSet();

  // True when a row is ready. False at the end, or on an error (filled in `error`; later calls keep answering
  // false), or after close().
  bool next(Error* error = nullptr);
  void close();

  int columnCount() const;
  // "" for an index out of range.
  std::string columnName(int index) const;
  std::optional<int> columnIndex(std::string_view name) const;

  bool isNull(int index) const;
  bool isNull(std::string_view name) const;
  // SQLite's conversions apply: text holding a number reads as that number, NULL as 0.
  std::int64_t int64ForColumn(int index) const;
  std::int64_t int64ForColumn(std::string_view name) const;
  double doubleForColumn(int index) const;
  double doubleForColumn(std::string_view name) const;
  // Nothing for NULL; numbers read as their decimal text. The bytes are taken whole, embedded NULs included.
  std::optional<std::string> stringForColumn(int index) const;
  std::optional<std::string> stringForColumn(std::string_view name) const;
  // Nothing for NULL; an empty blob reads as empty data.
  std::optional<Data> dataForColumn(int index) const;
  std::optional<Data> dataForColumn(std::string_view name) const;
  // The column as stored, with its own type.
  SqlValue valueForColumn(int index) const;
  SqlValue valueForColumn(std::string_view name) const;

 private:
  friend class SqliteDatabase;
  SqliteResultSet(std::shared_ptr<detail::SqliteConnection> c, std::string sql, sqlite3_stmt* stmt);
  bool hasRowAt(int index) const;
  int indexOf(std::string_view name) const;  // -1 when absent

  std::shared_ptr<detail::SqliteConnection> c_;
  std::string sql_;             // the cache key the statement goes back under
  sqlite3_stmt* stmt_;          // owned until close(); null afterwards
  bool onRow_ = false;          // next() last answered true
  bool failed_ = false;
  mutable std::optional<std::unordered_map<std::string, int>> names_;  // lower-cased name -> first index; lazy
};

}  // namespace platform
