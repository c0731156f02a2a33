/*
 * Runs the file filter operation on files written into a temporary home and on the shared
 * database, with a fake in place of the file-system model. A test fills the fake's lists with
 * nodes from file(), sets type and rules, and passes the operation to run(), which installs the
 * source, a sleep hook and a block before calling main(). The hook raises the poll count that the
 * fake reads, so loading ends after a set number of sleeps without real waiting.
 */
#include "Lumarch/Components/GridLayout/KyFileFilterOperation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {

namespace fs = std::filesystem;

// The file-system model as a test sets it: loading for a number of polls, then these lists.
class FakeSource : public KyFileFilterOperation::Source {
 public:
  // Only reads the counter, which run()'s sleep hook raises: with loadingPolls 3 it answers true
  // at 0, 1 and 2 and false at 3.
  bool isLoading() const override { return polls.load() < loadingPolls; }
  KyFileFilterOperation::Files totalImages() const override { return images; }
  KyFileFilterOperation::Files totalVideos() const override { return videos; }
  int loadingPolls = 0;
  mutable std::atomic<int> polls{0};
  KyFileFilterOperation::Files images, videos;
};

// home_ is built with the fixture, before SetUp() reopens the shared database, and is destroyed
// after TearDown() has closed it.
class KyFileFilterOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    source_ = std::make_shared<FakeSource>();
  }
  void TearDown() override { KyDatabaseManager::sharedDB().closeForTesting(); }

  template <class Node>
  std::shared_ptr<Node> file(const std::string& name, std::size_t bytes, std::int32_t tag = 0) {
    const fs::path path = home_.home() / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the node is built from the path.
    std::ofstream(path) << std::string(bytes, 'x');
    auto node = std::make_shared<Node>(path);
    node->setFileTag(tag);
    return node;
  }
  // Runs the operation on this thread; the names of the records its block got, or nothing when it was not called.
  std::optional<std::vector<std::string>> run(KyFileFilterOperation& op) {
    op.setSource(source_);
    // Takes the place of the wait between polls: checks its length, counts it and may cancel the
    // operation from inside. cancelTarget_ must be set whenever cancelAfterPolls_ is.
    op.setSleep([this](double seconds) {
      EXPECT_DOUBLE_EQ(seconds, 0.2);
      ++source_->polls;
      if (cancelAfterPolls_ && source_->polls.load() >= *cancelAfterPolls_) cancelTarget_->cancel();
    });
    std::optional<std::vector<std::string>> names;
    op.setBlock([&](const std::shared_ptr<KyWorkOperation>&) {
      // Engages the optional before filling it, so a block called with no records gives an empty
      // list and a block not called gives nullopt.
      names.emplace();
      for (const auto& r : op.imageModels()) names->push_back(fs::path(r->filePath()).filename().string());
    });
    op.main();
    return names;
  }

  kytest::TempHome home_;
  std::shared_ptr<FakeSource> source_;
  std::optional<int> cancelAfterPolls_;
  KyFileFilterOperation* cancelTarget_ = nullptr;
};

TEST_F(KyFileFilterOperationTest, LargeImagesAreMadeStoredAndSortedLargestFirst) {
  source_->images = {file<KyFSImageItem>("small.jpg", 10), file<KyFSImageItem>("big.jpg", 300),
                     file<KyFSImageItem>("bigger.jpg", 900), file<KyFSImageItem>("gone.jpg", 500)};
  // The node stays in the source's list after its file is gone; it must be missing from the result
  // although its 500 bytes were above the limit of 100.
  fs::remove(home_.home() / "gone.jpg");
  auto opPtr = std::make_shared<KyFileFilterOperation>();
  auto& op = *opPtr;
  op.setFilterType(KyFileFilterOperation::kLargeImages);
  op.setFilterRules(KyFileFilterOperation::fileSizeAbove(100));
  auto names = run(op);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"bigger.jpg", "big.jpg"}));
  // Records are stored through a write queue, so the lookups below could run too early unless it
  // is drained first.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  for (const auto& r : op.imageModels()) {
    EXPECT_EQ(r->nodeType(), KyImageItemModel::kNodeTypeImage);
    ASSERT_TRUE(r->fileNode());
    EXPECT_TRUE(KyImageItemModel::storedRecordForKey(r->fileNode()->iNodeIdentifier()));  // stored for next time
  }
}

