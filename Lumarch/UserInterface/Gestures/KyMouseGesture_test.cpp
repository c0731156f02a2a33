/*
 * Tests mouse gestures from the bare stroke analysis up to real Qt widgets. The analyser is fed
 * plain points, and the recogniser runs in a rig whose injected environment records replays, panel
 * calls and delayed blocks, so a test decides when the delay is over. The panel tests draw real
 * widgets on a fixed screen layout and look at geometry and pixels. The last tests send clicks and
 * strokes through real windows and run the event loop until the result arrives.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QWindow>

#include "Lumarch/UserInterface/Gestures/KyMouseEventView.h"
#include "Lumarch/UserInterface/Gestures/KyMouseGesture.h"
#include "Lumarch/UserInterface/Gestures/KyMouseGestureWindow.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Coordinates.h"

namespace {

using R = KyMouseEventRecord;

// A stroke of relative moves (x right, y up, in pixels) from (500, 500), fed point by point.
std::int64_t stroke(const std::vector<std::pair<double, double>>& moves) {
  // A new analyser for each call keeps one case from affecting the next. Only the code after the
  // last point is returned, so codes passed through on the way are not checked.
  KyMouseGestureAnalyzer a;
  mouseGestureTrackerInitWithRect(a, {0, 0, 1440, 900});
  double x = 500, y = 500;
  // The starting point is fed too; with no moves its code is the result, which the "no move yet"
  // case expects to be kMouseGestureStarted.
  std::int64_t code = mouseGestureTrackerAddPoint(a, x, y);
  for (const auto& [dx, dy] : moves) {
    x += dx;
    y += dy;
    code = mouseGestureTrackerAddPoint(a, x, y);
  }
  return code;
}

TEST(MouseGestureAnalyzer, Directions) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> moves;
    std::int64_t code;
  };
  // The rows pin down three rules. A move of 15 is too short to count, but a second 15 the same
  // way gives a direction. Equal x and y distances count as horizontal. A stroke has at most two
  // legs: a third turn gives kMouseGestureNone, and further moves do not bring it back.
  const Case cases[] = {
      {"no move yet", {}, kMouseGestureStarted},
      {"up 60", {{0, 60}}, kMouseGestureUp},
      {"down 60", {{0, -60}}, kMouseGestureDown},
      {"left 60", {{-60, 0}}, kMouseGestureLeft},
      {"right 60", {{60, 0}}, kMouseGestureRight},
      {"left 40 then up 40", {{-40, 0}, {0, 40}}, kMouseGestureLeftUp},
      {"left, up, then right: a third leg", {{-40, 0}, {0, 40}, {40, 0}}, kMouseGestureNone},
      {"15 then 15 along x: the second counts", {{15, 0}, {15, 0}}, kMouseGestureRight},
      {"15 along x only", {{15, 0}}, kMouseGestureStarted},
      {"diagonal 25/25 is horizontal", {{25, 25}}, kMouseGestureRight},
      {"diagonal -25/25 is horizontal", {{-25, 25}}, kMouseGestureLeft},
      {"up then down", {{0, 40}, {0, -40}}, kMouseGestureUpDown},
      {"down then up", {{0, -40}, {0, 40}}, kMouseGestureDownUp},
      {"left then right", {{-40, 0}, {40, 0}}, kMouseGestureLeftRight},
      {"right then left", {{40, 0}, {-40, 0}}, kMouseGestureRightLeft},
      {"up then left", {{0, 40}, {-40, 0}}, kMouseGestureUpLeft},
      {"up then right", {{0, 40}, {40, 0}}, kMouseGestureUpRight},
      {"down then left", {{0, -40}, {-40, 0}}, kMouseGestureDownLeft},
      {"down then right", {{0, -40}, {40, 0}}, kMouseGestureDownRight},
      {"left then down", {{-40, 0}, {0, -40}}, kMouseGestureLeftDown},
      {"right then up", {{40, 0}, {0, 40}}, kMouseGestureRightUp},
      {"right then down", {{40, 0}, {0, -40}}, kMouseGestureRightDown},
      {"up-right, then sideways", {{0, 40}, {40, 0}, {0, 40}}, kMouseGestureNone},
      {"an invalid stroke stays invalid", {{-40, 0}, {0, 40}, {40, 0}, {40, 0}}, kMouseGestureNone},
  };
  // The case name is printed on failure, as all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(stroke(c.moves), c.code) << c.name;
}

// Stands in for the drawn panel and writes its calls as words into a borrowed log, so a test can
// check their order. setFrame is left out of the log.
struct FakePanel : KyMouseGesturePanel {
  std::vector<std::string>* log;
  explicit FakePanel(std::vector<std::string>* l) : log(l) {}
  void setFrame(const KyGestureRect&) override {}
  void addPoint(KyGesturePoint) override { log->push_back("point"); }
  void setGesture(std::int64_t code) override { log->push_back("gesture " + std::to_string(code)); }
  void orderOut() override { log->push_back("orderOut"); }
  void resetView() override { log->push_back("reset"); }
};

// The recogniser on a fake desktop: the pointer, the window under it, replays and panels are recorded.
struct Rig {
  // Passes each executed id on to a vector owned by the rig, so the ids can still be read after
  // the sink itself is gone.
  struct Sink : KyMouseGestureDelegate {
    std::vector<std::int64_t>* out = nullptr;
    void executeCommand(std::int64_t id) override { out->push_back(id); }
  };
  std::vector<std::int64_t> commands;
  // The rig keeps its own shared reference, so a test can drop it to play a delegate that goes
  // away before its command is due.
  std::shared_ptr<Sink> delegate = std::make_shared<Sink>();
  std::vector<KyGesturePoint> replays;
  std::vector<std::string> panelLog;
  // Blocks handed to env.after wait here until runLater(), which spares the tests a real delay.
  std::vector<std::function<void()>> later;
  KyGesturePoint mouse{300, 400};
  bool overOurWindow = true;
  KyGestureRect window{100, 100, 800, 600};
  // Declared last and therefore destroyed first: the recogniser's callbacks and panels write into
  // the members above.
  std::unique_ptr<KyMouseGesture> g;

  // The callbacks capture this, so a rig has to stay where it was built and must not be copied or
  // moved.
  explicit Rig(bool allow = true) {
    KyMouseGesture::Environment env;
    env.mouseLocation = [this] { return mouse; };
    env.isUpMainWindow = [this] { return overOurWindow; };
    env.mainScreenFrame = [] { return KyGestureRect{0, 0, 1440, 900}; };
    env.replayRightClick = [this](KyGesturePoint p) { replays.push_back(p); };
    env.after = [this](double seconds, std::function<void()> block) {
      // Every delayed block is checked to ask for 0.1 s, whichever test scheduled it.
      EXPECT_DOUBLE_EQ(seconds, 0.1);
      later.push_back(std::move(block));
    };
    env.makePanel = [this](const KyGestureRect&, KyMouseGestureViewDelegate&, bool, bool) {
      panelLog.push_back("made");
      return std::make_unique<FakePanel>(&panelLog);
    };
    delegate->out = &commands;
    g = std::make_unique<KyMouseGesture>(allow, delegate, true, true, env);
  }

  // Takes x and y relative to the window, and returns whether the recogniser took the event for
  // itself.
  bool send(R::Type type, double x, double y, std::uint64_t flags = 0) {
    R r;
    r.type = type;
    r.locationInWindow = {x, y};
    r.windowFrame = window;
    r.modifierFlags = flags;
    // The pointer is kept in screen space and set before the event is handled, since the
    // recogniser can ask for it meanwhile. With the window at (100, 100), an event at (200, 200)
    // puts the pointer at (300, 300).
    mouse = {window.x + x, window.y + y};
    return g->handleGestureEvent(r);
  }
  // Plays the end of the delay. A block run here must not schedule another one, because adding to
  // the vector would break the loop over it.
  void runLater() {
    for (auto& b : later) b();
    later.clear();
  }
};

TEST(MouseGestureRecogniser, StrokeRunsItsCommandAfterTheRelease) {
  Rig r;
  // Binds the upward stroke to id 1011 and a title; the id should come back through the delegate
  // and the title through getCommandTitle.
  r.g->setGestureType(kMouseGestureUp, 1011, "下一张");
  EXPECT_TRUE(r.send(R::kRightMouseDown, 200, 200));
  EXPECT_FALSE(r.send(R::kRightMouseDragged, 200, 205));  // within 10 pixels: not yet a stroke
  // Drags to 220, 240 and 260 put the pointer up to 60 above the press, well past the 10 pixels,
  // so each is taken.
  for (int y = 220; y <= 260; y += 20) EXPECT_TRUE(r.send(R::kRightMouseDragged, 200, y));
  EXPECT_TRUE(r.send(R::kRightMouseUp, 200, 260));
  EXPECT_TRUE(r.commands.empty());  // 0.1 s later
  r.runLater();
  EXPECT_EQ(r.commands, std::vector<std::int64_t>{1011});
  EXPECT_EQ(r.g->curentType(), kMouseGestureUp);
  EXPECT_TRUE(r.replays.empty());
  EXPECT_FALSE(r.g->hasPanel());
  // The log shows the panel's life: made once, before any other call, and reset as the last one,
  // even though it was already released by then.
  EXPECT_EQ(r.panelLog.front(), "made");
  EXPECT_EQ(std::count(r.panelLog.begin(), r.panelLog.end(), "made"), 1);
  EXPECT_EQ(r.panelLog.back(), "reset");
  EXPECT_EQ(r.g->getCommandTitle(kMouseGestureUp), "下一张");
}

// The command is due 0.1 s after the release: a delegate gone by then is not called.
TEST(MouseGestureRecogniser, ADelegateGoneBeforeTheCommandIsDueIsNotCalled) {
  Rig r;
  r.g->setGestureType(kMouseGestureUp, 1011, "下一张");
  r.send(R::kRightMouseDown, 200, 200);
  for (int y = 220; y <= 260; y += 20) r.send(R::kRightMouseDragged, 200, y);
  r.send(R::kRightMouseUp, 200, 260);
  // Dropped between the release and the due time. The block still runs in runLater(), but must
  // find no delegate to call.
  r.delegate.reset();
  r.runLater();
  EXPECT_TRUE(r.commands.empty());
}

// Each row plays one press, an optional drag and a release, then compares which commands ran and
// how many clicks were replayed. No stroke is bound here, so a recognised stroke reports command
// 0, while an empty list means the delegate was not called at all.
TEST(MouseGestureRecogniser, PermissionsClicksAndReplays) {
  struct Case {
    const char* name;
    bool allow;
    bool overOurWindow;
    R::Type down, drag, up;
    std::uint64_t flags;
    double dragBy;  // pixels up
    std::vector<std::int64_t> commands;
    int replays;
  };
  const std::uint64_t ctrl = R::kControl;
  // The distances lie on both sides of the 10 pixel limit: 8 stays a click and is replayed, 60
  // becomes a stroke and is not. Control turns the left button into a gesture button only when no
  // other listed modifier is down. Rows that are no gesture expect neither a command nor a replay.
  const Case cases[] = {
      {"right click moved 8 pixels: replayed", true, true, R::kRightMouseDown, R::kRightMouseDragged,
       R::kRightMouseUp, 0, 8, {}, 1},
      {"stroke with no command: 0", true, true, R::kRightMouseDown, R::kRightMouseDragged, R::kRightMouseUp, 0, 60,
       {0}, 0},
      {"control-left drag is a stroke", true, true, R::kLeftMouseDown, R::kLeftMouseDragged, R::kLeftMouseUp, ctrl,
       60, {0}, 0},
      {"control-left click is replayed as a right click", true, true, R::kLeftMouseDown, R::kLeftMouseDragged,
       R::kLeftMouseUp, ctrl, 0, {}, 1},
      {"control and shift: not a gesture", true, true, R::kLeftMouseDown, R::kLeftMouseDragged, R::kLeftMouseUp,
       ctrl | R::kShift, 60, {}, 0},
      {"control with caps lock: not a gesture", true, true, R::kLeftMouseDown, R::kLeftMouseDragged, R::kLeftMouseUp,
       ctrl | R::kCapsLock, 60, {}, 0},
      {"plain left drag: not a gesture", true, true, R::kLeftMouseDown, R::kLeftMouseDragged, R::kLeftMouseUp, 0, 60,
       {}, 0},
      {"over no window of ours", true, false, R::kRightMouseDown, R::kRightMouseDragged, R::kRightMouseUp, 0, 60, {},
       0},
      {"gestures not allowed", false, true, R::kRightMouseDown, R::kRightMouseDragged, R::kRightMouseUp, 0, 60, {}, 0},
  };
  for (const auto& c : cases) {
    Rig r(c.allow);
    r.overOurWindow = c.overOurWindow;
    r.send(c.down, 200, 200, c.flags);
    // A distance of 0 sends no drag at all, which makes a pure click.
    if (c.dragBy > 0) r.send(c.drag, 200, 200 + c.dragBy, c.flags);
    r.send(c.up, 200, 200 + c.dragBy, c.flags);
    // Needed before the checks: without it the command list would be empty for real strokes as
    // well.
    r.runLater();
    EXPECT_EQ(r.commands, c.commands) << c.name;
    EXPECT_EQ(static_cast<int>(r.replays.size()), c.replays) << c.name;
  }
}

// If the recogniser took its own replayed press, each replay would cause the next and the click
// would never reach a widget.
TEST(MouseGestureRecogniser, TheReplayedDownIsLetThrough) {
  Rig r;
  r.send(R::kRightMouseDown, 200, 200);
  r.send(R::kRightMouseUp, 200, 200);
  // Stops the test here on failure, because the next line reads the first element.
  ASSERT_EQ(r.replays.size(), 1u);
  EXPECT_EQ(r.replays[0], (KyGesturePoint{300, 300}));
  // The replayed click comes back at the same place: its down is not taken.
  EXPECT_FALSE(r.send(R::kRightMouseDown, 200, 200));
  // Once the replayed press has been seen, the remembered point is moved far off the screen, so a
  // later press at the same place does not match it.
  EXPECT_EQ(r.g->simulateClickPoint(), (KyGesturePoint{-10000, -10000}));
  r.send(R::kRightMouseUp, 200, 200);
  EXPECT_EQ(r.replays.size(), 1u);  // never replayed again
  // A real press afterwards is taken again.
  EXPECT_TRUE(r.send(R::kRightMouseDown, 200, 200));
}

TEST(MouseEventCapture, AnExitDuringADragWaitsForTheRelease) {
  KyMouseEventCapture capture;
  // Records differ only in type and x; y stays 0.
  auto rec = [](R::Type t, double x = 0) {
    R r;
    r.type = t;
    r.locationInWindow = {x, 0};
    return r;
  };
  auto types = [](const std::vector<R>& v) {
    std::vector<R::Type> t;
    for (const auto& r : v) t.push_back(r.type);
    return t;
  };
  // With no button down an exit is passed on at once.
  EXPECT_EQ(types(capture.capture(rec(R::kMouseExited))), std::vector<R::Type>{R::kMouseExited});
  capture.capture(rec(R::kLeftMouseDown));
  // With the button down the exit is held back, and the release then brings out both, the release
  // first.
  EXPECT_TRUE(capture.capture(rec(R::kMouseExited)).empty());
  const auto up = capture.capture(rec(R::kLeftMouseUp, 42));
  ASSERT_EQ(types(up), (std::vector<R::Type>{R::kLeftMouseUp, R::kMouseExited}));
  EXPECT_EQ(up[1].locationInWindow.x, 42);  // at the release's place
  capture.capture(rec(R::kLeftMouseDown));
  EXPECT_TRUE(capture.capture(rec(R::kMouseExited)).empty());
  // Coming back in before the release cancels the held exit, so the release that follows comes out
  // alone.
  EXPECT_TRUE(capture.capture(rec(R::kMouseEntered)).empty());  // back in: both dropped
  EXPECT_EQ(types(capture.capture(rec(R::kLeftMouseUp))), std::vector<R::Type>{R::kLeftMouseUp});
}

// Gives the same answer for every gesture code. A test changes id or title between checks to
// switch the tip off without building a new panel.
struct Titles : KyMouseGestureViewDelegate {
  KyMouseGestureItem item{0};
  std::int64_t id = 1011;
  std::string title = "下一张";
  const KyMouseGestureItem* getGestureItem(std::int64_t) const override { return &item; }
  std::int64_t getCommandID(std::int64_t) const override { return id; }
  std::string getCommandTitle(std::int64_t) const override { return title; }
};

class MouseGesturePanel : public ::testing::Test {
 protected:
  // A fixed screen of 1440 by 900 makes the conversion from screen to base coordinates the same on
  // every machine.
  void SetUp() override {
    platform::Coordinates::setScreensForTesting(
        std::vector<platform::ScreenInfo>{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 880), 1.0}});
  }
};

TEST_F(MouseGesturePanel, DrawsTheStrokeAndTheTip) {
  Titles titles;
  KyMouseGestureWindowController panel({100, 100, 400, 300}, &titles, true, true);
  KyMouseGestureView* view = panel.view();
  panel.addPoint({200, 200});  // base (100, 100)
  EXPECT_TRUE(view->hasPath());
  // The single element is the starting move, which has no length to draw.
  EXPECT_EQ(view->path()->elementCount(), 1);  // the first point draws nothing
  panel.addPoint({300, 200});
  EXPECT_EQ(view->point(), (KyGesturePoint{200, 100}));
  panel.setGesture(kMouseGestureRight);
  const auto tip = view->tipRect();
  ASSERT_TRUE(tip.has_value());
  // The pointer's base x of 200 plus the gap of 6.
  EXPECT_EQ(tip->x(), 206);
  // The title width of 100 plus 32, which leaves 16 on each side of the text.
  EXPECT_EQ(KyMouseGestureView::tipBackgroundRect({0, 0}, 100, 36).width(), 132);

  // grab() renders at once, so it shows the gesture although setGesture() asks for no redisplay.
  // The picture may have more pixels than points, hence the factor on every position sampled
  // below.
  const QImage shot = view->grab().toImage();
  const double dpr = shot.devicePixelRatio();
  // The stroke from base (100, 100) to (200, 100): widget row 300 - 100 = 200.
  const QColor line = shot.pixelColor(QPoint(150, 200) * dpr);
  // The tolerance of 8 leaves room for the stroke's alpha of 0.95.
  EXPECT_NEAR(line.red(), 84, 8);
  EXPECT_NEAR(line.green(), 180, 8);
  EXPECT_NEAR(line.blue(), 241, 8);
  // The tip lies below and right of the pointer.
  EXPECT_GT(shot.pixelColor(QPoint(210, 300 - 100 + 20) * dpr).alpha(), 100);
  EXPECT_NE(shot.pixelColor(QPoint(10, 10) * dpr), line);  // nothing drawn away from the stroke

  // tipRect() asks the delegate anew on each call, so a changed id or title counts without a
  // repaint.
  titles.id = 0;  // no command: no tip
  EXPECT_FALSE(view->tipRect().has_value());
  titles.id = 5;
  titles.title.clear();  // an empty title: no tip
  EXPECT_FALSE(view->tipRect().has_value());
  panel.resetView();
  EXPECT_FALSE(view->hasPath());
  EXPECT_EQ(view->gesture(), 0);
}

// With lines off the path still exists, since hasPath() and the tip's place do not depend on
// drawing, but it may hold no line elements.
TEST_F(MouseGesturePanel, WithoutLinesOnlyPointsAreKept) {
  Titles titles;
  KyMouseGestureWindowController panel({100, 100, 400, 300}, &titles, false, true);
  panel.addPoint({200, 200});
  panel.addPoint({300, 200});
  panel.addPoint({300, 300});
  const QPainterPath* path = panel.view()->path();
  ASSERT_NE(path, nullptr);
  for (int i = 0; i < path->elementCount(); ++i) EXPECT_TRUE(path->elementAt(i).isMoveTo()) << i;
}

// The Qt side: the replayed click reaches the widget under the pointer as a context-menu request.
TEST_F(MouseGesturePanel, ReplayedRightClickOpensTheContextMenu) {
  struct Target : QWidget {
    int menus = 0;
    int presses = 0;
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
    // The comparison adds 1 for the right button and 0 for others.
    void mousePressEvent(QMouseEvent* e) override { presses += e->button() == Qt::RightButton; }
  } target;
  // Without a frame, the window's rectangle and the widget's own area are the same, so the centre
  // taken below lies in the widget.
  target.setWindowFlag(Qt::FramelessWindowHint);
  target.show();
  platform::Coordinates::setFrame(&target, QRectF(100, 100, 300, 200));
  platform::RunLoop::main().runUntil([&] { return target.isVisible(); }, 5.0);
  // Read back instead of reusing the requested rectangle, as the window system may place the
  // window elsewhere.
  const QRectF frame = platform::Coordinates::frame(&target);
  KyMouseEventView::replayRightClick({frame.center().x(), frame.center().y()});
  // Checked with no event loop run in between, so the replay has to deliver its press and menu
  // before it returns.
  EXPECT_EQ(target.presses, 1);
  EXPECT_EQ(target.menus, 1);
}

// A right click that never became a stroke comes back through the window: the recogniser lets it through and the
// widget under the pointer gets its context menu, once.
TEST_F(MouseGesturePanel, UnusedRightClickReachesTheWidgetOnce) {
  struct Target : QWidget {
    int menus = 0, presses = 0, releases = 0;
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
    void mousePressEvent(QMouseEvent* e) override { presses += e->button() == Qt::RightButton; }
    void mouseReleaseEvent(QMouseEvent* e) override { releases += e->button() == Qt::RightButton; }
  } target;
  struct NoCommands : KyMouseGestureDelegate {
    void executeCommand(std::int64_t) override {}
  };
  auto none = std::make_shared<NoCommands>();
  target.resize(600, 400);
  target.show();
  // QTest sends the events to the QWindow, which exists only once the widget has a native window.
  platform::RunLoop::main().runUntil([&] { return target.windowHandle() && target.isVisible(); }, 5.0);
  KyMouseEventView capture(&target, none, true, true, true);
  QWindow* w = target.windowHandle();
  QTest::mousePress(w, Qt::RightButton, {}, QPoint(200, 200));
  QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(200, 200));
  // The real press stays with the recogniser; the replay brings exactly one context menu.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return target.menus > 0; }, 5.0));
  // The condition is never true, so the loop runs for the full 0.2 s and a second menu would have
  // time to show up.
  platform::RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(target.menus, 1);
  EXPECT_EQ(target.presses, 1);  // the replay's press and release, both
  EXPECT_EQ(target.releases, 1);
  // The remembered replay point is cleared again, which shows that the replay came back through
  // the recogniser.
  EXPECT_EQ(capture.mouseGesture().simulateClickPoint(), (KyGesturePoint{-10000, -10000}));
}

// The Qt side end to end: a right-button stroke over a view with the capturing overlay runs the command.
TEST_F(MouseGesturePanel, StrokeOverTheCapturingViewRunsItsCommand) {
  struct Commands : KyMouseGestureDelegate {
    std::vector<std::int64_t> ids;
    void executeCommand(std::int64_t id) override { ids.push_back(id); }
  };
  auto commands = std::make_shared<Commands>();
  struct Menus : QWidget {
    int menus = 0;
    void contextMenuEvent(QContextMenuEvent*) override { ++menus; }
  } menus;
  QWidget& container = menus;
  container.resize(600, 400);
  container.show();
  platform::RunLoop::main().runUntil([&] { return container.windowHandle() && container.isVisible(); }, 5.0);
  KyMouseEventView capture(&container, commands, true, true, true);
  // Only the left stroke is bound, so id 1010 can come from no other direction.
  capture.setGestureType(kMouseGestureLeft, 1010, "上一张");
  QWindow* w = container.windowHandle();
  QTest::mousePress(w, Qt::RightButton, {}, QPoint(400, 200));
  // Five moves of 20 take the pointer from 400 to 300, a single leg to the left.
  for (int x = 380; x >= 300; x -= 20) QTest::mouseMove(w, QPoint(x, 200));
  QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(300, 200));
  // The command is due only after the release, so the loop has to run; 5 s is just the limit for a
  // failing test.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !commands->ids.empty(); }, 5.0));
  EXPECT_EQ(commands->ids, std::vector<std::int64_t>{1010});
  EXPECT_EQ(menus.menus, 0);  // a stroke opens no context menu
}

}  // namespace
