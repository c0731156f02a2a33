#pragma once
// SQLite loaded on first use: the program starts without it (the album store, the scene labels, the search tables
// and the duplicate finder open their databases after the first window is shown). The first database opened loads
// it with dlopen and resolves the functions this library calls into one table, once per process. Only this library
// includes it (it pulls in SQLite's header, for the types and constants).
#include <sqlite3.h>

#include <memory>
#include <string>

namespace platform::detail {

// Every SQLite function this library calls.
#define HALCYRA_SQLITE_FUNCTIONS(X)   \
  X(sqlite3_bind_blob64)              \
  X(sqlite3_bind_double)              \
  X(sqlite3_bind_int64)               \
  X(sqlite3_bind_null)                \
  X(sqlite3_bind_parameter_count)     \
  X(sqlite3_bind_text64)              \
  X(sqlite3_bind_zeroblob)            \
  X(sqlite3_busy_timeout)             \
  X(sqlite3_changes64)                \
  X(sqlite3_clear_bindings)           \
  X(sqlite3_close_v2)                 \
  X(sqlite3_column_blob)              \
  X(sqlite3_column_bytes)             \
  X(sqlite3_column_count)             \
  X(sqlite3_column_double)            \
  X(sqlite3_column_int64)             \
  X(sqlite3_column_name)              \
  X(sqlite3_column_text)              \
  X(sqlite3_column_type)              \
  X(sqlite3_errmsg)                   \
  X(sqlite3_errstr)                   \
  X(sqlite3_extended_errcode)         \
  X(sqlite3_finalize)                 \
  X(sqlite3_get_autocommit)           \
  X(sqlite3_last_insert_rowid)        \
  X(sqlite3_open_v2)                  \
  X(sqlite3_prepare_v2)               \
  X(sqlite3_prepare_v3)               \
  X(sqlite3_reset)                    \
  X(sqlite3_step)

// The resolved functions; members are named as SQLite names them (sqlite().sqlite3_step(stmt)).
struct SqliteFunctions {
#define HALCYRA_SQLITE_MEMBER(name) decltype(&::name) name = nullptr;
  HALCYRA_SQLITE_FUNCTIONS(HALCYRA_SQLITE_MEMBER)
#undef HALCYRA_SQLITE_MEMBER

  // The SONAME of the version our header describes (libsqlite3.so.0 for SQLite 3).
  static std::string installedName();

  // Opens `file` and resolves every function. Nothing, with `error` naming the library or function and the
  // loader's reason, when one is missing.
  static std::unique_ptr<SqliteFunctions> load(const std::string& file, std::string* error);
};

// The process's table, loaded on the first call (the installed library). Null when SQLite cannot be loaded;
// `error` then gets the reason, the same on every call.
const SqliteFunctions* sqliteLibrary(std::string* error = nullptr);

// The table, for code that runs only on a connection already opened (opening one loads it first).
inline const SqliteFunctions& sqlite() { return *sqliteLibrary(); }

}  // namespace platform::detail
