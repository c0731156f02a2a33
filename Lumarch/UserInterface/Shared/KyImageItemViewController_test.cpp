/*
 * Builds single grid cells directly, without a collection view, binds them to records made by the
 * fixture's helpers and drives them through their public entry points: selection, hover, tag
 * clicks and reuse. Results are read from the cell's pieces, from pixels of a grab, and from
 * delegate_->calls, the log of what the records passed on. The order type, the thumbnail size, the
 * appearance and the report events are shared state, so a test that depends on one of them sets or
 * empties it before the call that reads it.
 */
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "platform/system/Appearance.h"
#include "platform/system/Calendar.h"

namespace {

class KyImageItemViewControllerTest : public GridTestFixture {
 protected:
  // Waits until the thumbnail has arrived, so a grab shows the picture itself. The side of 120 is
  // the base of the geometry and pixel numbers in the tests that use this helper. The wait is an
  // EXPECT: a timeout is recorded as a failure and the cell is still returned. The cell holds its
  // record weakly, so a test that looks at the record afterwards keeps its own pointer.
  std::unique_ptr<KyImageItemViewController> boundCell(const std::shared_ptr<KyImageItemModel>& model) {
    auto cell = std::make_unique<KyImageItemViewController>();
    cell->resize(120, 120);
    cell->setNeedShowTagButton(true);
    cell->setModel(model);
    EXPECT_TRUE(waitForThumbnails());
    return cell;
  }
};

// Grabs the whole widget anew for each call, so the colour reflects the state at that moment. The
// coordinates are image pixels, which equal widget points only at a device pixel ratio of 1.
QColor pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

TEST_F(KyImageItemViewControllerTest, SelectionBorderIsTwoPointsBlueAndTheNeutralBorderThin) {
  auto model = picture("white.png", Qt::white);
  auto cell = boundCell(model);
  cell->setSelected(true);
  EXPECT_EQ(cell->imageViewC()->layerBorderWidth(), 2);
  // The middle of the top edge is clear of the corner tag buttons (x from 4 to 33 and from 86 to
  // 115). Rows 0 and 1 must be border and row 3 picture.
  QColor edge = pixel(*cell, 60, 0);
  EXPECT_EQ(edge, QColor(0, 90, 217)) << edge.name().toStdString();
  EXPECT_EQ(pixel(*cell, 60, 1), QColor(0, 90, 217));
  EXPECT_EQ(pixel(*cell, 60, 3), QColor(Qt::white));

  cell->setSelected(false);
  EXPECT_EQ(cell->imageViewC()->layerBorderWidth(), 1);
  edge = pixel(*cell, 60, 0);
  // Black at 10 % over white gives about 255 x 0.9 = 229, well inside the range from 200 to 255.
  EXPECT_LT(edge.red(), 255);  // black at 10 % over white
  EXPECT_GT(edge.red(), 200);
  EXPECT_EQ(pixel(*cell, 60, 1), QColor(Qt::white));

  // Once the thumbnail view reports no video information (placeholder), the neutral border goes.
  cell->imageViewC()->setIsNeedVideoInfo(false);
  EXPECT_FALSE(cell->imageViewC()->isNeedBolder());
  // The cell is unselected already, yet the call still reaches the record, which is why the log
  // below ends with two "deselect" entries.
  cell->setSelected(false);
  EXPECT_EQ(pixel(*cell, 60, 0), QColor(Qt::white));
  // The record heard of both changes.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"select", "deselect", "deselect"}));
}

TEST_F(KyImageItemViewControllerTest, GradeTagButtonsFollowGradeHoverAndSizeClass) {
  struct Row {
    const char* name;
    std::int64_t sizeKind;
    std::int64_t grade;
    bool external;
    bool hover;
    bool expectGood;
    bool expectPoor;
    const char* expectGoodImage;
  };
  // The row names tell the grades: 1000 is good, 3000 poor and 0 ungraded. The image name is
  // compared even where the good button is hidden, as for a poor image; null leaves it unchecked,
  // because the buttons may not exist in such a row.
  const Row rows[] = {
      {"small thumbnails mark a good image", 0, 1000, false, true, true, false, "good_tip"},
      {"small thumbnails mark a poor image", 0, 3000, false, false, false, true, "good_hover"},
      {"small thumbnails offer no hover tags", 0, 0, false, true, false, false, nullptr},
      {"a good image shows its tag without hover", 1, 1000, false, false, true, false, "good_tip"},
      {"hovering a good image changes nothing", 1, 1000, false, true, true, false, "good_tip"},
      {"a poor image shows the poor tag", 2, 3000, false, false, false, true, "good_hover"},
      {"an ungraded image shows nothing at rest", 1, 0, false, false, false, false, "good_hover"},
      {"an ungraded image shows both hover tags", 3, 0, false, true, true, true, "good_hover"},
      {"an external device file never shows tags", 1, 1000, true, true, false, false, nullptr},
  };
  for (const Row& row : rows) {
    // The size is set before the cell is made and bound. A cell that is bound already takes a new
    // size through updateTagButton(), as the next test does.
    setRowItemCountKind(row.sizeKind);
    // The row's position in the table makes the file name, p0.png to p8.png, so no two rows share
    // a picture.
    auto model = picture(std::string("p") + std::to_string(&row - rows) + ".png");
    model->setGrade(row.grade);
    model->setIsExternalDeviceFile(row.external);
    auto cell = boundCell(model);
    if (row.hover) cell->onMouseHover(true);
    auto& tags = cell->tagButtons();
    // hasButtons() is asked first since there may be no button to look at. isHidden() is used
    // because the cell is not on screen: isVisible() is false for the children of a widget that is
    // not shown.
    const bool good = tags.hasButtons() && !tags.good()->isHidden();
    const bool poor = tags.hasButtons() && !tags.poor()->isHidden();
    EXPECT_EQ(good, row.expectGood) << row.name;
    EXPECT_EQ(poor, row.expectPoor) << row.name;
    if (row.expectGoodImage) {
      EXPECT_EQ(tags.good()->imageName(), row.expectGoodImage) << row.name;
    }
  }
}

// On the smallest thumbnails a grade still reads: a 16-point mark in the button's corner, which a click passes through
// to the cell; the next size up brings the 30-point button back.
TEST_F(KyImageItemViewControllerTest, TheSmallestThumbnailsMarkTheGradeWithoutAButton) {
  setRowItemCountKind(0);
  auto model = picture("small-mark.png", Qt::white);
  model->setGrade(1000);
  auto cell = boundCell(model);
  auto& tags = cell->tagButtons();
  ASSERT_TRUE(tags.hasButtons());
  KyTagButton* mark = tags.good();
  EXPECT_FALSE(mark->isHidden());
  // 120 - 4 - 16 = 100, so the mark covers 100 to 115 both ways and leaves 4 points to the right
  // and bottom edges.
  EXPECT_EQ(mark->geometry(), QRect(120 - 4 - 16, 120 - 4 - 16, 16, 16));
  EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The point (103, 108) lies 3 pixels inside the mark's left edge at half its height, on the disc
  // and beside the sign drawn in its middle.
  const QColor disc = pixel(*cell, 120 - 4 - 16 + 3, 120 - 4 - 8);
  EXPECT_GT(disc.green(), 150);
  EXPECT_LT(disc.red(), 120);
  cell->onMouseHover(false);
  EXPECT_FALSE(mark->isHidden());  // leaving the cell keeps the mark
  setRowItemCountKind(1);
  cell->updateTagButton();
  EXPECT_EQ(tags.good()->geometry(), QRect(120 - 4 - 30, 120 - 4 - 30, 30, 30));
  EXPECT_FALSE(tags.good()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(KyImageItemViewControllerTest, ClickingTheGoodTagTogglesTheGrade) {
  auto model = picture("toggle.png");
  auto cell = boundCell(model);
  // Hovering first offers both tags, the state in which an ungraded picture can be clicked. The
  // grade then runs 0, 1000, 0, 3000.
  cell->onMouseHover(true);
  cell->onTagButtonClicked();
  EXPECT_EQ(model->grade(), 1000);
  EXPECT_EQ(cell->tagButtons().good()->imageName(), "good_tip");
  EXPECT_FALSE(cell->tagButtons().good()->isHidden());
  EXPECT_TRUE(cell->tagButtons().poor()->isHidden());
  cell->onTagButtonClicked();
  EXPECT_EQ(model->grade(), 0);
  EXPECT_EQ(cell->tagButtons().good()->imageName(), "good_hover");
  EXPECT_FALSE(cell->tagButtons().poor()->isHidden());
  cell->onTagBadButtonClicked();
  EXPECT_EQ(model->grade(), 3000);
  EXPECT_TRUE(cell->tagButtons().good()->isHidden());
  // Turning a grade off is reported like turning it on: three clicks, three entries.
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"selfGrade", "selfGrade", "selfGrade"}));
}

