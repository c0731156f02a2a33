/*
 * Runs image loads over real files in a temporary folder and checks which records come back, in
 * what order, and when nothing may come back. A load goes through a KyWorkflowManager to worker
 * threads, and its outcome is posted to the main queue, so a test has to run the main loop before
 * it can see a result. Expected records are worked out with the plain file test, which the faster
 * folder listing must agree with. The loader tests also hold back the apply delay, so that a
 * switch or a cancel can be placed exactly inside it.
 */
#include "Lumarch/Components/GridLayout/KyShowImagesWorkflow.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImagesLayoutItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using Records = KyShowImagesOperation::Records;

class KyShowImagesWorkflowTest : public ::testing::Test {
 protected:
  // Writes one-byte files named prefix, number, ".jpg" and returns their nodes in number order.
  // All go into the same temporary folder, so two sets that must stay apart need different
  // prefixes.
  KyShowImagesOperation::Files files(int count, const std::string& prefix = "f") {
    KyShowImagesOperation::Files out;
    for (int i = 0; i < count; ++i) {
      const fs::path path = dir_.path() / (prefix + std::to_string(i) + ".jpg");
      std::ofstream(path) << "x";
      out.push_back(std::make_shared<KyFSImageItem>(path));
    }
    return out;
  }
  // A record without reading the file: the workflow's own work is what is under test.
  KyShowImagesOperation::RecordMaker countingMaker() {
    // Called on several workers at once, so both counters are atomic. The delegate is ignored,
    // which is why the delegate test does not use this maker.
    return [this](const std::shared_ptr<KyFileSystemItem>& file, std::weak_ptr<KyImageItemModelDelegate>) {
      const int now = ++inFlight_;
      int seen = maxInFlight_.load();
      // Raises the maximum without a lock. A failed exchange reloads `seen`: with now 4 and seen
      // 2, if another worker stores 5 first, seen becomes 5 and the loop ends without lowering it.
      while (now > seen && !maxInFlight_.compare_exchange_weak(seen, now)) {
      }
      // Gives other workers a chance to enter while this one is still counted, so that overlaps
      // show in the maximum.
      std::this_thread::yield();
      auto record = std::make_shared<KyImageItemModel>();
      // The name is the one thing filled in; the order tests compare records by it.
      record->setFileName(file->fullPath().filename().string());
      --inFlight_;
      return record;
    };
  }
  // Starts a load and returns without waiting for it. `called` is kept as a bare pointer, so it
  // must outlive the load; the caller runs the main loop until it turns true.
  std::shared_ptr<KyShowImagesWorkflow> run(KyShowImagesOperation::Files input, bool* called) {
    auto workflow = std::make_shared<KyShowImagesWorkflow>();
    workflow->setImageFiles(std::move(input));
    workflow->setRecordMaker(countingMaker());
    workflow->setCompleteBlock([called](const auto&) { *called = true; });
    manager_.excuteWorkflow(workflow);
    return workflow;
  }
  // Returns whether the condition came true within the limit of 20. The loop must run on the
  // test's thread, since blocks posted to the main queue do not run otherwise.
  static bool runMainUntil(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, 20);
  }
  // For proving that something did not happen. The work queue is emptied first, because a
  // finishing operation may still post to the main queue; the condition that is never true then
  // keeps the loop running for its whole 0.05.
  void drainMain() {
    manager_.workQueue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  }

  kytest::TempDir dir_;
  KyWorkflowManager manager_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> maxInFlight_{0};
};

TEST_F(KyShowImagesWorkflowTest, AThousandFilesBecomeAThousandRecordsSixAtATime) {
  bool called = false;
  auto workflow = run(files(1000), &called);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  EXPECT_EQ(workflow->imageModels().size(), 1000u);
  EXPECT_LE(maxInFlight_.load(), KyShowImagesOperation::kMaxInFlight);
  // Shows that the counting maker ran at all; without it, a maximum of 0 would also satisfy the
  // upper limit.
  EXPECT_GE(maxInFlight_.load(), 1);
}

TEST_F(KyShowImagesWorkflowTest, FilesDeletedSinceTheScanAreSkipped) {
  // Ten items are below the 256 at which a folder is listed, so this covers the file test made per
  // item: 10 less 3 removed leaves 7.
  auto input = files(10);
  for (int i : {1, 4, 8}) fs::remove(input[i]->fullPath());
  bool called = false;
  auto workflow = run(input, &called);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  EXPECT_EQ(workflow->imageModels().size(), 7u);
}

