#include "platform/sqlite/internal/SqliteLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::detail {
namespace {

TEST(SqliteLibraryTest, TheInstalledLibraryResolvesEveryFunction) {
  std::string error;
  const SqliteFunctions* s = sqliteLibrary(&error);
  ASSERT_NE(s, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(s->name, nullptr) << #name;
  HALCYRA_SQLITE_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same table for every caller, and a call through it reaches the library.
  EXPECT_EQ(&sqlite(), s);
  EXPECT_STREQ(s->sqlite3_errstr(SQLITE_BUSY), "database is locked");
}

TEST(SqliteLibraryTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  const struct {
    const char* what;
    std::string file;
    std::string expected;  // a part of the error
  } cases[] = {
      {"no SQLite", "libsqlite3.so.0-missing", "SQLite library libsqlite3.so.0-missing cannot be loaded"},
      {"libz for SQLite", "libz.so.1", "SQLite function sqlite3_bind_blob64 is missing from libz.so.1"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(SqliteFunctions::load(c.file, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace platform::detail
