#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager.h"

#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager_p.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/SearchPaths.h"

KySQLiteDatabaseManager& KySQLiteDatabaseManager::sharedManager() {
  static KySQLiteDatabaseManager* shared = new KySQLiteDatabaseManager();  // never torn down
  return *shared;
}

KySQLiteDatabaseManager::KySQLiteDatabaseManager() { open(defaultPath()); }

std::string KySQLiteDatabaseManager::defaultPath() {
  // The user domain's application-support folder itself, not a sandbox container's.
  const auto support = platform::SearchPaths::directory(platform::SearchPathDirectory::kApplicationSupport);
  if (!support) {
    KyLogError("No application support folder: the album database is not opened");
    return {};
  }
  return (*support / kBundleFolderName / kDatabaseFileName).string();
}

void KySQLiteDatabaseManager::open(std::string path) {
  std::shared_ptr<platform::SqliteDatabaseQueue> queue;
  if (!path.empty()) {
    std::error_code ec;
    // Owner-only, as every data folder of the program; SQLite reports a failure below.
    platform::createPrivateDirectories(std::filesystem::path(path).parent_path(), ec);
    platform::Error error;
    queue = platform::SqliteDatabaseQueue::open(path, &error);
    if (!queue) KyLogError("Cannot open the album database %s: %s", path.c_str(), error.description().c_str());
  }
  std::lock_guard lock(mu_);
  databasePath_ = std::move(path);
  databaseQueue_ = std::move(queue);
  createdTables_.clear();
}

std::shared_ptr<platform::SqliteDatabaseQueue> KySQLiteDatabaseManager::databaseQueue() const {
  std::lock_guard lock(mu_);
  return databaseQueue_;
}

std::string KySQLiteDatabaseManager::databasePath() const {
  std::lock_guard lock(mu_);
  return databasePath_;
}

bool KySQLiteDatabaseManager::ensureTable(
    const std::string& table, const std::function<bool(platform::SqliteDatabase& db, platform::Error* error)>& create) {
  std::shared_ptr<platform::SqliteDatabaseQueue> queue;
  {
    std::lock_guard lock(mu_);
    if (createdTables_.count(table) != 0) return true;
    queue = databaseQueue_;
  }
  if (!queue) return false;
  // The lock is not held while the queue runs: a block on the queue may be waiting for it.
  platform::Error error;
  bool created = false;
  const bool committed = queue->inTransaction(
      [&](platform::SqliteDatabase& db, bool& rollback) {
        created = create(db, &error);
        rollback = !created;
      },
      &error);
  if (!committed || !created) {
    KyLogError("Cannot create the album table %s: %s", table.c_str(), error.description().c_str());
    return false;
  }
  std::lock_guard lock(mu_);
  if (databaseQueue_ == queue) createdTables_.insert(table);
  return true;
}

void KySQLiteDatabaseManager::reopenForTesting() {
  closeForTesting();
  open(defaultPath());
}

void KySQLiteDatabaseManager::closeForTesting() {
  std::shared_ptr<platform::SqliteDatabaseQueue> queue;
  {
    std::lock_guard lock(mu_);
    queue.swap(databaseQueue_);
    databasePath_.clear();
    createdTables_.clear();
  }
  if (queue) queue->close();
}

namespace kyalbum {

bool inAlbumTransaction(const char* what, const std::function<void(platform::SqliteDatabase& db)>& work) {
  const auto queue = KySQLiteDatabaseManager::sharedManager().databaseQueue();
  if (!queue) {
    KyLogError("The album database is not open: cannot %s", what);
    return false;
  }
  platform::Error error;
  const bool committed = queue->inTransaction([&](platform::SqliteDatabase& db, bool&) { work(db); }, &error);
  if (!committed) KyLogError("Album database: cannot %s: %s", what, error.description().c_str());
  return committed;
}

void forEachRow(platform::SqliteDatabase& db, const char* sql, const std::vector<platform::SqlValue>& args,
                const std::function<void(const platform::SqliteResultSet& rs)>& row) {
  platform::Error error;
  auto rs = db.executeQuery(sql, args, &error);
  if (rs) {
    while (rs->next(&error)) row(*rs);
  }
  if (!error.message.empty()) KyLogError("Album query failed (%s): %s", sql, error.description().c_str());
}

}  // namespace kyalbum
