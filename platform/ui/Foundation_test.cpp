// The toolkit's foundation: colours, keys, coordinates, responders, tracking areas, monitors, window relations and
// the animation recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <QWidget>
#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AnimationRecorder.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/QtRunLoopDriver.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Windows.h"

namespace {

using namespace platform;

class UiFoundationTest : public ::testing::Test {
 protected:
  // The screen layout set for testing outlives a test body. Clearing it here also covers a test
  // that stopped at a failed ASSERT, so the made-up screens don't leak into the window tests.
  void TearDown() override { Coordinates::setScreensForTesting(std::nullopt); }

  // Spins Qt's loop until `done` holds, at most 5 s of run-loop time.
  static bool spinUntil(const std::function<bool()>& done) {
    // 500 rounds of 10 ms make the limit. The predicate runs before each wait and once more on
    // return, so it must bear being called repeatedly, and a condition met during the last wait
    // still counts.
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
  }

};

TEST_F(UiFoundationTest, ParsesHexColours) {
  struct Row {
    const char* text;
    std::optional<Rgba> want;
  };
  const Rgba white{255, 255, 255, 255};
  // Short forms double each digit: "fA0" gives ff, aa, 00, and the leading 8 of "#8f00" gives
  // alpha 0x88. Text with nothing after the optional # yields no colour, while a wrong length or a
  // non-hex digit yields opaque white.
  const Row rows[] = {
      {"#efefef", Rgba{0xef, 0xef, 0xef, 255}},
      {"282828", Rgba{0x28, 0x28, 0x28, 255}},
      {"fA0", Rgba{0xff, 0xaa, 0x00, 255}},
      {"#8f00", Rgba{0xff, 0x00, 0x00, 0x88}},  // alpha first
      {"80102030", Rgba{0x10, 0x20, 0x30, 0x80}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"12345", white},
      {"1234567", white},
      {"123456789", white},
      {"zzzzzz", white},
  };
  for (const Row& r : rows) EXPECT_EQ(parseHexColor(r.text), r.want) << r.text;
  EXPECT_FALSE(hx_colorWithHexString("").isValid());
  const QColor half = hx_colorWithHexString("#ffffff", 0.5);
  // Half of 255 is 127.5, which has to come out rounded up, not cut to 127.
  EXPECT_EQ(half.alpha(), 128);
}

TEST_F(UiFoundationTest, MapsQtKeysAndModifiers) {
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_1), 18);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_2), 19);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_3), 20);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_Escape), 53);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_Period), 47);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_Left), 123);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_Up), 126);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_Space), 49);
  // Zero is a real key code here, so a key without a mapping has to be recognised by comparing
  // with keycode::kNone, not by testing for zero.
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_A), 0);
  EXPECT_EQ(keyCodeFromQtKey(Qt::Key_VolumeUp), keycode::kNone);
  // Qt's Control stands for the Command flag in both directions; the last check below maps it
  // back.
  EXPECT_EQ(modifierFlagsFromQt(Qt::ControlModifier), kModifierCommand);
  EXPECT_EQ(modifierFlagsFromQt(Qt::ShiftModifier | Qt::AltModifier), kModifierShift | kModifierOption);
  EXPECT_EQ(qtModifiersFromFlags(kModifierCommand | kModifierShift), Qt::ControlModifier | Qt::ShiftModifier);
}

