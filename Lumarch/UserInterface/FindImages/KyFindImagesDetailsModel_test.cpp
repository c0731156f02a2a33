#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsModel.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using kysettest::local;
using kysettest::record;
using Records = KyFindImagesDetailsModel::Records;

// `count` records of one month, a day apart at most (the 1st to the 28th, round and round).
Records month(int year, int mon, std::size_t count, const std::string& prefix) {
  Records out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(record(prefix + std::to_string(i) + ".jpg", local(year, mon, int(i % 28) + 1, 9 + int(i % 10))));
  return out;
}

Records concat(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class KyFindImagesDetailsModelTest : public kyfstest::KyFSTest {};

TEST_F(KyFindImagesDetailsModelTest, GroupsByMonthNewestFirstWithHeadersAndTitleRules) {
  KyFindImagesDetailsModel model;
  EXPECT_TRUE(model.showsNoResult());
  EXPECT_FALSE(model.showsTitle());
  EXPECT_FALSE(model.showsHeaders());
  EXPECT_EQ(model.numberOfSections(), 0u);
  EXPECT_EQ(model.recordAt({0, 0}), nullptr);

  model.setDataArray(concat(month(2019, 5, 3, "may"), month(2020, 1, 2, "jan")));
  ASSERT_EQ(model.numberOfSections(), 2u);
  EXPECT_FALSE(model.showsNoResult());
  EXPECT_TRUE(model.showsTitle());
  EXPECT_TRUE(model.showsHeaders());
  EXPECT_EQ(model.header(0).title, "2020年1月");
  EXPECT_EQ(model.header(0).imageCount, 2);
  EXPECT_EQ(model.header(1).title, "2019年5月");
  EXPECT_EQ(model.header(1).imageCount, 3);
  EXPECT_EQ(model.numberOfItems(1), 3u);
  EXPECT_EQ(model.numberOfItems(2), 0u);  // beyond the months
  EXPECT_EQ(model.recordAt({1, 3}), nullptr);
  EXPECT_EQ(model.recordAt({5, 0}), nullptr);
  // Headers belong to the three known styles only.
  for (int style : {0, 1, 2}) {
    model.setType(style);
    EXPECT_TRUE(model.showsHeaders()) << style;
  }
  model.setType(7);
  EXPECT_FALSE(model.showsHeaders());
}

TEST_F(KyFindImagesDetailsModelTest, AMonthOfMoreThanThirtyFoldsToTwentyNineAndATileThatOpensAndFoldsIt) {
  struct Case {
    std::size_t images;
    std::size_t folded;  // cells while folded
    bool placeholder;
  };
  for (const Case c : {Case{30, 30, false}, Case{31, 30, true}, Case{45, 30, true}, Case{1, 1, false}}) {
    SCOPED_TRACE(c.images);
    KyFindImagesDetailsModel model;
    model.setDataArray(month(2021, 3, c.images, "m"));
    ASSERT_EQ(model.numberOfSections(), 1u);
    EXPECT_EQ(model.numberOfItems(0), c.folded);
    EXPECT_EQ(model.isPlaceholder({0, c.folded - 1}), c.placeholder);
    EXPECT_EQ(model.canSelect({0, c.folded - 1}), !c.placeholder);
    if (!c.placeholder) continue;
    EXPECT_EQ(model.moreText({0, 29}), std::to_string(c.images) + " 项");
    // Open: every image, then the fold tile.
    ASSERT_TRUE(model.toggleSection(0));
    EXPECT_TRUE(model.header(0).showAll);
    ASSERT_EQ(model.numberOfItems(0), c.images + 1);
    EXPECT_TRUE(model.isPlaceholder({0, c.images}));
    EXPECT_EQ(model.moreText({0, c.images}), "收起");
    for (std::size_t i = 0; i < c.images; ++i) EXPECT_TRUE(model.canSelect({0, i})) << i;
    // Fold again.
    ASSERT_TRUE(model.toggleSection(0));
    EXPECT_FALSE(model.header(0).showAll);
    EXPECT_EQ(model.numberOfItems(0), 30u);
  }
  KyFindImagesDetailsModel model;
  EXPECT_FALSE(model.toggleSection(0));
}

TEST_F(KyFindImagesDetailsModelTest, SelectionSkipsPlaceholdersAndAFoldedMonthIsNeverAllSelected) {
  KyFindImagesDetailsModel model;
  model.setDataArray(concat(month(2022, 8, 31, "a"), month(2022, 7, 2, "b")));
  // Everything the grid can select: 29 + 2 positions of 33 records.
  std::set<KyFindImagesDetailsModel::Position> all;
  for (std::size_t s = 0; s < model.numberOfSections(); ++s)
    for (std::size_t i = 0; i < model.numberOfItems(s); ++i)
      if (model.canSelect({s, i})) all.insert({s, i});
  EXPECT_EQ(all.size(), 31u);
  EXPECT_FALSE(model.isSelectAll(all.size()));
  all.insert({0, 29});  // the "more" tile and a position beyond the month give no record
  all.insert({1, 9});
  EXPECT_EQ(model.recordsAt(all).size(), 31u);
  // The second month's images are the records reported for its positions.
  const auto second = model.recordsAt({{1, 0}, {1, 1}});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]->filePath().filename().string().front(), 'b');
  EXPECT_EQ(model.totalSize(), 33 * 1000);
  model.toggleSection(0);
  std::size_t selectable = 0;
  for (std::size_t i = 0; i < model.numberOfItems(0); ++i) selectable += model.canSelect({0, i});
  EXPECT_TRUE(model.isSelectAll(selectable + 2));
}

