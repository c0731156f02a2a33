// The shell's shared controls: bubble drawing and placement, the pop-up menu, the toast and the share menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "Lumarch/ui/KyBaseBubbleController.h"
#include "Lumarch/ui/KyBubbleWindow.h"
#include "Lumarch/ui/KyMenuItemView.h"
#include "Lumarch/ui/KyPopUpMenuController.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "Lumarch/ui/KyToastCustomView.h"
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

TEST_F(ControlsTest, ToastShowsADarkRoundedPanelAndRemovesItself) {
  QWidget owner;
  owner.resize(400, 300);
  owner.setStyleSheet("background: white;");
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  KyToastCustomView::kyToastView().showToastWithTitle("图片已拷贝", &owner);
  auto* panel = owner.findChild<QWidget*>(QStringLiteral("KyToastPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->size(), QSize(220, 60));
  EXPECT_EQ(panel->geometry().center(), owner.rect().center());
  EXPECT_EQ(KyToastCustomView::kyToastView().toastTitleLabel()->text(), QStringLiteral("图片已拷贝"));
  QTest::qWait(400);  // faded in
  const QImage img = owner.grab().toImage();
  const QColor inside = img.pixelColor(panel->geometry().left() + 3, panel->geometry().center().y());
  EXPECT_LT(inside.lightness(), 80);  // black at 0.8 over white
  EXPECT_EQ(img.pixelColor(panel->geometry().topLeft()), QColor(Qt::white));  // rounded corner
  EXPECT_TRUE(spinUntil([&] { return owner.findChild<QWidget*>(QStringLiteral("KyToastPanel")) == nullptr; }));
}

TEST_F(ControlsTest, ShareMenuOffersOnlyEmailAndActsThroughTheChosenService) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ky_share_" + std::to_string(::getpid()));
  fs::create_directories(dir / "bin");
  const fs::path log = dir / "xdg-email.log";
  {
    std::ofstream script(dir / "bin" / "xdg-email");
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << "'\n";
  }
  fs::permissions(dir / "bin" / "xdg-email", fs::perms::owner_all);
  const fs::path photo = dir / "a photo.jpg";
  std::ofstream(photo) << "x";
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);

  std::shared_ptr<KySharingService> chosen;
  QMenu* menu = KySharingMenu::menuForSharingItems(
      {photo}, [&](const std::shared_ptr<KySharingService>& s) { chosen = s; },
      {KySharingService::kComposeEmail, KySharingService::kAirDrop, KySharingService::kAddToPhotos,
       KySharingService::kComposeMessage});
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), QStringLiteral("分享"));
  ASSERT_EQ(menu->actions().size(), 1);
  menu->actions().first()->trigger();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->name(), KySharingService::kComposeEmail);
  ASSERT_TRUE(chosen->performWithItems({photo}));
  EXPECT_TRUE(spinUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
  std::ifstream in(log);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  EXPECT_EQ(a, "--attach");
  EXPECT_EQ(b, photo.string());  // one argument, spaces and all: no shell in between
  delete menu;

  // Offered services not in the supported list are dropped: an empty menu, not null.
  QMenu* empty = KySharingMenu::menuForSharingItems({photo}, nullptr, {KySharingService::kAirDrop});
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->actions().isEmpty());
  delete empty;
  // A missing file is not shared.
  EXPECT_EQ(KySharingMenu::menuForSharingItems({dir / "missing.jpg"}, nullptr, {KySharingService::kComposeEmail}),
            nullptr);
  setenv("PATH", savedPath.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
