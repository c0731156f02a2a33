#include "platform/system/FolderWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

constexpr double kLongLatency = 600;  // batches go out only when flushed
constexpr auto kBound = std::chrono::seconds(20);

// Collects the batches a watcher hands over, on a queue of its own.
class Recorder {
 public:
  FolderWatcher::Callback callback() {
    return [this](const std::vector<std::string>& folders, std::int64_t id) {
      std::lock_guard<std::mutex> lock(mu_);
      batches_.push_back(folders);
      ids_.push_back(id);
      cv_.notify_all();
    };
  }
  std::size_t batchCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return batches_.size();
  }
  std::vector<std::string> lastBatch() {
    std::lock_guard<std::mutex> lock(mu_);
    return batches_.empty() ? std::vector<std::string>{} : batches_.back();
  }
  std::vector<std::int64_t> ids() {
    std::lock_guard<std::mutex> lock(mu_);
    return ids_;
  }
  // Every folder reported so far.
  std::set<std::string> all() {
    std::lock_guard<std::mutex> lock(mu_);
    std::set<std::string> s;
    for (const auto& b : batches_) s.insert(b.begin(), b.end());
    return s;
  }
  // Waits until `folder` has been reported.
  bool waitFor(const fs::path& folder) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kBound, [&] {
      for (const auto& b : batches_) {
        if (std::find(b.begin(), b.end(), folder.string()) != b.end()) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<std::string>> batches_;
  std::vector<std::int64_t> ids_;
};

bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FolderWatcher::Options options(double latency) {
  FolderWatcher::Options o;
  o.latencySeconds = latency;
  o.callbackQueue = DispatchQueue::serial("test.folder-watch");
  return o;
}

TEST(FolderWatcherTest, ReportsChangedFoldersOnceTheLatencyHasPassed) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());  // reports name real paths
  fs::create_directories(base / "photos/2024");
  Recorder rec;
  FolderWatcher watcher({base / "photos"}, rec.callback(), options(0.05));
  ASSERT_TRUE(watcher.start());
  EXPECT_EQ(watcher.watchCount(), 2u);
  EXPECT_EQ(watcher.latestEventId(), -1);

  writeFile(base / "photos/2024/a.jpg", "a");
  ASSERT_TRUE(rec.waitFor(base / "photos/2024"));

  // A folder made with files already inside (faster than its watch could be added) is reported whole and
  // watched from then on.
  writeFile(base / "photos/new/deep/b.jpg", "b");
  ASSERT_TRUE(rec.waitFor(base / "photos/new/deep"));
  EXPECT_TRUE(rec.waitFor(base / "photos"));
  writeFile(base / "photos/new/deep/c.jpg", "c");
  ASSERT_TRUE(rec.waitFor(base / "photos/new/deep"));
  EXPECT_EQ(watcher.watchCount(), 4u);

  // A removed folder loses its watch and its parent is reported.
  const auto before = rec.batchCount();  // taken first: the removal's batch may arrive before the next line runs
  fs::remove_all(base / "photos/new");
  ASSERT_TRUE(waitUntil([&] { return rec.batchCount() > before && watcher.watchCount() == 2u; }));
  EXPECT_TRUE(rec.all().count((base / "photos").string()) == 1);
  const auto ids = rec.ids();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(watcher.latestEventId(), ids.back());
}