TEST_F(KyImageItemViewControllerTest, TagButtonsSitInsideTheCellCornersAndDrawTheirGrade) {
  auto model = picture("corners.png", Qt::white);
  model->setGrade(1000);
  auto cell = boundCell(model);
  cell->updateTagButtonState();
  // 120 - 4 - 30 = 86, so the good button spans 86 to 115; the poor one spans 4 to 33 in the
  // opposite corner. The poor button's place is checked although the picture is graded good.
  EXPECT_EQ(cell->tagButtons().good()->geometry(), QRect(120 - 4 - 30, 120 - 4 - 30, 30, 30));
  EXPECT_EQ(cell->tagButtons().poor()->geometry(), QRect(4, 4, 30, 30));
  // The good tag's disc is green between its rim and its white mark.
  const QColor mid = pixel(*cell, 120 - 4 - 30 + 5, 120 - 4 - 15);
  EXPECT_GT(mid.green(), 150);
  EXPECT_LT(mid.red(), 120);
}

// The tags' pictures in a grab of the cell, light and dark: offered (hover) tags are white marks on a shaded disc,
// a graded picture's tag is filled in its grade's colour, and the two looks differ.
TEST_F(KyImageItemViewControllerTest, GrabsShowTheTagPicturesInEachStateAndAppearance) {
  // Counts the pixels of a button that satisfy a colour test. QRect's bottom() and right() are the
  // last row and column inside the rectangle, hence the <= in both loops. A 30 x 30 button has 900
  // pixels, to be read against the limits of 30 and 200 below.
  auto tagPixels = [](const QImage& shot, const QRect& r, auto&& keep) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) n += keep(shot.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
  };
  // The picture is the grey (90, 90, 90): too dark for the white test and with equal channels for
  // the green and red ones. So what is counted comes from the tags and not from the thumbnail
  // behind them.
  auto white = [](const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
  auto green = [](const QColor& c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 40; };
  auto red = [](const QColor& c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 60; };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    auto model = picture(dark ? "tags-dark.png" : "tags-light.png", QColor(90, 90, 90));
    auto cell = boundCell(model);
    cell->onMouseHover(true);
    const QRect good = cell->tagButtons().good()->geometry();
    const QRect poor = cell->tagButtons().poor()->geometry();
    const QImage offered = cell->grab().toImage();
    EXPECT_GT(tagPixels(offered, good, white), 30);
    EXPECT_GT(tagPixels(offered, poor, white), 30);
    EXPECT_EQ(tagPixels(offered, good, green), 0);
    cell->onTagButtonClicked();
    const QImage graded = cell->grab().toImage();
    EXPECT_GT(tagPixels(graded, good, green), 200);
    // The second click takes the good grade off again, so the poor click starts from an ungraded
    // picture.
    cell->onTagButtonClicked();
    cell->onTagBadButtonClicked();
    const QImage poorShot = cell->grab().toImage();
    EXPECT_GT(tagPixels(poorShot, poor, red), 200);
  }
  // The appearance is shared by the process; left dark, it would change the pixels of later tests.
  platform::Appearance::shared().setDark(false);
}

