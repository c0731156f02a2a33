/*
 * Checks the manager's order of calls, the videos workflow's completion and the image lookup's
 * block. A logging workflow shows the order without any real work, while a held operation lets a
 * test decide whether a cancel arrives before or after the work ends. The maker and the fetcher
 * are process-wide and capture test locals by reference, so the tests that install them set them
 * back to null at their end.
 */
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyLoadImagesOperation.h"
#include "Lumarch/Components/FileSystem/Operations/KyVideoWorkflow.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflow.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace kyopstest;

// A workflow that writes what the manager asks of it into a shared log.
class LoggingWorkflow : public KyWorkflow {
 public:
  LoggingWorkflow(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void configOperations() override { log_->push_back(name_ + " config"); }
  void addWorkflowToQueue(platform::OperationQueue&) override { log_->push_back(name_ + " queue"); }
  void cancel() override { log_->push_back(name_ + " cancel"); }

 private:
  std::string name_;
  // Not owned: the log has to outlive every later call, including the cancel() that comes when
  // another workflow replaces this one.
  std::vector<std::string>* log_;
};

TEST(KyWorkflowManagerTest, StartingAWorkflowCancelsTheRunningOneFirst) {
  KyWorkflowManager manager;
  // hardware_concurrency() may return 0 when the count is unknown, and the limit is then 1; with 8
  // processors it is 8.
  EXPECT_EQ(manager.workQueue().maxConcurrentOperationCount(),
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(manager.workQueue().qualityOfService(), platform::QualityOfService::UserInteractive);
  std::vector<std::string> log;
  auto first = std::make_shared<LoggingWorkflow>("first", &log);
  auto second = std::make_shared<LoggingWorkflow>("second", &log);
  manager.excuteWorkflow(first);
  manager.excuteWorkflow(second);
  // The first workflow's cancel falls between its own queueing and the second one's config. No
  // "second cancel" appears, since nothing replaces the second.
  EXPECT_EQ(log, (Names{"first config", "first queue", "first cancel", "second config", "second queue"}));
  EXPECT_EQ(manager.workflow(), second);
  EXPECT_EQ(&KyWorkflowManager::sharedManager(), &KyWorkflowManager::sharedManager());
}

// A videos operation that holds until released, so a test can cancel it while it works.
class HeldVideosOperation : public KyImageModelsOperation {
 public:
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void main() override {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // The flag is kept, so a release() that comes before main() reaches this wait still lets it
      // through.
      cv_.wait(lock, [&] { return released_; });
    }
    if (isCancelled()) return;  // a cancelled gathering never calls back
    callBlock();
  }
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels() const override { return models_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  // Null pointers are enough here, because the test counts the records and never reads one.
  std::vector<std::shared_ptr<KyImageItemModel>> models_{nullptr, nullptr};  // two placeholder records
};

TEST(KyWorkflowManagerTest, VideoWorkflowCompletesOnTheMainQueueUnlessReplaced) {
  KyWorkflowManager manager;
  std::vector<std::shared_ptr<HeldVideosOperation>> made;
  // Each videos workflow started calls this once, inside excuteWorkflow(), so made[0] belongs to
  // the first and made[1] to the second as soon as that call returns.
  KyVideoWorkflow::setVideoOperationMaker([&] {
    made.push_back(std::make_shared<HeldVideosOperation>());
    return made.back();
  });

  // The videos page, then at once a folder: the videos workflow is cancelled and its page hears nothing.
  int videosCompletions = 0;
  auto videos = std::make_shared<KyVideoWorkflow>();
  videos->setCompleteBlock([&](const std::shared_ptr<KyVideoWorkflow>&) { ++videosCompletions; });
  manager.excuteWorkflow(videos);
  std::vector<std::string> log;
  manager.excuteWorkflow(std::make_shared<LoggingWorkflow>("folder", &log));
  EXPECT_TRUE(videos->isCanceled());
  // Checked before the next videos workflow starts, which adds "folder cancel" to this log.
  EXPECT_EQ(log, (Names{"folder config", "folder queue"}));
  // Released only after the cancel: a main() that was already waiting wakes, sees isCancelled()
  // and returns without calling its block. Left held, it would block the wait for the queue below.
  made[0]->release();

  // A videos workflow left to finish hands its records over on the main queue.
  std::shared_ptr<KyVideoWorkflow> completed;
  bool onMain = false;
  auto again = std::make_shared<KyVideoWorkflow>();
  again->setCompleteBlock([&](const std::shared_ptr<KyVideoWorkflow>& w) {
    onMain = platform::DispatchQueue::isMainQueueCurrent();
    completed = w;
  });
  manager.excuteWorkflow(again);
  made[1]->release();
  // The completion is posted to the main queue, so this thread has to run the main loop for it to
  // arrive. The assertion ends the test if that takes longer than kBound.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return completed != nullptr; }, kBound));
  EXPECT_EQ(completed, again);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(again->imageModels().size(), 2u);
  // The zero count below means something only once the cancelled operation has ended and the main
  // loop has had a turn to deliver a stray completion.
  manager.workQueue().waitUntilAllOperationsAreFinished();
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);  // anything still queued for the main thread
  EXPECT_EQ(videosCompletions, 0);
  KyVideoWorkflow::setVideoOperationMaker(nullptr);

  // With no operation installed a videos workflow has nothing to run.
  auto orphan = std::make_shared<KyVideoWorkflow>();
  // The maker is null by now, so configOperations() returns early and addWorkflowToQueue() has
  // nothing to add.
  manager.excuteWorkflow(orphan);
  EXPECT_FALSE(orphan->operation());
}

TEST(KyWorkflowManagerTest, LoadImagesOperationAsksTheTreeAndAlwaysCallsItsBlock) {
  auto node = std::make_shared<KyFileSystemItem>();
  KyLoadImagesOperation::setImagesFetcher([&](const std::string& path, const auto& completion) {
    if (path == "/known") completion(KyLoadImagesOperation::ImageList{node});
    else if (path == "/empty") completion(KyLoadImagesOperation::ImageList{});
    else completion(std::nullopt);
  });
  // The null path never reaches the fetcher. "/unknown" gets no list and "/empty" a list of 0, and
  // both end with nothing kept; only "/known" keeps its 1 image.
  const struct {
    std::optional<std::string> path;
    std::size_t images;  // 0: nothing kept
  } cases[] = {{std::nullopt, 0}, {"/unknown", 0}, {"/empty", 0}, {"/known", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.value_or("(null)"));
    auto op = std::make_shared<KyLoadImagesOperation>(c.path);
    int calls = 0;
    op->setBlock([&](const std::shared_ptr<KyWorkOperation>& done) {
      ++calls;
      EXPECT_EQ(done, op);
    });
    op->start();
    // Holds for all four paths: the fetcher answers before it returns, so the block has run by the
    // end of main().
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(op->block());  // cleared after the call
    if (c.images == 0) {
      EXPECT_FALSE(op->imagesPathList());
    } else {
      // Asserted rather than expected, since the next line dereferences the optional.
      ASSERT_TRUE(op->imagesPathList());
      EXPECT_EQ(op->imagesPathList()->size(), c.images);
    }
  }
  KyLoadImagesOperation::setImagesFetcher(nullptr);
}

}  // namespace
