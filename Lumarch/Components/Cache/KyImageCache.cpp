/*
 * Keeps thumbnails under text keys at two levels: decoded pictures in memory, when that is
 * switched on, and encoded bytes on disk. A store fills memory first and then hands bytes to the
 * disk level. A lookup asks memory first, then decodes the disk entry and puts the picture back
 * into memory if the switch is on. The item-based calls first turn the file's URL, times and size
 * into the key, so a change in one of these leads to a miss, not a stale picture. Original sizes
 * live in a memory cache of their own, which ignores the switch.
 */
#include "Lumarch/Components/Cache/KyImageCache.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "platform/imageio/DiskDataCache.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/Bundle.h"
#include "platform/system/Digest.h"
#include "platform/system/SearchPaths.h"

// Disk entries: one JPEG (compression factor 0.5) per key, in the platform data cache's folder
// "<caches>/<bundle id>/thumbnail"; the data cache names the files (a hash of the key) and trims the least recently
// read ones past 300 MiB. An entry that no longer decodes reads as absent.

namespace {

constexpr const char* kMemoryCacheName = "DefaultImageCaches";
constexpr const char* kOldCacheName = "halcyra_old_cache";

// What a picture costs the memory level: its pixels.
std::uint64_t pixelBytes(const CGImagePtr& image) { return image ? image.get()->pixels.size() : 0; }

std::filesystem::path cachesFolder() {
  return platform::SearchPaths::cacheHome().value_or(std::filesystem::temp_directory_path());
}

// Drops the fraction toward zero, so 1600000000.9 gives 1600000000; no date, a non-finite one or
// one beyond the bound gives 0. A change to this rounding changes the keys, and entries already on
// disk would no longer be found.
std::uint64_t wholeSeconds(const std::optional<platform::Date>& date) {
  if (!date) return 0;
  const double s = date->timeIntervalSince1970();
  // The unsigned form of the whole seconds, as a date before 1970 or a huge one would print.
  if (!std::isfinite(s) || std::fabs(s) >= 9.2e18) return 0;
  // The bound above lies just under 2^63 (about 9.223e18), which keeps the signed cast defined. A
  // negative value then wraps: -1.5 s becomes -1 and prints as 18446744073709551615.
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(s));
}

}  // namespace

KyImageCache& KyImageCache::sharedImageCache() {
  // Made on the heap and not deleted, so code that still runs during process exit can use it; the
  // language makes the first call's initialization thread-safe.
  static auto* shared = new KyImageCache();
  return *shared;
}

KyImageCache::KyImageCache() : KyImageCache(platform::Bundle::main().identifier()) {}

KyImageCache::KyImageCache(const std::string& nameSpace) : KyImageCache(nameSpace, makeDiskCachePath(nameSpace)) {}

// The two memory caches read their limits from config_, so config_ must stay declared before them
// in the class: members are initialized in declaration order.
KyImageCache::KyImageCache(const std::string&, const std::filesystem::path&)
    : memImageCache_(kMemoryCacheName, config_.countLimit, config_.maxCacheSize),
      memSizeCache_(kMemoryCacheName, config_.countLimit, config_.maxCacheSize),
      diskCache_(std::make_unique<platform::DiskDataCache>(
          cachesFolder() / platform::Bundle::main().identifier() / "thumbnail", kDiskCapacityBytes)) {
  // The old folder is a sibling of "thumbnail", so moving it away leaves the entries of the new
  // disk level alone.
  cleanOldCacheFolder();
  config_.shouldCacheImagesInMemory = false;
  cacheInMemory_.store(false);
}

// Defined here, where DiskDataCache is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
KyImageCache::~KyImageCache() = default;

std::filesystem::path KyImageCache::makeDiskCachePath(const std::string& nameSpace) { return cachesFolder() / nameSpace; }

std::string KyImageCache::imageKeyWithFileItem(const KyFileSystemItem& item, const std::string& category) {
  // Large enough for the worst case: three underscores, three numbers of up to 20 characters and
  // the final zero make 64.
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "_%" PRIu64 "_%" PRIu64 "_%" PRId64, wholeSeconds(item.fileCreatedTime()),
                wholeSeconds(item.lastModifyTime()), static_cast<std::int64_t>(item.fileSize()));
  std::string key = LumarchPath::fileURLStringOfPathText(item.fileURLText().empty() ? item.fullPathText() : item.fileURLText()) + numbers;
  if (!category.empty()) key += "_" + category;
  return key;
}

