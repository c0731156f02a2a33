/*
 * Tests the thumbnail cache through its public calls, plus the count limit of the memory cache
 * template on its own. Pictures are solid bitmaps built in memory and items are plain objects with
 * set fields, so no picture file has to exist. Most tests make their own cache inside a fixture
 * that holds a temporary home, then store, read back and check which level answered and when the
 * completion ran. The last test works with real folders and the TMPDIR variable, and puts the
 * variable back.
 */
#include "Lumarch/Components/Cache/KyImageCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Bundle.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

// Four bytes per pixel: the first is `r`, the other three stay 255. A 40 by 30 picture thus has
// 4800 bytes.
platform::Bitmap solid(int w, int h, std::uint8_t r) {
  platform::Bitmap b;
  b.width = w;
  b.height = h;
  b.pixels.assign(static_cast<std::size_t>(w) * h * 4, 255);
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) b.pixels[i] = r;
  return b;
}

// The path serves as both full path and URL text. Without `created` the date stays unset, which
// the key shows as 0.
std::shared_ptr<KyFSImageItem> item(const std::string& path, std::optional<double> created, double modified,
                                    std::int64_t size) {
  auto node = std::make_shared<KyFSImageItem>();
  node->setFullPath(path);
  node->setFileURL(path);
  if (created) node->setCreatedTime(platform::Date::fromTimeIntervalSince1970(*created));
  node->setLastModifyTime(platform::Date::fromTimeIntervalSince1970(modified));
  node->setFileSize(size);
  return node;
}

// GoogleTest builds a new fixture for each test, so home_ is set up before the body makes its
// cache and is destroyed after that cache.
class KyImageCacheTest : public ::testing::Test {
 protected:
  platform::testing::TempHome home_;
};

TEST_F(KyImageCacheTest, KeysAndDiskNames) {
  struct Row {
    const char* name;
    std::shared_ptr<KyFSImageItem> node;
    std::string category, key;
  } rows[] = {
      {"plain", item("/p/a b.jpg", 1600000000.9, 1600000100.2, 4096), "",
       "file:///p/a%20b.jpg_1600000000_1600000100_4096"},
      {"no creation date", item("/p/a.jpg", std::nullopt, 5, 1), "", "file:///p/a.jpg_0_5_1"},
      {"category", item("/p/a.jpg", 1, 2, 3), "map_view", "file:///p/a.jpg_1_2_3_map_view"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The first row covers two rules at once: the fractions .9 and .2 are cut off, not rounded,
    // and the space in the path becomes %20.
    EXPECT_EQ(KyImageCache::imageKeyWithFileItem(*r.node, r.category), r.key);
  }
  // MD5 of the key, the version word, and the key's extension when it has one.
  EXPECT_EQ(KyImageCache::cachedFileNameForKey(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72_v525_");
  EXPECT_EQ(KyImageCache::cachedFileNameForKey(std::nullopt), "d41d8cd98f00b204e9800998ecf8427e_v525_");
  EXPECT_EQ(KyImageCache::cachedFileNameForKey(std::string("file:///p/a.jpg")).substr(32), "_v525_.jpg");
  // The dot belongs to the folder "p.d"; the last component "a" has none, so nothing follows the
  // version. The substr skips the 32 hex digits.
  EXPECT_EQ(KyImageCache::cachedFileNameForKey(std::string("file:///p.d/a")).substr(32), "_v525_");
}

TEST_F(KyImageCacheTest, StoresReadBackAndCategoriesAreSeparate) {
  KyImageCache cache;
  const auto node = item("/p/a.jpg", 1, 2, 3);
  EXPECT_FALSE(cache.imageFromCacheForFileItem(node));  // a miss
  // The two pictures differ in size, so the reads below can tell which category's entry came back.
  cache.storeImage(CGImagePtr::make(solid(40, 30, 200)), node);
  cache.storeImage(CGImagePtr::make(solid(10, 10, 10)), node, "map_view");
  // Read right after the store: the disk level's queue orders it after the write.
  const auto back = cache.imageFromCacheForFileItem(node);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.size(), (KySize{40, 30}));
  // JPEG is lossy, so the value may be off by a few steps.
  EXPECT_NEAR(back.get()->pixel(5, 5)[0], 200, 8);  // JPEG at factor 0.5
  EXPECT_EQ(cache.imageFromCacheForFileItem(node, "map_view").size(), (KySize{10, 10}));
  // A changed file has a new key: a miss.
  EXPECT_FALSE(cache.imageFromCacheForFileItem(item("/p/a.jpg", 1, 9, 3)));
  EXPECT_FALSE(cache.imageFromCacheForFileItem(nullptr));
}

TEST_F(KyImageCacheTest, CompletionsRunAtOnceWhenNothingGoesToDisk) {
  KyImageCache cache;
  int calls = 0;
  cache.storeImage(CGImagePtr(), item("/p/a.jpg", 1, 2, 3), [&] { ++calls; });
  EXPECT_EQ(calls, 1);  // no image: at once, on this thread
  cache.storeImage(CGImagePtr::make(solid(4, 4, 1)), std::nullopt, nullptr, "", true, [&] { ++calls; });
  EXPECT_EQ(calls, 2);  // no item
  cache.storeImage(CGImagePtr::make(solid(4, 4, 1)), std::nullopt, item("/p/b.jpg", 1, 2, 3), "", false,
                   [&] { ++calls; });
  EXPECT_EQ(calls, 3);  // memory only, and memory is off: nothing stored
  EXPECT_FALSE(cache.imageFromCacheForFileItem(item("/p/b.jpg", 1, 2, 3)));
  // A disk store completes on the main queue, never inside the call.
  std::atomic<int> later{0};
  cache.storeImage(CGImagePtr::make(solid(4, 4, 1)), item("/p/c.jpg", 1, 2, 3), [&] { ++later; });
  // The main queue runs its blocks when the run loop below is turned, so the count must still be 0
  // here.
  EXPECT_EQ(later.load(), 0);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return later.load() == 1; }, 10));
}

