// The bubble menus: bubble drawing and placement, closing on outside clicks, the pop-up menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <cmath>
#include <QTest>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"
#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Menu/KyPopUpMenuController.h"
#include "platform/ui/Compositing.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

using platform::Coordinates;
using platform::ScreenInfo;

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

class BubbleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Coordinates::setScreensForTesting(std::nullopt);
    platform::setWindowsAreCompositedForTesting({});
  }
};

TEST_F(BubbleTest, BubbleViewPaintsItsArrowOnTheChosenEdge) {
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

// Where translucent windows are not composited, the bubble window is masked to what it paints (the arrow and the
// body), so the arrow strip beside the arrow and the corners are not drawn (black on such a desktop); composited,
// it keeps no mask. The offscreen platform composites.
TEST_F(BubbleTest, WithoutACompositorTheWindowIsMaskedToItsShape) {
  EXPECT_TRUE(platform::windowsAreComposited());
  struct Row {
    int location;
    std::vector<QPoint> inside;   // the arrow's tip region and the body
    std::vector<QPoint> outside;  // the arrow strip's corners and beside the arrow
  };
  // A 200 x 100 window: top arrows tip at y 0..8, bottom arrows at y 92..100; left tip x 24.5, middle 100,
  // right 175.5.
  const Row rows[] = {
      {0, {{24, 5}, {100, 50}, {2, 10}, {197, 97}}, {{0, 0}, {2, 3}, {199, 0}, {197, 4}, {60, 4}}},
      {1, {{100, 5}, {100, 50}, {2, 10}, {197, 97}}, {{0, 0}, {199, 0}, {60, 4}, {140, 4}}},
      {2, {{175, 5}, {100, 50}, {2, 10}, {197, 97}}, {{0, 0}, {199, 0}, {100, 4}}},
      {3, {{100, 95}, {100, 50}, {2, 2}, {197, 89}}, {{0, 99}, {199, 99}, {60, 96}}},
      {5, {{175, 95}, {100, 50}, {2, 2}, {197, 89}}, {{0, 99}, {199, 99}, {100, 96}}},
  };
  for (const bool composited : {false, true}) {
    platform::setWindowsAreCompositedForTesting([composited] { return composited; });
    for (const Row& r : rows) {
      KyBubbleWindow w;
      w.resize(200, 100);
      w.bubbleView()->setArrowLocation(r.location);
      w.show();
      const QRegion mask = w.mask();
      if (composited) {
        EXPECT_TRUE(mask.isEmpty()) << r.location;
        continue;
      }
      for (const QPoint& p : r.inside) EXPECT_TRUE(mask.contains(p)) << r.location << " " << p.x() << "," << p.y();
      for (const QPoint& p : r.outside) EXPECT_FALSE(mask.contains(p)) << r.location << " " << p.x() << "," << p.y();
      // Every pixel the mask lets through is painted opaque in the bubble's colour (no half-covered edge that
      // would show black).
      const QImage painted = w.bubbleView()->grab().toImage();
      for (const QRect& part : mask)
        for (const QPoint& p : {part.topLeft(), part.topRight(), part.bottomLeft(), part.bottomRight()})
          EXPECT_EQ(painted.pixelColor(p), w.bubbleView()->backgroundColor()) << r.location << " " << p.x() << "," << p.y();
    }
  }
  // The mask follows a later arrow and size.
  platform::setWindowsAreCompositedForTesting([] { return false; });
  KyBubbleWindow w;
  w.resize(200, 100);
  w.bubbleView()->setArrowLocation(0);
  w.show();
  w.bubbleView()->setArrowLocation(3);
  w.resize(300, 120);
  EXPECT_TRUE(w.mask().contains(QPoint(150, 115)));
  EXPECT_TRUE(w.mask().contains(QPoint(24, 5 + 8)));
  EXPECT_FALSE(w.mask().contains(QPoint(24, 116)));
}

TEST_F(BubbleTest, ScreenAwarePlacementChoosesSideAndArrowAndNeverReadsAMissingScreen) {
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

TEST_F(BubbleTest, ClickElsewhereClosesTheBubbleButAClickInsideDoesNot) {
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

TEST_F(BubbleTest, ClosingBubbleDropsEventsAndDetachesWhenTheFadeEnds) {
  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  KyBubbleWindow w;
  w.resize(100, 60);
  auto* button = new QPushButton(w.bubbleView());
  button->setGeometry(0, 0, 100, 60);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  platform::Windows::addChildWindow(&parent, &w);
  w.orderFrontAnimated();
  EXPECT_TRUE(spinUntil([&] { return w.windowOpacity() == 1.0; }));
  w.closeBubble();
  EXPECT_TRUE(w.isClosing());
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&w, &press);  // taken by the closing window, never reaching the button
  EXPECT_TRUE(w.isVisible());    // still fading
  EXPECT_TRUE(spinUntil([&] { return !w.isVisible(); }));
  EXPECT_TRUE(platform::Windows::childWindows(&parent).empty());
  EXPECT_EQ(clicks, 0);

  // Without the closing animation the window goes at once.
  KyBubbleWindow quick;
  quick.setAllowedAnimations(0);
  quick.show();
  quick.closeBubble();
  EXPECT_FALSE(quick.isVisible());
}

TEST_F(BubbleTest, ArrowTipSitsOnTheAnchorAndFollowsTheParent) {
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800), 1}});
  QWidget parent;
  Coordinates::setFrame(&parent, QRectF(100, 100, 400, 300));
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  KyBaseBubbleController c(&parent, QPointF(300, 380), QSizeF(120, 80));
  c.bubbleWindow()->setAllowedAnimations(0);
  // Alignment 0, arrow top right: the tip (24.5 points from the right edge) on the anchor, the top edge at it.
  c.updateOriginFromAnchor();
  EXPECT_EQ(Coordinates::frame(c.bubbleWindow()).topLeft(), QPointF(std::round(300 - (120 - 24.5)), 300));
  c.showWindow();
  const QRectF before = Coordinates::frame(&parent);
  Coordinates::setFrame(&parent, QRectF(before.x(), before.y() - 50, before.width() + 60, before.height() + 50));
  EXPECT_TRUE(spinUntil([&] { return c.anchor() == QPointF(300, 380); }));  // the top-left corner stayed put
  // The parent's full-screen change closes the bubble and detaches it.
  platform::Windows::toggleFullScreen(&parent);
  EXPECT_EQ(c.parentBubbleWindow(), nullptr);
  EXPECT_TRUE(c.bubbleWindow()->isClosing());
}

