#pragma once
// The disk level of the platform's two-level data cache: blobs of bytes under text keys, one file each in a folder
// of their own. Files are named by a hash of the key (the key itself never becomes a path, so any key is safe).
// Every file access runs on the cache's one serial queue: writes are queued (written under a temporary name, then
// renamed, so a reader never sees half a file; an entry emptied by a system crash reads as absent) and reads wait on
// the same queue,
// so a read after a write of the same key sees the written data. The cache records each entry's last read itself
// (the file's modification time is moved to the time of the read) and keeps the folder within its capacity by
// removing the least recently read entries: after writes that take it past the capacity, and on request.
//
// Safe from any thread. Destroying the cache waits for the queued writes. Two caches should not share a folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace platform {

class DiskDataCache {
 public:
  static constexpr std::uint64_t kDefaultCapacityBytes = 300ull * 1024 * 1024;

  // A cache over `directory` (created with its parents on the first write when missing) holding at most
  // `capacityBytes` of entries. Entries already in the folder are kept and counted.
  explicit DiskDataCache(std::filesystem::path directory, std::uint64_t capacityBytes = kDefaultCapacityBytes);
  DiskDataCache(const DiskDataCache&) = delete;
  DiskDataCache& operator=(const DiskDataCache&) = delete;
  ~DiskDataCache();

  const std::filesystem::path& directory() const;
  std::uint64_t capacityBytes() const;
  // The file name an entry of `key` has inside the folder: 64 lower-case hex digits (SHA-256 of the key's bytes).
  static std::string fileNameForKey(const std::string& key);

  // Queues the write of `data` under `key`, replacing an earlier entry; returns at once. `completion` (optional)
  // runs on the cache's queue after the write, with false when it failed (disk full, folder not writable: the
  // entry is then absent, never torn). An empty key stores nothing (completion with false).
  void storeData(Data data, const std::string& key, std::function<void(bool)> completion = {});
  // The entry's bytes, read on the cache's queue after every earlier write; nothing when absent or unreadable.
  // Records the read for trimming.
  std::optional<Data> dataForKey(const std::string& key);
  bool containsDataForKey(const std::string& key);
  // Queued removals; `completion` (optional) runs on the cache's queue afterwards.
  void removeDataForKey(const std::string& key, std::function<void()> completion = {});
  void removeAllData(std::function<void()> completion = {});

  // Trims to the capacity, least recently read first: queued, `completion` (optional) on the cache's queue; or at
  // once, waiting for the queue, on the calling thread (`trimNow`).
  void trim(std::function<void()> completion = {});
  void trimNow();
  // Bytes held by the entries, after every queued write.
  std::uint64_t totalSizeBytes();
  // Waits until every operation queued so far has run.
  void waitUntilIdle();

 private:
  struct Impl;
  const std::shared_ptr<Impl> impl_;
};

}  // namespace platform
