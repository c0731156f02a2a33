#pragma once
// The owner of the album database "photo_album_02.db" in <application support>/com.orvane.halcyra (the table layout
// is in README.md). One per process, made on first use; it opens the file behind a serial database queue, and every
// album statement runs through that queue. The folder is created when missing.
//
// Safe from any thread. When the file cannot be opened (logged with SQLite's reason) there is no queue, and the
// access objects behave as on an empty store.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace platform {
struct Error;
class SqliteDatabase;
class SqliteDatabaseQueue;
}  // namespace platform

class KySQLiteDatabaseManager {
 public:
  static constexpr const char* kBundleFolderName = "com.orvane.halcyra";
  static constexpr const char* kDatabaseFileName = "photo_album_02.db";

  // The shared manager, opened on first use (once, thread-safely) in the application-support folder of the
  // environment at that moment. Lives until the process ends.
  static KySQLiteDatabaseManager& sharedManager();

  KySQLiteDatabaseManager(const KySQLiteDatabaseManager&) = delete;
  KySQLiteDatabaseManager& operator=(const KySQLiteDatabaseManager&) = delete;

  // The queue over the album database; null when the file could not be opened.
  std::shared_ptr<platform::SqliteDatabaseQueue> databaseQueue() const;
  // The full path of the database file ("" when no application-support folder was found).
  std::string databasePath() const;

  // Creates a table on first use: runs `create` in one transaction on the queue unless `table` was already created
  // on the open database; `create` reports its failure in `error`. Concurrent first users may both run `create`,
  // so it must be idempotent ("if not exists"). Must not be called from a block on the queue. False when the
  // database is not open or `create` failed (then the next call tries again).
  bool ensureTable(const std::string& table,
                   const std::function<bool(platform::SqliteDatabase& db, platform::Error* error)>& create);

  // Test hooks: reopen the database in the application-support folder of the current environment (a test's
  // temporary home), or close it. Both forget which tables were created.
  void reopenForTesting();
  void closeForTesting();

 private:
  KySQLiteDatabaseManager();
  static std::string defaultPath();
  void open(std::string path);

  mutable std::mutex mu_;  // guards the members below (swapped only by open and the test hooks)
  std::string databasePath_;
  std::shared_ptr<platform::SqliteDatabaseQueue> databaseQueue_;
  std::set<std::string> createdTables_;
};