TEST_F(UiFoundationTest, ConvertsBetweenScreenSpaceAndQt) {
  // Two screens of different height whose bottom edges both lie at Qt y = 1080. Vertical positions
  // flip about that number, not about the 1050 in the first screen's second rectangle.
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{
      {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050), 1.0},
      {QRectF(1920, 56, 1280, 1024), QRectF(1920, 56, 1280, 1024), 1.0}});
  EXPECT_EQ(Coordinates::toQt(QPointF(100, 0)), QPointF(100, 1080));
  EXPECT_EQ(Coordinates::fromQt(QPointF(100, 1080)), QPointF(100, 0));
  // A 200 x 100 window whose bottom-left is at (10, 20) has its Qt top-left at (10, 1080 - 120).
  EXPECT_EQ(Coordinates::toQt(QRectF(10, 20, 200, 100)), QRectF(10, 960, 200, 100));
  EXPECT_EQ(Coordinates::fromQt(Coordinates::toQt(QRectF(10, 20, 200, 100))), QRectF(10, 20, 200, 100));
  EXPECT_EQ(Coordinates::screens().size(), 2u);
  // The flipped y is height - y - rectangle height: 83 - 28 - 27 = 28, so the middle row maps to
  // itself, and 83 - 0 - 27 = 56 for the row after it.
  EXPECT_EQ(Coordinates::flipRect(QRectF(0, 28, 100, 27), 83), QRectF(0, 28, 100, 27));
  EXPECT_EQ(Coordinates::flipRect(QRectF(0, 0, 100, 27), 83), QRectF(0, 56, 100, 27));

  QWidget window;
  // The window is not shown: the frame has to read back as set even so. Its origin is the
  // bottom-left corner, so base point (10, 20) lies at (100 + 10, 200 + 20) on the screen.
  Coordinates::setFrame(&window, QRectF(100, 200, 300, 150));
  EXPECT_EQ(Coordinates::frame(&window), QRectF(100, 200, 300, 150));
  EXPECT_EQ(Coordinates::baseToScreen(&window, QPointF(10, 20)), QPointF(110, 220));
  EXPECT_EQ(Coordinates::screenToBase(&window, QPointF(110, 220)), QPointF(10, 20));
  auto* child = new QWidget(&window);
  child->setGeometry(20, 30, 50, 40);
  // The child's top-left (widget coordinates) lies 30 points below the window's top: base y = 150 - 30.
  EXPECT_EQ(Coordinates::viewToBase(child, QPointF(0, 0)), QPointF(20, 120));
  EXPECT_EQ(Coordinates::baseToView(child, QPointF(20, 120)), QPointF(0, 0));
}

// A message of the chain, and two responders that answer it.
struct RemovalMessage {
  virtual ~RemovalMessage() = default;
  virtual void viewWillRemove(QWidget* view) = 0;
};

// Takes part in the chain as a controller and answers the message by also inheriting its
// interface. The views are recorded in order of arrival, so a test can check both the count and
// the argument.
class AnsweringController : public ViewController, public RemovalMessage {
 public:
  void viewWillRemove(QWidget* view) override { heard.push_back(view); }
  std::vector<QWidget*> heard;
};

class ResponderWidget : public QWidget, public Responder {
 public:
  using QWidget::QWidget;
  // The cast is needed because the method is const but hands out a widget that can be changed.
  QWidget* responderWidget() const override { return const_cast<ResponderWidget*>(this); }
};

