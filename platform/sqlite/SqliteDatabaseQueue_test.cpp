/*
 * Exercises the queue against real SQLite databases, mostly one file in a temporary folder that
 * the fixture opens with an empty table t. The tests cover how a transaction ends, mutual
 * exclusion between threads, refusal of nested calls, and refusal after close. Results are read
 * back through later blocks on the queue or by reopening the file, so they show what was really
 * stored.
 */
#include "platform/sqlite/SqliteDatabaseQueue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/sqlite/testsupport/TempFolder.h"

namespace platform {
namespace {

using testing::TempFolder;

// Gives each test its own folder, database file and table; nothing carries over from one test to
// the next.
class SqliteDatabaseQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Error error;
    queue_ = SqliteDatabaseQueue::open(tmp_.path() / "queue.db", &error);
    ASSERT_TRUE(queue_) << error.description();
    // The inner assertion only leaves the lambda when it fails; the outer one checks that the
    // queue accepted and ran the block.
    ASSERT_TRUE(queue_->inDatabase([](SqliteDatabase& db) {
      ASSERT_TRUE(db.executeUpdate("create table t (name text primary key, n integer)"));
    }));
  }

  // Starts from -1, so a refused block cannot pass for an empty table.
  std::int64_t count() {
    std::int64_t n = -1;
    EXPECT_TRUE(
        queue_->inDatabase([&](SqliteDatabase& db) { n = db.int64ForQuery("select count(*) from t").value(); }));
    return n;
  }

  // Declared before queue_ and so destroyed after it: the fixture's hold on the database ends
  // before the folder object goes.
  TempFolder tmp_;
  std::shared_ptr<SqliteDatabaseQueue> queue_;
};

TEST_F(SqliteDatabaseQueueTest, TransactionCommitsOnlyWhenTheBlockEndsWell) {
  struct Case {
    const char* what;
    std::function<void(SqliteDatabase&, bool&)> tail;  // runs after the block's insert
    bool committed;
    bool reportsError;
  } cases[] = {
      {"plain return", [](SqliteDatabase&, bool&) {}, true, false},
      {"rollback asked", [](SqliteDatabase&, bool& rollback) { rollback = true; }, false, false},
      {"block throws", [](SqliteDatabase&, bool&) { throw std::runtime_error("boom"); }, false, true},
      {"failed statement then rollback",
       [](SqliteDatabase& db, bool& rollback) {
         // The block has just made sure "dup" exists and name is the primary key, so this insert
         // has to fail. Its error is not passed on, which is why the case expects no reported
         // error.
         if (!db.executeUpdate("insert into t (name) values(?)", {"dup"})) rollback = true;
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = count();
    Error error;
    const bool ok = queue_->inTransaction(
        [&](SqliteDatabase& db, bool& rollback) {
          ASSERT_TRUE(db.isInTransaction());
          ASSERT_TRUE(db.executeUpdate("insert into t (name, n) values(?, ?)", {c.what, 1}));
          // The first case commits "dup"; in the later ones the row is already there and this
          // insert is ignored without failing.
          ASSERT_TRUE(db.executeUpdate("insert or ignore into t (name) values(?)", {"dup"}));
          c.tail(db, rollback);
        },
        &error);
    EXPECT_EQ(ok, c.committed);
    EXPECT_EQ(!error.message.empty(), c.reportsError) << error.description();
    // Either both rows of the block are there or neither is ("dup" may have been there before).
    bool hasRow = false;
    ASSERT_TRUE(queue_->inDatabase([&](SqliteDatabase& db) {
      EXPECT_FALSE(db.isInTransaction());
      hasRow = db.int64ForQuery("select count(*) from t where name=?", {c.what}).value() == 1;
    }));
    EXPECT_EQ(hasRow, c.committed);
    // The first case starts at 0 and commits two rows, its own and "dup". The three that follow
    // start at 2 and must end at 2.
    if (!c.committed && before > 0) {
      EXPECT_EQ(count(), before);
    }
  }
}

TEST_F(SqliteDatabaseQueueTest, BlocksFromManyThreadsRunOneAtATime) {
  // In memory: the ordering is the queue's, and a file would only add a disk flush per transaction.
  queue_ = SqliteDatabaseQueue::openInMemory();
  ASSERT_TRUE(queue_);
  // The in-memory database is new and lacks the table from SetUp, so t is created again, with one
  // row serving as the counter.
  ASSERT_TRUE(queue_->inDatabase([](SqliteDatabase& db) {
    ASSERT_TRUE(db.executeUpdate("create table t (name text primary key, n integer)"));
    ASSERT_TRUE(db.executeUpdate("insert into t (name, n) values(?, ?)", {"c", 0}));
  }));
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        const bool ok = queue_->inTransaction([&](SqliteDatabase& db, bool&) {
          // fetch_add returns the value before the addition, so anything but 0 means another block
          // was still inside.
          if (inside.fetch_add(1) != 0) overlapped = true;
          // Read, then write what was read plus one: lost updates show if two blocks ever interleave.
          const auto n = db.int64ForQuery("select n from t where name=?", {"c"}).value_or(-1000000);
          // A failed read stands in as -1000000, from which 400 increments cannot reach the
          // expected total.
          EXPECT_TRUE(db.executeUpdate("update t set n=? where name=?", {n + 1, "c"}));
          inside.fetch_sub(1);
        });
        EXPECT_TRUE(ok);
      }
    });
  }
  // Joining first ensures that every round has finished before the flag and the counter are read.
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped.load());
  std::int64_t n = 0;
  ASSERT_TRUE(queue_->inDatabase([&](SqliteDatabase& db) { n = db.int64ForQuery("select n from t").value(); }));
  // 8 threads with 50 rounds each make 400; a single lost update would leave it lower.
  EXPECT_EQ(n, kThreads * kRounds);
}