TEST_F(KyImageCacheTest, MemoryLevelHitsAndEmptiesOnMemoryWarnings) {
  KyImageCache cache;
  // Needed because the constructor leaves the memory level off.
  cache.setShouldCacheImagesInMemory(true);
  const auto node = item("/p/m.jpg", 1, 2, 3);
  const auto picture = CGImagePtr::make(solid(8, 8, 50));
  // Nothing goes to disk, so the hit below can come from memory alone.
  cache.storeImage(picture, std::nullopt, node, "", false);
  const auto key = KyImageCache::imageKeyWithFileItem(*node);
  EXPECT_EQ(cache.imageFromMemoryCacheForKey(key).get(), picture.get());  // the very picture: a memory hit
  cache.storeOriginalImageSize({4000, 3000}, key);
  cache.storeOriginalImageSize({}, "zero");
  EXPECT_EQ(cache.originalImageSizeFromMemoryCacheForKey(key), (KySize{4000, 3000}));
  EXPECT_EQ(cache.originalImageSizeFromMemoryCacheForKey("zero"), KySize{});

  // The checks follow directly, so both memory caches have to be emptied before post returns.
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey(key));
  EXPECT_EQ(cache.originalImageSizeFromMemoryCacheForKey(key), KySize{});
}

TEST_F(KyImageCacheTest, MemoryLevelStaysWithinItsByteLimit) {
  KyImageCache cache;
  cache.setShouldCacheImagesInMemory(true);
  const std::uint64_t limit = cache.config().maxCacheSize;
  ASSERT_GT(limit, 0u);
  // 1 MiB pictures, well past the limit in all.
  const std::uint64_t pictureBytes = 512 * 512 * 4;
  // With the 64 MiB limit and 1 MiB per picture this gives 64 * 2 + 3 = 131 pictures, enough to
  // fill the level twice over and force evictions.
  const int count = static_cast<int>(limit / pictureBytes) * 2 + 3;
  std::string newest;
  for (int i = 0; i < count; ++i) {
    newest = "picture" + std::to_string(i);
    cache.storeImage(CGImagePtr::make(solid(512, 512, static_cast<std::uint8_t>(i))), std::nullopt,
                     item("/p/" + newest + ".jpg", 1, 2, 3), "", false);
    ASSERT_LE(cache.memoryCacheBytes(), limit) << "after " << i + 1 << " pictures";
  }
  // All pictures cost the same, so a level that evicts no more than it must has room for at most
  // one more.
  EXPECT_GE(cache.memoryCacheBytes(), limit - pictureBytes);  // full, not emptied
  // Built from a fresh item with equal fields: the key depends on the values, not on the object.
  const auto newestKey = KyImageCache::imageKeyWithFileItem(*item("/p/" + newest + ".jpg", 1, 2, 3));
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey(newestKey));
  platform::NotificationCenter::defaultCenter().post(Ky_DidReceiveMemoryWarningNotification);
  EXPECT_EQ(cache.memoryCacheBytes(), 0u);
}

