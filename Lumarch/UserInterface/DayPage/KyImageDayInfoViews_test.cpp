#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"

namespace {

class KyImageDayInfoViewsTest : public GridTestFixture {};

struct RecordingHeaderDelegate : KyImageDayInfoHeaderViewDelegate {
  std::vector<std::string> calls;
  void goBack() override { calls.push_back("back"); }
  void onSelectButtonClicked() override { calls.push_back("select"); }
};

TEST_F(KyImageDayInfoViewsTest, HeaderFillsPlaceCountGapAndPeopleMode) {
  struct Row {
    const char* name;
    std::optional<std::string> place;
    bool people;
    bool placeShown;
    double gap;
  };
  const Row rows[] = {
      {"a place", std::string("杭州 · 上海"), false, true, 17},
      {"an empty place", std::string(""), false, true, 0},
      {"no place", std::nullopt, false, false, 0},
      {"people mode", std::string("杭州"), true, false, -50},
  };
  for (const auto& row : rows) {
    KyImageDayInfoHeaderView header;
    header.resize(800, 60);
    header.setIsPeopleClaster(row.people);
    header.showImportDeviceButton();
    header.updateDateString("2月6日", row.place, 12);
    EXPECT_EQ(header.locationTextField()->isHidden(), !row.placeShown) << row.name;
    EXPECT_EQ(header.countLeftSpacing(), row.gap) << row.name;
    EXPECT_EQ(header.countTextField()->text(), "12 项");
    EXPECT_TRUE(header.importDeviceButton()->isHidden()) << row.name;
    EXPECT_EQ(header.selectAllButton()->text(), "选择全部");
    // The count never runs into the date, nor a shown place line into the count.
    const QRect date = header.dateTextField()->geometry(), count = header.countTextField()->geometry();
    EXPECT_GE(count.left(), date.right()) << row.name;
    if (row.placeShown && !row.place->empty()) {
      EXPECT_GE(count.left(), header.locationTextField()->geometry().right()) << row.name;
    }
    // A device page's import button shows its whole title, left of select-all.
    header.showImportDeviceButton();
    header.setImportButtonTitle("导入所选 12 项到电脑", QColor(0, 124, 247));
    const QPushButton* import = header.importDeviceButton();
    EXPECT_GE(import->width(), import->fontMetrics().horizontalAdvance(import->text())) << row.name;
    EXPECT_LE(import->geometry().right(), header.selectAllButton()->geometry().left()) << row.name;
  }
}

TEST_F(KyImageDayInfoViewsTest, HeaderButtonsReachTheDelegateAndTheGrabShowsTheTexts) {
  KyImageDayInfoHeaderView header;
  header.resize(600, 60);
  header.onClickBack();  // no delegate: nothing happens
  RecordingHeaderDelegate d;
  header.setHeaderDelegate(&d);
  header.updateDateString("2月6日", std::string("杭州"), 3);
  header.setLunarString("农历正月初一 春节");
  header.updateButtonTitle("取消全选");
  header.backButton()->click();
  header.selectAllButton()->click();
  header.onClickImportbutton();  // optional operation, not answered
  EXPECT_EQ(d.calls, (std::vector<std::string>{"back", "select"}));
  EXPECT_EQ(header.selectAllButton()->text(), "取消全选");
  EXPECT_FALSE(header.lunarTextField()->isHidden());
  header.setLunarString("");
  EXPECT_TRUE(header.lunarTextField()->isHidden());
  header.setLunarString("农历正月初一 春节");
  // The grab: the select-all title is drawn in the button colour at the right, the separator at the bottom.
  const QImage img = header.grab().toImage();
  bool blue = false;
  for (int x = 490; x < 600 && !blue; ++x)
    for (int y = 8; y < 38 && !blue; ++y) {
      const QColor c = img.pixelColor(x, y);
      blue = c.blue() > 180 && c.red() < 120;
    }
  EXPECT_TRUE(blue);
  const QColor sep = img.pixelColor(300, 59);
  EXPECT_LT(sep.lightness(), img.pixelColor(300, 55).lightness());
  bool lunarInk = false;
  for (int x = 80; x < 200 && !lunarInk; ++x)
    for (int y = 32; y < 50 && !lunarInk; ++y) lunarInk = img.pixelColor(x, y).lightness() < 200;
  EXPECT_TRUE(lunarInk);
}

// The day cell's tag buttons per size class, as drawn: small shows none, the other classes show the grade's tag.
TEST_F(KyImageDayInfoViewsTest, DayCellTagButtonsPerSizeClass) {
  struct Row {
    std::int64_t sizeKind;
    std::int64_t grade;
    bool external;
    bool good, poor;
  };
  const Row rows[] = {
      {0, 1000, false, true, false},  {1, 1000, false, true, false}, {2, 3000, false, false, true},
      {3, 1000, false, true, false},  {3, 0, false, false, false},    {2, 1000, true, false, false},
  };
  for (const auto& row : rows) {
    setRowItemCountKind(row.sizeKind);
    auto model = picture("t" + std::to_string(&row - rows) + ".png", Qt::white);
    model->setGrade(row.grade);
    model->setIsExternalDeviceFile(row.external);
    KyImageDayInfoItemViewController cell;
    cell.resize(120, 120);
    cell.bindDayModel(model, platform::IndexPath{0, 2});
    ASSERT_TRUE(waitForThumbnails());
    auto& tags = cell.tagButtons();
    EXPECT_EQ(tags.hasButtons() && !tags.good()->isHidden(), row.good) << row.sizeKind << "/" << row.grade;
    EXPECT_EQ(tags.hasButtons() && !tags.poor()->isHidden(), row.poor) << row.sizeKind << "/" << row.grade;
    EXPECT_EQ(model->index(), 2);
    // Drawn: a visible tag paints non-white pixels in its corner of the white thumbnail.
    const QImage img = cell.grab().toImage();
    auto inked = [&](QRect r) {
      for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
          if (img.pixelColor(x, y) != QColor(Qt::white)) return true;
      return false;
    };
    EXPECT_EQ(inked(QRect(120 - 30, 120 - 30, 22, 22)), row.good) << "good corner " << row.sizeKind;
    EXPECT_EQ(inked(QRect(8, 8, 22, 22)), row.poor) << "poor corner " << row.sizeKind;
  }
}

}  // namespace
