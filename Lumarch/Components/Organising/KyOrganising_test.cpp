#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/Organising/KyBigVideoWorkflow.h"
#include "Lumarch/Components/Organising/KyFileFilterWorkflow.h"
#include "Lumarch/Components/Organising/KyGradePageModel.h"
#include "Lumarch/Components/Organising/KyTidyListModel.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;

bool runMainUntil(const std::function<bool()>& condition, double seconds = 20) {
  return platform::RunLoop::main().runUntil(condition, seconds);
}

// The file-system model as a test sets it: loading until `loaded`, then these lists.
class FakeFilterSource : public KyFileFilterOperation::Source {
 public:
  bool isLoading() const override { return !loaded.load(); }
  KyFileFilterOperation::Files totalImages() const override { return images; }
  KyFileFilterOperation::Files totalVideos() const override { return {}; }
  std::atomic<bool> loaded{true};
  KyFileFilterOperation::Files images;
};

class Page : public KyFileFilterWorkflowDelegate {
 public:
  KyFileFilterOperation::Rule filterRules() override { return KyFileFilterOperation::fileSizeAbove(6000000); }
  std::uint64_t filterType() override { return type; }
  std::uint64_t type = KyFileFilterOperation::kLargeImages;
};

class KyOrganisingTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<KyFSImageItem> image(const std::string& name, std::uintmax_t bytes) {
    const auto p = write(name, "");
    fs::resize_file(p, bytes);  // sparse
    return std::make_shared<KyFSImageItem>(p);
  }
  std::shared_ptr<KyFileFilterWorkflow> start(const std::shared_ptr<Page>& page, int* completions,
                                              bool* sawCancel = nullptr) {
    auto wf = std::make_shared<KyFileFilterWorkflow>();
    wf->setDelegate(page);
    wf->setSource(source_);
    wf->setCompleteBlock([completions, sawCancel](const std::shared_ptr<KyFileFilterWorkflow>& w) {
      ++*completions;
      if (sawCancel) *sawCancel = w->isCanceled();
    });
    manager_.excuteWorkflow(wf);
    return wf;
  }
  void drain() {
    manager_.workQueue().waitUntilAllOperationsAreFinished();
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  }

  KyWorkflowManager manager_;
  std::shared_ptr<FakeFilterSource> source_ = std::make_shared<FakeFilterSource>();
};

TEST_F(KyOrganisingTest, FilterWorkflowDeliversOnlyWhatNoCancelStopped) {
  source_->images = {image("exact.png", 6000000), image("above.png", 6000001), image("big.png", 9000000)};
  auto page = std::make_shared<Page>();
  int completions = 0;
  auto wf = start(page, &completions);
  ASSERT_TRUE(runMainUntil([&] { return completions == 1; }));
  ASSERT_EQ(wf->imageModels().size(), 2u);  // 6,000,000 bytes is not large; largest first
  EXPECT_EQ(wf->imageModels()[0]->fileName(), "big.png");
  EXPECT_EQ(wf->imageModels()[1]->fileName(), "above.png");

  // Cancelled before it finished (the model still loading): never completes. Another page's workflow cancels it.
  source_->loaded = false;
  int first = 0, second = 0;
  auto a = start(page, &first);
  auto b = start(page, &second);
  EXPECT_TRUE(a->isCanceled());
  source_->loaded = true;
  ASSERT_TRUE(runMainUntil([&] { return second == 1; }));
  drain();
  EXPECT_EQ(first, 0);

  // Cancelled after it finished: the completion still comes and sees the cancel.
  int late = 0;
  bool sawCancel = false;
  auto c = start(page, &late, &sawCancel);
  manager_.workQueue().waitUntilAllOperationsAreFinished();
  c->cancel();
  ASSERT_TRUE(runMainUntil([&] { return late == 1; }));
  EXPECT_TRUE(sawCancel);
}