// A large folder is listed once instead of testing every file: what passes must be what the file test passes,
// links included, and the records keep the files' order.
TEST_F(KyShowImagesWorkflowTest, ALargeFolderKeepsExistingFilesAndLinksInTheFilesOrder) {
  // 400 items reach the 256 needed for a listing. The files are removed before anything is
  // inserted below, while index and file number still agree.
  auto input = files(400);
  for (int i : {0, 7, 250, 399}) fs::remove(input[i]->fullPath());
  const fs::path dangling = dir_.path() / "dangling.jpg";
  const fs::path live = dir_.path() / "live.jpg";
  // A listing names both links, but a name alone does not tell whether the target exists. They go
  // to the file test, which follows the link: the dangling one is dropped, the live one is kept.
  fs::create_symlink(dir_.path() / "gone.jpg", dangling);
  fs::create_symlink(input[1]->fullPath(), live);
  // Nodes that keep the link paths themselves (a node made from a path would resolve the link).
  input.insert(input.begin() + 100, std::make_shared<KyFSImageItem>(KyFileSystemItem::ResolvedPath{dangling}));
  // Position 200 counts the dangling link already inserted at 100, so both links sit among the
  // large folder's items.
  input.insert(input.begin() + 200, std::make_shared<KyFSImageItem>(KyFileSystemItem::ResolvedPath{live}));
  // Two items of a second, small folder, one of them missing: they are tested one by one in the
  // same load that uses a listing for the large folder.
  const fs::path elsewhere = dir_.path() / "sub";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "small.jpg") << "x";
  input.push_back(std::make_shared<KyFSImageItem>(elsewhere / "small.jpg"));
  input.push_back(std::make_shared<KyFSImageItem>(KyFileSystemItem::ResolvedPath{elsewhere / "never.jpg"}));

  std::vector<std::string> expected;
  for (const auto& file : input) {
    std::error_code ec;
    if (fs::exists(file->fullPath(), ec)) expected.push_back(file->fullPath().filename().string());
  }
  // 400 files less 4 removed, plus the live link and small.jpg, make 398. This checks the
  // expectation itself before it is used to judge the workflow.
  ASSERT_EQ(expected.size(), 400u - 4 + 1 + 1);
  bool called = false;
  auto workflow = run(input, &called);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  std::vector<std::string> made;
  for (const auto& record : workflow->imageModels()) made.push_back(record->fileName());
  EXPECT_EQ(made, expected);
}

// The listing answers for a large folder's items in whatever order they come: the listing's own, reversed,
// shuffled with an item twice, or with its names mixed with another large folder's.
TEST_F(KyShowImagesWorkflowTest, ALargeFolderAnswersLikeTheFileTestInAnyOrderOfItsItems) {
  // 600 items here and 300 in the other folder both pass the 256 limit, so the mixed case works
  // with two listings at once.
  auto input = files(600);
  const fs::path otherFolder = dir_.path() / "other";
  fs::create_directories(otherFolder);
  KyShowImagesOperation::Files other;
  for (int i = 0; i < 300; ++i) {
    std::ofstream(otherFolder / ("o" + std::to_string(i) + ".jpg")) << "x";
    other.push_back(std::make_shared<KyFSImageItem>(otherFolder / ("o" + std::to_string(i) + ".jpg")));
  }
  std::map<fs::path, std::shared_ptr<KyFileSystemItem>> byPath;
  for (const auto& f : input) byPath[f->fullPath()] = f;
  KyShowImagesOperation::Files listed;  // the folder's items in its listing's order
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    if (auto it = byPath.find(entry.path()); it != byPath.end()) listed.push_back(it->second);
  // Fails if the paths from the directory iterator do not match the nodes' paths, in which case
  // the cases below would run on too few items.
  ASSERT_EQ(listed.size(), input.size());
  // Removed by place in the listing's order: the first two, one in the middle and the last. A
  // missing name must not move the listing's position on, or the items after it would no longer
  // match in order.
  for (int k : {0, 1, 299, 599}) fs::remove(listed[k]->fullPath());
  fs::remove(other[5]->fullPath());
  input.push_back(std::make_shared<KyFSImageItem>(KyFileSystemItem::ResolvedPath{dir_.path() / "never-there.jpg"}));

  // A fixed seed, so that a failing order comes up again on the next run.
  std::mt19937 random(7);
  auto shuffled = listed;
  // One item twice must give two records: matching a name does not use it up.
  shuffled.push_back(listed[10]);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  auto reversed = listed;
  // Going backwards, the wanted name lies before the position the listing expects next, so it is
  // found through the table of names instead.
  std::reverse(reversed.begin(), reversed.end());
  KyShowImagesOperation::Files mixed;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    mixed.push_back(listed[i]);
    // The folders alternate for the first 300 pairs, then the larger one's items run on alone.
    // Each listing has to keep its own position while the other is in use.
    if (i < other.size()) mixed.push_back(other[i]);
  }
  // This is the item for never-there.jpg, added to the end of `input` above; the large folder's
  // listing must answer that it does not exist.
  mixed.push_back(input.back());
  const struct {
    const char* name;
    KyShowImagesOperation::Files items;
  } cases[] = {{"listing order", listed}, {"reversed", reversed}, {"shuffled, one twice", shuffled},
               {"two folders mixed", mixed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected;
    for (const auto& file : c.items) {
      std::error_code ec;
      if (fs::exists(file->fullPath(), ec)) expected.push_back(file->fullPath().filename().string());
    }
    bool called = false;
    auto workflow = run(c.items, &called);
    ASSERT_TRUE(runMainUntil([&] { return called; }));
    std::vector<std::string> made;
    for (const auto& record : workflow->imageModels()) made.push_back(record->fileName());
    EXPECT_EQ(made, expected);
  }
}