TEST_F(KyImageItemViewControllerTest, DayLabelShowsOnlyInTheDayViewAndStaysOffAfterwards) {
  auto model = picture("day.png");
  model->setCreatedDateTime(platform::Date::fromTimeIntervalSince1970(1700000000));
  auto cell = boundCell(model);
  cell->setCanShowDailyImagesCount(true);
  KySetting::sharedInstance().setImageSetOrderType(5);
  cell->onMouseHover(true);
  ASSERT_NE(cell->bottomHoverButton(), nullptr);
  EXPECT_FALSE(cell->bottomHoverButton()->isHidden());
  // The cell is 120 high, and its last row is number 119.
  EXPECT_EQ(cell->bottomHoverButton()->geometry().bottom(), 119);  // on the cell's bottom edge
  EXPECT_FALSE(cell->bottomHoverButton()->dateStr().empty());
  cell->onMouseHover(false);
  EXPECT_EQ(cell->bottomHoverButton(), nullptr);

  KySetting::sharedInstance().setImageSetOrderType(6);
  cell->onMouseHover(true);
  EXPECT_EQ(cell->bottomHoverButton(), nullptr);
  // The hover under order 6 has also withdrawn the cell's permission to show the label, so going
  // back to order 5 is not enough: setCanShowDailyImagesCount(true) would have to be called again.
  KySetting::sharedInstance().setImageSetOrderType(5);
  cell->onMouseHover(true);
  EXPECT_EQ(cell->bottomHoverButton(), nullptr);  // until the page allows it again
  cell->onMouseHover(false);
}