TEST_F(UiFoundationTest, ResponderChainRunsAlongParentsAndControllers) {
  auto page = std::make_shared<AnsweringController>();
  QWidget* pageView = page->view();
  auto* middle = new QWidget(pageView);  // a plain widget: not a responder
  auto* leaf = new ResponderWidget(middle);
  auto* other = new QWidget;
  auto* otherLeaf = new ResponderWidget(other);

  // The lookup passes over the plain widget in between and goes from the page's view to the
  // controller that owns it.
  EXPECT_EQ(leaf->nextResponder(), page.get());
  EXPECT_EQ(ViewController::controllerOfView(pageView), page.get());
  EXPECT_TRUE(Responder::send<RemovalMessage>(leaf, [&](RemovalMessage& m) { m.viewWillRemove(leaf); }));
  ASSERT_EQ(page->heard.size(), 1u);
  EXPECT_EQ(page->heard[0], leaf);
  // Nobody in this chain answers: the message falls off its end without effect.
  EXPECT_FALSE(Responder::send<RemovalMessage>(otherLeaf, [&](RemovalMessage& m) { m.viewWillRemove(other); }));
  // An explicit next responder wins over the hierarchy.
  otherLeaf->setNextResponder(page.get());
  // The widget is still outside the page's hierarchy, so the explicit link alone can bring this
  // message to the controller.
  EXPECT_TRUE(Responder::send<RemovalMessage>(otherLeaf, [&](RemovalMessage& m) { m.viewWillRemove(other); }));
  EXPECT_EQ(page->heard.size(), 2u);
  otherLeaf->setNextResponder(nullptr);
  // This tree has no parent to delete it; otherLeaf goes with it as its child.
  delete other;

  // Child controllers: held by the parent, dropped on removal.
  auto parent = std::make_shared<ViewController>();
  auto child = std::make_shared<ViewController>();
  parent->addChildViewController(child);
  EXPECT_EQ(child->parentViewController(), parent.get());
  // The test's own shared pointer keeps the child alive after the parent lets go, which is what
  // makes the null parent check below possible.
  child->removeFromParentViewController();
  EXPECT_TRUE(parent->childViewControllers().empty());
  EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST_F(UiFoundationTest, TrackingAreasReportEnterMoveAndExit) {
  QWidget view;
  view.resize(100, 100);
  std::vector<std::string> log;
  auto area = TrackingArea::create(
      QRectF(), kTrackingMouseEnteredAndExited | kTrackingMouseMoved | kTrackingActiveAlways | kTrackingInVisibleRect,
      {.mouseEntered = [&](const TrackingArea::Event&) { log.push_back("enter"); },
       .mouseExited = [&](const TrackingArea::Event&) { log.push_back("exit"); },
       .mouseMoved = [&](const TrackingArea::Event&) { log.push_back("move"); },
       .cursorUpdate = nullptr});
  // The area is added with an empty rectangle and the visible-rect option, so the positions sent
  // below need not match any rectangle of its own.
  TrackingArea::addTrackingArea(&view, area);
  TrackingArea::addTrackingArea(&view, area);  // twice: still one area
  EXPECT_EQ(TrackingArea::trackingAreas(&view).size(), 1u);

  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  // sendEvent delivers before it returns, and the view is not shown, so the log can be compared
  // without waiting and without stray events from a real pointer.
  QApplication::sendEvent(&view, &enter);
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &move);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view, &leave);
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "move", "exit"}));

  // A rectangle area notices crossing its edge by moves alone.
  log.clear();
  // The first area must go, or its own handlers would write further lines, such as "move", into
  // the log that the second one is judged by.
  TrackingArea::removeTrackingArea(&view, area);
  auto box = TrackingArea::create(QRectF(50, 50, 20, 20), kTrackingMouseEnteredAndExited,
                                  {.mouseEntered = [&](const TrackingArea::Event&) { log.push_back("enter"); },
                                   .mouseExited = [&](const TrackingArea::Event&) { log.push_back("exit"); },
                                   .mouseMoved = nullptr,
                                   .cursorUpdate = nullptr});
  TrackingArea::addTrackingArea(&view, box);
  // The box spans 50 to 70 both ways. (10, 10) is outside and logs nothing, (55, 55) enters, (60,
  // 60) stays inside and logs nothing, (90, 90) leaves.
  for (QPointF p : {QPointF(10, 10), QPointF(55, 55), QPointF(60, 60), QPointF(90, 90)}) {
    QMouseEvent m(QEvent::MouseMove, p, p, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &m);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
}

