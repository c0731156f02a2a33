#pragma once
// The thumbnail cache: the small pictures of the grids, covers, avatars and map annotations, so that a file is
// decoded for its thumbnail once and later read back as a small JPEG. A picture is stored under a text key made of
// the file's identity (URL, creation and modification times in whole seconds, size) and an optional category word
// that keeps different picture kinds of one file apart ("map_view"); a changed file gets a new key, and its old
// entry stays until the disk level trims it.
//
// Levels: a memory level (two self-purging caches, off unless `setShouldCacheImagesInMemory(true)`; the shared
// instance keeps it off) and the disk level of the platform's data cache in the user's caches folder
// ("<bundle id>/thumbnail", 300 MiB, least recently read entries trimmed first).
// Safe from any thread. Disk writes are queued on the data cache's serial queue; a read after a write of the same
// key sees it. Completions of disk stores run on the main queue; the others run at once on the calling thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/Cache/KyAutoPurgeCache.h"
#include "Lumarch/Components/Image/CGImagePtr.h"
#include "Lumarch/Components/Image/KyImageGeometry.h"
#include "platform/foundation/Data.h"

class KyFileSystemItem;

namespace platform {
class DiskDataCache;
}

struct KyImageCacheConfig {
  bool shouldDisableiCloud = true;
  bool shouldCacheImagesInMemory = true;  // the cache turns it off at set-up
  std::int64_t maxCacheAge = 604800;      // not applied: stored thumbnails have no age limit
  std::uint64_t maxCacheSize = 64ull << 20;  // memory level's limit in bytes of pixels; 0 none
  std::uint64_t countLimit = 0;           // memory level's count limit; 0 none
};

class KyImageCache {
 public:
  using Completion = std::function<void()>;
  static constexpr const char* kCacheVersion = "v525";
  static constexpr std::uint64_t kDiskCapacityBytes = 314572800;  // 300 MiB
  static constexpr double kJPEGFactor = 0.5;

  // The shared instance, made on first use.
  static KyImageCache& sharedImageCache();

  // With the main bundle's identifier as namespace. The namespace and folder arguments are accepted and not used:
  // the disk level always lies at "<caches>/<bundle id>/thumbnail".
  KyImageCache();
  explicit KyImageCache(const std::string& nameSpace);
  KyImageCache(const std::string& nameSpace, const std::filesystem::path& diskCacheDirectory);
  KyImageCache(const KyImageCache&) = delete;
  KyImageCache& operator=(const KyImageCache&) = delete;
  ~KyImageCache();

  // The user's caches folder with `nameSpace` appended.
  static std::filesystem::path makeDiskCachePath(const std::string& nameSpace);
  // "<file URL>_<created s>_<modified s>_<size>", then "_<category>" for a non-empty category; missing dates give 0.
  static std::string imageKeyWithFileItem(const KyFileSystemItem& item, const std::string& category = {});
  // 32 lower-case hex digits of the MD5 of the key (of "" for nothing), "_v525_", then "." and the key's path
  // extension when it has one.
  static std::string cachedFileNameForKey(const std::optional<std::string>& key);

  const KyImageCacheConfig& config() const { return config_; }
  bool shouldCacheImagesInMemory() const { return cacheInMemory_.load(); }
  void setShouldCacheImagesInMemory(bool v) { cacheInMemory_.store(v); }

  // --- Storing ---
  // Under an explicit key: memory (when on), then the JPEG to disk; `completion` on the main queue.
  void storeImage(const CGImagePtr& image, const std::string& key, Completion completion = {});
  // The full store: without an image or item, nothing is stored and `completion` runs at once. With `toDisk`,
  // `imageData` (else the picture's JPEG) goes to disk and `completion` runs on the main queue; without, it runs
  // at once.
  void storeImage(const CGImagePtr& image, const std::optional<platform::Data>& imageData,
                  const std::shared_ptr<KyFileSystemItem>& item, const std::string& category, bool toDisk,
                  Completion completion = {});
  void storeImage(const CGImagePtr& image, const std::shared_ptr<KyFileSystemItem>& item, Completion completion = {}) {
    storeImage(image, std::nullopt, item, {}, true, std::move(completion));
  }
  void storeImage(const CGImagePtr& image, const std::shared_ptr<KyFileSystemItem>& item, const std::string& category,
                  Completion completion = {}) {
    storeImage(image, std::nullopt, item, category, true, std::move(completion));
  }
  void storeImageDataToDisk(const std::optional<platform::Data>& data, const std::string& key);
  // Keeps a picture's original size in memory (not a zero size); `completion` at once.
  void storeOriginalImageSize(KySize size, const std::string& key, Completion completion = {});

  // --- Reading ---
  KySize originalImageSizeFromMemoryCacheForKey(const std::string& key);
  CGImagePtr imageFromMemoryCacheForKey(const std::string& key);
  // Bytes of pixels held by the memory level (at most the config's `maxCacheSize`).
  std::uint64_t memoryCacheBytes() const { return memImageCache_.totalCost(); }
  // Reads the disk level synchronously; empty when absent or not a picture.
  CGImagePtr imageFromDiskCacheForKey(const std::string& key);
  // The stored bytes under `key` as they were stored (a PNG stored with storeImageDataToDisk stays a PNG); nothing
  // when absent. Synchronous.
  std::optional<platform::Data> imageDataFromDiskCacheForKey(const std::string& key);
  CGImagePtr imageFromCacheForKey(const std::string& key);
  CGImagePtr imageFromCacheForFileItem(const std::shared_ptr<KyFileSystemItem>& item, const std::string& category = {});

  // --- Housekeeping ---
  void clearMemory();
  // Trims the disk level on its queue, then queues `completion` on the main queue.
  void clearDiskOnCompletion(Completion completion);
  // Trims the disk level now, then queues `completion` on the main queue.
  void deleteOldFilesWithCompletionBlock(Completion completion);
  // Moves "<caches>/<bundle id>/DefaultImageCaches" of an earlier layout to "halcyra_old_cache" in the temporary
  // folder (deletes it instead when that folder lies on another file system); a failed move is left for the next
  // launch.
  static void cleanOldCacheFolder();
  // Waits until every queued disk write has run. For tests.
  void waitForDiskWritesForTesting();

 private:
  KyImageCacheConfig config_;
  std::atomic<bool> cacheInMemory_{false};
  KyAutoPurgeCache<CGImagePtr> memImageCache_;
  KyAutoPurgeCache<KySize> memSizeCache_;
  const std::unique_ptr<platform::DiskDataCache> diskCache_;
};