TEST_F(KyFileFilterOperationTest, GradePagesListOnlyMediaWithAStoredRecordOfThatFile) {
  auto good = file<KyFSImageItem>("good.jpg", 10, 1);
  auto unseen = file<KyFSImageItem>("unseen.jpg", 10, 1);
  auto poor = file<KyFSImageItem>("poor.jpg", 10, 4);
  auto clip = file<KyFSVideoItem>("clip.mov", 10, 1);
  ASSERT_TRUE(KyImageItemModel::recordForNode(good));
  ASSERT_TRUE(KyImageItemModel::recordForNode(poor));
  ASSERT_TRUE(KyImageItemModel::recordForNode(clip));
  // A record kept under an inode that now holds another file (here: the file was rewritten) is not this file's.
  ASSERT_TRUE(KyImageItemModel::recordForNode(file<KyFSImageItem>("rewritten.jpg", 10, 1)));
  auto rewritten = file<KyFSImageItem>("rewritten.jpg", 25, 1);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  source_->images = {good, unseen, poor, rewritten};
  source_->videos = {clip};
  auto opPtr = std::make_shared<KyFileFilterOperation>();
  auto& op = *opPtr;
  op.setFilterType(KyFileFilterOperation::kGradedMedia);
  op.setFilterRules(KyFileFilterOperation::fileTagEquals(1));
  auto names = run(op);
  ASSERT_TRUE(names);
  // poor has a record but tag 4; unseen and rewritten have tag 1 but no record that is theirs. The
  // image comes before the video.
  EXPECT_EQ(*names, (std::vector<std::string>{"good.jpg", "clip.mov"}));
  EXPECT_EQ(op.imageModels()[1]->nodeType(), KyImageItemModel::kNodeTypeVideo);
  EXPECT_EQ(op.imageModels()[1]->videoNode(), clip);
}

TEST_F(KyFileFilterOperationTest, WaitsWhileTheModelLoadsAndACancelThenEndsWithoutBlock) {
  source_->images = {file<KyFSImageItem>("a.jpg", 200)};
  {
    source_->loadingPolls = 3;
    auto opPtr = std::make_shared<KyFileFilterOperation>();
    auto& op = *opPtr;
    op.setFilterType(KyFileFilterOperation::kLargeImages);
    auto names = run(op);
    ASSERT_TRUE(names);
    EXPECT_EQ(source_->polls.load(), 3);
    EXPECT_EQ(names->size(), 1u);
  }
  {
    source_->polls = 0;
    source_->loadingPolls = 1000;
    auto opPtr = std::make_shared<KyFileFilterOperation>();
    auto& op = *opPtr;
    op.setFilterType(KyFileFilterOperation::kLargeImages);
    cancelAfterPolls_ = 2;
    cancelTarget_ = &op;
    // Tests the optional, not the list. The second sleep cancels, and a count of exactly 2 shows
    // that no further sleep follows.
    EXPECT_FALSE(run(op));
    EXPECT_EQ(source_->polls.load(), 2);
  }
}

TEST_F(KyFileFilterOperationTest, ACancelDuringFilteringCallsNoBlock) {
  source_->images = {file<KyFSImageItem>("a.jpg", 200), file<KyFSImageItem>("b.jpg", 200)};
  auto opPtr = std::make_shared<KyFileFilterOperation>();
  auto& op = *opPtr;
  op.setFilterType(KyFileFilterOperation::kLargeImages);
  // Cancels at the first file it is asked about yet accepts that file, so the rule itself gives no
  // reason for an empty result.
  op.setFilterRules([&op](const KyFileSystemItem&) {
    op.cancel();
    return true;
  });
  EXPECT_FALSE(run(op));
}

TEST(KyFileFilterOperationSortTest, SortsBySizeLargestFirst) {
  std::vector<std::shared_ptr<KyImageItemModel>> records;
  for (std::int64_t size : {5, 50, 20}) {
    records.push_back(std::make_shared<KyImageItemModel>());
    records.back()->setSize(size);
  }
  records.push_back(std::make_shared<KyImageItemModel>());  // unknown size
  // The input order is 5, 50, 20, unknown; a record without a size goes after the smallest known
  // one.
  auto sorted = KyFileFilterOperation::sortByFileSize(records);
  EXPECT_EQ(sorted[0]->size(), 50);
  EXPECT_EQ(sorted[1]->size(), 20);
  EXPECT_EQ(sorted[2]->size(), 5);
  EXPECT_FALSE(sorted[3]->size());
}

}  // namespace
