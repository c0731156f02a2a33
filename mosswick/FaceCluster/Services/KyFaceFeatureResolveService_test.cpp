/*
 * Drives the resolve service and its worker pool with fake workers installed through
 * setWorkerFactory, and checks the queue width, the reuse of stored records, the sleep inhibition
 * and the clean-up after a batch. Images arrive on the queue's threads, so the tests wait for the
 * collector first and then for the queue. The pool is process-wide and the factories capture
 * counters on a test's stack, so a factory has to be uninstalled before its counters go. The last
 * test covers the crash metrics callback instead.
 */
#include "mosswick/FaceCluster/Services/KyFaceFeatureResolveService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "mosswick/Common/ServiceCrashSetup.h"
#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"
#include "mosswick/FaceCluster/Services/KyIdleSleepInhibitor.h"
#include "mosswick/testsupport/FaceFixtures.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace {

using namespace mosswick::testing;

class Collector : public KyFaceFeatureResolveDelegate {
 public:
  void imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& m) override {
    std::lock_guard lock(mu);
    models.push_back(m);
    cv.notify_all();
  }
  // The count is cumulative, as nothing clears `models`: a second batch of six has to wait for 12.
  // Answers false after 20 seconds, so a lost callback fails the test instead of hanging it.
  bool waitForCount(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return models.size() >= n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::shared_ptr<KyImageItemModel>> models;
};

class CountingWorker : public KyFaceDetectionWorker {
 public:
  explicit CountingWorker(std::atomic<int>& runs) : runs_(runs) {}
  bool detectionImageModel(KyImageItemModel& model) override {
    ++runs_;
    // The cast holds because the operation puts a fresh KyImageFaceInfo into the model just before
    // this call.
    std::dynamic_pointer_cast<KyImageFaceInfo>(model.imageFaceInfo())->setFaceInfo(2);
    return true;
  }
  std::atomic<int>& runs_;
};

TEST(KyFaceFeatureResolveServiceTest, QueueWidthIsHalfTheProcessorsOrTheSetting) {
  KyUserDefaults::standardUserDefaults().removeObjectForKey(KyFaceFeatureResolveService::kQueueWidthKey);
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(KyFaceFeatureResolveService::defaultQueueWidth(), std::max(1, static_cast<int>(cpus / 2)));
  KyUserDefaults::standardUserDefaults().setInteger(3, KyFaceFeatureResolveService::kQueueWidthKey);
  // Width 0, the default argument, makes the constructor ask defaultQueueWidth(), which answers
  // the setting as it is, 3 being under the cap of 256.
  EXPECT_EQ(KyFaceFeatureResolveService().queueWidth(), 3);
  KyUserDefaults::standardUserDefaults().removeObjectForKey(KyFaceFeatureResolveService::kQueueWidthKey);
}

TEST(KyFaceFeatureResolveServiceTest, ReusesStoredRecordsAndHoldsTheSleepInhibitionOnlyWhileWorkIsQueued) {
  KyDatabaseManager::disableSharedStore();
  KyFaceTransferRegisterClasses();
  std::atomic<int> runs{0};
  KyFaceDetectionWorker::setWorkerFactory([&] { return std::make_unique<CountingWorker>(runs); },
                                          [](std::string*) { return true; });
  auto inhibitor = std::make_shared<KyIdleSleepInhibitor>();
  KyIdleSleepInhibitor::setShared(inhibitor);
  auto service = std::make_shared<KyFaceFeatureResolveService>(1);
  auto collector = std::make_shared<Collector>();
  service->setDelegate(collector);

  // Suspended before anything is added, so both operations are still waiting when the counts are
  // checked.
  service->suspendResolveWork();
  auto analysed = fileNode(1, "/photos/one.jpg");
  auto stored = std::make_shared<KyImageFaceInfo>();
  // With 1 the operation skips the worker and delivers this record; two.jpg is given none here and
  // accounts for the single run expected below.
  stored->setFaceInfo(1);
  analysed->setImageFaceInfo(stored);
  service->resolveFaceInImage(analysed);
  service->resolveFaceInImage(fileNode(2, "/photos/two.jpg"));
  EXPECT_EQ(service->imageCountWaitInQueue(), 2u) << "a suspended queue still counts its operations";
  EXPECT_FALSE(inhibitor->isHeld()) << "nothing runs while suspended";

  service->resumeResolveWork();
  ASSERT_TRUE(collector->waitForCount(2));
  // The collector is called from inside main(), so the second image can arrive before its
  // operation has finished.
  service->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(runs.load(), 1) << "the file that carried a record was not analysed again";
  EXPECT_FALSE(inhibitor->isHeld()) << "let go once the queue is empty";

  service->suspendResolveWork();
  service->resolveFaceInImage(fileNode(3, "/photos/three.jpg"));
  service->resumeResolveWork();
  // The operation may or may not have started by now; the count is 0 either way, since it leaves
  // out cancelled and finished operations alike.
  service->cancelResolveWork();
  EXPECT_EQ(service->imageCountWaitInQueue(), 0u) << "cancelled work no longer counts";
  service->waitUntilAllOperationsAreFinished();
  EXPECT_FALSE(inhibitor->isHeld());
  // Drops the lambda that refers to `runs`, and the pool's idle workers, while `runs` still
  // exists.
  KyFaceDetectionWorker::setWorkerFactory(nullptr, nullptr);
  KyIdleSleepInhibitor::setShared(nullptr);
}