// The hover date label shows its whole date ("12月17日" is wider than the old fixed 63 x 13 plate, which lost the
// "1" at the left): it sits centred on the cell's bottom edge, within the cell, as wide and tall as its text; in a
// cell narrower than the date the text is drawn smaller. Image and video cells alike.
TEST_F(KyImageItemViewControllerTest, DayLabelShowsItsWholeDate) {
  KySetting::sharedInstance().setImageSetOrderType(5);
  static const platform::Calendar local;
  struct Row {
    int month, day;
    int cellSide;
  };
  // The last row is the narrow case: the date with the most digits in a cell only 56 wide.
  const Row rows[] = {{12, 17, 106}, {12, 17, 120}, {11, 28, 106}, {3, 5, 106}, {12, 17, 56}};
  // The label's ink (text darker than the light plate) by column: none may touch the label's left or right edge.
  const auto inkColumns = [](KyDayImagesLabel& label) {
    const QImage image = label.grab().toImage();
    const int mid = image.height() / 2;
    // The plate's grey is taken from the first column at half height, away from the rounded
    // corners. This sample is valid only while no text reaches the left edge, which is checked
    // below.
    const int plate = qGray(image.pixel(0, mid));
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (const QRgb px = image.pixel(x, y); qAlpha(px) > 100 && plate - qGray(px) > 80) {
          // A column is listed once, at its first dark pixel, so the list ascends, and its front
          // and back are the leftmost and rightmost ink. The alpha test leaves out transparent
          // corner pixels, whose grey of 0 would otherwise pass for ink.
          columns.push_back(x);
          break;
        }
    return columns;
  };
  for (const bool isVideo : {false, true}) {
    for (const Row& r : rows) {
      const std::string what = std::string(isVideo ? "video " : "image ") + std::to_string(r.month) + "/" +
                               std::to_string(r.day) + " in " + std::to_string(r.cellSide);
      auto model = isVideo ? video("day.mov.png", std::string("00:05")) : picture("day.png");
      // Noon keeps the moment well inside the wanted day, since the label shows only month and
      // day.
      model->setCreatedDateTime(*local.date(2023, r.month, r.day, 12));
      std::unique_ptr<platform::CollectionViewItem> cell;
      KyDayImagesLabel* label = nullptr;
      if (isVideo) {
        auto c = std::make_unique<KyVideoItemViewController>();
        c->resize(r.cellSide, r.cellSide);
        c->setModel(model);
        c->setCanShowDailyImagesCount(true);
        c->onMouseHover(true);
        label = c->hasDailyCountLabel() ? c->dailyCountNew() : nullptr;
        // The label is a raw pointer to a child of the cell. Moving the unique_ptr keeps the cell,
        // and with it the label, alive after this block.
        cell = std::move(c);
      } else {
        auto c = std::make_unique<KyImageItemViewController>();
        c->resize(r.cellSide, r.cellSide);
        c->setModel(model);
        c->setCanShowDailyImagesCount(true);
        c->onMouseHover(true);
        label = c->bottomHoverButton();
        cell = std::move(c);
      }
      ASSERT_NE(label, nullptr) << what;
      const QString text = QString::fromStdString(label->dateStr());
      EXPECT_EQ(text, QString("%1月%2日").arg(r.month).arg(r.day)) << what;
      const QRect frame = label->geometry();
      EXPECT_TRUE(QRect(0, 0, r.cellSide, r.cellSide).contains(frame)) << what;
      EXPECT_EQ(frame.bottom(), r.cellSide - 1) << what;
      // For a side of 106 the middle is (106 - 1) / 2 = 52; one point is allowed because an even
      // width has no exact centre.
      EXPECT_LE(std::abs(frame.center().x() - (r.cellSide - 1) / 2), 1) << what;
      const QFontMetrics metrics = label->fontMetrics();
      // The full width is demanded only if the text and one point on either side fit in the cell;
      // otherwise the text is drawn smaller.
      if (metrics.horizontalAdvance(text) + 2 <= r.cellSide) {
        EXPECT_GE(frame.width(), metrics.horizontalAdvance(text) + 2) << what;
      }
      EXPECT_GE(frame.height(), std::min(r.cellSide, metrics.height())) << what;
      const auto ink = inkColumns(*label);
      ASSERT_FALSE(ink.empty()) << what;
      // Ink in the first or last column would mean a digit cut off at the label's edge.
      EXPECT_GT(ink.front(), 0) << what;
      EXPECT_LT(ink.back(), frame.width() - 1) << what;
      model->setCreatedDateTime(std::nullopt);
    }
  }
}