TEST(FolderWatcherTest, FlushDeliversOneBatchAndPauseHoldsItBack) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());  // reports name real paths
  fs::create_directories(base / "root/a");
  fs::create_directories(base / "root/b");
  Recorder rec;
  FolderWatcher watcher({base / "root"}, rec.callback(), options(kLongLatency));
  ASSERT_TRUE(watcher.start());

  for (int i = 0; i < 20; ++i) writeFile(base / "root/a" / ("f" + std::to_string(i)), "x");
  writeFile(base / "root/b/g", "x");
  watcher.flushSync();  // returns after the callback ran
  ASSERT_EQ(rec.batchCount(), 1u);
  EXPECT_EQ(rec.lastBatch(), (std::vector<std::string>{(base / "root/a").string(),
                                                       (base / "root/b").string()}));
  watcher.flushSync();  // nothing gathered: nothing delivered
  EXPECT_EQ(rec.batchCount(), 1u);

  // Paused: watching goes on, nothing goes out, not even on a flush; resuming lets the gathered batch go.
  watcher.pause();
  writeFile(base / "root/b/h", "x");
  fs::create_directories(base / "root/c");
  watcher.flushSync();
  EXPECT_EQ(rec.batchCount(), 1u);
  watcher.resume();
  watcher.flushSync();
  ASSERT_EQ(rec.batchCount(), 2u);
  EXPECT_EQ(rec.lastBatch(),
            (std::vector<std::string>{(base / "root/b").string(), (base / "root").string(),
                                      (base / "root/c").string()}));

  // Hidden files and folders are neither watched nor reported.
  writeFile(base / "root/.cache/x", "x");
  writeFile(base / "root/a/.partial", "x");
  watcher.flushSync();
  EXPECT_EQ(rec.batchCount(), 2u);

  // After stop, nothing is delivered any more, and a flush does nothing.
  writeFile(base / "root/a/late", "x");
  watcher.stop();
  watcher.flushSync();
  EXPECT_EQ(rec.batchCount(), 2u);
  EXPECT_FALSE(watcher.isRunning());
}

// A watch one level deep: the root and the folders directly in it, including one that arrives later; nothing below.
TEST(FolderWatcherTest, WatchesOnlyAsDeepAsAsked) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());
  fs::create_directories(base / "home/Pictures/2024");
  Recorder rec;
  auto o = options(kLongLatency);
  o.maxDepth = 1;
  FolderWatcher watcher({base / "home"}, rec.callback(), o);
  ASSERT_TRUE(watcher.start());
  EXPECT_EQ(watcher.watchCount(), 2u);  // home and Pictures, not 2024

  writeFile(base / "home/Pictures/2024/a.jpg", "a");
  watcher.flushSync();
  EXPECT_EQ(rec.batchCount(), 0u);
  writeFile(base / "home/Pictures/b.jpg", "b");
  watcher.flushSync();
  ASSERT_EQ(rec.batchCount(), 1u);
  EXPECT_EQ(rec.lastBatch(), (std::vector<std::string>{(base / "home/Pictures").string()}));

  // A folder made inside the root is watched at once; what is made below it is not.
  fs::create_directories(base / "home/Trips/2019");
  watcher.flushSync();
  EXPECT_EQ(watcher.watchCount(), 3u);
  EXPECT_EQ(rec.all(), (std::set<std::string>{(base / "home").string(), (base / "home/Pictures").string(),
                                              (base / "home/Trips").string()}));
}

TEST(FolderWatcherTest, FallsBackToRescansAtTheWatchLimitAndForMissingRoots) {
  TempDir tmp;
  const fs::path base = fs::canonical(tmp.path());  // reports name real paths
  fs::create_directories(base / "big/a/b/c");
  Recorder rec;
  auto o = options(0.01);
  o.maxWatches = 2;
  o.rescanIntervalSeconds = 0.05;
  FolderWatcher watcher({base / "big", base / "later"}, rec.callback(), o);
  ASSERT_TRUE(watcher.start());
  EXPECT_EQ(watcher.watchCount(), 2u);
  auto rescanned = watcher.rescannedRoots();
  std::sort(rescanned.begin(), rescanned.end());
  EXPECT_EQ(rescanned, (std::vector<fs::path>{base / "big", base / "later"}));

  // A change deep below the watched part is found by a rescan.
  writeFile(base / "big/a/b/c/photo.jpg", "x");
  EXPECT_TRUE(rec.waitFor(base / "big/a/b/c"));
  // A root that did not exist is reported once it appears.
  fs::create_directories(base / "later");
  EXPECT_TRUE(rec.waitFor(base / "later"));
}

}  // namespace
}  // namespace platform
