#include "Lumarch/UserInterface/Grid/KyVideoItemViewController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Grid/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Grid/testsupport/GridTestFixture.h"

namespace {

class KyVideoItemViewControllerTest : public GridTestFixture {
 protected:
  std::unique_ptr<KyVideoItemViewController> cellFor(const std::shared_ptr<KyImageItemModel>& model,
                                                     std::optional<platform::IndexPath> path = {}) {
    auto cell = std::make_unique<KyVideoItemViewController>();
    cell->resize(160, 160);
    cell->setNeedShowTagButton(true);
    cell->setModel(model, path);
    return cell;
  }
};

TEST_F(KyVideoItemViewControllerTest, BadgeFollowsTheThumbnailSizeClass) {
  struct Row {
    std::int64_t kind;
    const char* expect;
  };
  const Row rows[] = {{0, "videoIcon_small"}, {1, "videoIcon_middle"}, {2, "videoIcon_big"},
                      {3, "videoIcon_bigger"}, {7, "videoIcon_middle"}};
  auto model = video("clip.mp4", "00:12");
  auto cell = cellFor(model);
  for (const Row& row : rows) {
    setRowItemCountKind(row.kind);
    cell->updateTagButton();
    EXPECT_EQ(cell->videoIconName(), row.expect) << row.kind;
  }
  setRowItemCountKind(0);
  model->setGrade(1000);
  cell->updateTagButton();
  EXPECT_FALSE(cell->tagButtons().hasButtons() && !cell->tagButtons().good()->isHidden());
}

TEST_F(KyVideoItemViewControllerTest, DurationStripShowsAKnownDurationOnly) {
  auto timed = cellFor(video("timed.mp4", "01:02:03"));
  EXPECT_FALSE(timed->videoInfoView()->isHidden());
  EXPECT_EQ(timed->timeInfoView()->text().toStdString(), "01:02:03");
  auto unknown = cellFor(video("unknown.mp4", "----"));
  EXPECT_TRUE(unknown->videoInfoView()->isHidden());
}

TEST_F(KyVideoItemViewControllerTest, BindingTheSameRecordAgainChangesNothing) {
  auto model = video("same.mp4", "00:05");
  auto cell = cellFor(model);
  const auto generation = cell->imageViewC()->generation();
  cell->setModel(model);
  EXPECT_EQ(cell->imageViewC()->generation(), generation);
  ASSERT_TRUE(waitForThumbnails());
}

TEST_F(KyVideoItemViewControllerTest, MoreRecordShowsItsTextAndOpensItsSection) {
  struct Page : KyImageItemViewControllerDelegate {
    void showSectionInfo(platform::IndexPath p) override { sections.push_back(p); }
    std::vector<platform::IndexPath> sections;
  } page;
  auto more = moreRecord();
  auto cell = cellFor(more, platform::IndexPath{3, 29});
  cell->setItemDelegate(&page);
  cell->setDotMoreText("共 45 项", 160);
  EXPECT_FALSE(cell->dotMoreInfo()->isHidden());
  EXPECT_FALSE(cell->dotMoreBackView()->isHidden());
  EXPECT_FALSE(cell->dotMoreButton()->isHidden());
  EXPECT_TRUE(cell->timeInfoView()->isHidden());
  EXPECT_EQ(cell->dotMoreInfo()->font().pointSizeF(), 18);
  cell->setSelected(true);
  EXPECT_EQ(cell->imageViewC()->layerBorderWidth(), 0);  // no selection border
  cell->setCanShowDailyImagesCount(true);
  cell->onMouseHover(true);
  EXPECT_FALSE(cell->hasDailyCountLabel());
  cell->onClickDotMoreButton();
  EXPECT_EQ(page.sections, (std::vector<platform::IndexPath>{{3, 29}}));
  ASSERT_TRUE(waitForThumbnails());
}

TEST(KyDotMoreFontSizeTest, GrowsOnePointPerTenPointsAboveOneHundred) {
  const std::pair<std::int64_t, int> rows[] = {{60, 12}, {100, 12}, {101, 12}, {109, 12},
                                               {110, 13}, {150, 17}, {160, 18}, {209, 22}};
  for (auto [width, size] : rows) EXPECT_EQ(KyDotMoreFontSize(width), size) << width;
}

}  // namespace