// With no items no record is made, yet the completion must still arrive, or whoever waits for the
// folder would wait forever.
TEST_F(KyShowImagesWorkflowTest, AnEmptyFolderStillCallsBack) {
  bool called = false;
  auto workflow = run({}, &called);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  EXPECT_TRUE(workflow->imageModels().empty());
}

TEST_F(KyShowImagesWorkflowTest, RecordsGetTheDataSourcesDelegate) {
  // Its methods do nothing because the test compares just the pointer the records carry.
  struct Page : KyImageItemModelDelegate {
    void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>&) override {}
    void onImageSelected(bool, std::int64_t) override {}
    void onDeleteSelectedImageToTrash() override {}
    void onCopySelectedImage() override {}
    void onCopySelectDaysImage() override {}
    void onImageRename(const std::shared_ptr<KyImageItemModel>&, const fs::path&) override {}
    void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
    void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
  };
  struct Source : KyShowImagesDataSource {
    std::weak_ptr<KyImageItemModelDelegate> itemDelegate() const override { return page; }
    // The source owns the page, since itemDelegate() hands out a weak reference. The workflow
    // holds the source weakly too, so the local `source` keeps both alive during the load.
    std::shared_ptr<Page> page = std::make_shared<Page>();
  };
  auto source = std::make_shared<Source>();
  auto input = files(2);
  auto videoPath = dir_.path() / "clip.mov";
  std::ofstream(videoPath) << "x";
  input.push_back(std::make_shared<KyFSVideoItem>(videoPath));
  // No record maker is set: the default one has to pass the delegate on and to tell image nodes
  // from video nodes.
  auto workflow = std::make_shared<KyShowImagesWorkflow>();
  workflow->setImageFiles(input);
  workflow->setImageManager(source);
  bool called = false;
  workflow->setCompleteBlock([&](const auto&) { called = true; });
  manager_.excuteWorkflow(workflow);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  auto records = workflow->imageModels();
  ASSERT_EQ(records.size(), 3u);
  int videos = 0;
  for (const auto& r : records) {
    EXPECT_EQ(r->delegate(), source->page);
    videos += r->nodeType() == KyImageItemModel::kNodeTypeVideo;
  }
  EXPECT_EQ(videos, 1);
}

TEST_F(KyShowImagesWorkflowTest, ACancelledLoadNeverCallsBack) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> started{0};
  auto workflow = std::make_shared<KyShowImagesWorkflow>();
  workflow->setImageFiles(files(40));
  workflow->setRecordMaker([&](const std::shared_ptr<KyFileSystemItem>&, std::weak_ptr<KyImageItemModelDelegate>) {
    ++started;
    std::unique_lock<std::mutex> lock(mu);
    // Holds each started worker inside its record until the test releases it, so the cancel is
    // certain to come while records are being made.
    cv.wait(lock, [&] { return release; });
    return std::make_shared<KyImageItemModel>();
  });
  bool called = false;
  int cancelled = 0;
  workflow->setCompleteBlock([&](const auto&) { called = true; });
  workflow->setCancelBlock([&] { ++cancelled; });
  manager_.excuteWorkflow(workflow);
  // Cancelling earlier could stop the operation before it made a record, and the limit on started
  // records would then prove nothing.
  ASSERT_TRUE(runMainUntil([&] { return started.load() > 0; }));
  workflow->cancel();
  EXPECT_EQ(cancelled, 0) << "the cancel block runs later, on the main queue";
  // A second cancel must not post the cancel block again; the count of 1 below depends on it.
  workflow->cancel();
  {
    // Released after the cancel and before drainMain(), which waits for the operation and would
    // never return while workers are held.
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  drainMain();
  EXPECT_FALSE(called);
  EXPECT_EQ(cancelled, 1) << "told once that no records come";
  EXPECT_TRUE(workflow->isCanceled());
  EXPECT_LE(started.load(), KyShowImagesOperation::kMaxInFlight);  // nothing new started after the cancel
}

