/*
 * Steps a prepared SQLite statement and converts its columns to C++ values. next() moves the
 * statement and records in onRow_ whether a row is ready; the index getters check that through
 * hasRowAt() before asking SQLite, and the name getters first turn the name into an index. close()
 * gives the statement back to the shared connection under its SQL text, and it also runs at the
 * end of the rows and on destruction.
 */
#include "platform/sqlite/SqliteResultSet.h"

#include <cctype>

#include "platform/sqlite/internal/SqliteConnection.h"

namespace platform {

using detail::sqlite;

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which bytes above 127 become
  // where char is signed.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

SqliteResultSet::SqliteResultSet(std::shared_ptr<detail::SqliteConnection> c, std::string sql, sqlite3_stmt* stmt)
    : c_(std::move(c)), sql_(std::move(sql)), stmt_(stmt) {}

SqliteResultSet::~SqliteResultSet() { close(); }

// May be called repeatedly: clearing stmt_ ensures the statement is handed back once, and
// afterwards every getter sees no row.
void SqliteResultSet::close() {
  if (stmt_ == nullptr) return;
  c_->checkin(sql_, stmt_);
  stmt_ = nullptr;
  onRow_ = false;
}

bool SqliteResultSet::next(Error* error) {
  // Cleared before anything can fail, so the previous row is not readable after a false answer.
  onRow_ = false;
  // After a failure the statement is not stepped again, because SQLite could start the query over
  // from its first row.
  if (stmt_ == nullptr || failed_) return false;
  if (c_->db == nullptr) {
    // The database was closed under this result set: its statement may no longer run.
    close();
    return false;
  }
  const int rc = sqlite().sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    onRow_ = true;
    return true;
  }
  // The statement is kept after an error, not closed, so columnCount() and columnName() still
  // answer until close().
  if (rc != SQLITE_DONE) {
    failed_ = true;
    detail::report(error, c_->lastError(sql_));
    return false;
  }
  close();  // finished: the statement goes back for reuse at once
  return false;
}

int SqliteResultSet::columnCount() const { return stmt_ != nullptr ? sqlite().sqlite3_column_count(stmt_) : 0; }

std::string SqliteResultSet::columnName(int index) const {
  if (stmt_ == nullptr || index < 0 || index >= columnCount()) return {};
  const char* name = sqlite().sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : "";
}

std::optional<int> SqliteResultSet::columnIndex(std::string_view name) const {
  const int i = indexOf(name);
  return i >= 0 ? std::optional<int>(i) : std::nullopt;
}

int SqliteResultSet::indexOf(std::string_view name) const {
  if (stmt_ == nullptr) return -1;
  // Built at the first lookup by name, so reading by index alone never pays for the map.
  if (!names_) {
    names_.emplace();
    const int n = columnCount();
    // For "select a, A" both names become "a", and the map keeps index 0.
    for (int i = 0; i < n; ++i) names_->emplace(lowerAscii(columnName(i)), i);  // emplace keeps the first
  }
  const auto it = names_->find(lowerAscii(name));
  return it != names_->end() ? it->second : -1;
}

// Guards the column reads: SQLite leaves the result undefined when there is no current row or the
// index is out of range.
bool SqliteResultSet::hasRowAt(int index) const {
  return onRow_ && stmt_ != nullptr && index >= 0 && index < sqlite().sqlite3_column_count(stmt_);
}

bool SqliteResultSet::isNull(int index) const {
  return !hasRowAt(index) || sqlite().sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

std::int64_t SqliteResultSet::int64ForColumn(int index) const {
  return hasRowAt(index) ? sqlite().sqlite3_column_int64(stmt_, index) : 0;
}

double SqliteResultSet::doubleForColumn(int index) const {
  return hasRowAt(index) ? sqlite().sqlite3_column_double(stmt_, index) : 0.0;
}

std::optional<std::string> SqliteResultSet::stringForColumn(int index) const {
  // The type is checked before the text is fetched, because fetching may convert the value and
  // make a later type check meaningless.
  if (isNull(index)) return std::nullopt;
  // Text first, then its length: that order is what makes the length describe this text.
  const auto* text = reinterpret_cast<const char*>(sqlite().sqlite3_column_text(stmt_, index));
  const int bytes = sqlite().sqlite3_column_bytes(stmt_, index);
  if (text == nullptr || bytes <= 0) return std::string();
  return std::string(text, static_cast<std::size_t>(bytes));
}

std::optional<Data> SqliteResultSet::dataForColumn(int index) const {
  if (isNull(index)) return std::nullopt;
  const auto* blob = static_cast<const std::uint8_t*>(sqlite().sqlite3_column_blob(stmt_, index));
  const int bytes = sqlite().sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a blob of length zero; NULL was already ruled out, so this
  // is an empty value.
  if (blob == nullptr || bytes <= 0) return Data();
  return Data(blob, blob + bytes);
}

SqlValue SqliteResultSet::valueForColumn(int index) const {
  if (!hasRowAt(index)) return {};
  switch (sqlite().sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return SqlValue(static_cast<std::int64_t>(sqlite().sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
      return SqlValue(sqlite().sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT:
      // The type is known to be text here, so the optional holds a value and can be dereferenced;
      // the blob case below relies on the same.
      return SqlValue(*stringForColumn(index));
    case SQLITE_BLOB:
      return SqlValue(*dataForColumn(index));
    default:
      return {};
  }
}

// An unknown name becomes -1, which hasRowAt() rejects, so it reads as NULL in this and the other
// getters by name.
bool SqliteResultSet::isNull(std::string_view name) const { return isNull(indexOf(name)); }
std::int64_t SqliteResultSet::int64ForColumn(std::string_view name) const { return int64ForColumn(indexOf(name)); }
double SqliteResultSet::doubleForColumn(std::string_view name) const { return doubleForColumn(indexOf(name)); }
std::optional<std::string> SqliteResultSet::stringForColumn(std::string_view name) const {
  return stringForColumn(indexOf(name));
}
std::optional<Data> SqliteResultSet::dataForColumn(std::string_view name) const {
  return dataForColumn(indexOf(name));
}
SqlValue SqliteResultSet::valueForColumn(std::string_view name) const { return valueForColumn(indexOf(name)); }

}  // namespace platform
