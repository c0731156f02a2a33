/*
 * Tests the database class and its result sets directly, on one thread and without the queue. Most
 * tests start from openTable(), which supplies a table t in memory or in a file, then run
 * statements with bound values and compare the rows or the error that comes back. Together they
 * pin down value round trips, the rule of one statement per call, error codes and messages,
 * opening of files, result set limits and transactions.
 */
#include "platform/sqlite/SqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>

#include "platform/sqlite/SqliteResultSet.h"
#include "platform/sqlite/testsupport/TempFolder.h"

namespace platform {
namespace {

using testing::TempFolder;

// An empty path means in memory. A failed open records a test failure and returns null, so callers
// still assert the pointer before using it. "if not exists" lets a test open the same file twice
// and keep its rows. Column v has no declared type, so SQLite stores each value with the type it
// was bound as.
std::unique_ptr<SqliteDatabase> openTable(const std::filesystem::path& path = {}) {
  Error error;
  auto db = path.empty() ? SqliteDatabase::openInMemory(&error) : SqliteDatabase::open(path, &error);
  EXPECT_TRUE(db) << error.description();
  if (db) {
    EXPECT_TRUE(db->executeUpdate("create table if not exists t (id integer primary key, name text unique, v)", {},
                                  &error))
        << error.description();
  }
  return db;
}

// Answers -1 when the query fails, which no real count can equal.
std::int64_t rowCount(SqliteDatabase& db) { return db.int64ForQuery("select count(*) from t").value_or(-1); }

// Sends each kind of value through a bound parameter and back. The edge values matter: the uint32
// maximum, 4294967295, would return as -1 if it were narrowed to a signed 32-bit integer on the
// way.
TEST(SqliteDatabaseTest, EveryBoundTypeReadsBackAsStored) {
  // The length is given because construction from the bare literal would stop at the NUL and keep
  // only "a".
  const std::string withNul("a\0b", 3);
  struct Case {
    const char* name;
    SqlValue value;
  } cases[] = {
      {"null", nullptr},
      {"small int", 7},
      {"int64 max", std::numeric_limits<std::int64_t>::max()},
      {"int64 min", std::numeric_limits<std::int64_t>::min()},
      {"uint32 max", std::numeric_limits<std::uint32_t>::max()},
      {"bool", true},
      {"real", 2.5},
      {"empty text", ""},
      {"text with NUL", withNul},
      {"unicode text", "相册 ✕ é"},
      {"empty blob", Data()},
      {"blob with zeros", Data{0, 1, 0, 255}},
      {"absent optional", std::optional<std::int64_t>()},
      {"present optional", std::optional<std::string>("x")},
  };
  auto db = openTable();
  ASSERT_TRUE(db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    // The case name doubles as the unique key, so the query below finds exactly the row this case
    // inserted.
    ASSERT_TRUE(db->executeUpdate("insert into t (name, v) values(?, ?)", {c.name, c.value}, &error))
        << error.description();
    auto rs = db->executeQuery("select v, typeof(v) as kind from t where name=?", {c.name}, &error);
    ASSERT_TRUE(rs) << error.description();
    ASSERT_TRUE(rs->next());
    // By name (any case) and by index give the same value, of the same type.
    EXPECT_EQ(rs->valueForColumn("V"), c.value);
    EXPECT_EQ(rs->valueForColumn(0), c.value);
    EXPECT_EQ(rs->isNull("v"), c.value.isNull());
    // The typed getters are compared only for the type the value holds; for others SQLite would
    // convert, which is not under test here.
    if (c.value.text()) {
      EXPECT_EQ(rs->stringForColumn("v"), c.value.text());
    }
    if (c.value.blob()) {
      EXPECT_EQ(rs->dataForColumn("v"), c.value.blob());
    }
    if (c.value.integer()) {
      EXPECT_EQ(rs->int64ForColumn("v"), *c.value.integer());
    }
    // NULL has no text and no data, but reads as 0 through the integer getter, so isNull() is what
    // tells it from a stored 0.
    if (c.value.isNull()) {
      EXPECT_EQ(rs->stringForColumn("v"), std::nullopt);
      EXPECT_EQ(rs->dataForColumn("v"), std::nullopt);
      EXPECT_EQ(rs->int64ForColumn("v"), 0);
    }
    EXPECT_FALSE(rs->next());
  }
}

// Each name would change the statement's meaning, or break it, in some careless use. They go in as
// bound values, so the SQL text never contains them.
TEST(SqliteDatabaseTest, ValuesHoldingSqlAreStoredAsText) {
  const char* names[] = {
      "x'); drop table t; --", "' or '1'='1", "\"quoted\"", "a;b", "?", "%_", "\\", "O'Brien", "-- comment",
  };
  auto db = openTable();
  ASSERT_TRUE(db);
  for (const char* name : names) {
    Error error;
    ASSERT_TRUE(db->executeUpdate("insert into t (name) values(?)", {name}, &error)) << name << error.description();
  }
  // All nine inserts must still be there, which also shows that t was not dropped.
  EXPECT_EQ(rowCount(*db), static_cast<std::int64_t>(std::size(names)));
  for (const char* name : names) {
    auto rs = db->executeQuery("select name from t where name=?", {name});
    ASSERT_TRUE(rs);
    ASSERT_TRUE(rs->next()) << name;
    EXPECT_EQ(rs->stringForColumn("name"), name);
    // Pasted into the text, "' or '1'='1" would match every row, and "%_" would match any
    // non-empty name if compared as a pattern.
    EXPECT_FALSE(rs->next()) << name << " matched more than itself";
  }
}

// A trailing semicolon, comment or blank after the first statement is accepted; a second statement
// is refused, and so is a text with no statement at all.
TEST(SqliteDatabaseTest, OneStatementPerCall) {
  auto db = openTable();
  ASSERT_TRUE(db);
  struct Case {
    const char* sql;
    bool accepted;
  } cases[] = {
      {"insert into t (name) values('a'); drop table t", false},
      {"insert into t (name) values('b');insert into t (name) values('c')", false},
      {"insert into t (name) values('d');", true},
      {"insert into t (name) values('e') ; -- trailing comment", true},
      {"insert into t (name) values('f') /* note */ ;;", true},
      {"   ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Error error;
    EXPECT_EQ(db->executeUpdate(c.sql, {}, &error), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(error.code, SQLITE_MISUSE);
    }
  }
  // Nothing of the refused texts ran, not even their first statement.
  EXPECT_EQ(rowCount(*db), 3);
}

// Runs each failing statement through both executeUpdate and executeQuery, since the two notice
// errors at different moments.
TEST(SqliteDatabaseTest, FailuresCarrySqlitesCodeAndMessage) {
  auto db = openTable();
  ASSERT_TRUE(db);
  // Puts "taken" in place so that the "unique" case below collides with it.
  ASSERT_TRUE(db->executeUpdate("insert into t (name) values(?)", {"taken"}));
  struct Case {
    const char* what;
    const char* sql;
    std::vector<SqlValue> args;
    int code;
    const char* message;
  } cases[] = {
      {"syntax", "insert into t name values(?)", {"x"}, SQLITE_ERROR, "syntax error"},
      {"missing table", "select * from nowhere where a=?", {1}, SQLITE_ERROR, "no such table: nowhere"},
      {"unique", "insert into t (name) values(?)", {"taken"}, SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed"},
      {"too few values", "insert into t (name, v) values(?, ?)", {"y"}, SQLITE_RANGE, "2 parameters but 1"},
      {"too many values", "insert into t (name) values(?)", {"y", 2}, SQLITE_RANGE, "1 parameters but 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error error;
    EXPECT_FALSE(db->executeUpdate(c.sql, c.args, &error));
    EXPECT_EQ(error.domain, kSqliteErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    EXPECT_EQ(error.userInfo["sql"], c.sql);
    Error queryError;
    // A query is prepared and bound but not yet stepped when it is returned. Bad syntax, a missing
    // table or a wrong number of values therefore gives null at once, while the unique violation
    // would only appear at next(), so that case returns a result set.
    EXPECT_EQ(db->executeQuery(c.sql, c.args, &queryError) == nullptr, c.code != SQLITE_CONSTRAINT_UNIQUE);
  }
  EXPECT_EQ(rowCount(*db), 1);  // the failed statements changed nothing
}

// Covers a file's life across close and reopen, then two kinds of bad path: one in a folder that
// does not exist and one holding bytes that are no database.
TEST(SqliteDatabaseTest, FileDatabasePersistsAndBadFilesAreErrors) {
  TempFolder tmp;
  const auto path = tmp.path() / "album.db";
  {
    auto db = openTable(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->executeUpdate("insert into t (name, v) values(?, ?)", {"kept", 3}));
    db->close();
    EXPECT_FALSE(db->isOpen());
    Error error;
    // After close() a statement is refused with an error, and the object itself can still be
    // called.
    EXPECT_FALSE(db->executeUpdate("insert into t (name) values(?)", {"late"}, &error));
    EXPECT_EQ(error.code, SQLITE_MISUSE);
    db->close();  // twice is harmless
  }
  // openTable() runs its create statement again here; the table exists, so the stored row stays.
  auto db = openTable(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->int64ForQuery("select v from t where name=?", {"kept"}), 3);

  Error error;
  EXPECT_FALSE(SqliteDatabase::open(tmp.path() / "missing" / "x.db", &error));
  EXPECT_EQ(error.domain, kSqliteErrorDomain);
  // Only the low byte is compared, since SQLite may answer with an extended code built on the
  // primary one.
  EXPECT_EQ(error.code & 0xff, SQLITE_CANTOPEN);
  EXPECT_FALSE(error.message.empty());

  const auto junk = tmp.path() / "junk.db";
  // The temporary stream is destroyed at the end of this statement, so all 4096 bytes are written
  // before SQLite opens the file.
  std::ofstream(junk) << std::string(4096, 'j');
  auto bad = SqliteDatabase::open(junk);
  // Opening succeeds because SQLite does not read the file's header until a statement needs it;
  // the first update is what meets the junk.
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->executeUpdate("create table u (a)", {}, &error));
  EXPECT_EQ(error.code, SQLITE_NOTADB);
  EXPECT_EQ(error.message, "file is not a database");
}

TEST(SqliteDatabaseTest, RelativePathIsAFileNameNeverAUri) {
  TempFolder tmp;
  // The working directory belongs to the whole process, so it is remembered here and put back once
  // the database has gone out of scope.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  {
    // As a URI this would open an in-memory database and leave no file behind.
    auto db = SqliteDatabase::open("file:album.db?mode=memory");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->executeUpdate("create table u (a)"));
  }
  std::filesystem::current_path(previous);
  // Looks through the folder's own path, so the check does not depend on the restored working
  // directory.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "file:album.db?mode=memory"));
}

TEST(SqliteDatabaseTest, ResultSetsAreSafeAtTheirEdges) {
  auto db = openTable();
  ASSERT_TRUE(db);
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(db->executeUpdate("insert into t (name) values(?)", {name}));

  // Two result sets of one statement text step independently.
  const char* sql = "select name from t order by name";
  // Both sets come from the same SQL text, the key under which statements are kept for reuse. Each
  // needs a statement of its own, or stepping one would move the other.
  auto first = db->executeQuery(sql);
  auto second = db->executeQuery(sql);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->next());
  ASSERT_TRUE(second->next());
  ASSERT_TRUE(second->next());
  EXPECT_EQ(first->stringForColumn(0), "a");
  // The second set was stepped twice and the first once, so "b" here and "a" above show separate
  // positions.
  EXPECT_EQ(second->stringForColumn(0), "b");

  // Columns that do not exist read as NULL, as does any column before the first row.
  EXPECT_EQ(first->columnIndex("nope"), std::nullopt);
  EXPECT_EQ(first->stringForColumn("nope"), std::nullopt);
  EXPECT_EQ(first->int64ForColumn(5), 0);
  EXPECT_EQ(first->int64ForColumn(-1), 0);
  EXPECT_TRUE(first->isNull(99));
  EXPECT_EQ(first->columnName(7), "");
  auto fresh = db->executeQuery(sql);
  ASSERT_TRUE(fresh);
  // The column exists, but next() has not been called, so there is no row to read from.
  EXPECT_EQ(fresh->stringForColumn("name"), std::nullopt);

  // A result set left open when its database goes away has no rows left and does not crash.
  db.reset();
  // The result set shares ownership of the connection record, so it can still see that the
  // database is gone. next() then closes the set, and the read below finds no row.
  EXPECT_FALSE(first->next());
  EXPECT_EQ(first->stringForColumn(0), std::nullopt);
}

TEST(SqliteDatabaseTest, RolledBackTransactionLeavesNothing) {
  auto db = openTable();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->beginTransaction());
  EXPECT_TRUE(db->isInTransaction());
  ASSERT_TRUE(db->executeUpdate("insert into t (name) values(?)", {"gone"}));
  ASSERT_TRUE(db->rollback());
  EXPECT_FALSE(db->isInTransaction());
  EXPECT_EQ(rowCount(*db), 0);

  ASSERT_TRUE(db->beginDeferredTransaction());
  ASSERT_TRUE(db->executeUpdate("insert into t (name) values(?)", {"kept"}));
  EXPECT_EQ(db->changes(), 1);
  // The rolled-back insert left the table empty, and without autoincrement SQLite picks the
  // largest existing id plus one, which is 1 again.
  EXPECT_EQ(db->lastInsertRowId(), 1);
  ASSERT_TRUE(db->commit());
  EXPECT_EQ(rowCount(*db), 1);
}

}  // namespace
}  // namespace platform
