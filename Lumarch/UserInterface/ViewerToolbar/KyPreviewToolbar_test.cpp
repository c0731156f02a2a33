/*
 * Drives the two toolbars, their floating panels, the share menu and the file manager message much
 * as a user would, and compares what comes out: commands caught by a fake delegate, event keys
 * drained from the report manager, remembered positions and grabbed pixels. The report queue, the
 * position memory, the screen list and the appearance are shared by the whole process, so fixtures
 * and tests set or clear the ones they depend on. Fades and window moves advance only while the
 * event loop runs, which is why the panel tests wait in spinUntil before they look at the result.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyDevicePreviewToolbar.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerReveal.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbar.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarDelegate.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreviewToolbarWindowController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarShareMenu.h"
#include "Lumarch/UserInterface/Window/KyApplication.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Appearance.h"
#include "platform/ui/Coordinates.h"

namespace {

using B = KyViewerToolbarBase;

// Keeps the main loop running until the condition holds, for five seconds at most. That leaves
// ample room for the one-second fade, and a condition that never comes true fails the test instead
// of hanging it.
bool spinUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 5.0); }

// Records every command the toolbars send, in order.
class FakeDelegate : public KyPreviewToolbarDelegate {
 public:
  std::vector<std::string> calls;
  // Both answers start as yes, so grading works unless a test turns one off. The picture query is
  // not overridden and stays null, which the sharing test relies on.
  bool allow = true;
  bool mainWindow = true;
  void zoomIn() override { calls.push_back("zoomIn"); }
  void zoomOut() override { calls.push_back("zoomOut"); }
  void showActualSize() override { calls.push_back("showActualSize"); }
  void fitWindow() override { calls.push_back("fitWindow"); }
  void showPrevious() override { calls.push_back("showPrevious"); }
  void showNext() override { calls.push_back("showNext"); }
  void rotateToLeft() override { calls.push_back("rotateToLeft"); }
  void deleteImage() override { calls.push_back("deleteImage"); }
  void activeImageManager() override { calls.push_back("activeImageManager"); }
  bool allowEvaluation() override { return allow; }
  void tagGoodGrade() override { calls.push_back("tagGoodGrade"); }
  void tagNormalGrade() override { calls.push_back("tagNormalGrade"); }
  void tagBadGrade() override { calls.push_back("tagBadGrade"); }
  bool isMainWindow() override { return mainWindow; }
  void setTitlebarHidden(bool hidden) override { calls.push_back(hidden ? "hideTitlebar" : "showTitlebar"); }
  void showImageInfo() override { calls.push_back("showImageInfo"); }
};

// Drains the queue: the keys come back in recorded order and the queue is emptied, so each call
// sees only what was recorded since the last one. A second call in a row returns an empty list,
// and the tests use that to show that nothing was recorded.
std::vector<std::int64_t> recordedKeys() {
  std::vector<std::int64_t> keys;
  for (const auto& e : KyReportManager::reportManager().pendingEvents()) {
    EXPECT_EQ(e.protocol, 9200);
    keys.push_back(e.key);
  }
  KyReportManager::reportManager().clearPendingEventsForTesting();
  return keys;
}

class ToolbarTest : public ::testing::Test {
 protected:
  // The report manager outlives each test, so events left over from an earlier one would otherwise
  // show up in the first recordedKeys() call.
  void SetUp() override { KyReportManager::reportManager().clearPendingEventsForTesting(); }
  FakeDelegate delegate_;
};

// Each button: the command it sends and the event it records, on both toolbars.
TEST_F(ToolbarTest, ButtonsSendTheirCommandAndRecordTheirEvent) {
  struct Case {
    B::Button button;
    const char* call;  // nullptr: no command
    std::int64_t viewerKey, deviceKey;  // 0: nothing recorded
  };
  const Case cases[] = {
      {B::kPrevious, "showPrevious", 700, 750},    {B::kNext, "showNext", 701, 751},
      {B::kZoomOut, "zoomOut", 705, 752},          {B::kZoomIn, "zoomIn", 706, 753},
      {B::kOneToOne, "showActualSize", 707, 754},  {B::kFit, "fitWindow", 708, 755},
      {B::kRotate, "rotateToLeft", 709, 756},      {B::kDelete, "deleteImage", 715, 0},
      {B::kRetToManager, "activeImageManager", 716, 762}, {B::kInfo, "showImageInfo", 0, 0},
  };
  KyPreviewToolbar viewer(&delegate_);
  KyDevicePreviewToolbar device(&delegate_);
  viewer.view();
  device.view();
  for (const auto& c : cases) {
    // The casts give both list elements one type; a braced list of two different pointer types
    // would not compile in this loop.
    for (KyViewerToolbarBase* toolbar : {static_cast<KyViewerToolbarBase*>(&viewer),
                                         static_cast<KyViewerToolbarBase*>(&device)}) {
      const bool isViewer = toolbar == &viewer;
      // Cleared before each click, so the comparison also catches a button that sends a second
      // command.
      delegate_.calls.clear();
      toolbar->button(c.button)->click();
      EXPECT_EQ(delegate_.calls, std::vector<std::string>{c.call}) << c.call;
      // The same button reports under a different key on each toolbar: previous gives 700 on the
      // viewer toolbar and 750 on the device toolbar. Delete gives 715 on the viewer toolbar and
      // nothing on the device one, although both send deleteImage.
      const std::int64_t key = isViewer ? c.viewerKey : c.deviceKey;
      EXPECT_EQ(recordedKeys(), key ? std::vector<std::int64_t>{key} : std::vector<std::int64_t>{})
          << c.call << (isViewer ? " (viewer)" : " (device)");
    }
  }
  // Zoom is a divisor: the "缩小" button makes the picture smaller.
  EXPECT_EQ(viewer.button(B::kZoomIn)->toolTip().toStdString(), "缩小");
  EXPECT_EQ(viewer.button(B::kZoomOut)->toolTip().toStdString(), "放大");

  // No delegate: nothing is sent, the event is still recorded.
  KyPreviewToolbar orphan(nullptr);
  orphan.view();
  orphan.button(B::kRotate)->click();
  EXPECT_EQ(recordedKeys(), std::vector<std::int64_t>{709});
}

// A grade click has to ask allowEvaluation first. If the answer is yes, it tags, moves to the next
// picture and leaves its button selected; if no, it sends nothing, records nothing and selects
// nothing.
TEST_F(ToolbarTest, GradingAsksFirstThenSelectsAndMovesOn) {
  struct Case {
    const char* name;
    bool device;
    bool allow;
    B::Button button;
    std::vector<std::string> calls;
    // Compared in order. On the viewer toolbar 701, the key of the next button, is expected ahead
    // of the grade's own key, although the tag command is sent ahead of showNext. The device
    // toolbar records just 751, its own key for next.
    std::vector<std::int64_t> keys;
    B::Button selected;  // kButtonCount: none
  };
  const Case cases[] = {
      {"viewer good", false, true, B::kGood, {"tagGoodGrade", "showNext"}, {701, 702}, B::kGood},
      {"viewer medium", false, true, B::kNormal, {"tagNormalGrade", "showNext"}, {701, 703}, B::kNormal},
      {"viewer poor", false, true, B::kBad, {"tagBadGrade", "showNext"}, {701, 704}, B::kBad},
      {"viewer not allowed", false, false, B::kGood, {}, {}, B::kButtonCount},
      {"device good: no event of its own", true, true, B::kGood, {"tagGoodGrade", "showNext"}, {751}, B::kGood},
      {"device not allowed", true, false, B::kBad, {}, {}, B::kButtonCount},
  };
  // Every case builds a new toolbar, so a grade selected in one case cannot pass for the result of
  // the following one.
  for (const auto& c : cases) {
    delegate_.calls.clear();
    delegate_.allow = c.allow;
    std::unique_ptr<KyViewerToolbarBase> toolbar;
    if (c.device) {
      toolbar = std::make_unique<KyDevicePreviewToolbar>(&delegate_);
    } else {
      toolbar = std::make_unique<KyPreviewToolbar>(&delegate_);
    }
    toolbar->view();
    // click() needs an enabled button, not a visible one, so the medium grade can be clicked here
    // although the short form hides it.
    toolbar->button(c.button)->click();
    EXPECT_EQ(delegate_.calls, c.calls) << c.name;
    EXPECT_EQ(recordedKeys(), c.keys) << c.name;
    for (B::Button g : {B::kGood, B::kNormal, B::kBad}) {
      // kButtonCount equals none of the three grades, so a case that names it expects all three to
      // be unselected.
      EXPECT_EQ(toolbar->isGradeSelected(g), g == c.selected) << c.name;
    }
  }
}

TEST_F(ToolbarTest, GradeButtonsFollowTheImageShown) {
  KyPreviewToolbar toolbar(&delegate_);
  toolbar.view();
  struct Case {
    std::int64_t grade;
    B::Button selected;
  };
  // The order matters: grade 0 comes straight after 3000, so it also proves that an earlier
  // selection is taken back. 1234 stands for a value that belongs to no button and must select
  // nothing.
  const Case cases[] = {{1000, B::kGood}, {2000, B::kNormal}, {3000, B::kBad}, {0, B::kButtonCount},
                        {1234, B::kButtonCount}};
  for (const auto& c : cases) {
    auto model = std::make_shared<KyImageItemModel>();
    model->setGrade(c.grade);
    // The toolbar is not called directly; it has to pick up the record from the notification's
    // "model" entry, as it does when a viewer changes its picture.
    platform::NotificationCenter::defaultCenter().post(Ky_PreviewImageChangedNotification, nullptr,
                                                       {{"model", model}});
    for (B::Button g : {B::kGood, B::kNormal, B::kBad}) {
      EXPECT_EQ(toolbar.isGradeSelected(g), g == c.selected) << c.grade;
      // The state-0 picture carries the selected look, so it stays while the pointer is away.
      const std::string picture = toolbar.pictureName(g, 0);
      EXPECT_EQ(picture.find("_selected") != std::string::npos, g == c.selected) << c.grade << " " << picture;
    }
  }
  // The last case left nothing selected, so state 0 has the normal picture, while state 2 names
  // the selected one even for an unselected button.
  EXPECT_EQ(toolbar.pictureName(B::kGood, 0), "good_smaller_normal");
  EXPECT_EQ(toolbar.pictureName(B::kGood, 2), "good_smaller_selected");
}

TEST_F(ToolbarTest, GradeKeysWorkOnlyWhileTheViewerIsTheMainWindow) {
  KyPreviewToolbar toolbar(&delegate_);
  KyDevicePreviewToolbar device(&delegate_);
  toolbar.view();
  device.view();
  // The code travels as a shared pointer to void, which drops its type. The receiver has to read
  // it back as a long, so the type made here must stay a long.
  auto press = [](long code) {
    platform::NotificationCenter::defaultCenter().post(kKyKeyPressNotification,
                                                       std::static_pointer_cast<void>(std::make_shared<long>(code)));
  };
  press(18);  // the key 1
  // Both toolbars are alive and hear the same notification. A single tag and a single showNext
  // show that just one of them reacted.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"tagGoodGrade", "showNext"}));  // the device toolbar: nothing
  EXPECT_EQ(recordedKeys(), (std::vector<std::int64_t>{701, 702}));
  EXPECT_TRUE(toolbar.isGradeSelected(B::kGood));
  delegate_.calls.clear();
  press(21);  // another key
  EXPECT_TRUE(delegate_.calls.empty());
  // With the other answers unchanged, this one alone must stop the grade key from sending,
  // selecting or recording anything.
  delegate_.mainWindow = false;  // the main window is in front
  press(20);
  EXPECT_TRUE(delegate_.calls.empty());
  EXPECT_TRUE(recordedKeys().empty());
}

TEST_F(ToolbarTest, MoreAndLessSwitchTheForm) {
  KyPreviewToolbar toolbar(&delegate_);
  toolbar.view();
  std::vector<int> widths;
  // The observer writes into the local `widths`, so it is removed at the end of the test, before
  // that vector goes away. The EXPECT checks in between do not leave the function when they fail,
  // so the removal is still reached.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      kKyPreviewToolbarChangeFrameNotification, nullptr,
      [&](const platform::Notification& n) { widths.push_back(*n.value<int>("width")); });
  EXPECT_FALSE(toolbar.isLongState());
  EXPECT_EQ(toolbar.view()->width(), 190);
  // isHidden() reports the button's own hidden flag. isVisible() would be false for every button
  // here, because the toolbar's view is never shown.
  EXPECT_TRUE(toolbar.button(B::kNormal)->isHidden());
  EXPECT_FALSE(toolbar.button(B::kMore)->isHidden());
  toolbar.button(B::kMore)->click();
  EXPECT_TRUE(toolbar.isLongState());
  EXPECT_EQ(toolbar.view()->width(), 632);
  EXPECT_EQ(toolbar.backgroundView()->width(), 632);
  EXPECT_FALSE(toolbar.button(B::kNormal)->isHidden());
  EXPECT_TRUE(toolbar.button(B::kMore)->isHidden());
  toolbar.button(B::kLess)->click();
  EXPECT_EQ(toolbar.view()->width(), 190);
  // One notification per switch and none for the initial form: 632 from the more button, then 190
  // from the less button.
  EXPECT_EQ(widths, (std::vector<int>{632, 190}));
  EXPECT_EQ(recordedKeys(), (std::vector<std::int64_t>{717, 718}));
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Covers the filter on the proposed services, the event each chosen service records, and the case
// with no picture to share.
TEST_F(ToolbarTest, ShareOffersOnlyTheFourServicesAndRecordsTheChosenOne) {
  auto service = [](const char* name) { return std::make_shared<KySharingService>(name, name, "true"); };
  const auto mail = service(KySharingService::kComposeEmail);
  const auto airdrop = service(KySharingService::kAirDrop);
  const auto photos = service(KySharingService::kAddToPhotos);
  const auto message = service(KySharingService::kComposeMessage);
  const auto other = service("com.example.other");
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<KySharingService>> proposed, kept;
  };
  const Case cases[] = {
      {"all, in their order", {other, message, photos, mail, airdrop}, {mail, airdrop, photos, message}},
      {"fewer proposed", {other, mail}, {mail}},
      {"none of them", {other}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(B::sharingServicesForItems(c.proposed), c.kept) << c.name;

  KyPreviewToolbar viewer(&delegate_);
  KyDevicePreviewToolbar device(&delegate_);
  // Both toolbars get the same choice before the queue is drained, so each round expects two keys,
  // the viewer's first: mail gives 711 and then 758.
  for (const auto& [s, viewerKey, deviceKey] :
       std::vector<std::tuple<std::shared_ptr<KySharingService>, std::int64_t, std::int64_t>>{
           {mail, 711, 758}, {airdrop, 712, 759}, {photos, 713, 760}, {message, 714, 761}}) {
    viewer.didChooseSharingService(*s);
    device.didChooseSharingService(*s);
    EXPECT_EQ(recordedKeys(), (std::vector<std::int64_t>{viewerKey, deviceKey})) << s->name();
  }
  viewer.didChooseSharingService(*other);
  EXPECT_TRUE(recordedKeys().empty());
  // No active picture: no picker, nothing recorded.
  viewer.view();
  // The fake delegate returns no current picture, so the share action has to stop before it builds
  // a picker.
  EXPECT_EQ(viewer.shareAction(viewer.button(B::kShare)), nullptr);
  EXPECT_TRUE(recordedKeys().empty());
}

// Fixes the screen layout to a single 1440 by 900 screen at scale 1, so positions do not depend on
// the machine that runs the tests.
class PanelTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    platform::Coordinates::setScreensForTesting(
        std::vector<platform::ScreenInfo>{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 880), 1.0}});
  }
};

TEST_F(PanelTest, AutoHideFadesWithTheTitleBarAndMouseActivityBringsBothBack) {
  KyPreviewToolbarWindowController panel(&delegate_);
  QWidget* window = panel.window();
  EXPECT_EQ(window->size(), QSize(190, 60));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(panel.isTimerActive());  // started with the panel
  // The monitor is installed by the first timeout, not by the constructor.
  EXPECT_FALSE(panel.hasMouseMonitor());
  panel.updatePreviewFrame(QRectF(625, 150, 190, 60));
  panel.showWindow();
  ASSERT_TRUE(window->isVisible());

  // Called directly, which saves the two-second wait. The title bar command is sent as the fade
  // starts, so it can be checked before the loop has run at all.
  panel.myRespondsTimer();  // what the timer does after 2 s
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"hideTitlebar"});
  EXPECT_TRUE(panel.hasMouseMonitor());
  ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
  EXPECT_EQ(window->windowOpacity(), 1.0);

  // Any mouse movement in the program brings it back at once and restarts the timer.
  QWidget viewer;
  viewer.resize(400, 300);
  viewer.show();
  delegate_.calls.clear();
  // The click lands in a separate window, not on the panel: the monitor watches mouse events
  // across the program.
  QTest::mouseClick(viewer.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowOpacity(), 1.0);
  // A click is at least a press and a release, so only the first command is compared, not the
  // whole list.
  EXPECT_EQ(delegate_.calls.front(), "showTitlebar");
  EXPECT_TRUE(panel.isTimerActive());

  // Many cycles keep one monitor; while the manager does not want the toolbar, the mouse does not bring it back.
  for (int i = 0; i < 5; ++i) panel.myRespondsTimer();
  EXPECT_TRUE(panel.hasMouseMonitor());
  ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
  // Shown again by the window manager in the middle of a fade: it stays up.
  panel.showWindow();
  panel.myRespondsTimer();
  panel.showWindow();
  platform::RunLoop::main().runUntil([] { return false; }, 1.5);  // longer than the fade
  EXPECT_TRUE(window->isVisible());
  panel.myRespondsTimer();
  ASSERT_TRUE(spinUntil([&] { return !window->isVisible(); }));
  // The monitor stays installed; the flag alone makes its callback do nothing. The panel therefore
  // stays away and no title bar command is sent.
  panel.setIsNeedTrackMouseMove(false);
  delegate_.calls.clear();
  QTest::mouseClick(viewer.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(PanelTest, MovesAreRememberedAndThePanelFollowsItsViewer) {
  auto& memory = KyPreferedPositionManager::sharedManager();
  // Other tests move panels too, so both entries are cleared first. Without that, the later check
  // that the device entry is still empty would depend on the test order.
  memory.removePreviewToolbarPosition();
  memory.removePreviewDeviceToolbarPosition();
  KyPreviewToolbarWindowController panel(&delegate_);
  KyDevicePreviewToolbarWindowController devicePanel(&delegate_);
  EXPECT_EQ(devicePanel.window()->size(), QSize(436, 60));
  panel.updatePreviewFrame(QRectF(300, 150, 190, 60));
  panel.showWindow();
  // updatePreviewFrame does not write to the memory itself. The position arrives through
  // windowDidMove, so the loop has to run until the move has been reported.
  ASSERT_TRUE(spinUntil([&] { return memory.getPreviewToolbarOriPoint().x == 300; }));
  EXPECT_EQ(memory.getPreviewToolbarOriPoint().y, 150);
  EXPECT_EQ(memory.getDevicePreviewToolbarOriPoint(), KyScreenPoint{});  // the other toolbar's memory

  devicePanel.showWindow();
  platform::Coordinates::setFrame(devicePanel.window(), QRectF(500, 100, 436, 60));
  ASSERT_TRUE(spinUntil([&] { return memory.getDevicePreviewToolbarOriPoint().x == 500; }));

  // Dragged by its background (left of the first button), the panel moves and the new place is remembered.
  QWidget* background = panel.toolbarViewController().view();
  // Read just before the drag, so the checks compare distances and not fixed coordinates.
  const QRectF start = platform::Coordinates::frame(panel.window());
  QTest::mousePress(background, Qt::LeftButton, {}, QPoint(2, 30));
  // From (2, 30) to (42, 20) is 40 to the right and 10 up. Widget y grows downwards while screen y
  // grows upwards, so the remembered y rises by 10.
  QTest::mouseMove(background, QPoint(42, 20));
  // The release only ends the drag. Its position is not read, so it does not move the panel again.
  QTest::mouseRelease(background, Qt::LeftButton, {}, QPoint(42, 20));
  ASSERT_TRUE(spinUntil([&] { return memory.getPreviewToolbarOriPoint().x == start.x() + 40; }));
  EXPECT_EQ(memory.getPreviewToolbarOriPoint().y, start.y() + 10);  // 10 points up

  // Attached to a viewer, the panel keeps its offset when the viewer moves.
  QWidget viewer;
  viewer.resize(800, 600);
  viewer.show();
  platform::Coordinates::setFrame(&viewer, QRectF(100, 100, 800, 600));
  platform::RunLoop::main().runUntil([] { return false; }, 0.1);  // lets the shown window settle
  panel.followWindow(&viewer);
  const QRectF before = platform::Coordinates::frame(panel.window());
  // The viewer goes from (100, 100) to (150, 120), so the attached panel has to shift by 50 and 20
  // as well.
  platform::Coordinates::setFrame(&viewer, QRectF(150, 120, 800, 600));
  ASSERT_TRUE(spinUntil([&] { return platform::Coordinates::frame(panel.window()).x() != before.x(); }));
  const QRectF after = platform::Coordinates::frame(panel.window());
  EXPECT_NEAR(after.x() - before.x(), 50, 2);  // within the offscreen platform's window border
  EXPECT_NEAR(after.y() - before.y(), 20, 2);
  EXPECT_TRUE(spinUntil([&] { return memory.getPreviewToolbarOriPoint().x == after.x(); }));
  // Locals are destroyed in reverse order, so the viewer goes before the panel; detaching here
  // ends the link while both still exist.
  panel.followWindow(nullptr);
}

// A look at the toolbar: the dark rounded surface, and the selected good button's green.
TEST_F(PanelTest, GrabShowsTheSurfaceAndTheSelectedGrade) {
  KyPreviewToolbar toolbar(&delegate_);
  QWidget* view = toolbar.view();
  toolbar.updateImageGrade(1000);
  view->resize(190, 60);
  const QImage shot = view->grab().toImage();
  // A grab is measured in device pixels, so sizes and sample points given in points are multiplied
  // by the pixel ratio.
  ASSERT_EQ(shot.size(), QSize(190, 60) * shot.devicePixelRatio());
  // Five points in from the right and bottom edges: inside the rounded corner and clear of the
  // buttons, so it shows the bare surface.
  const QColor surface = shot.pixelColor(QPoint(185, 55) * shot.devicePixelRatio());
  EXPECT_LT(surface.red(), 60);
  EXPECT_GT(surface.alpha(), 200);
  EXPECT_EQ(shot.pixelColor(QPoint(0, 0)).alpha(), 0);  // the rounded corner is clear
  // The good button's selected ring is filled green in its middle.
  ImageButton* good = toolbar.button(B::kGood);
  const QPoint centre = (good->geometry().center()) * shot.devicePixelRatio();
  const QColor ring = shot.pixelColor(centre);
  EXPECT_GT(ring.green(), 150);
  EXPECT_LT(ring.red(), 120);
}

// The pixels of `rect` (points) in `shot` that stand out from the rect's corner, the surface behind the picture.
int inkIn(const QImage& shot, const QRect& rect) {
  const qreal dpr = shot.devicePixelRatio();
  const QRect px(rect.topLeft() * dpr, rect.size() * dpr);
  // One pixel in from the corner serves as the reference, so the picture must not reach that far
  // or the count would be turned round.
  const QColor surface = shot.pixelColor(px.topLeft() + QPoint(1, 1));
  int ink = 0;
  // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
  // both loops.
  for (int y = px.top(); y <= px.bottom(); ++y) {
    for (int x = px.left(); x <= px.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::max({std::abs(c.red() - surface.red()), std::abs(c.green() - surface.green()),
                    std::abs(c.blue() - surface.blue())}) > 60) {
        ++ink;
      }
    }
  }
  return ink;
}

// The pixels of `rect` that differ between two grabs.
int changedIn(const QImage& a, const QImage& b, const QRect& rect) {
  const qreal dpr = a.devicePixelRatio();
  const QRect px(rect.topLeft() * dpr, rect.size() * dpr);
  int changed = 0;
  for (int y = px.top(); y <= px.bottom(); ++y) {
    for (int x = px.left(); x <= px.right(); ++x) {
      const QColor c = a.pixelColor(x, y), d = b.pixelColor(x, y);
      if (std::abs(c.red() - d.red()) + std::abs(c.green() - d.green()) + std::abs(c.blue() - d.blue()) > 60) {
        ++changed;
      }
    }
  }
  return changed;
}

// Every button of both forms shows a picture, in the light and the dark appearance, and its second picture (pressed,
// or under the pointer for share, more and less) looks different; a selected grade keeps its coloured picture.
TEST_F(PanelTest, GrabsShowEveryButtonsPictureAndItsSecondStateInBothAppearances) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before the toolbar is built, so each appearance is tested on a toolbar created under it.
    platform::Appearance::shared().setDark(dark);
    KyPreviewToolbar toolbar(&delegate_);
    QWidget* view = toolbar.view();
    for (const bool longForm : {false, true}) {
      // The short form is grabbed first and the long form after the switch. Buttons hidden in one
      // form are skipped there and have their turn in the other.
      if (longForm) toolbar.button(B::kMore)->click();
      const QImage normal = view->grab().toImage();
      for (int i = 0; i < B::kButtonCount; ++i) {
        ImageButton* b = toolbar.button(static_cast<B::Button>(i));
        if (b->isHidden()) continue;
        SCOPED_TRACE(i);
        const QRect r = b->geometry();
        EXPECT_GT(inkIn(normal, r), 20);
        const bool hoverPicture = i == B::kShare || i == B::kMore || i == B::kLess;
        if (hoverPicture) {
          // Sets the hover flag directly, so the test does not depend on where the real pointer
          // is.
          b->cell().setIsMouseInside(true);
        } else {
          // setDown() shows the pressed look without emitting a click, so no command is sent and
          // the toolbar does not change its form.
          b->setDown(true);
        }
        const QImage second = view->grab().toImage();
        // Both states are reset whichever was used, so the `normal` grab stays a valid reference
        // for the next button.
        b->cell().setIsMouseInside(false);
        b->setDown(false);
        EXPECT_GT(inkIn(second, r), 20);
        EXPECT_GT(changedIn(normal, second, r), 20);
      }
    }
    // Selected grades: green, amber and red, each unlike the others.
    std::vector<QColor> tints;
    for (const auto& [grade, button] : {std::pair{1000, B::kGood}, {2000, B::kNormal}, {3000, B::kBad}}) {
      toolbar.updateImageGrade(grade);
      const QImage shot = view->grab().toImage();
      const QRect r = toolbar.button(button)->geometry();
      const qreal dpr = shot.devicePixelRatio();
      double red = 0, green = 0, n = 0;
      // bottom() is the last row inside, so one is added before scaling. With top 10, height 40
      // and ratio 2, bottom() is 49 and the rows run from 20 to 99.
      for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y) {
        for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x) {
          const QColor c = shot.pixelColor(x, y);
          // Leaves out greyish pixels, so the average describes the coloured part of the picture
          // and not the surface around it.
          if (c.saturation() < 120) continue;
          red += c.red(), green += c.green(), ++n;
        }
      }
      // ASSERT leaves the test on failure, so the divisions below never run with a count of zero,
      // and a few stray pixels cannot pass for a tint.
      ASSERT_GT(n, 40) << grade;
      tints.emplace_back(int(red / n), int(green / n), 0);
    }
    // The margins keep the three apart: good needs green 60 above red, poor needs red 100 above
    // green, and medium needs both channels high.
    EXPECT_GT(tints[0].green(), tints[0].red() + 60);   // good: green
    EXPECT_GT(tints[1].green(), 150);                    // medium: amber
    EXPECT_GT(tints[1].red(), 200);
    EXPECT_GT(tints[2].red(), tints[2].green() + 100);  // poor: red
  }
  // The appearance is shared by the process, so it is set back to light for the tests that follow.
  platform::Appearance::shared().setDark(false);
}

class FakeShareDelegate : public KyToolbarShareMenuDelegate {
 public:
  // Public, so a test can change what is offered for sharing between two menus that use the same
  // delegate.
  std::vector<std::filesystem::path> items;
  std::vector<std::filesystem::path> getShareItems() override { return items; }
};

TEST(KyToolbarShareMenu, RowsHandTheItemsToTheirService) {
  QWidget parent;
  parent.resize(600, 400);
  parent.show();
  auto delegate = std::make_shared<FakeShareDelegate>();
  struct Case {
    const char* name;
    bool mailRow;
    std::vector<std::filesystem::path> items;
    std::string expected;  // "mail", "reveal" or ""
  };
  const Case cases[] = {
      {"mail", true, {"/photos/a b.jpg"}, "mail"},
      {"more: shown in the file manager", false, {"/photos/a.jpg"}, "reveal"},
      {"nothing to share", true, {}, ""},
  };
  for (const auto& c : cases) {
    delegate->items = c.items;
    KyToolbarShareMenu menu(&parent, delegate);
    std::string used;
    std::vector<std::filesystem::path> handed;
    // The sinks stand in for the mail program and the file manager and note which was called with
    // which items. They write to this round's locals by reference, and both report success.
    menu.setSinksForTesting({[&](const auto& items) {
                               used = "mail";
                               handed = items;
                               return true;
                             },
                             [&](const auto& items) {
                               used = "reveal";
                               handed = items;
                               return true;
                             }});
    EXPECT_EQ(menu.mailMenu()->title(), "邮件");
    EXPECT_EQ(menu.moreMenu()->title(), "更多...");
    menu.setMenuPoint(QPointF(100, 300));
    menu.showWindow();
    EXPECT_EQ(menu.bubble()->arrowLocation(), 10);  // no arrow
    ASSERT_TRUE(menu.bubbleWindow()->isVisible());
    (c.mailRow ? menu.mailMenu() : menu.moreMenu())->menuButton()->click();
    // With nothing to share neither sink may be called, so `used` keeps its initial empty text.
    EXPECT_EQ(used, c.expected) << c.name;
    if (!c.expected.empty()) {
      EXPECT_EQ(handed, c.items) << c.name;
    }
    // The bubble has to close after every click, including the one that had nothing to hand over.
    EXPECT_TRUE(spinUntil([&] { return !menu.bubbleWindow()->isVisible(); })) << c.name;
  }
}

TEST(KyFileManagerReveal, ShowItemsCarriesFileUris) {
  // Checks the message as it is built, without sending it, so this part needs neither a session
  // bus nor a file manager.
  const QDBusMessage m = KyFileManagerReveal::showItemsMessage({"/photos/a b.jpg", "/photos/日.png"});
  EXPECT_EQ(m.service().toStdString(), "org.freedesktop.FileManager1");
  EXPECT_EQ(m.member().toStdString(), "ShowItems");
  ASSERT_EQ(m.arguments().size(), 2);
  const QStringList uris = m.arguments()[0].toStringList();
  ASSERT_EQ(uris.size(), 2);
  EXPECT_EQ(uris[0].toStdString(), "file:///photos/a%20b.jpg");
  // Paths are percent-encoded byte by byte in UTF-8: the one character 日 becomes the three bytes
  // E6 97 A5, and the space above becomes %20.
  EXPECT_EQ(uris[1].toStdString(), "file:///photos/%E6%97%A5.png");
  EXPECT_EQ(m.arguments()[1].toString(), QString());
  // An empty list has nothing to show and is answered with false.
  EXPECT_FALSE(KyFileManagerReveal::showItems({}));
}

}  // namespace
