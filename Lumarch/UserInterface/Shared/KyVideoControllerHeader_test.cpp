// The videos page's month header: the button above 30 videos, expanding and folding, late place names, clicks
// passing through to the grid.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/UserInterface/Shared/KyVideoControllerHeader.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// Covers the limit from both sides, the reuse of a header, and the order in which the page is told
// of flips.
TEST(KyVideoControllerHeaderTest, ButtonOnlyAboveThirtyAndFlips) {
  struct Case {
    long count;
    bool button;
  };
  // 30 is the last count without the button and 31 the first with it.
  const Case cases[] = {{30, false}, {31, true}, {45, true}};
  for (const Case& c : cases) {
    KyVideoControllerHeader header;
    header.resize(800, 42);
    // isVisible() is true only when the ancestors are shown as well, so the header must be on
    // screen before the button is checked.
    header.show();
    header.updateHeader(std::string("2024年3月"), std::nullopt, c.count, 2, false);
    EXPECT_EQ(header.sectionImagesCount()->text(), QString::number(c.count) + " 项") << c.count;
    EXPECT_EQ(header.openAllButton()->isVisible(), c.button) << c.count;
    EXPECT_EQ(header.openAllButton()->title(), "展开整月 ");
  }
  // A reused header shows the button again for a larger month.
  KyVideoControllerHeader reused;
  reused.show();
  // The 30 items hide the button first; otherwise the check after the reuse would prove nothing.
  reused.updateHeader(std::string("a"), std::nullopt, 30, 0, false);
  reused.prepareForReuse();
  reused.updateHeader(std::string("b"), std::nullopt, 31, 1, false);
  EXPECT_TRUE(reused.openAllButton()->isVisible());

  std::vector<std::pair<int, bool>> asked;
  KyVideoControllerHeader header;
  header.onShowSectionImages = [&](int s, bool all) { asked.emplace_back(s, all); };
  header.updateHeader(std::string("m"), std::nullopt, 45, 3, false);
  // click() works on an enabled button even if its window was never shown, so this header needs no
  // show().
  header.openAllButton()->click();
  EXPECT_EQ(header.openAllButton()->title(), "收起整月 ");
  EXPECT_TRUE(header.showSectionAll());
  header.openAllButton()->click();
  EXPECT_EQ(header.openAllButton()->title(), "展开整月 ");
  // Two clicks give two calls with the section from updateHeader: expand first, then fold.
  EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{3, true}, {3, false}}));
  // Without a page the button still flips.
  KyVideoControllerHeader alone;
  alone.updateHeader(std::string("m"), std::nullopt, 45, 0, false);
  alone.openOrCloseAll();
  EXPECT_TRUE(alone.showSectionAll());
}

// The spacing follows the places: 19 with them, 0 without.
TEST(KyVideoControllerHeaderTest, PlacesAndTheirSpacing) {
  KyVideoControllerHeader header;
  header.updateHeader(std::string("m"), std::string("北京"), 3, 0, false);
  EXPECT_EQ(header.locationsLabel()->text(), "北京");
  EXPECT_EQ(header.imageCountLeftSpacing(), 19);
  header.updateHeader(std::nullopt, std::nullopt, 3, 0, false);
  EXPECT_EQ(header.sectionTitle()->text(), "m");  // a null title leaves it
  EXPECT_EQ(header.imageCountLeftSpacing(), 0);
  // Another month's notification is ignored; without places of its own nothing changes.
  auto mine = std::make_shared<KyMonthlyImageSet>(KyImageSet::Records{}, std::nullopt);
  auto other = std::make_shared<KyMonthlyImageSet>(KyImageSet::Records{}, std::nullopt);
  header.setMonthSet(mine);
  // A marker that neither notice may overwrite.
  header.locationsLabel()->setText("x");
  // The first notice fails the sender comparison; the second passes it and stops at the missing
  // places.
  platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, other.get());
  platform::NotificationCenter::defaultCenter().post(KyNMonthlyPhotoSetLocationsUpdate, mine.get());
  EXPECT_EQ(header.locationsLabel()->text(), "x");
}

TEST(KyVideoControllerHeaderTest, ClicksBesideTheButtonReachTheGrid) {
  // Stands in for the grid: it is the header's parent, and it counts the presses that reach it.
  struct Behind : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
  } behind;
  behind.resize(800, 100);
  // Made with new because the parent widget deletes its children.
  auto* header = new KyVideoControllerHeader(&behind);
  header->setGeometry(0, 0, 800, 42);
  header->updateHeader(std::string("m"), std::nullopt, 45, 0, false);
  behind.show();
  // The button is 96 wide with a margin of 27 at the right of an 800 wide row, so it starts near x
  // = 677; x = 300 is well clear of it.
  QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(300, 20));
  EXPECT_EQ(behind.presses, 1);
  // The grab shows the title in the header's band.
  const QImage img = header->grab().toImage();
  EXPECT_EQ(img.height(), 42);
}

}  // namespace
