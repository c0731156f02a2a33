#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyExifResolveOperation.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBound = std::chrono::seconds(20);

// Spins (yielding) until `done` holds or the bound passes; true when it held.
template <class F>
bool waitFor(F done) {
  const auto deadline = Clock::now() + kBound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Holds every header read until the test releases it. Each read writes into a log the test owns and frees as soon
// as the program's work has ended, so a read after that end is a use after free under the address sanitizer.
class HeldProbe : public ky::internal::KyMediaProbe {
 public:
  explicit HeldProbe(std::vector<std::string>* log) : log_(log) {}
  std::optional<platform::Value> imageProperties(const std::filesystem::path& path) override {
    std::unique_lock lock(mu_);
    log_->push_back(path.string());
    ++reads_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return std::nullopt;
  }
  std::optional<ky::internal::MediaDuration> videoDuration(const std::filesystem::path&) override { return {}; }
  std::optional<std::pair<double, double>> firstVideoTrackSize(const std::filesystem::path&) override { return {}; }

  bool waitForRead() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return reads_ > 0; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // The number of different files read (a record without a header may read its file more than once).
  std::size_t filesRead() {
    std::lock_guard lock(mu_);
    return std::set<std::string>(log_->begin(), log_->end()).size();
  }
  int reads() {
    std::lock_guard lock(mu_);
    return reads_;
  }

 private:
  std::mutex mu_;  // guards the members below
  std::condition_variable cv_;
  std::vector<std::string>* log_;
  int reads_ = 0;
  bool released_ = false;
};

class KyFSBackgroundWorkTest : public kyfstest::KyFSTest {
 protected:
  void TearDown() override {
    KyFSBackgroundWork::program().restartForTesting();
    kyfstest::KyFSTest::TearDown();
  }
};

TEST_F(KyFSBackgroundWorkTest, ProgramEndStopsAMonthsPlaceSearchBetweenRecordsAndWaitsForTheOneBeingRead) {
  auto* log = new std::vector<std::string>;
  auto probe = std::make_shared<HeldProbe>(log);
  ky::internal::setMediaProbeForTesting(probe);
  // A month of 2000 records whose headers are not loaded yet: the search reads each from its file.
  kysettest::Records records;
  for (int i = 0; i < 2000; ++i) {
    auto node = kysettest::imageNode("m" + std::to_string(i) + ".jpg", kysettest::local(2024, 3, 1 + i % 28, 12));
    records.push_back(std::make_shared<KyImageItemModel>(node));
  }
  auto set = std::make_shared<KyMonthlyImageSet>(records, kysettest::local(2024, 3, 1, 0, 0));
  set->updateImageGeoInfo();
  ASSERT_TRUE(probe->waitForRead());  // the search is inside its first record

  auto& work = KyFSBackgroundWork::program();
  std::thread ender([&] { work.end(); });
  ASSERT_TRUE(waitFor([&] { return work.cancelled(); }));
  EXPECT_EQ(work.activeCount(), 1u);  // the end waits for the record being read
  probe->release();
  ender.join();

  EXPECT_EQ(work.activeCount(), 0u);
  EXPECT_EQ(probe->filesRead(), 1u);  // no record after the first
  const int reads = probe->reads();
  delete log;  // what the program's end frees
  set.reset();
  records.clear();
  // Work that comes after the end does not start.
  EXPECT_FALSE(work.enter().has_value());
  auto late = std::make_shared<KyMonthlyImageSet>(
      kysettest::Records{std::make_shared<KyImageItemModel>(kysettest::imageNode("late.jpg", std::nullopt))},
      std::nullopt);
  late->updateImageGeoInfo();
  EXPECT_EQ(probe->reads(), reads);
}

TEST_F(KyFSBackgroundWorkTest, ProgramEndWaitsForAnExifReadAndStartsNoMore) {
  auto* log = new std::vector<std::string>;
  auto probe = std::make_shared<HeldProbe>(log);
  ky::internal::setMediaProbeForTesting(probe);
  struct Reports : KyExifResolveOperationDelegate {
    std::atomic<int> reports{0};
    std::atomic<int> summaries{0};
    void exifResolved(KyExifResolveOperation&, std::shared_ptr<KyExifInfoModel> summary) override {
      ++reports;
      if (summary) ++summaries;
    }
  };
  auto reports = std::make_shared<Reports>();
  auto first = std::make_shared<KyExifResolveOperation>(
      std::static_pointer_cast<KyFileSystemItem>(kysettest::imageNode("e1.jpg", std::nullopt)), reports);
  std::thread reader([&] { first->main(); });
  ASSERT_TRUE(probe->waitForRead());

  auto& work = KyFSBackgroundWork::program();
  std::thread ender([&] { work.end(); });
  ASSERT_TRUE(waitFor([&] { return work.cancelled(); }));
  EXPECT_EQ(work.activeCount(), 1u);  // the end waits for the file being read
  probe->release();
  ender.join();
  reader.join();
  EXPECT_EQ(reports->reports.load(), 1);
  delete log;  // what the program's end frees

  // A read queued behind the end reads nothing and reports nothing found.
  auto late = std::make_shared<KyExifResolveOperation>(
      std::static_pointer_cast<KyFileSystemItem>(kysettest::imageNode("e2.jpg", std::nullopt)), reports);
  late->main();
  EXPECT_EQ(probe->reads(), 1);
  EXPECT_EQ(reports->reports.load(), 2);
  EXPECT_EQ(reports->summaries.load(), 0);
}

TEST_F(KyFSBackgroundWorkTest, AMonthsPlaceSearchStopsWhenItsSetIsGone) {
  // Leaving a page drops its sets: the search of a large month must not go on reading every file for nobody.
  std::vector<std::string> log;
  auto probe = std::make_shared<HeldProbe>(&log);
  ky::internal::setMediaProbeForTesting(probe);
  kysettest::Records records;
  for (int i = 0; i < 2000; ++i)
    records.push_back(std::make_shared<KyImageItemModel>(
        kysettest::imageNode("g" + std::to_string(i) + ".jpg", kysettest::local(2024, 4, 1 + i % 28, 12))));
  auto set = std::make_shared<KyMonthlyImageSet>(records, kysettest::local(2024, 4, 1, 0, 0));
  set->updateImageGeoInfo();
  ASSERT_TRUE(probe->waitForRead());
  set.reset();
  probe->release();
  auto& work = KyFSBackgroundWork::program();
  ASSERT_TRUE(waitFor([&] { return work.activeCount() == 0; }));
  EXPECT_EQ(probe->filesRead(), 1u);
}

TEST(KyFSBackgroundWork, EndWaitsForEveryScopeButTheCallersOwn) {
  KyFSBackgroundWork work;
  auto outer = work.enter();
  ASSERT_TRUE(outer.has_value());
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, leave = false;
  std::thread task([&] {
    auto scope = work.enter();
    std::unique_lock lock(mu);
    entered = scope.has_value();
    cv.notify_all();
    cv.wait(lock, [&] { return leave; });
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kBound, [&] { return entered; }));
  }
  std::thread ender([&] { work.end(); });
  ASSERT_TRUE(waitFor([&] { return work.cancelled(); }));
  EXPECT_EQ(work.activeCount(), 2u);
  {
    std::lock_guard lock(mu);
    leave = true;
  }
  cv.notify_all();
  task.join();
  outer.reset();  // the last task leaves: the end returns
  ender.join();
  EXPECT_EQ(work.activeCount(), 0u);

  // A task that ends the work from inside its own scope does not wait for itself.
  KyFSBackgroundWork other;
  auto own = other.enter();
  other.end();
  EXPECT_TRUE(other.cancelled());
  EXPECT_FALSE(other.enter().has_value());
}

}  // namespace