TEST_F(KyImageItemViewControllerTest, DateLabelClickReportsAndOpensTheDay) {
  struct Page : KyImageItemViewControllerDelegate {
    void showdayInfo(platform::IndexPath p) override { days.push_back(p); }
    std::vector<platform::IndexPath> days;
  } page;
  auto cell = boundCell(picture("open-day.png"));
  cell->setItemDelegate(&page);
  // Empties the shared event list, so that the count of 2 below covers only this test's clicks.
  KyReportManager::reportManager().takeEvents();
  cell->openDayImages();  // no index path: reported, not opened
  cell->setIndexPath(platform::IndexPath{2, 5});
  cell->openDayImages();
  EXPECT_EQ(page.days, (std::vector<platform::IndexPath>{{2, 5}}));
  auto events = KyReportManager::reportManager().takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, 604);
}

TEST_F(KyImageItemViewControllerTest, MoreTileIgnoresSelectionAndCentresItsText) {
  KyImageItemViewController cell;
  cell.resize(100, 100);
  cell.setCellType(KyImageItemViewController::kCellMore);
  cell.setMoreLabelText("共 45 项");
  cell.setSelected(true);
  EXPECT_FALSE(cell.isSelected());
  EXPECT_FALSE(cell.moreLabel()->isHidden());
  const QRect r = cell.moreLabel()->geometry();
  EXPECT_NEAR(r.center().x(), 50, 1);
  EXPECT_NEAR(r.center().y(), 50, 1);
  // The type alone does not hide the label here: the text is set again afterwards, and the check
  // follows that call. A page likewise sets the type before the text.
  cell.setCellType(KyImageItemViewController::kCellOrdinary);
  cell.setMoreLabelText("x");
  EXPECT_TRUE(cell.moreLabel()->isHidden());
}

TEST_F(KyImageItemViewControllerTest, DoubleClickTellsTheClickDelegateThenOpensTheRecord) {
  struct Clicks : KyImageItemViewClickDelegate {
    explicit Clicks(std::vector<std::string>& log) : log(log) {}
    void doubleClicked(KyImageItemViewController&) override { log.push_back("doubleClicked"); }
    void moveTrashClicked(KyImageItemViewController&) override {}
    std::vector<std::string>& log;
  } clicks(delegate_->calls);
  // The click delegate writes into the same log as the record's delegate, which makes the order
  // between the two visible: "doubleClicked" has to come before "open".
  auto cell = boundCell(picture("open.png"));
  cell->setClickDelegate(&clicks);
  EXPECT_TRUE(cell->onDoubleClick(*cell->itemView()));
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"doubleClicked", "open"}));
}

TEST_F(KyImageItemViewControllerTest, AReusedCellForgetsItsRecord) {
  auto model = picture("reuse.png");
  auto cell = boundCell(model);
  cell->prepareForReuse();
  EXPECT_TRUE(cell->modelNeedChanged());
  EXPECT_EQ(cell->imageModel(), nullptr);
  cell->setSelected(true);  // the collection view re-selecting during reuse reaches no record
  EXPECT_TRUE(delegate_->calls.empty());
  // The test still owns the record, so an unchanged grade shows that the cell let go of it, not
  // that the record is gone.
  cell->onTagButtonClicked();
  EXPECT_EQ(model->grade(), 0);
}

}  // namespace
