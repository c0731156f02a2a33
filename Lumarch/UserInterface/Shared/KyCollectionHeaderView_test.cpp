/*
 * Drives section headers directly, without a grid: the tests feed a header through its update
 * calls and read back label texts, button titles, hidden flags and pixels. Delegates that record
 * take the page's part, so a click is checked by what reached them. Usage events and set
 * notifications pass through shared singletons, so a test that counts events has to drain them
 * first.
 */
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"

namespace {

// A set whose places are known once the test says so.
class PlacesSet : public KyImageSet {
 public:
  std::optional<std::string> locations() const override { return places; }
  std::optional<std::string> places;
};

struct RecordingHeaderDelegate : KyCollectionHeaderDelegate {
  void showSectionImages(std::int64_t section, bool all) override { calls.emplace_back(section, all); }
  std::vector<std::pair<std::int64_t, bool>> calls;
};

// One header serves all four rows in order, so the last row also proves that a small month loses
// the buttons the month of 45 had turned on.
TEST(KyCollectionHeaderViewTest, ExpandButtonShowsAboveThirtyItemsAndExportButtonWithGoodImages) {
  KyCollectionHeaderView header;
  header.resize(800, 54);
  struct Row {
    const char* name;
    std::int64_t count;
    std::int64_t good;
    bool expectOpenAll;
    const char* expectExport;  // null: hidden with an empty title
  };
  // The limit is exclusive: 30 items keep the open button hidden and 31 show it. The export button
  // goes by the good count instead, 3 giving "3张好图片" and 0 hiding it.
  const Row rows[] = {
      {"a month of 30", 30, 0, false, nullptr},
      {"a month of 31", 31, 0, true, nullptr},
      {"a month of 45 with good images", 45, 3, true, "3张好图片"},
      {"reused for a small month", 12, 0, false, nullptr},
  };
  for (const Row& row : rows) {
    header.prepareForReuse();
    header.updateHeader(std::string("2026年5月"), std::nullopt, row.count, row.good, 4, false);
    // isHidden() reflects an explicit hide, whereas isVisible() would be false for every child
    // here because the header itself is not shown.
    EXPECT_EQ(!header.openAllButton()->isHidden(), row.expectOpenAll) << row.name;
    EXPECT_EQ(header.sectionImagesCount()->text().toStdString(), std::to_string(row.count) + " 项") << row.name;
    if (row.expectExport) {
      EXPECT_FALSE(header.exportGoodButton()->isHidden()) << row.name;
      EXPECT_EQ(header.exportGoodButton()->title(), row.expectExport) << row.name;
    } else {
      EXPECT_TRUE(header.exportGoodButton()->isHidden()) << row.name;
      EXPECT_EQ(header.exportGoodButton()->title(), "") << row.name;
    }
  }
}

TEST(KyCollectionHeaderViewTest, UsageEventsComeFromClicksOnly) {
  KyCollectionHeaderView header;
  RecordingHeaderDelegate delegate;
  header.setDelegate(&delegate);
  // Drains what earlier tests left in the shared manager; otherwise the empty check below could
  // fail for reasons outside this test.
  KyReportManager::reportManager().takeEvents();
  // This shorter overload takes no good count: the 7 is the section, which comes back in the
  // delegate call below.
  header.updateHeader(std::string("2026年5月"), std::nullopt, 45, 7, false);
  header.updateHeader(std::string("2026年5月"), std::nullopt, 45, 7, true);
  EXPECT_TRUE(KyReportManager::reportManager().takeEvents().empty());
  EXPECT_EQ(header.openAllButton()->title(), "收起整月 ");

  // Puts the header back in its folded state, so the click asks for all images: the delegate gets
  // section 7 with true, and the title flips without another updateHeader.
  header.updateHeader(std::string("2026年5月"), std::nullopt, 45, 7, false);
  header.openOrCloseAll();
  EXPECT_EQ(delegate.calls, (std::vector<std::pair<std::int64_t, bool>>{{7, true}}));
  auto events = KyReportManager::reportManager().takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, 600);
  EXPECT_EQ(header.openAllButton()->title(), "收起整月 ");
}