// Once closed, a bubble stays where it was and hidden whatever its parent does; shown again, it follows again.
TEST_F(BubbleTest, AClosedBubbleNoLongerFollowsItsParent) {
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 800), 1}});
  QWidget parent;
  Coordinates::setFrame(&parent, QRectF(100, 100, 400, 300));
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  auto settleParent = [&](const QRectF& frame) {
    Coordinates::setFrame(&parent, frame);
    EXPECT_TRUE(spinUntil([&] { return Coordinates::frame(&parent).size() == frame.size(); }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  };
  {
    KyBaseBubbleController c(&parent, QPointF(300, 380), QSizeF(120, 80));
    c.bubbleWindow()->setAllowedAnimations(0);
    c.showWindow();
    ASSERT_TRUE(c.bubbleWindow()->isVisible());
    const QPointF anchor = c.anchor();
    const QRectF frame = Coordinates::frame(c.bubbleWindow());
    c.close();
    ASSERT_TRUE(spinUntil([&] { return !c.bubbleWindow()->isVisible(); }));
    settleParent(QRectF(150, 60, 500, 380));
    EXPECT_EQ(c.anchor(), anchor);
    EXPECT_EQ(Coordinates::frame(c.bubbleWindow()), frame);
    EXPECT_FALSE(c.bubbleWindow()->isVisible());
    EXPECT_EQ(c.parentBubbleWindow(), &parent);
    // Shown again, it keeps its place against the parent's top-left corner again.
    c.showWindow();
    const QPointF shownAnchor = c.anchor();
    const QRectF before = Coordinates::frame(&parent);
    settleParent(QRectF(before.x() + 30, before.y(), before.width() + 20, before.height()));
    EXPECT_TRUE(spinUntil([&] { return c.anchor() == shownAnchor + QPointF(30, 0); }));
    c.close();
  }
  // The controller gone, the parent's changes reach nothing of it.
  settleParent(QRectF(120, 120, 420, 320));
  EXPECT_TRUE(platform::Windows::childWindows(&parent).empty());
}

TEST_F(BubbleTest, ASheetOnTheBubbleKeepsItOpen) {
  QWidget parent;
  parent.resize(300, 200);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  KyBaseBubbleController c(&parent, QPointF(100, 100), QSizeF(200, 120));
  c.bubbleWindow()->setAllowedAnimations(0);
  c.showWindow();
  auto* sheet = new QWidget;
  sheet->resize(100, 50);
  platform::Windows::beginSheet(c.bubbleWindow(), sheet);
  c.windowDidResignKey();
  EXPECT_FALSE(c.bubbleWindow()->isClosing());
  EXPECT_FALSE(c.bubbleWindow()->allowShareParentKeyState());
  platform::Windows::endSheet(sheet, 0);
  c.windowDidResignKey();
  EXPECT_TRUE(c.bubbleWindow()->isClosing());
}

TEST_F(BubbleTest, MenuRowHoverIconSelectionAndBottomLine) {
  QWidget host;
  host.resize(200, 100);
  host.setStyleSheet("background: white;");
  auto* row = new KyMenuItemView("文件名", QRect(0, 0, 160, 27), true, &host);
  auto* plain = new KyMenuItemView("大小", QRect(0, 30, 160, 27), false, &host);
  EXPECT_EQ(row->menuIcon()->geometry(), QRect(10, 5, 17, 17));  // bottom-up 5 in a 27-point row: 5 from the top too
  EXPECT_EQ(row->menuLabel()->geometry(), QRect(35, 5, 125, 17));
  EXPECT_EQ(row->title(), "文件名");

  // Hover paints "efefef" in the light appearance; a row without hover state never does.
  for (KyMenuItemView* r : {row, plain}) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(r->menuButton(), &enter);
  }
  EXPECT_TRUE(row->isHovering());
  EXPECT_FALSE(plain->isHovering());
  EXPECT_EQ(row->grab().toImage().pixelColor(150, 13), QColor(0xef, 0xef, 0xef));
  EXPECT_NE(plain->grab().toImage().pixelColor(150, 13), QColor(0xef, 0xef, 0xef));

  // Check mark only while selected; an icon of the row's own stays.
  row->setSelected(true);
  EXPECT_TRUE(row->menuIcon()->isVisibleTo(row));
  row->setSelected(false);
  EXPECT_FALSE(row->menuIcon()->isVisibleTo(row));
  QImage icon(17, 17, QImage::Format_ARGB32);
  icon.fill(Qt::red);
  row->setMenuItemIcon(icon);
  row->setSelected(false);
  EXPECT_TRUE(row->menuIcon()->isVisibleTo(row));

  // Highlighting twice reuses the same line.
  row->setIsHighlight(true);
  QWidget* line = row->bottomLine();
  row->setIsHighlight(false);
  EXPECT_FALSE(line->isVisibleTo(row));
  row->setIsHighlight(true);
  EXPECT_EQ(row->bottomLine(), line);
  EXPECT_EQ(line->geometry(), QRect(0, 26, 160, 1));

  // The action's sender is the row's button, and only this row claims it.
  QObject* sender = nullptr;
  row->setTarget([&](QPushButton* b) { sender = b; });
  row->menuButton()->click();
  EXPECT_TRUE(row->isEqualMenu(sender));
  EXPECT_FALSE(plain->isEqualMenu(sender));
}