TEST(KyAutoPurgeCacheTest, CountLimitDropsTheLeastRecentlyUsed) {
  // Room for two entries; the byte limit of 0 means none, so the count alone decides.
  KyAutoPurgeCache<int> cache("t", 2, 0);
  cache.setObject(1, "a");
  cache.setObject(2, "b");
  EXPECT_EQ(cache.objectForKey("a"), 1);  // "b" is now the least recently used
  cache.setObject(3, "c");
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_FALSE(cache.objectForKey("b"));
  EXPECT_EQ(cache.objectForKey("c"), 3);
}

TEST_F(KyImageCacheTest, AnOldCacheFolderIsMovedAwayAtSetUp) {
  const auto old = KyImageCache::makeDiskCachePath(platform::Bundle::main().identifier()) / "DefaultImageCaches";
  // The subfolder makes the old folder non-empty, as a real cache would be.
  std::filesystem::create_directories(old / "x");
  const auto moved = std::filesystem::temp_directory_path() / "halcyra_old_cache";
  std::error_code ec;
  // On POSIX a rename cannot replace a non-empty folder, so a leftover from an earlier run would
  // make the move fail.
  std::filesystem::remove_all(moved, ec);
  KyImageCache cache;
  EXPECT_FALSE(std::filesystem::exists(old));
  std::filesystem::remove_all(moved, ec);

  // A temporary folder on another file system than the caches (a tmpfs /tmp): the folder still goes.
  const std::filesystem::path shm = "/dev/shm";
  struct stat a {}, b {};
  // Equal device numbers mean one file system, where the plain rename succeeds and the fallback
  // would not be reached.
  if (::stat(shm.c_str(), &a) != 0 || ::stat(old.parent_path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system for the temporary folder";
  char tmpl[] = "/dev/shm/old-cache-XXXXXX";
  // mkdtemp writes the final name into tmpl, which therefore has to be a writable array.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const char* before = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the text getenv returned; afterwards `before` is only
  // tested for null.
  const std::string saved = before ? before : "";
  ::setenv("TMPDIR", tmpl, 1);
  std::filesystem::create_directories(old / "y");
  // Called directly, since it is static and needs no second cache. The standard library reads
  // TMPDIR for the temporary folder, so the first rename now crosses file systems.
  KyImageCache::cleanOldCacheFolder();
  EXPECT_FALSE(std::filesystem::exists(old));
  // The folder set aside next to the old one must be deleted too, not merely renamed.
  EXPECT_FALSE(std::filesystem::exists(old.parent_path() / "halcyra_old_cache"));
  // The environment belongs to the whole process, so later tests would otherwise use the folder
  // removed below.
  if (before) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::filesystem::remove_all(tmpl, ec);
}

}  // namespace