TEST(KyCollectionHeaderViewTest, PlacesArriveOnlyForTheHeadersOwnSet) {
  auto own = std::make_shared<PlacesSet>();
  auto other = std::make_shared<PlacesSet>();
  KyCollectionHeaderView header;
  header.setFileSet(own);
  header.updateHeader(std::string("2026年5月"), std::nullopt, 10, 0, false);
  EXPECT_EQ(header.imageCountLeftSpacing(), 0);
  // Both sets get their places before either post, so a header that refreshed on any notification
  // would already show its own set's text at the first check.
  other->places = "上海";
  own->places = "杭州 · 苏州";
  platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, std::shared_ptr<void>(other));
  EXPECT_EQ(header.imageCountLeftSpacing(), 0);
  EXPECT_TRUE(header.locationsLabel()->text().isEmpty());
  platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, std::shared_ptr<void>(own));
  EXPECT_EQ(header.imageCountLeftSpacing(), 19);
  EXPECT_EQ(header.locationsLabel()->text().toStdString(), "杭州 · 苏州");
}

TEST(KyCollectionHeaderViewTest, ClicksOutsideTheButtonsReachTheGrid) {
  KyCollectionHeaderView header;
  header.resize(800, 54);
  header.updateHeader(std::string("2026年5月"), std::string("杭州"), 45, 2, 0, false);
  // Qt delivers a pending resize to a widget when it is first shown, so geometry that depends on
  // it is settled before the centres are read.
  header.show();
  // The labels take no clicks; only the two buttons do.
  EXPECT_EQ(header.childAt(header.sectionTitle()->geometry().center()), nullptr);
  EXPECT_EQ(header.childAt(header.locationsLabel()->geometry().center()), nullptr);
  EXPECT_EQ(header.childAt(header.openAllButton()->geometry().center()), header.openAllButton());
  const QImage shot = header.grab().toImage();
  EXPECT_FALSE(shot.isNull());
}

TEST(KySortFileSectoinHerderTest, CountShowsOnlyWhenAsked) {
  KySortFileSectoinHerder header;
  header.updateHeader(std::string("JPG"), std::nullopt, 12, 1, false, true);
  EXPECT_EQ(header.sortSectionImagesCount()->text().toStdString(), "12 项");
  // A null title leaves the old one in place, so "JPG" survives this call while the count,
  // switched off by the last argument, is cleared.
  header.updateHeader(std::nullopt, std::nullopt, 12, 1, false, false);
  EXPECT_TRUE(header.sortSectionImagesCount()->text().isEmpty());
  EXPECT_EQ(header.sortSectionTitle()->text().toStdString(), "JPG");
  header.prepareForReuse();
  EXPECT_EQ(header.section(), 0);
  EXPECT_TRUE(header.sortSectionTitle()->text().isEmpty());
}

TEST(KyFilterHeaderTest, ShowsCountSizeAndSelectAll) {
  struct Page : KyFilterHeaderDelegate {
    void onHeaderButtonClick() override { ++clicks; }
    int clicks = 0;
  } page;
  KyFilterHeader header;
  header.setDelegate(&page);
  header.updateTitle("截屏", 8);
  EXPECT_EQ(header.mainTitle()->text().toStdString(), "截屏");
  EXPECT_EQ(header.subTitle()->text().toStdString(), "8 项 ");
  EXPECT_EQ(header.button()->title(), "选择全部");
  header.updateHeaderWithSize(3, 7000000);
  EXPECT_EQ(header.mainTitle()->text().toStdString(), "3 项 ");
  EXPECT_FALSE(header.subTitle()->text().isEmpty());
  header.onButtonClick();
  EXPECT_EQ(page.clicks, 1);
}

TEST(KyFavouriteHeaderTest, DrawsAHairlineAlongTheTop) {
  KyFavouriteHeader header;
  header.resize(300, 40);
  header.updateHeaderTitle(std::string("2026年5月1日"));
  header.updateHeaderTitle(std::nullopt);
  EXPECT_EQ(header.headerTime()->text().toStdString(), "2026年5月1日");
  QImage shot(300, 40, QImage::Format_ARGB32_Premultiplied);
  shot.fill(Qt::white);
  header.render(&shot);
  // The background is sampled from the render rather than assumed white, so the test holds for
  // whichever colour the header paints behind the line.
  const int back = shot.pixelColor(5, 0).red();  // before the line starts
  EXPECT_LT(shot.pixelColor(100, 0).red(), back);  // on the line
  EXPECT_EQ(shot.pixelColor(280, 0).red(), back);  // after it ends
  EXPECT_EQ(shot.pixelColor(100, 5).red(), back);  // one point thin
}

}  // namespace
