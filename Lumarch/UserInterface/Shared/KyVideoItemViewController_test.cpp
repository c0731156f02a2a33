/*
 * Drives KyVideoItemViewController without a page: records are bound through cellFor, then the
 * badge, the duration strip and the "more" tile are read back through the cell's accessors or as
 * pixels of rendered images. The thumbnail size class and the appearance are shared settings
 * rather than cell state, so the tests that change them end by putting back 0 and light. A
 * separate table checks KyDotMoreFontSize.
 */
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <algorithm>

#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "platform/system/Appearance.h"

namespace {

class KyVideoItemViewControllerTest : public GridTestFixture {
 protected:
  // The size and the tag-button flag are set before the record is bound, so the bind already runs
  // with both in place.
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
  // Kind 7 lies outside the four known classes and must give the same middle badge as kind 1.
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
  // The grade changes on a record that is already bound, so this covers the refresh through
  // updateTagButton, not a new bind.
  model->setGrade(1000);
  cell->updateTagButton();
  // The smallest size marks the grade small, with nothing to click.
  ASSERT_TRUE(cell->tagButtons().hasButtons());
  EXPECT_FALSE(cell->tagButtons().good()->isHidden());
  EXPECT_EQ(cell->tagButtons().good()->size(), QSize(16, 16));
  EXPECT_TRUE(cell->tagButtons().good()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The badge is the video glyph of its size class, drawn at twice the resolution, white in both appearances, and shows
// in a grab of the cell.
TEST_F(KyVideoItemViewControllerTest, BadgePictureHasItsSizeAndShowsInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    auto cell = cellFor(video(dark ? "badge-dark.mp4" : "badge-light.mp4", "00:12"));
    for (const auto& [kind, side] : {std::pair{0, 16}, {1, 20}, {2, 24}, {3, 28}}) {
      setRowItemCountKind(kind);
      cell->updateTagButton();
      const QPixmap badge = cell->videoIcon()->pixmap();
      ASSERT_FALSE(badge.isNull()) << kind;
      EXPECT_EQ(badge.deviceIndependentSize(), QSizeF(side, side)) << kind;
      EXPECT_EQ(badge.devicePixelRatio(), 2) << kind;
      const QImage image = badge.toImage();
      int white = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // The thresholds leave out the half-transparent pixels along the glyph's edges.
          white += c.alpha() > 200 && c.red() > 240 && c.green() > 240 && c.blue() > 240;
        }
      }
      // More than a fifth must be white: side 16 at ratio 2 is 32 x 32 = 1024 pixels, so at least
      // 205.
      EXPECT_GT(white, image.width() * image.height() / 5) << kind;
    }
    // Shown by hand, because updating the badge picture leaves its visibility alone.
    cell->videoIcon()->show();
    const QImage shot = cell->grab().toImage();
    const QRect r(cell->videoIcon()->mapTo(cell.get(), QPoint(0, 0)), cell->videoIcon()->size());
    int bright = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) bright += shot.pixelColor(x, y).lightness() > 235;
    }
    EXPECT_GT(bright, 30);
  }
  setRowItemCountKind(0);
  platform::Appearance::shared().setDark(false);
}

TEST_F(KyVideoItemViewControllerTest, DurationStripShowsAKnownDurationOnly) {
  auto timed = cellFor(video("timed.mp4", "01:02:03"));
  EXPECT_FALSE(timed->videoInfoView()->isHidden());
  EXPECT_EQ(timed->timeInfoView()->text().toStdString(), "01:02:03");
  // This placeholder is not an empty text, so the strip cannot decide by emptiness alone.
  auto unknown = cellFor(video("unknown.mp4", "----"));
  EXPECT_TRUE(unknown->videoInfoView()->isHidden());
}

// The duration reads light on a dark badge wherever the cell sits: inside the grid a label's text colour would
// follow the grid's base (dark text), over the dark strip.
TEST_F(KyVideoItemViewControllerTest, DurationIsLightTextOnADarkBadge) {
  QWidget grid;  // stands for the grid's viewport: its children draw text with the base's text colour
  grid.setBackgroundRole(QPalette::Base);
  QPalette palette = grid.palette();
  // Both text roles are near black, so a label that took its colour from the grid would fail the
  // lightness check whichever role it used.
  palette.setColor(QPalette::Base, QColor(30, 30, 30));
  palette.setColor(QPalette::Text, QColor(20, 20, 20));
  palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
  grid.setPalette(palette);
  auto drawn = [&](const char* duration) {
    auto cell = cellFor(video("clip.mp4", duration));
    // Qt hides a widget when its parent changes, hence the show that follows. The unique_ptr still
    // deletes the cell when the lambda returns, which also removes it from the grid's children, so
    // it is not deleted twice.
    cell->setParent(&grid);
    cell->show();
    QImage image(160, 160, QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    // The label's parent is what gets rendered, so the label's geometry, which is relative to that
    // parent, crops the right area.
    cell->timeInfoView()->parentWidget()->render(&image);
    return image.copy(cell->timeInfoView()->geometry());
  };
  const QImage with = drawn("01:02:03");
  const QImage without = drawn("----");  // no duration: nothing drawn there
  // If no pixel differed, these start values would stay and fail both checks, so a duration that
  // is not drawn cannot pass.
  int lightest = 0, darkest = 255;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) {
        lightest = std::max(lightest, QColor(with.pixel(x, y)).lightness());
        darkest = std::min(darkest, QColor(with.pixel(x, y)).lightness());
      }
  EXPECT_GT(lightest, 220) << "the digits are near white";
  EXPECT_LT(darkest, 100) << "on a dark badge";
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
  // Declared before the cell and so destroyed after it, as the cell only borrows its delegate.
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
  // Width 160 gives 12 + (160 - 100) / 10 = 18.
  EXPECT_EQ(cell->dotMoreInfo()->font().pointSizeF(), 18);
  cell->setSelected(true);
  EXPECT_EQ(cell->imageViewC()->layerBorderWidth(), 0);  // no selection border
  // Daily counts are switched on first, so a missing label can only come from the record being a
  // "more" one.
  cell->setCanShowDailyImagesCount(true);
  cell->onMouseHover(true);
  // Asked this way because dailyCountNew() would itself create the label.
  EXPECT_FALSE(cell->hasDailyCountLabel());
  cell->onClickDotMoreButton();
  EXPECT_EQ(page.sections, (std::vector<platform::IndexPath>{{3, 29}}));
  ASSERT_TRUE(waitForThumbnails());
}

TEST(KyDotMoreFontSizeTest, GrowsOnePointPerTenPointsAboveOneHundred) {
  // Whole points only: 109 gives 12 + 9 / 10 = 12 and 209 gives 12 + 10 = 22. Width 60 checks the
  // lower bound, where the formula alone would give 8.
  const std::pair<std::int64_t, int> rows[] = {{60, 12}, {100, 12}, {101, 12}, {109, 12},
                                               {110, 13}, {150, 17}, {160, 18}, {209, 22}};
  for (auto [width, size] : rows) EXPECT_EQ(KyDotMoreFontSize(width), size) << width;
}

}  // namespace