// Counts the presses that get as far as the widget. Compared with the monitor's own count, this
// shows whether an event was let through or swallowed.
class PressCounter : public QWidget {
 public:
  int presses = 0;
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(UiFoundationTest, LocalMonitorSeesEachClickOnceBeforeTheWindow) {
  PressCounter window;
  window.resize(200, 200);
  window.show();
  // The clicks below go to the window handle, which exists once the window has been shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::vector<int> order;
  int seen = 0;
  bool swallow = false;
  const auto token = EventMonitor::addLocalMonitor(kEventMaskLeftMouseDown | kEventMaskRightMouseDown,
                                                   [&](QWidget* w, QEvent*) {
                                                     EXPECT_EQ(w, &window);
                                                     ++seen;
                                                     // Storing the widget's count at this moment proves
                                                     // the order: 0 means the monitor ran before the
                                                     // first press was handled.
                                                     order.push_back(window.presses);
                                                     // The flag is captured by reference, so the test can
                                                     // switch the same monitor from passing to
                                                     // swallowing.
                                                     return swallow;
                                                   });
  // The click is aimed at the QWindow because monitors filter events there; one sent straight to
  // the widget would bypass them. It makes a press and a release, but the mask covers presses,
  // hence a count of 1.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(window.presses, 1);
  EXPECT_EQ(order, std::vector<int>{0});  // before the window handled it
  swallow = true;
  QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(window.presses, 1);  // swallowed
  // The handler refers to locals of this test, so it must be removed before they go out of scope.
  EventMonitor::removeMonitor(token);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(seen, 2);
}

TEST_F(UiFoundationTest, ChildWindowsMoveWithTheirParentAndSheetsHangFromTheTopEdge) {
  QWidget parent;
  parent.setGeometry(100, 100, 400, 300);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QWidget child(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  child.setGeometry(150, 150, 50, 50);
  child.show();
  Windows::addChildWindow(&parent, &child);
  EXPECT_EQ(Windows::parentWindow(&child), &parent);
  EXPECT_EQ(Windows::childWindows(&parent), std::vector<QWidget*>{&child});
  const QPoint before = parent.geometry().topLeft();
  parent.move(130, 120);
  // The distance is measured, not assumed to be (30, 20), because the window system may have
  // placed the window elsewhere. The child has to follow the move that really took place.
  const QPoint delta = parent.geometry().topLeft() - before;
  EXPECT_FALSE(delta.isNull());
  // The child may follow through later events, so the check lets the loop run.
  EXPECT_TRUE(spinUntil([&] { return child.pos() == QPoint(150, 150) + delta; }));
  Windows::removeChildWindow(&parent, &child);
  EXPECT_TRUE(Windows::childWindows(&parent).empty());

  // A child window that outlives its parent (a bubble still fading out) no longer names it.
  auto* shortLived = new QWidget;
  Windows::addChildWindow(shortLived, &child);
  delete shortLived;
  EXPECT_EQ(Windows::parentWindow(&child), nullptr);

  auto* sheet = new QWidget;
  sheet->resize(200, 80);
  // A starting value that endSheet is not given here, so a handler that was not called can be told
  // from one that was.
  int response = -1;
  Windows::beginSheet(&parent, sheet, [&](int r) { response = r; });
  EXPECT_TRUE(Windows::isSheet(sheet));
  EXPECT_EQ(Windows::attachedSheet(&parent), sheet);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->frameGeometry().top(), parent.geometry().top());
  // One point of tolerance allows for integer rounding of the two centres.
  EXPECT_NEAR(sheet->frameGeometry().center().x(), parent.geometry().center().x(), 1);
  Windows::endSheet(sheet, 1001);
  // Checked without spinning the loop: the handler has to run inside endSheet and get the code
  // unchanged.
  EXPECT_EQ(response, 1001);
  EXPECT_EQ(Windows::attachedSheet(&parent), nullptr);
}

// A native child widget stops drawing once its window composes GL content (the main window after the map): a sheet
// or a child window must leave the parent's own widgets as they were.
TEST_F(UiFoundationTest, SheetsAndChildWindowsLeaveTheParentsWidgetsNonNative) {
  QWidget parent;
  auto* menuBar = new QWidget(&parent);
  auto* content = new QWidget(&parent);
  parent.resize(400, 300);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  // The Dialog flag makes this a window of its own although it has a QWidget parent; the Tool flag
  // does the same for the bubble.
  auto* sheet = new QWidget(&parent, Qt::Dialog);
  sheet->resize(200, 80);
  Windows::beginSheet(&parent, sheet, nullptr);
  auto* bubble = new QWidget(&parent, Qt::Tool | Qt::FramelessWindowHint);
  Windows::addChildWindow(&parent, bubble);
  EXPECT_NE(sheet->windowHandle(), nullptr);
  // The tie to the parent is set between the QWindows. That needs native handles for the two
  // top-level widgets, but not for the widgets inside the parent.
  EXPECT_EQ(sheet->windowHandle()->transientParent(), parent.windowHandle());
  EXPECT_EQ(bubble->windowHandle()->transientParent(), parent.windowHandle());
  for (QWidget* w : {menuBar, content}) {
    EXPECT_FALSE(w->testAttribute(Qt::WA_NativeWindow));
    // internalWinId reads the id without creating one; calling winId here would make the widget
    // native and spoil the check.
    EXPECT_EQ(w->internalWinId(), 0u);
  }
  // The attribute would keep siblings from turning native by a program-wide switch, so the result
  // above must hold with it off.
  EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings));
  Windows::endSheet(sheet, 0);
}

TEST_F(UiFoundationTest, CenteredWindowsKeepTheirTopLeftOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    QSize size;
    QPoint topLeft;
  };
  // The first window fits and is centred both ways. The second is 40 points too wide: centring
  // would put its left edge 20 points off the area, so x stays at the area's left while y is still
  // centred. The third does the same for the height.
  for (const Case& c : {Case{{200, 100}, area.center() - QPoint(100, 50)},
                        Case{{area.width() + 40, 100}, {area.left(), area.center().y() - 50}},
                        Case{{200, area.height() + 40}, {area.center().x() - 100, area.top()}}}) {
    QWidget window;
    window.resize(c.size);
    Windows::center(&window);
    EXPECT_EQ(window.pos(), c.topLeft) << c.size.width() << "x" << c.size.height();
  }
  // A null window must be accepted and do nothing.
  Windows::center(nullptr);
}