// A worker that counts how many of its kind are alive.
class LiveWorker : public KyFaceDetectionWorker {
 public:
  explicit LiveWorker(std::atomic<int>& live) : live_(live) { ++live_; }
  ~LiveWorker() override { --live_; }
  bool detectionImageModel(KyImageItemModel& model) override {
    std::dynamic_pointer_cast<KyImageFaceInfo>(model.imageFaceInfo())->setFaceInfo(2);
    return true;
  }
  std::atomic<int>& live_;
};

TEST(KyFaceFeatureResolveServiceTest, ABatchThatEndsLetsGoOfItsWorkersAndTheLibrariesIdleState) {
  KyDatabaseManager::disableSharedStore();
  KyFaceTransferRegisterClasses();
  std::atomic<int> live{0}, releases{0};
  KyFaceDetectionWorker::setWorkerFactory([&] { return std::make_unique<LiveWorker>(live); },
                                          [](std::string*) { return true; }, [&] { ++releases; });
  auto service = std::make_shared<KyFaceFeatureResolveService>(3);
  auto collector = std::make_shared<Collector>();
  service->setDelegate(collector);
  for (int round = 1; round <= 2; ++round) {
    // Holds all six back until they are queued; otherwise the queue could run empty within the
    // round and release the workers early.
    service->suspendResolveWork();
    for (int i = 0; i < 6; ++i) service->resolveFaceInImage(fileNode(100 * round + i, "/photos/p.jpg"));
    service->resumeResolveWork();
    ASSERT_TRUE(collector->waitForCount(6u * round));
    service->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(live.load(), 0) << "no worker outlives its batch (round " << round << ")";
    EXPECT_EQ(KyFaceDetectionWorkerPool::defaultPool().idleWorkerCount(), 0u);
    // At least, not exactly: when the last operations finish close together, more than one
    // completion block can see an empty queue and release.
    EXPECT_GE(releases.load(), round) << "the libraries' idle state is let go at each batch's end";
  }
  KyFaceDetectionWorker::setWorkerFactory(nullptr, nullptr);
}

TEST(ServiceCrashCallbackTest, WritesTheVersionWhenTheFolderExistsAndSkipsOtherwise) {
  platform::testing::TempDir documents;
  KyServicePrepareCrashMetrics(documents.path(), "2.4");
  EXPECT_EQ(KyServiceCrashCallback(), 0) << "no folder for the metrics file: skipped";
  const auto file = documents.path() / KyServiceCrashMetricsFile();
  EXPECT_FALSE(std::filesystem::exists(file));

  std::filesystem::create_directories(file.parent_path());
  // These 22 characters outlast the 3 of "2.4": writing over them without truncating would leave
  // "2.4 and longer content". The temporary stream closes at the end of the statement, so the text
  // is written before the callback runs.
  std::ofstream(file) << "old and longer content";
  EXPECT_EQ(KyServiceCrashCallback(), 0);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "2.4") << "replaced, no line end";
  // Replaces the temporary folder's path with empty values before `documents` goes out of scope.
  KyServicePrepareCrashMetrics({}, {});
}

}  // namespace