TEST_F(KyFindImagesDetailsModelTest, TrashedRecordsLeaveTheListAndEmptiedMonthsGo) {
  KyFindImagesDetailsModel model;
  const Records may = month(2019, 5, 2, "may");
  const Records june = month(2019, 6, 3, "jun");
  model.setDataArray(concat(may, june));
  ASSERT_EQ(model.numberOfSections(), 2u);
  EXPECT_FALSE(model.removeTrashed({}));
  // A record of a file not on the page changes nothing.
  EXPECT_FALSE(model.removeTrashed({record("elsewhere.jpg", local(2019, 5, 1))}));
  EXPECT_TRUE(model.removeTrashed({may[0], june[1]}));
  EXPECT_EQ(model.dataArray().size(), 3u);
  EXPECT_EQ(model.header(0).imageCount, 2);
  EXPECT_EQ(model.header(1).imageCount, 1);
  EXPECT_TRUE(model.removeTrashed({may[1]}));
  ASSERT_EQ(model.numberOfSections(), 1u);
  EXPECT_EQ(model.header(0).title, "2019年6月");
  EXPECT_TRUE(model.removeTrashed({june[0], june[2]}));
  EXPECT_TRUE(model.showsNoResult());
  EXPECT_FALSE(model.showsHeaders());
  EXPECT_EQ(model.numberOfSections(), 0u);
}

TEST_F(KyFindImagesDetailsModelTest, NodesBecomeTheSharedRecordsImagesAndVideosAlike) {
  auto image = kysettest::imageNode("a.jpg", local(2019, 5, 1));
  auto video = std::make_shared<KyFSVideoItem>();
  video->setFullPath("/photos/b.mp4");
  video->setFileURL("/photos/b.mp4");
  video->setINodeNumber(777001);
  const auto records = KyFindImagesDetailsModel::recordsForNodes({image, nullptr, video});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->nodeType(), KyImageItemModel::kNodeTypeImage);
  EXPECT_EQ(records[1]->nodeType(), KyImageItemModel::kNodeTypeVideo);
  EXPECT_EQ(records[0]->filePath(), std::filesystem::path("/photos/a.jpg"));
}

}  // namespace