TEST_F(UiFoundationTest, WindowsAndSheetsOpenInsideTheFreeArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The floating-point copy matters for the expected values: QRectF::right() is left + width,
  // while QRect::right() is one less. The same goes for bottom().
  const QRectF a(area);
  // A frame past an edge comes back to it; one larger than the area keeps its top-left corner on the area's.
  struct Case {
    QRectF frame;
    QPointF topLeft;
  };
  // The second frame starts 40 points before the right edge and is 100 wide, so 60 would stick
  // out; it moves to right - 100. Vertically 30 would stick out, and it moves to bottom - 50.
  for (const Case& c : {Case{{a.left() + 10, a.top() + 10, 100, 50}, {a.left() + 10, a.top() + 10}},
                        Case{{a.right() - 40, a.bottom() - 20, 100, 50}, {a.right() - 100, a.bottom() - 50}},
                        Case{{a.left() - 30, a.top() - 30, 100, 50}, {a.left(), a.top()}},
                        Case{{a.left() + 5, a.top() + 5, a.width() + 40, a.height() + 40}, {a.left(), a.top()}}}) {
    EXPECT_EQ(Windows::fittedInside(c.frame, a).topLeft(), c.topLeft) << c.frame.x() << "," << c.frame.y();
    // Fitting moves a frame but leaves its size alone, even when the frame is larger than the
    // area.
    EXPECT_EQ(Windows::fittedInside(c.frame, a).size(), c.frame.size());
  }

  // A window left below the screen comes up into it when it is brought to the front.
  QWidget low;
  low.resize(300, 200);
  // With a height of 200 and a start 60 points above the bottom, about 140 points lie below the
  // area.
  low.move(area.left() + 40, area.bottom() - 60);
  Windows::makeKeyAndOrderFront(&low);
  EXPECT_TRUE(area.contains(low.frameGeometry())) << low.frameGeometry().y();
  // One that nobody placed opens in the middle of the free area.
  QWidget fresh;
  fresh.resize(300, 200);
  Windows::makeKeyAndOrderFront(&fresh);
  // Centres of integer rectangles round, so the two may differ by a point each way.
  EXPECT_LE((fresh.geometry().center() - area.center()).manhattanLength(), 2);

  // A sheet hangs from its parent's top edge, but stays on the screen when the parent reaches past its bottom.
  QWidget parent;
  parent.resize(400, 300);
  // The parent's top is 40 points above the bottom of the area, so a sheet 120 high hanging from
  // it would reach about 80 points past and has to move up.
  parent.move(area.left() + 20, area.bottom() - 40);
  parent.show();
  auto* sheet = new QWidget;
  sheet->resize(200, 120);
  Windows::beginSheet(&parent, sheet, nullptr);
  EXPECT_TRUE(area.contains(sheet->frameGeometry())) << sheet->frameGeometry().y();
  // The correction is vertical; the sheet stays centred on its parent.
  EXPECT_EQ(sheet->frameGeometry().center().x(), parent.geometry().center().x());
  Windows::endSheet(sheet, 0);
}

TEST_F(UiFoundationTest, WindowObserversHearKeyChangesAndClosing) {
  QWidget a, b;
  a.resize(100, 100);
  b.resize(100, 100);
  std::vector<std::string> log;
  // A null window observes them all, which is why the handler has to tell a from b; the second
  // observer hears about b alone.
  auto t1 = Windows::observe(nullptr, WindowEvent::kDidResignKey, [&](QWidget* w) {
    log.push_back(w == &a ? "a resigned" : "b resigned");
  });
  auto t2 = Windows::observe(&b, WindowEvent::kWillClose, [&](QWidget*) { log.push_back("b closes"); });
  Windows::makeKeyAndOrderFront(&a);
  EXPECT_TRUE(Windows::isKeyWindow(&a));
  Windows::makeKeyAndOrderFront(&b);
  EXPECT_TRUE(Windows::isKeyWindow(&b));
  b.close();
  // The log is declared after the windows and so is destroyed before them. An observer left in
  // place could write into it while they are torn down.
  Windows::removeObserver(t1);
  Windows::removeObserver(t2);
  // The log is searched, not compared as a whole, since closing b may add a resign entry of its
  // own.
  EXPECT_NE(std::find(log.begin(), log.end(), "a resigned"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "b closes"), log.end());
}