// Records already handed over are not taken back: a later cancel (the next page's load) tells nobody.
TEST_F(KyShowImagesWorkflowTest, ACancelAfterTheRecordsWentOutIsSilent) {
  bool called = false;
  int cancelled = 0;
  auto workflow = std::make_shared<KyShowImagesWorkflow>();
  workflow->setImageFiles(files(3));
  workflow->setCompleteBlock([&](const auto&) { called = true; });
  workflow->setCancelBlock([&] { ++cancelled; });
  manager_.excuteWorkflow(workflow);
  ASSERT_TRUE(runMainUntil([&] { return called; }));
  // The workflow becomes cancelled, but its records have already claimed the hand-over, so the
  // cancel block is not posted.
  manager_.excuteWorkflow(nullptr);  // cancels it
  drainMain();
  EXPECT_TRUE(workflow->isCanceled());
  EXPECT_EQ(cancelled, 0);
}

class KyShowImagesLoaderTest : public KyShowImagesWorkflowTest {
 protected:
  // The apply delay as a list the test runs by hand.
  KyShowImagesLoader::Scheduler heldScheduler() {
    // Runs on the main thread, from the workflow's completion, so `held_` needs no lock. Blocks
    // are kept in the order the loads completed.
    return [this](double seconds, std::function<void()> block) {
      EXPECT_DOUBLE_EQ(seconds, 0.06);
      held_.push_back(std::move(block));
    };
  }
  // Returns void because GoogleTest's ASSERT macros leave the function with a plain return.
  void waitForHeld(std::size_t n) { ASSERT_TRUE(runMainUntil([&] { return held_.size() >= n; })); }
  std::vector<std::function<void()>> held_;
  // One entry per apply, with the folder and the number of records, so a repeated or stale apply
  // shows up as an extra entry.
  std::vector<std::pair<std::string, std::size_t>> applied_;
  KyShowImagesLoader::Apply recordApply() {
    return [this](const std::string& folder, const Records& records) { applied_.emplace_back(folder, records.size()); };
  }
};

TEST_F(KyShowImagesLoaderTest, AFolderSwitchInsideTheApplyDelayDropsTheOldLoad) {
  KyShowImagesLoader loader(manager_, heldScheduler());
  // The folder path is just a label to the loader; the files themselves lie in the temporary
  // folder, kept apart by the prefixes a and b.
  loader.load("/photos/a", files(3, "a"), {}, recordApply(), countingMaker());
  waitForHeld(1);  // A's records are made; its apply waits out the delay
  loader.load("/photos/b", files(5, "b"), {}, recordApply(), countingMaker());
  // A's apply runs late, after B became the current load. It must be dropped even though A's
  // records were complete.
  held_[0]();
  EXPECT_TRUE(applied_.empty());
  waitForHeld(2);
  held_[1]();
  EXPECT_EQ(applied_, (std::vector<std::pair<std::string, std::size_t>>{{"/photos/b", 5}}));
}

TEST_F(KyShowImagesLoaderTest, ACancelInsideTheApplyDelayAppliesNothing) {
  KyShowImagesLoader loader(manager_, heldScheduler());
  loader.load("/photos/a", files(3), {}, recordApply(), countingMaker());
  waitForHeld(1);
  // Clears the loader's workflow and folder, so the held block no longer finds its load to be the
  // current one.
  loader.cancel();
  held_[0]();
  EXPECT_TRUE(applied_.empty());
  EXPECT_TRUE(loader.currentFolder().empty());
}

TEST_F(KyShowImagesLoaderTest, TheCurrentLoadIsAppliedOnceForItsFolder) {
  KyShowImagesLoader loader(manager_, heldScheduler());
  loader.load("/photos/a", files(4), {}, recordApply(), countingMaker());
  waitForHeld(1);
  held_[0]();
  EXPECT_EQ(applied_, (std::vector<std::pair<std::string, std::size_t>>{{"/photos/a", 4}}));
}

TEST(KyImageServiceTest, OnePathGivesOneLayoutItemAcrossThreads) {
  KyImageService service;
  std::shared_ptr<KyImagesLayoutItem> fromThread;
  std::thread t([&] { fromThread = service.makeLayoutItem("/photos/a"); });
  auto here = service.makeLayoutItem("/photos/a");
  // The join comes before `fromThread` is read, as the other thread writes it. Either thread may
  // make the item first; both must get the same one.
  t.join();
  EXPECT_EQ(here, fromThread);
  EXPECT_NE(service.makeLayoutItem("/photos/b"), here);
}

}  // namespace