// The nested calls come from the thread that runs the outer block, so run() refuses them before
// touching the queue.
TEST_F(SqliteDatabaseQueueTest, NestedCallsAreRefusedWithoutHarm) {
  bool innerRan = false;
  Error inner1, inner2;
  // Both start true, so the checks below pass only if the refused calls really answered false.
  bool r1 = true, r2 = true;
  ASSERT_TRUE(queue_->inTransaction([&](SqliteDatabase& db, bool&) {
    ASSERT_TRUE(db.executeUpdate("insert into t (name) values(?)", {"outer"}));
    r1 = queue_->inDatabase([&](SqliteDatabase&) { innerRan = true; }, &inner1);
    r2 = queue_->inTransaction([&](SqliteDatabase&, bool&) { innerRan = true; }, &inner2);
    queue_->close();  // ignored inside a block
  }));
  EXPECT_FALSE(r1);
  EXPECT_FALSE(r2);
  EXPECT_FALSE(innerRan);
  EXPECT_EQ(inner1.code, SQLITE_MISUSE);
  EXPECT_EQ(inner2.code, SQLITE_MISUSE);
  // Also shows that the close() inside the block left the queue open, as count() still has to run
  // a block.
  EXPECT_EQ(count(), 1);  // the outer transaction committed
}

TEST_F(SqliteDatabaseQueueTest, ClosedQueueRefusesAndDataSurvives) {
  ASSERT_TRUE(queue_->inTransaction([](SqliteDatabase& db, bool&) {
    ASSERT_TRUE(db.executeUpdate("insert into t (name, n) values(?, ?)", {"kept", 9}));
  }));
  queue_->close();
  Error error;
  bool ran = false;
  EXPECT_FALSE(queue_->inDatabase([&](SqliteDatabase&) { ran = true; }, &error));
  EXPECT_FALSE(ran);
  EXPECT_EQ(error.code, SQLITE_MISUSE);

  // A second queue on the same file proves that the commit reached the file and did not live only
  // in the closed connection.
  auto again = SqliteDatabaseQueue::open(tmp_.path() / "queue.db");
  ASSERT_TRUE(again);
  std::int64_t n = 0;
  ASSERT_TRUE(again->inDatabase([&](SqliteDatabase& db) {
    n = db.int64ForQuery("select n from t where name=?", {"kept"}).value_or(0);
  }));
  EXPECT_EQ(n, 9);

  EXPECT_FALSE(SqliteDatabaseQueue::open(tmp_.path() / "no" / "such.db", &error));
  // SQLite's extended codes keep the primary code in the low byte: 526 & 0xff is 14,
  // SQLITE_CANTOPEN. The mask accepts either form.
  EXPECT_EQ(error.code & 0xff, SQLITE_CANTOPEN);
  auto memory = SqliteDatabaseQueue::openInMemory();
  ASSERT_TRUE(memory);
  EXPECT_TRUE(memory->inDatabase([](SqliteDatabase& db) { EXPECT_TRUE(db.executeUpdate("create table m (a)")); }));
}

}  // namespace
}  // namespace platform