std::string KyImageCache::cachedFileNameForKey(const std::optional<std::string>& key) {
  const std::string text = key.value_or(std::string());
  std::string name = platform::md5Hex(text) + "_" + kCacheVersion + "_";
  // The key's path extension: after the last dot of its last path component.
  const auto slash = text.find_last_of('/');
  const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
  const auto dot = last.find_last_of('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < last.size()) name += last.substr(dot);
  return name;
}

void KyImageCache::storeImageDataToDisk(const std::optional<platform::Data>& data, const std::string& key) {
  if (!data || data->empty() || key.empty()) return;
  diskCache_->storeData(*data, key);
}

// The completion is queued on the main queue even when nothing was stored. It follows the queuing
// of the disk write, not its end, so it is no sign that the bytes are on disk. The JPEG is encoded
// on the calling thread.
void KyImageCache::storeImage(const CGImagePtr& image, const std::string& key, Completion completion) {
  if (image && !key.empty()) {
    if (shouldCacheImagesInMemory()) memImageCache_.setObject(image, key, pixelBytes(image));
    storeImageDataToDisk(platform::ImageEncoder::jpeg(*image.get(), kJPEGFactor), key);
  }
  if (completion) KyDispatch::main().async(std::move(completion));
}

void KyImageCache::storeImage(const CGImagePtr& image, const std::optional<platform::Data>& imageData,
                              const std::shared_ptr<KyFileSystemItem>& item, const std::string& category, bool toDisk,
                              Completion completion) {
  if (!image || !item) {
    if (completion) completion();
    return;
  }
  const std::string key = imageKeyWithFileItem(*item, category);
  if (shouldCacheImagesInMemory()) memImageCache_.setObject(image, key, pixelBytes(image));
  if (!toDisk) {
    if (completion) completion();
    return;
  }
  // Bytes passed in are stored as they are and not compared with `image`; a later disk read
  // decodes these bytes, so they must show the same picture.
  storeImageDataToDisk(imageData ? imageData : platform::ImageEncoder::jpeg(*image.get(), kJPEGFactor), key);
  if (completion) KyDispatch::main().async(std::move(completion));
}

void KyImageCache::storeOriginalImageSize(KySize size, const std::string& key, Completion completion) {
  if (!key.empty() && !size.isZero()) memSizeCache_.setObject(size, key);
  if (completion) completion();
}

// A zero size means "not known". That is unambiguous because storeOriginalImageSize refuses zero
// sizes.
KySize KyImageCache::originalImageSizeFromMemoryCacheForKey(const std::string& key) {
  return memSizeCache_.objectForKey(key).value_or(KySize{});
}

// Does not look at the memory switch: pictures stored while it was on are still found after it is
// turned off, until they are purged or clearMemory runs.
CGImagePtr KyImageCache::imageFromMemoryCacheForKey(const std::string& key) {
  return memImageCache_.objectForKey(key).value_or(CGImagePtr());
}

std::optional<platform::Data> KyImageCache::imageDataFromDiskCacheForKey(const std::string& key) {
  if (key.empty()) return std::nullopt;
  auto data = diskCache_->dataForKey(key);
  if (!data || data->empty()) return std::nullopt;
  return platform::Data(data->begin(), data->end());
}

CGImagePtr KyImageCache::imageFromDiskCacheForKey(const std::string& key) {
  if (key.empty()) return {};
  const auto data = diskCache_->dataForKey(key);
  if (!data) return {};
  const auto reader = platform::ImageReader::createWithData(*data);
  auto picture = reader ? reader->decode() : std::nullopt;
  if (!picture) {
    // The entry is left in place, so each further read of this key decodes and warns again until a
    // new store replaces it or it is trimmed.
    KyLogWarn("Thumbnail cache entry does not decode; key %s", key.c_str());
    return {};
  }
  auto image = CGImagePtr::make(std::move(*picture));
  if (shouldCacheImagesInMemory()) memImageCache_.setObject(image, key, pixelBytes(image));
  return image;
}

CGImagePtr KyImageCache::imageFromCacheForKey(const std::string& key) {
  if (auto image = imageFromMemoryCacheForKey(key)) return image;
  return imageFromDiskCacheForKey(key);
}

CGImagePtr KyImageCache::imageFromCacheForFileItem(const std::shared_ptr<KyFileSystemItem>& item,
                                                   const std::string& category) {
  if (!item) return {};
  return imageFromCacheForKey(imageKeyWithFileItem(*item, category));
}

void KyImageCache::clearMemory() {
  memImageCache_.removeAllObjects();
  memSizeCache_.removeAllObjects();
}

// Despite the name this trims and does not empty the disk level: entries can still be read
// afterwards.
void KyImageCache::clearDiskOnCompletion(Completion completion) {
  diskCache_->trim([completion = std::move(completion)] {
    if (completion) KyDispatch::main().async(completion);
  });
}

void KyImageCache::deleteOldFilesWithCompletionBlock(Completion completion) {
  diskCache_->trimNow();
  if (completion) KyDispatch::main().async(std::move(completion));
}

void KyImageCache::cleanOldCacheFolder() {
  const auto old = makeDiskCachePath(platform::Bundle::main().identifier()) / kMemoryCacheName;
  std::error_code ec;
  // A folder that cannot be examined also ends here, since the error_code form of exists answers
  // false on an error.
  if (!std::filesystem::exists(old, ec)) return;
  const auto temp = std::filesystem::temp_directory_path(ec);
  std::filesystem::rename(old, temp / kOldCacheName, ec);
  if (ec == std::errc::cross_device_link) {
    // A temporary folder on another file system (a tmpfs /tmp) cannot take the folder by a rename, and copying a
    // whole cache there only to be thrown away is waste: it goes aside inside its own file system and is deleted.
    const auto aside = old.parent_path() / kOldCacheName;
    std::filesystem::rename(old, aside, ec);
    if (!ec) std::filesystem::remove_all(aside, ec);
  }
  // Holds the result of the last step run: the first rename, the one inside the file system, or
  // the deletion.
  if (ec) KyLogInfo("The old thumbnail folder stays until the next launch: %s", ec.message().c_str());
}

void KyImageCache::waitForDiskWritesForTesting() { diskCache_->waitUntilIdle(); }