TEST_F(UiFoundationTest, RecorderAnimatesFromFirstValueToLastAndAppliesChangesAtTheEnd) {
  QWidget parent;
  parent.resize(400, 400);
  auto* v = new QWidget(&parent);
  v->setGeometry(0, 0, 20, 20);  // centre (10, 10)
  auto* w = new QWidget(&parent);
  w->setGeometry(100, 100, 20, 20);
  int completions = 0;
  bool finishedFlag = false;
  // One block that touches two views makes two groups, one for each view, and the completion runs
  // once per group. That is why the wait below expects 2.
  AnimationRecorder::animate(
      0.05,
      [&](AnimationRecorder& r) {
        r.setPosition(v, QPointF(50, 50));
        // The later value for the same view and property replaces the earlier one as the end
        // point, so v ends at (110, 110).
        r.setPosition(v, QPointF(110, 110));
        EXPECT_EQ(AnimationRecorder::position(v), QPointF(10, 10));  // deferred
        r.setOpacity(w, 0.5f);
      },
      [&](bool finished) {
        ++completions;
        finishedFlag = finished;
      });
  EXPECT_EQ(completions, 0);  // never inside the call
  EXPECT_EQ(AnimationRecorder::runningGroups(v), 1);
  EXPECT_EQ(AnimationRecorder::runningGroups(w), 1);
  EXPECT_TRUE(spinUntil([&] { return completions == 2; }));
  EXPECT_TRUE(finishedFlag);
  EXPECT_EQ(AnimationRecorder::position(v), QPointF(110, 110));
  EXPECT_FLOAT_EQ(AnimationRecorder::opacity(w), 0.5f);

  // A block that records nothing adds no group and never calls the completion.
  int none = 0;
  // The style sheet is set on the widget directly, not through the recorder, so there is nothing
  // to animate.
  AnimationRecorder::animate(0.05, [&](AnimationRecorder&) { v->setStyleSheet("background: red"); },
                             [&](bool) { ++none; });
  EXPECT_EQ(AnimationRecorder::runningGroups(v), 0);

  // Removing the group early still applies the recorded value; the completion hears "not finished".
  bool interruptedFinished = true;
  int interrupted = 0;
  // 10 s is longer than spinUntil waits, so the completion can arrive in time only because the
  // group was removed.
  AnimationRecorder::animate(10.0, [&](AnimationRecorder& r) { r.setBounds(v, QRectF(0, 0, 40, 40)); },
                             [&](bool f) {
                               ++interrupted;
                               interruptedFinished = f;
                             });
  AnimationRecorder::removeAllAnimations(v);
  EXPECT_TRUE(spinUntil([&] { return interrupted == 1; }));
  EXPECT_FALSE(interruptedFinished);
  EXPECT_EQ(v->size(), QSize(40, 40));
  // Growing from 20 to 40 about the centre (110, 110) puts the top-left corner at (90, 90).
  EXPECT_EQ(AnimationRecorder::position(v), QPointF(110, 110));  // a new size keeps the centre
  // Tested this late on purpose: the loop has run since, so a deferred call would have shown up by
  // now.
  EXPECT_EQ(none, 0);
}

TEST_F(UiFoundationTest, AnimationOfAViewThatGoesAwayEndsUnfinished) {
  auto* v = new QWidget;
  v->resize(10, 10);
  // Empty means the completion has not run, which a plain bool could not tell from a run that
  // reported false.
  std::optional<bool> result;
  AnimationRecorder::animate(10.0, [&](AnimationRecorder& r) { r.setOpacity(v, 0.2f); },
                             [&](bool finished) { result = finished; });
  // The view goes while its 10 s group is running; the completion must still come, well before
  // that time is up.
  delete v;
  EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST_F(UiFoundationTest, DelayedAnimationFromAnotherThreadRunsOnTheMainQueue) {
  QWidget parent;
  auto* v = new QWidget(&parent);
  v->setGeometry(0, 0, 10, 10);
  std::atomic<bool> ranOnMain{false};
  std::atomic<int> done{0};
  std::thread t([&] {
    // The blocks run after this thread has ended. They refer to locals of the test body, which
    // stay alive because the test waits for the completion.
    AnimationRecorder::animateAfter(0.01, 0.02, [&](AnimationRecorder& r) {
      ranOnMain = QThread::currentThread() == qApp->thread();
      r.setOpacity(v, 0.0f);
    }, [&](bool) { ++done; });
  });
  // The main thread runs no events while it joins, so animateAfter has to return without waiting
  // for the main queue, or both threads would hang.
  t.join();
  EXPECT_TRUE(spinUntil([&] { return done == 1; }));
  // No wait of its own is needed: the block has run by the time the completion is counted.
  EXPECT_TRUE(ranOnMain);
}

}  // namespace
