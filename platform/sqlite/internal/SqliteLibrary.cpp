#include "platform/sqlite/internal/SqliteLibrary.h"

#include "platform/foundation/SharedLibrary.h"

static_assert(SQLITE_VERSION_NUMBER >= 3037000, "SQLite 3.37 or later is needed (sqlite3_changes64)");

namespace platform::detail {

std::string SqliteFunctions::installedName() { return "libsqlite3.so.0"; }

std::unique_ptr<SqliteFunctions> SqliteFunctions::load(const std::string& file, std::string* error) {
  const auto library = SharedLibrary::open("SQLite", file, error);
  if (!library) return nullptr;
  auto functions = std::make_unique<SqliteFunctions>();
#define HALCYRA_SQLITE_RESOLVE(name) \
  if (!library->resolve(#name, &functions->name, error)) return nullptr;
  HALCYRA_SQLITE_FUNCTIONS(HALCYRA_SQLITE_RESOLVE)
#undef HALCYRA_SQLITE_RESOLVE
  return functions;
}

const SqliteFunctions* sqliteLibrary(std::string* error) {
  // The reason reaches the caller as the open's error.
  return loadedLibraryTable<SqliteFunctions>(
      [](std::string* e) { return SqliteFunctions::load(SqliteFunctions::installedName(), e); },
      [](const std::string&) {}, error);
}

}  // namespace platform::detail
