#pragma once
// One open RocksDB database with the value kinds of the application's store: keyed archives (root under "root"),
// 32-bit integers (4 bytes, least significant first) and the raw bytes that carry both (FORMAT.md beside this
// file). Used through KyDatabaseManager; tools and tests may open one directly.
//
// Safe from any thread: every operation runs on the caller's thread, and RocksDB's own locking carries concurrent
// reads and writes. Keys are the bytes of the key string up to its first NUL; an empty string is a real key.
// Write errors are logged and reported as false.
//
// After a write fails with an I/O error (a full disk), the database takes no more writes: each later write is
// refused at once (false), reads go on, and the write-failure handler hears of it once. The first write that finds
// the disk with at least a few megabytes free again closes and reopens the database (which reads back every
// acknowledged write from its log) and then goes ahead; while the disk stays full nothing is tried.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace rocksdb {
class Env;
}  // namespace rocksdb
struct KyRocksDBStatus;

class KyRocksDB {
 public:
  // Told that the database stopped taking writes; `noSpace` when the disk (or its quota) is full. Runs on the
  // thread of the write that failed, without any lock of the database held.
  using WriteFailureHandler = std::function<void(bool noSpace)>;

  // Opens (creating when missing) the database in the folder `path`: default options, then parallelism 16,
  // level-style compaction with a 512 MiB memtable budget, create-if-missing. Null when it cannot be opened; the
  // failure is logged with RocksDB's status text and, when `error` is given, returned there (domain "RocksDB"; domain
  // "KyRocksDB" when RocksDB's module, lib/halcyra/libhalcyra-rocksdb.so, cannot be opened, naming the reason).
  static std::unique_ptr<KyRocksDB> databaseAtPath(const std::string& path, platform::Error* error = nullptr);

  // The archive of `object` as the store writes it: a keyed archive with the root under "root", in which every
  // record that adopts DataStoreageCompatProtocol is replaced by its `dataStoreObject()`. Nothing (and `error`)
  // when the value cannot be archived (a UID, a graph nested too deep).
  [[nodiscard]] static std::optional<platform::Data> archivedDataForStore(const platform::Value& object,
                                                                          platform::Error* error = nullptr);

  KyRocksDB(const KyRocksDB&) = delete;
  KyRocksDB& operator=(const KyRocksDB&) = delete;
  ~KyRocksDB();  // closes the database

  const std::string& path() const { return path_; }

  // Replaces the handler (none at first).
  void setWriteFailureHandler(WriteFailureHandler handler);
  // True from a failed write until a reopen succeeded.
  bool writesFailed() const;

  // Tests: the environment (file system) of every database opened from now on; null for RocksDB's default. The
  // environment must outlive those databases.
  static void setEnvForTesting(rocksdb::Env* env);

  // --- Raw bytes ---
  // With data: puts it under the key; without: deletes the key. True when RocksDB reports success.
  bool setNSData(const std::optional<platform::Data>& data, std::string_view key);
  // A copy of the stored bytes; nothing when the key is absent or the read fails.
  std::optional<platform::Data> dataForKey(std::string_view key) const;

  // --- Keyed archives ---
  // Archives `object` (see archivedDataForStore) and stores it; a null value deletes the key. A value that cannot
  // be archived is not stored and the key keeps its old value (logged). True when the write landed.
  bool setObject(const platform::Value& object, std::string_view key);
  // The decoded root object; null when the key is absent or the stored bytes are not a readable archive of
  // registered classes (logged: the system never mixes value kinds under one key).
  platform::Value objectForKey(std::string_view key) const;
  bool removeObjectForKey(std::string_view key);

  // --- Many keys at once ---
  // The decoded roots of `keys` from one look-up of the database (a scan that needs many records pays the
  // look-up's fixed cost once); each null where objectForKey would give null.
  std::vector<platform::Value> objectsForKeys(const std::vector<std::string>& keys) const;
  // The stored bytes of `keys` from one look-up, in the keys' order: each as dataForKey would give it (raw values
  // such as the 32-bit integers, which objectsForKeys cannot decode).
  std::vector<std::optional<platform::Data>> dataForKeys(const std::vector<std::string>& keys) const;
  // Puts (with data) or deletes (without) every entry in one write: all of them land or none, in order (a key
  // written twice keeps its last value). True when RocksDB reports success. One write for many keys costs far
  // less than one each (one log record, one wake-up).
  using Write = std::pair<std::string, std::optional<platform::Data>>;
  bool setNSDataForKeys(const std::vector<Write>& writes);

  // --- 32-bit integers ---
  // True when the write landed.
  bool setInt32(std::int32_t value, std::string_view key);
  // The first (at most 4) stored bytes as an integer, least significant first, missing high bytes zero; 0 when
  // the key is absent.
  std::int32_t int32ForKey(std::string_view key) const;
  // The same, but nothing when the key is absent (or the read fails), to tell "never stored" from a stored 0.
  std::optional<std::int32_t> storedInt32ForKey(std::string_view key) const;
  // Stored bytes read as storedInt32ForKey reads them (for values taken with dataForKeys).
  static std::int32_t int32FromStoredBytes(std::span<const std::uint8_t> bytes);

  // --- Maintenance ---
  // Deletes the keys from `fromKey` (included) to `toKey` (excluded) in byte order; true on success.
  bool removeInRangeFromKey(std::string_view fromKey, std::string_view toKey);
  // Compacts the keys from `fromKey` to `toKey`; true on success.
  bool compactRangeFromKey(std::string_view fromKey, std::string_view toKey);
  // Whether any key lies from `fromKey` (included) to `toKey` (excluded) in byte order; true as well when the
  // database cannot tell (its read failed), false when it is closed.
  bool hasKeyInRange(std::string_view fromKey, std::string_view toKey) const;
  // Writes the memtable to disk and returns when it is there.
  void flushDB();
  // The open replays the write-ahead logs a previous run left (records written since its last flush) into memory
  // and keeps those logs, rather than writing them out as a table file before it returns. This writes them out
  // (and the logs then go), once, when the open recovered any; later calls and a store that recovered nothing do
  // nothing. The program calls it once its first window is up; closing the store does it too.
  void flushRecoveredRecords();

 private:
  struct Impl;
  KyRocksDB(std::string path, std::unique_ptr<Impl> impl);
  // True when a write may go to the handle: it takes writes, or it was reopened now (see the class comment).
  bool readyForWrites();
  // After a failed write: enters the state that refuses writes when the failure calls for it, and tells the handler.
  void noteFailedWrite(const KyRocksDBStatus& status);

  const std::string path_;
  const std::unique_ptr<Impl> impl_;  // the handle of RocksDB's module (KyRocksDBHandle.h); RocksDB's headers stay there
};