TEST_F(BubbleTest, PopoverContentGetsTheThemeBackgroundBehindIt) {
  QWidget window;
  window.resize(100, 80);
  auto* content = new MyPopView(&window);
  content->setGeometry(10, 10, 50, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(content->rootView(), nullptr);
  EXPECT_EQ(content->rootView()->geometry(), window.rect());
  EXPECT_EQ(window.children().indexOf(content->rootView()), 0);  // below every other child
  EXPECT_EQ(window.grab().toImage().pixelColor(90, 70), QColor(Qt::white));
  // The popover grows: its background grows with it.
  window.resize(160, 120);
  QTest::qWait(5);
  EXPECT_EQ(content->rootView()->geometry(), window.rect());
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

TEST_F(BubbleTest, PopUpMenuLaysOutRowsBottomUpAndReportsClicks) {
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

TEST_F(BubbleTest, AShadowFollowsTheShownBubbleWhereWindowsAreComposited) {
  KyBubbleWindow w;
  w.setAllowedAnimations(0);
  w.resize(200, 100);
  w.bubbleView()->setArrowLocation(10);  // no arrow
  w.move(300, 300);
  w.orderFrontAnimated();
  QWidget* shadow = w.shadowWindow();
  ASSERT_TRUE(shadow->isVisible());
  const int m = KyBubbleWindow::kShadowMargin;
  EXPECT_EQ(shadow->geometry(), w.geometry().adjusted(-m, -m, m, m));
  EXPECT_DOUBLE_EQ(shadow->windowOpacity(), 1.0);
  const QImage img = shadow->grab().toImage();
  EXPECT_GT(img.pixelColor(m + 100, m + 100 + 4).alpha(), 0);  // just under the body's bottom edge
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);                   // the corner far from the shape stays clear
  EXPECT_EQ(img.pixelColor(m + 100, m + 50).alpha(), 0);        // nothing over the body itself
  w.move(400, 320);
  EXPECT_EQ(shadow->geometry(), w.geometry().adjusted(-m, -m, m, m));
  w.closeBubble();
  EXPECT_FALSE(shadow->isVisible());

  platform::setWindowsAreCompositedForTesting([] { return false; });  // a shadow would be black there
  KyBubbleWindow flat;
  flat.setAllowedAnimations(0);
  flat.resize(200, 100);
  flat.orderFrontAnimated();
  EXPECT_FALSE(flat.shadowWindow()->isVisible());
}
