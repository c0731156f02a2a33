#include "platform/imageio/DiskDataCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

// Sets an entry's recorded last read to `secondsAgo` before now.
void age(const fs::path& file, int secondsAgo) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= secondsAgo;
  times[0] = times[1];
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(DiskDataCacheTest, ReadsWhatWasQueuedUnderAnyKey) {
  TempDir dir;
  const fs::path folder = dir.path() / "caches" / "thumbnail";
  DiskDataCache cache(folder);
  const std::string keys[] = {"file:///a/b.jpg_1_2_3", "../../etc/passwd", "", "x_map_view"};
  for (const std::string& key : keys) cache.storeData(dataFromString("v:" + key), key);
  // No wait: a read queues behind the writes of the same cache.
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    if (key.empty()) {
      EXPECT_FALSE(cache.dataForKey(key));
      continue;
    }
    auto data = cache.dataForKey(key);
    ASSERT_TRUE(data);
    EXPECT_EQ(stringFromData(*data), "v:" + key);
  }
  // Entries are named by the key's hash, inside the folder only.
  const std::string name = DiskDataCache::fileNameForKey("../../etc/passwd");
  EXPECT_EQ(name.size(), 64u);
  EXPECT_TRUE(fs::exists(folder / name));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);

  cache.storeData(dataFromString("new"), keys[0]);
  EXPECT_EQ(stringFromData(*cache.dataForKey(keys[0])), "new");
  cache.removeDataForKey(keys[0]);
  EXPECT_FALSE(cache.containsDataForKey(keys[0]));
  std::atomic<bool> failed{false};
  cache.storeData(dataFromString("y"), "", [&](bool ok) { failed = !ok; });
  cache.waitUntilIdle();
  EXPECT_TRUE(failed);
}

TEST(DiskDataCacheTest, TrimsTheLeastRecentlyReadFirst) {
  TempDir dir;
  const fs::path folder = dir.path() / "c";
  {
    DiskDataCache cache(folder, 1000);
    for (const char* key : {"a", "b", "c"}) cache.storeData(Data(300, 1), key);
    cache.waitUntilIdle();
    EXPECT_EQ(cache.totalSizeBytes(), 900u);
    age(folder / DiskDataCache::fileNameForKey("a"), 300);
    age(folder / DiskDataCache::fileNameForKey("b"), 200);
    age(folder / DiskDataCache::fileNameForKey("c"), 100);
    ASSERT_TRUE(cache.dataForKey("a"));  // read now: the newest
    // The fourth write passes the capacity: the cache trims below it, least recently read first (b, then c).
    cache.storeData(Data(300, 2), "d");
    cache.waitUntilIdle();
    EXPECT_LE(cache.totalSizeBytes(), 900u);
    EXPECT_FALSE(cache.containsDataForKey("b"));
    EXPECT_TRUE(cache.containsDataForKey("a"));
    EXPECT_TRUE(cache.containsDataForKey("d"));
  }
  // A new cache over the folder counts what is there and drops temporary files left by a crash.
  const fs::path stale = folder / (DiskDataCache::fileNameForKey("z") + ".tmp-1-1");
  { std::ofstream(stale) << "half"; }
  { std::ofstream(folder / "not-ours.txt") << "keep me"; }
  DiskDataCache again(folder, 400);
  EXPECT_GE(again.totalSizeBytes(), 600u);
  EXPECT_FALSE(fs::exists(stale));
  again.trimNow();
  EXPECT_LE(again.totalSizeBytes(), 400u);
  EXPECT_TRUE(fs::exists(folder / "not-ours.txt"));
  again.removeAllData();
  EXPECT_EQ(again.totalSizeBytes(), 0u);
  EXPECT_TRUE(fs::exists(folder / "not-ours.txt"));
}

}  // namespace
}  // namespace platform