TEST_F(KyOrganisingTest, FilterWorkflowWithoutDelegateOrTypeRunsNothing) {
  source_->images = {image("big.png", 7000000)};
  struct Case {
    const char* name;
    bool dropDelegate;
    std::uint64_t type;
  } cases[] = {{"delegate gone before configuration", true, 1}, {"type 0", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = std::make_shared<Page>();
    page->type = c.type;
    int completions = 0;
    auto wf = std::make_shared<KyFileFilterWorkflow>();
    wf->setDelegate(page);
    wf->setSource(source_);
    wf->setCompleteBlock([&](const auto&) { ++completions; });
    if (c.dropDelegate) page.reset();
    manager_.excuteWorkflow(wf);
    EXPECT_EQ(wf->operation(), nullptr);
    drain();
    EXPECT_EQ(completions, 0);
  }
}

class FakeVideoSource : public KyVideoSource {
 public:
  bool isLoading() const override { return !loaded.load(); }
  Videos totalVideos() const override { return videos; }
  Videos totalBigVideos() const override { return videos; }
  std::atomic<bool> loaded{true};
  Videos videos;
};

TEST_F(KyOrganisingTest, VideoGatheringsSkipVanishedFilesAndSortByTheirOwnSize) {
  auto video = [this](const std::string& name, std::uintmax_t bytes) {
    const auto p = write(name, "");
    fs::resize_file(p, bytes);
    return std::make_shared<KyFSVideoItem>(p);
  };
  auto a = video("a.mov", 300), b = video("b.mov", 200), gone = video("gone.mov", 900);
  // b's record was made while it was small; its file has grown since, so that record is not reused.
  ASSERT_TRUE(KyImageItemModel::recordForNode(b));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  fs::remove(gone->fullPath());
  const auto bPath = b->fullPath();
  fs::resize_file(bPath, 500);
  auto grown = std::make_shared<KyFSVideoItem>(bPath);
  auto source = std::make_shared<FakeVideoSource>();
  source->videos = {a, grown, gone};
  auto names = [](const KyVideoGatherOperation::Records& records) {
    std::vector<std::string> out;
    for (const auto& r : records) {
      EXPECT_EQ(r->nodeType(), KyImageItemModel::kNodeTypeVideo);
      out.push_back(r->fileName());
    }
    return out;
  };
  for (bool big : {true, false}) {
    std::shared_ptr<KyVideoGatherOperation> op;
    if (big) op = std::make_shared<KyBigVideoOperation>();
    else op = std::make_shared<KyVideoOperation>();
    op->setSource(source);
    bool called = false;
    op->setBlock([&](const auto&) { called = true; });
    op->main();
    ASSERT_TRUE(called);
    EXPECT_EQ(names(op->imageModels()), (std::vector<std::string>{"b.mov", "a.mov"}));
  }
  // Cancelled while the model loads: the block never comes.
  source->loaded = false;
  auto op = std::make_shared<KyBigVideoOperation>();
  op->setSource(source);
  op->setSleep([&](double) { op->cancel(); });
  bool called = false;
  op->setBlock([&](const auto&) { called = true; });
  op->main();
  EXPECT_FALSE(called);
}

TEST_F(KyOrganisingTest, TidySizeTextsUseTheirOwnUnits) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {50000, "0.1 MB"},       {0, "0.1 MB"},          {6000001, "6.0 MB"},
      {1023000000, "1023.0 MB"}, {1024000000, "1.0 GB"}, {2048000000, "2.0 GB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(KyTidyListModel::sizeText(bytes), text) << bytes;
}

TEST_F(KyOrganisingTest, ReloadFollowsTheOrderedInodesNotTheirSum) {
  auto x = image("x.png", 10), y = image("y.png", 10), z = image("z.png", 10);
  auto rx = KyImageItemModel::recordForNode(x), ry = KyImageItemModel::recordForNode(y),
       rz = KyImageItemModel::recordForNode(z);
  KyTidyListModel list;
  EXPECT_FALSE(list.setRecords({}));  // the empty first load: nothing new to show
  EXPECT_TRUE(list.setRecords({rx, ry, rz}));
  EXPECT_FALSE(list.setRecords({rx, ry, rz}));
  EXPECT_TRUE(list.setRecords({rz, rx, ry}));  // the same XOR, another order
  list.removeRecords({rx});
  EXPECT_EQ(list.count(), 2u);
  EXPECT_TRUE(KyTidyListModel::differs(list.shownInodes(), KyTidyListModel::inodesOf(list.records())));
  EXPECT_EQ(KyTidyListModel::screenShotHeaderButtonTitle(0, 3), "选择全部");
  EXPECT_EQ(KyTidyListModel::screenShotHeaderButtonTitle(1, 3), "取消选择");
  EXPECT_EQ(KyTidyListModel::screenShotHeaderButtonTitle(3, 3), "取消全选");
}

TEST_F(KyOrganisingTest, GradeTableHeaderTextsAndWhatATrashLeaves) {
  EXPECT_EQ(KyGradePageModel::gradeForLabelType(103).fileTag, 1);
  EXPECT_EQ(KyGradePageModel::gradeForLabelType(104).grade, 2000);
  EXPECT_EQ(KyGradePageModel::gradeForLabelType(105).usageKey, 552);
  EXPECT_FALSE(KyGradePageModel::gradeForLabelType(106).usageKey);

  auto a = KyImageItemModel::recordForNode(image("a.png", 1000000));
  auto b = KyImageItemModel::recordForNode(image("b.png", 2000000));
  auto c = KyImageItemModel::recordForNode(image("c.png", 500));
  KyStoreGrades({a, b, c}, 3000);
  EXPECT_EQ(KyFSItemUtitlity::getFileItemTagWithImageGrade(a->grade()), 4);
  KyGradePageModel page(105);
  page.setRecords({a, b, c});
  ASSERT_EQ(page.numberOfSections(), 1);  // all made today
  const auto day = page.daySet(0);
  const auto poor = KyGradePageModel::headerTexts(*day, 105, std::string("杭州"));
  EXPECT_EQ(poor.location, "3 项");  // only the good page shows a city
  EXPECT_EQ(poor.count, "");
  const auto good = KyGradePageModel::headerTexts(*day, 103, std::string("杭州"));
  EXPECT_EQ(good.location, "杭州");
  EXPECT_EQ(good.count, "3 项");
  EXPECT_EQ(KyGradePageModel::headerTexts(*day, 103, std::nullopt).location, "3 项");
  EXPECT_EQ(page.firstTitle(), "3 项");

  // Only what moved counts and loses its grade.
  const auto summary = KyClearGradesOfMoved({a, c});
  EXPECT_EQ(summary.count, 2);
  EXPECT_EQ(summary.bytes, 1000500);
  EXPECT_EQ(a->grade(), 0);
  EXPECT_EQ(b->grade(), 3000);
  page.removeRecords({a, c});
  EXPECT_EQ(page.totalImageCount(), 1);
  fs::remove(b->filePath());
  EXPECT_EQ(page.removeVanished().size(), 1u);
  EXPECT_TRUE(page.isEmpty());
  EXPECT_EQ(page.firstTitle(), "");
}

TEST_F(KyOrganisingTest, CollectorPublishesSnapshotsAtItsThresholds) {
  KyScreenShotDataManager collector;
  std::vector<std::shared_ptr<KyFSImageItem>> images(25000);
  auto shot = std::make_shared<KyImageItemModel>();
  // Every 50th of the first 22,500 images is a screenshot: 450 in all.
  std::size_t seen = 0;
  collector.prepareWork(
      [&](const std::shared_ptr<KyFSImageItem>&) {
        const std::size_t i = seen++;
        return (i % 50 == 0 && i < 22500) ? shot : nullptr;
      },
      [&] { return images; });
  EXPECT_TRUE(collector.isPrepareLoading());
  EXPECT_FALSE(collector.isLoading());
  EXPECT_EQ(collector.screenShotItems(), nullptr);
  int dataChanged = 0, countChanged = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(KyScreenShotDataManager::kDataChangedNotification, nullptr, [&](const auto&) {
    ++dataChanged;
    EXPECT_TRUE(collector.screenShotItems());
  });
  auto t2 = center.addObserver(Ky_OnScreenShotCountChangeNotification, nullptr, [&](const auto&) { ++countChanged; });
  collector.fileSystemChanged();
  collector.waitForScans();
  ASSERT_TRUE(runMainUntil([&] { return countChanged == 6; }));
  EXPECT_EQ(dataChanged, 6);  // image 0, 200th and 400th shot, images 10,000 and 20,000, the end
  EXPECT_FALSE(collector.isLoading());
  EXPECT_FALSE(collector.isPrepareLoading());
  EXPECT_EQ(collector.screenShotItemCount(), 450);
  center.removeObserver(t1);
  center.removeObserver(t2);
}

// A screenshot listed while its writer paused is looked at again when the write ends, though nothing loads again.
TEST_F(KyOrganisingTest, CollectorLooksAgainWhenAListedScreenshotsWriteEnds) {
  KyScreenShotDataManager collector;
  const fs::path file = write("Screenshot slow.png", "png");
  const auto image = std::make_shared<KyFSImageItem>(file);
  std::atomic<int> asked{0};
  collector.prepareWork([&](const std::shared_ptr<KyFSImageItem>& node) {
    ++asked;
    return std::make_shared<KyImageItemModel>(node);
  }, [&] { return std::vector<std::shared_ptr<KyFSImageItem>>{image}; });
  collector.fileSystemChanged();
  collector.waitForScans();
  ASSERT_EQ(collector.screenShotItemCount(), 1);
  ASSERT_EQ(asked.load(), 1);
  std::ofstream(file, std::ios::app | std::ios::binary) << std::string(4096, 'x');  // the rest, then the close
  EXPECT_TRUE(runMainUntil([&] { return asked.load() >= 2; })) << "a scan after the write ended";
  collector.waitForScans();
}

TEST_F(KyOrganisingTest, CollectorComesBackToAnImageModifiedAMomentAgo) {
  // The first scan meets a screenshot whose writer is not done; nothing loads again, yet it is listed soon after.
  KyScreenShotDataManager collector;
  const auto image = std::make_shared<KyFSImageItem>(write("Screenshot.png", "png"));
  std::atomic<int> asked{0};
  collector.prepareWork([&](const std::shared_ptr<KyFSImageItem>&) {
    return asked++ == 0 ? nullptr : std::make_shared<KyImageItemModel>();
  }, [&] { return std::vector<std::shared_ptr<KyFSImageItem>>{image}; });
  collector.fileSystemChanged();
  collector.waitForScans();
  EXPECT_EQ(collector.screenShotItemCount(), 0);
  ASSERT_TRUE(runMainUntil([&] { return collector.screenShotItemCount() == 1; }));
  EXPECT_EQ(asked.load(), 2) << "one scan more, no more than that";
  collector.waitForScans();
}

}  // namespace
