/*
 * Serializes access to one SQLite database by passing blocks through a serial dispatch queue. The
 * public calls wrap the caller's block in a function that turns exceptions into errors, and run()
 * makes the shared checks before calling that wrapper. Transactions do their begin, block and
 * commit or rollback within a single queue entry, so no other block can slip in between.
 * runningThread_ lets a nested call be told from a call made by another thread.
 */
#include "platform/sqlite/SqliteDatabaseQueue.h"

#include <sqlite3.h>

#include <exception>

#include "platform/sqlite/SqliteDatabase.h"

namespace platform {

namespace {

Error misuse(const std::string& message) { return Error(kSqliteErrorDomain, SQLITE_MISUSE, message); }

void report(Error* out, Error e) {
  if (out != nullptr) *out = std::move(e);
}

}  // namespace

// Members initialize in declaration order, so path_ is filled before the queue's label reads it;
// the parameter has been moved from by then. "/x/album.db" gives "platform.sqlite.album.db", an
// empty path "platform.sqlite.memory".
SqliteDatabaseQueue::SqliteDatabaseQueue(std::unique_ptr<SqliteDatabase> db, std::filesystem::path path)
    : path_(std::move(path)),
      queue_(DispatchQueue::serial("platform.sqlite." + (path_.empty() ? std::string("memory")
                                                                        : path_.filename().string()))),
      db_(std::move(db)) {}

SqliteDatabaseQueue::~SqliteDatabaseQueue() { close(); }

std::shared_ptr<SqliteDatabaseQueue> SqliteDatabaseQueue::open(const std::filesystem::path& path, Error* error) {
  auto db = SqliteDatabase::open(path, error);
  if (!db) return nullptr;
  // The constructor is private, which std::make_shared could not reach.
  return std::shared_ptr<SqliteDatabaseQueue>(new SqliteDatabaseQueue(std::move(db), path));
}

std::shared_ptr<SqliteDatabaseQueue> SqliteDatabaseQueue::openInMemory(Error* error) {
  auto db = SqliteDatabase::openInMemory(error);
  if (!db) return nullptr;
  return std::shared_ptr<SqliteDatabaseQueue>(new SqliteDatabaseQueue(std::move(db), {}));
}

void SqliteDatabaseQueue::close() {
  // Closing from inside a block would pull the database from under it: the block's caller closes afterwards.
  if (runningThread_.load() == std::this_thread::get_id()) return;
  // The reset happens on the queue, so it waits its turn behind the running block. A second close
  // resets a null pointer, which does nothing.
  queue_.sync([this] { db_.reset(); });
}

bool SqliteDatabaseQueue::run(const std::function<bool(SqliteDatabase&, Error*)>& body, Error* error) {
  // Must come before sync(), which would wait for the very block making this call. Other threads
  // never match, since only the running thread can find its own id here.
  if (runningThread_.load() == std::this_thread::get_id()) {
    report(error, misuse("a database block called its own database queue"));
    return false;
  }
  bool ok = false;
  queue_.sync([&] {
    // Checked on the queue, not before it: a close() ahead of this call may already have dropped
    // the database.
    if (!db_ || !db_->isOpen()) {
      report(error, misuse("the database queue is closed"));
      return;
    }
    runningThread_.store(std::this_thread::get_id());
    ok = body(*db_, error);
    // A default id matches no running thread, so the next call from this one is not taken for
    // nested.
    runningThread_.store(std::thread::id());
  });
  return ok;
}

bool SqliteDatabaseQueue::inDatabase(const std::function<void(SqliteDatabase& db)>& block, Error* error) {
  return run(
      [&](SqliteDatabase& db, Error* err) {
        try {
          block(db);
          return true;
        } catch (const std::exception& e) {
          report(err, misuse(std::string("a database block threw: ") + e.what()));
        } catch (...) {
          report(err, misuse("a database block threw"));
        }
        return false;
      },
      error);
}

bool SqliteDatabaseQueue::inTransaction(const std::function<void(SqliteDatabase& db, bool& rollback)>& block,
                                        Error* error) {
  return transaction(true, block, error);
}

bool SqliteDatabaseQueue::inDeferredTransaction(
    const std::function<void(SqliteDatabase& db, bool& rollback)>& block, Error* error) {
  return transaction(false, block, error);
}

bool SqliteDatabaseQueue::transaction(bool immediate, const std::function<void(SqliteDatabase&, bool&)>& block,
                                      Error* error) {
  return run(
      [&](SqliteDatabase& db, Error* err) {
        if (!(immediate ? db.beginTransaction(err) : db.beginDeferredTransaction(err))) return false;
        bool rollback = false;
        bool threw = false;
        try {
          block(db, rollback);
        } catch (const std::exception& e) {
          threw = true;
          report(err, misuse(std::string("a database block threw: ") + e.what()));
        } catch (...) {
          threw = true;
          report(err, misuse("a database block threw"));
        }
        // The block may have ended the transaction itself; then there is nothing left to finish.
        if (!db.isInTransaction()) return !rollback && !threw;
        // A throw has already filled the error; a rollback the block asked for leaves it
        // untouched.
        if (rollback || threw) {
          Error ignored;  // the rollback's own failure adds nothing: SQLite ends the transaction either way
          (void)db.rollback(&ignored);
          return false;
        }
        if (!db.commit(err)) {
          // SQLite can keep the transaction open after a failed commit, for instance when busy.
          // Left open, it would make the next block's begin fail.
          if (db.isInTransaction()) {
            Error ignored;  // as above: the commit's error is the one reported
            (void)db.rollback(&ignored);
          }
          return false;
        }
        return true;
      },
      error);
}

}  // namespace platform
