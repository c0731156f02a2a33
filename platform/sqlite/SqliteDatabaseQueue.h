#pragma once
// A database shared between threads: the database lives behind a serial dispatch queue, and callers on any thread
// hand it blocks that run one at a time, in call order. Each call returns after its block has run (the block runs
// on the caller's thread once the queue admits it), so a caller reads its results right after the call.
//
//   queue->inTransaction([&](platform::SqliteDatabase& db, bool& rollback) {
//     if (!db.executeUpdate("insert into t (name) values(?)", {name})) rollback = true;
//   });
//
// Blocks must not call back into the same queue (that would wait for itself): such a nested call is refused with
// SQLITE_MISUSE and its block does not run. Blocks should not keep the database beyond the call.
//
// States: open -> closed (close() or destruction, both waiting for the running block). A closed queue refuses blocks
// with SQLITE_MISUSE.
#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace platform {

class SqliteDatabase;

class SqliteDatabaseQueue {
 public:
  // Opens the database file (created when missing; its folder must exist). Null, with `error`, on failure.
  static std::shared_ptr<SqliteDatabaseQueue> open(const std::filesystem::path& path, Error* error = nullptr);
  static std::shared_ptr<SqliteDatabaseQueue> openInMemory(Error* error = nullptr);

  SqliteDatabaseQueue(const SqliteDatabaseQueue&) = delete;
  SqliteDatabaseQueue& operator=(const SqliteDatabaseQueue&) = delete;
  ~SqliteDatabaseQueue();

  const std::filesystem::path& path() const { return path_; }
  const DispatchQueue& queue() const { return queue_; }

  // Runs `block` with the database. False, with `error`, when the queue is closed, the call is nested or the block
  // threw (the exception stops here).
  bool inDatabase(const std::function<void(SqliteDatabase& db)>& block, Error* error = nullptr);
  // Runs `block` inside one transaction ("begin immediate"). The transaction is committed when the block returns
  // with `rollback` left false, and rolled back when the block sets it or throws. True only when the block ran and
  // its transaction was committed; false, with `error` filled, when the transaction could not begin or commit
  // (then it was rolled back), the block threw, or the queue is closed or the call nested. A rollback the block asked
  // for answers false with no error.
  bool inTransaction(const std::function<void(SqliteDatabase& db, bool& rollback)>& block, Error* error = nullptr);
  // As inTransaction, taking locks as statements need them ("begin deferred").
  bool inDeferredTransaction(const std::function<void(SqliteDatabase& db, bool& rollback)>& block,
                             Error* error = nullptr);

  // Waits for the running block, then closes the database.
  void close();

 private:
  SqliteDatabaseQueue(std::unique_ptr<SqliteDatabase> db, std::filesystem::path path);
  bool transaction(bool immediate, const std::function<void(SqliteDatabase&, bool&)>& block, Error* error);
  // Runs `body` on the queue with the open database; the checks shared by every call.
  bool run(const std::function<bool(SqliteDatabase&, Error*)>& body, Error* error);

  const std::filesystem::path path_;
  const DispatchQueue queue_;
  std::unique_ptr<SqliteDatabase> db_;  // touched only on queue_; null once closed
  std::atomic<std::thread::id> runningThread_{};  // the thread inside a block, to refuse nested calls
};

}  // namespace platform
