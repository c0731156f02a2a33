#pragma once
// The application's one key-value store, shared by every subsystem: a RocksDB database in
// <application support>/com.orvane.halcyra/rocsksdb_1.0 (the key families and value kinds are in FORMAT.md).
//
// Safe from any thread. `setObject` archives the record at once, on the caller's thread, and queues only the
// write on the serial queue "dbqueue", so the stored archive is the record as it was at the call even when a page
// changes it right after. Queued writes are applied in call order; those that wait together go in one write. Reads run at once on the caller's
// thread and may not yet see a queued write; callers that need the value stored on return use `syncSetObject`.
// Synchronous writes and removals of archives wait until the writes queued before them have been applied, so an
// older queued write never lands on top of them.
//
// When the database cannot be opened (logged with RocksDB's reason), writes are dropped and reads give null, 0 or
// false. When the disk fills, writes fail (the synchronous ones report false; queued ones are dropped) until it has
// room again, and the user is told once, through KyNGlobalToastNotification, that changes cannot be saved
// (KyRocksDB says how the store gets going again).
//
// A store may open its database on a thread of its own (`OpenMode::kInBackground`; the program does so for the
// shared store once its first window is painted, unless a call needed the store before): every call that needs the
// database waits until that open has ended, so callers see the same store, in the same order, either way.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/DispatchQueue.h"

class KyRocksDB;

class KyDatabaseManager {
 public:
  static constexpr const char* kQueueLabel = "dbqueue";
  static constexpr const char* kBundleFolderName = "com.orvane.halcyra";
  static constexpr const char* kDatabaseFolderName = "rocsksdb_1.0";
  // What the user reads when the disk is full and a change could not be stored.
  static constexpr const char* kNoSpaceToast = "磁盘空间不足，更改无法保存";

  // The shared store, opened on first use (once, thread-safely) in the application-support folder of the
  // environment at that moment. Lives until the process ends.
  static KyDatabaseManager& sharedDB();
  // For a process that must never open the program's database (the face service, whose records come over its
  // channel): from then on the shared store is a closed one (reads give null, writes are dropped). Call before the
  // first sharedDB(); later calls have no effect on a store already made.
  static void disableSharedStore();
  // Makes the shared store now and opens its database on a thread of its own; the first call that needs the
  // database waits for that open. For the launch, once the first window is painted: nothing before needs the
  // store, and its open would share the processor with that window's making. No effect once the shared store is
  // made (a call that needed it earlier opened it).
  static void openSharedStoreInBackground();

  enum class OpenMode { kNow, kInBackground };
  // A store of its own over the database folder `path` (tools, tests), opened before the constructor returns or
  // on a thread of its own. Registers the classes the store reads.
  explicit KyDatabaseManager(std::string path, OpenMode mode = OpenMode::kNow);
  KyDatabaseManager(const KyDatabaseManager&) = delete;
  KyDatabaseManager& operator=(const KyDatabaseManager&) = delete;
  ~KyDatabaseManager();

  // The database folder ("" when no application-support folder was found). Waits for an open in progress.
  std::string path() const;
  // The open database, or null when opening failed. Waits for an open in progress.
  std::shared_ptr<KyRocksDB> db() const;
  // The serial queue that carries the asynchronous writes.
  const platform::DispatchQueue& queue() const { return queue_; }

  // Archives `object` now (a null value: removes the key) and queues the write; returns at once.
  void setObject(const platform::Value& object, const std::string& key);
  // Archives and stores `object` (null: removes the key) before returning; true when the write landed.
  bool syncSetObject(const platform::Value& object, const std::string& key);
  bool removeObjectForKey(const std::string& key);  // true when the removal landed
  // Null when absent or unreadable.
  platform::Value objectForKey(std::string_view key) const;
  // Stored before returning; true when the write landed (false: the key keeps its old value).
  bool setInt32(std::int32_t value, std::string_view key);
  std::int32_t int32ForKey(std::string_view key) const;  // 0 when absent
  std::optional<std::int32_t> storedInt32ForKey(std::string_view key) const;  // nothing when absent
  // Many records at once (for callers that need a set of them together): the values in the keys' order, each
  // null where objectForKey would give null. One look-up of the database; reads run as objectForKey's do.
  std::vector<platform::Value> objectsForKeys(const std::vector<std::string>& keys) const;
  // The raw stored bytes of many keys at once (the 32-bit integers among them), in the keys' order, each nothing
  // where the key is absent; one look-up, read as objectsForKeys reads.
  std::vector<std::optional<platform::Data>> dataForKeys(const std::vector<std::string>& keys) const;
  // Archives every object now (a null value: removes its key) and queues their writes, in order with the other
  // queued writes (writes waiting together go to the database as one write of at most 512 records). A value that
  // cannot be archived is left out.
  void setObjects(const std::vector<std::pair<std::string, platform::Value>>& entries);
  bool removeInRangeFromKey(std::string_view fromKey, std::string_view toKey);
  bool compactRangeFromKey(std::string_view fromKey, std::string_view toKey);
  // Whether a key lies from `fromKey` (included) to `toKey` (excluded), read as objectForKey reads (writes still
  // queued are not seen); false when no database is open.
  bool hasKeyInRange(std::string_view fromKey, std::string_view toKey) const;
  void flushDB();
  // Writes out the records the open recovered from the previous run's logs (KyRocksDB::flushRecoveredRecords);
  // waits for the open. Called off the main thread once the first window is up.
  void flushRecoveredRecords();

  // Returns once every write queued before the call has been applied.
  void waitForQueuedWrites() const;

  // Test hooks. Reopen the shared store's database in the application-support folder of the current environment
  // (a test's temporary home), or close it; both first apply the writes already queued.
  void reopenForTesting();
  void closeForTesting();

 private:
  static KyDatabaseManager& sharedStore(OpenMode mode);
  static std::string defaultPath();
  void open(std::string path);
  // Returns once no open is in progress; the caller holds `lock` on `mu_`.
  void waitForOpen(std::unique_lock<std::mutex>& lock) const;

  struct WaitingWrite {
    std::shared_ptr<KyRocksDB> db;
    std::string key;
    std::optional<platform::Data> bytes;
  };
  // Queues archives' writes behind those already queued.
  void queueWrites(std::vector<WaitingWrite> writes);
  // Runs `work` in the queue's order, after every write queued before the call (a later one never joins them).
  void runAfterQueuedWrites(const std::function<void()>& work) const;
  // On the queue: applies a batch's writes, one write per database (and at most 512 records).
  void applyBatch(const std::shared_ptr<std::vector<WaitingWrite>>& batch) const;

  const platform::DispatchQueue queue_;
  mutable std::mutex mu_;            // guards the members below (path and database only swapped by the test hooks)
  mutable std::condition_variable opened_;  // signalled when `opening_` turns false
  bool opening_ = false;
  std::string path_;
  std::shared_ptr<KyRocksDB> db_;
  mutable std::mutex waitingMu_;  // guards `openBatch_` and the batches' contents
  // The batch that a queued write joins, in call order; its drain is on the queue behind everything queued before
  // the batch was opened. Null when none is open (a synchronous call closes it).
  mutable std::shared_ptr<std::vector<WaitingWrite>> openBatch_;
};
