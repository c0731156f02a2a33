// The bubble menus: bubble drawing and placement, closing on outside clicks, the pop-up menu.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "platform/ui/Coordinates.h"

namespace {

using platform::Coordinates;
using platform::ScreenInfo;

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

class ControlsTest : public ::testing::Test {
 protected:
  void TearDown() override { Coordinates::setScreensForTesting(std::nullopt); }
};

TEST_F(ControlsTest, BubbleViewPaintsItsArrowOnTheChosenEdge) {
  struct Row {
    int location;
    QPoint inArrow;    // just inside the arrow's tip region
    QPoint outside;    // beside the arrow, in the arrow strip: transparent
  };
  // A 200 x 100 view: top arrows tip at y 0..8, bottom arrows at y 92..100; left tip x 24.5, middle 100, right 175.5.
  const Row rows[] = {{0, {24, 5}, {60, 4}}, {1, {100, 5}, {60, 4}}, {2, {175, 5}, {60, 4}},
                      {3, {100, 95}, {60, 96}}, {4, {24, 95}, {60, 96}}, {5, {175, 95}, {60, 96}}};
  for (const Row& r : rows) {
    KyBubbleView view;
    view.resize(200, 100);
    view.setBackgroundColor(QColor(0x28, 0x28, 0x28));
    view.setArrowLocation(r.location);
    const QImage img = view.grab().toImage();
    EXPECT_EQ(img.pixelColor(r.inArrow), QColor(0x28, 0x28, 0x28)) << r.location;
    EXPECT_EQ(img.pixelColor(r.outside).alpha(), 0) << r.location;
    EXPECT_EQ(img.pixelColor(100, 50), QColor(0x28, 0x28, 0x28)) << r.location;
  }
  // No arrow: the body fills the whole view.
  KyBubbleView none;
  none.resize(200, 100);
  none.setArrowLocation(10);
  EXPECT_EQ(none.grab().toImage().pixelColor(60, 3), QColor(Qt::white));
  // A bottom arrow set twice moves the subviews twice; a locked arrow does not move them again.
  KyBubbleView moving;
  moving.resize(200, 100);
  auto* child = new QWidget(&moving);
  child->setGeometry(0, 50, 10, 10);
  moving.setArrowLocation(3);
  moving.setArrowLocation(3);
  EXPECT_EQ(child->y(), 34);
  moving.setCanResetArrowLocation(false);
  moving.setArrowLocation(4);
  EXPECT_EQ(child->y(), 34);
  EXPECT_EQ(moving.arrowLocation(), 3);
}

TEST_F(ControlsTest, ScreenAwarePlacementChoosesSideAndArrowAndNeverReadsAMissingScreen) {
  // No parent window: the anchor is taken as a screen point.
  QWidget* parent = nullptr;
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800), 1}});
  struct Row {
    const char* name;
    QPointF anchor;  // parent base = screen here
    QPointF origin;
    int arrow;
  };
  const Row rows[] = {
      {"centred below", {500, 400}, {450, 300}, 1},
      {"left edge: extends right", {2, 400}, {2 - 8.5, 300}, 0},
      {"right edge: extends left", {998, 400}, {998 - 100 + 8.5, 300}, 2},
      {"bottom: above", {500, 50}, {450, 50}, 3},
  };
  for (const Row& r : rows) {
    KyBaseBubbleController c(parent, QPointF(), QSizeF(100, 100));
    c.bubble()->setAlignment(4);
    EXPECT_EQ(c.getObtainValidOrigin(QSizeF(100, 100), r.anchor), r.origin) << r.name;
    EXPECT_EQ(c.bubble()->arrowLocation(), r.arrow) << r.name;
    EXPECT_FALSE(c.bubble()->canResetArrowLocation()) << r.name;
  }
  // One screen, anchor left of it: the placement asks for screen 1, which is not there; the main screen stands in.
  EXPECT_EQ(KyBaseBubbleController::getScreenWidthAtIndex(1), 1000);
  EXPECT_EQ(KyBaseBubbleController::getScreenHeightAtIndex(7), 800);
  KyBaseBubbleController c(parent, QPointF(), QSizeF(100, 100));
  const QPointF o = c.getObtainValidOrigin(QSizeF(100, 100), QPointF(-50, 400));
  EXPECT_GT(o.x(), -2000);  // a finite place next to the main screen, not 2^63 away
  EXPECT_LT(o.x(), 0);
}

TEST_F(ControlsTest, ClickElsewhereClosesTheBubbleButAClickInsideDoesNot) {
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  KyBaseBubbleController c(&parent, QPointF(100, 100), QSizeF(120, 80));
  c.bubbleWindow()->setAllowedAnimations(0);
  c.showWindow();
  ASSERT_TRUE(c.bubbleWindow()->isVisible());
  QTest::mouseClick(c.bubbleWindow()->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  EXPECT_TRUE(c.bubbleWindow()->isVisible());
  QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 250));
  EXPECT_TRUE(spinUntil([&] { return !c.bubbleWindow()->isVisible(); }));
  EXPECT_TRUE(platform::Windows::childWindows(&parent).empty());
}

class RecordingDelegate : public KyPopUpMenuDelegate {
 public:
  void onMenuItemViewClicked(const std::string& title, unsigned type) override {
    clicks.push_back(title + ":" + std::to_string(type));
  }
  void onKyPopUpMenuWillClose() override { ++closes; }
  std::vector<std::string> clicks;
  int closes = 0;
};

TEST_F(ControlsTest, PopUpMenuLaysOutRowsBottomUpAndReportsClicks) {
  QWidget parent;
  parent.resize(400, 300);
  auto delegate = std::make_shared<RecordingDelegate>();
  KyPopUpMenuController menu(&parent, delegate, {"照片人数", "创建时间", "拍摄时间"});
  EXPECT_EQ(menu.bubbleWindow()->height(), 83);  // 28 × 2 + 27
  const auto& rows = menu.menuItemViewArray();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->geometry(), QRect(0, 56, int(menu.itemWidth()), 27));  // the first title is the lowest row
  EXPECT_EQ(rows[2]->geometry().y(), 0);
  menu.updateCurrentPopUpType({"创建时间"});
  EXPECT_FALSE(rows[0]->menuIcon()->isVisibleTo(rows[0]));
  EXPECT_TRUE(rows[1]->menuIcon()->isVisibleTo(rows[1]));
  rows[0]->menuButton()->click();
  rows[2]->menuButton()->click();
  EXPECT_EQ(delegate->clicks, (std::vector<std::string>{"照片人数:0", "拍摄时间:2"}));
  EXPECT_EQ(KyPopUpMenuController::getWidowFrameWidthWithTitleArray({}), 158);
  menu.setHighlightedIndexes({1});
  ASSERT_NE(rows[1]->bottomLine(), nullptr);
  EXPECT_TRUE(rows[1]->bottomLine()->isVisibleTo(rows[1]));
  EXPECT_EQ(rows[0]->bottomLine(), nullptr);
}

}  // namespace
