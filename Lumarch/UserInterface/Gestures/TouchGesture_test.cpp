#include <gtest/gtest.h>

#include <functional>

#include "Lumarch/UserInterface/Gestures/TouchGestureController.h"
#include "Lumarch/UserInterface/Gestures/TouchTracker.h"

namespace {

constexpr auto B = TouchPhase::kBegan;
constexpr auto M = TouchPhase::kMoved;
constexpr auto S = TouchPhase::kStationary;
constexpr auto E = TouchPhase::kEnded;

Touch T(std::uint64_t id, TouchPhase phase, double x, double y = 0.5) {
  return Touch{id, phase, x, y, 130, 80};
}

// The recogniser on a clock the test sets, recording what it reports.
struct Rig : TouchEventControllerDelegate {
  std::int64_t nowMs = 1'000'000;
  std::vector<std::int64_t> got;
  TouchEventController c{this, [this] { return TouchTime::fromMilliseconds(nowMs); }};
  void didTouchGesture(std::int64_t g) override { got.push_back(g); }

  void began(std::int64_t t, std::vector<Touch> touches) { at(t), c.touchesBeganWithEvent(touches); }
  void moved(std::int64_t t, std::vector<Touch> touches) { at(t), c.touchesMovedWithEvent(touches); }
  void ended(std::int64_t t, std::vector<Touch> touches) { at(t), c.touchesEndedWithEvent(touches); }
  void at(std::int64_t t) { nowMs = 1'000'000 + t; }
};

// A whole tap by `ids` (x positions) that rest nowhere else: all down at `t`, all up at `t + duration`.
void groupTap(Rig& r, std::int64_t t, const std::vector<double>& xs, std::int64_t duration, std::int64_t spread = 0) {
  std::vector<Touch> down;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    std::vector<Touch> event;
    for (std::size_t j = 0; j <= i; ++j) event.push_back(T(j + 1, j == i ? B : S, xs[j]));
    r.began(t + spread * static_cast<std::int64_t>(i), event);
  }
  std::vector<Touch> up;
  for (std::size_t j = 0; j < xs.size(); ++j) up.push_back(T(j + 1, E, xs[j]));
  r.ended(t + duration, up);
}

TEST(TouchClickTrackers, TapTimings) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;
    std::vector<std::int64_t> gestures;
  };
  const Case cases[] = {
      {"two fingers: left taps 100 ms while the right rests 300 ms",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.7)});
         r.began(200, {T(1, S, 0.7), T(2, B, 0.3)});
         r.ended(300, {T(1, S, 0.7), T(2, E, 0.3)});
       },
       {kTwoFingerLeftClicked}},
      {"two fingers: right taps 120 ms, then again 400 ms later",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.3)});
         r.began(180, {T(1, S, 0.3), T(2, B, 0.7)});
         r.ended(300, {T(1, S, 0.3), T(2, E, 0.7)});
         r.began(600, {T(1, S, 0.3), T(3, B, 0.7)});
         r.ended(720, {T(1, S, 0.3), T(3, E, 0.7)});
       },
       {kTwoFingerRightClicked, kTwoFingerRightClicked}},
      {"two fingers: a tap held too long counts for nothing",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.7)});
         r.began(200, {T(1, S, 0.7), T(2, B, 0.3)});
         r.ended(400, {T(1, S, 0.7), T(2, E, 0.3)});
       },
       {}},
      {"two-finger taps 500 ms apart: the second reports",
       [](Rig& r) {
         groupTap(r, 0, {0.3, 0.7}, 100);
         groupTap(r, 500, {0.3, 0.7}, 100);
       },
       {kTwoFingerDoubleClicked}},
      {"two-finger taps 900 ms apart: nothing; a third 500 ms later reports",
       [](Rig& r) {
         groupTap(r, 0, {0.3, 0.7}, 100);
         groupTap(r, 900, {0.3, 0.7}, 100);
         groupTap(r, 1400, {0.3, 0.7}, 100);
       },
       {kTwoFingerDoubleClicked}},
      {"two fingers lifting in separate events form one group tap",
       [](Rig& r) {
         for (std::int64_t t0 : {0, 400}) {
           r.began(t0, {T(1, B, 0.3)});
           r.began(t0 + 50, {T(1, S, 0.3), T(2, B, 0.7)});
           r.ended(t0 + 100, {T(1, E, 0.3), T(2, S, 0.7)});
           r.ended(t0 + 150, {T(2, E, 0.7)});
         }
       },
       {kTwoFingerDoubleClicked}},
      {"three fingers: the rightmost tapping counts for nothing",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.2), T(2, B, 0.5)});
         for (std::int64_t t0 : {300, 900}) {
           r.began(t0, {T(1, S, 0.2), T(2, S, 0.5), T(3, B, 0.8)});
           r.ended(t0 + 100, {T(1, S, 0.2), T(2, S, 0.5), T(3, E, 0.8)});
         }
       },
       {}},
      {"three fingers: the forefinger tapping twice 600 ms apart",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.5), T(2, B, 0.8)});
         for (std::int64_t t0 : {300, 900}) {
           r.began(t0, {T(1, S, 0.5), T(2, S, 0.8), T(3, B, 0.2)});
           r.ended(t0 + 100, {T(1, S, 0.5), T(2, S, 0.8), T(3, E, 0.2)});
         }
       },
       {kThreeFingerForefingerClicked}},
      {"three fingers: the middle finger tapping twice",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.2), T(2, B, 0.8)});
         for (std::int64_t t0 : {300, 900}) {
           r.began(t0, {T(1, S, 0.2), T(2, S, 0.8), T(3, B, 0.5)});
           r.ended(t0 + 100, {T(1, S, 0.2), T(2, S, 0.8), T(3, E, 0.5)});
         }
       },
       {kThreeFingerMiddleFingerClicked}},
      {"three fingers: resting fingers only 150 ms down when the tap ends",
       [](Rig& r) {
         r.began(0, {T(1, B, 0.5), T(2, B, 0.8), T(3, B, 0.2)});
         r.ended(150, {T(1, S, 0.5), T(2, S, 0.8), T(3, E, 0.2)});
         // The tap is ignored and its entry stays with the tracker.
         EXPECT_EQ(r.c.tracker()->touches().size(), 3u);
         EXPECT_EQ(r.c.tracker()->currentTouchState(), 0);
       },
       {}},
      {"three-finger taps twice", [](Rig& r) { groupTap(r, 0, {0.2, 0.5, 0.8}, 150), groupTap(r, 600, {0.2, 0.5, 0.8}, 150); },
       {kThreeFingerDoubleClicked}},
      {"three-finger taps of 250 ms", [](Rig& r) { groupTap(r, 0, {0.2, 0.5, 0.8}, 250), groupTap(r, 600, {0.2, 0.5, 0.8}, 250); },
       {}},
      {"four fingers whose touch-downs spread over 120 ms",
       [](Rig& r) { groupTap(r, 0, {0.1, 0.3, 0.5, 0.7}, 190, 40), groupTap(r, 500, {0.1, 0.3, 0.5, 0.7}, 190, 40); },
       {}},
      {"four fingers within 100 ms, twice in 700 ms",
       [](Rig& r) { groupTap(r, 0, {0.1, 0.3, 0.5, 0.7}, 150, 30), groupTap(r, 700, {0.1, 0.3, 0.5, 0.7}, 150, 30); },
       {kFourFingerDoubleClicked}},
      {"one finger down and up", [](Rig& r) { groupTap(r, 0, {0.5}, 50); }, {}},
      {"five fingers tapping", [](Rig& r) { groupTap(r, 0, {0.1, 0.3, 0.5, 0.7, 0.9}, 100), groupTap(r, 300, {0.1, 0.3, 0.5, 0.7, 0.9}, 100); },
       {}},
  };
  for (const auto& c : cases) {
    Rig r;
    c.script(r);
    EXPECT_EQ(r.got, c.gestures) << c.name;
  }
}

TEST(TrackpadGestureRecogniser, SwipeDirections) {
  auto three = [](TouchPhase p, double dx, double dy) {
    return std::vector<Touch>{T(1, p, 0.2 + dx, 0.5 + dy), T(2, p, 0.4 + dx, 0.5 + dy), T(3, p, 0.6 + dx, 0.5 + dy)};
  };
  auto four = [](TouchPhase p, double dx, double dy) {
    return std::vector<Touch>{T(1, p, 0.2 + dx, 0.5 + dy), T(2, p, 0.3 + dx, 0.5 + dy), T(3, p, 0.4 + dx, 0.5 + dy),
                              T(4, p, 0.5 + dx, 0.5 + dy)};
  };
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;
    std::vector<std::int64_t> gestures;
  };
  // Trackpad 130 × 80 points: start 2.56, trigger 7.68 points, in either direction.
  const Case cases[] = {
      {"three right, then further: once", [&](Rig& r) {
         r.began(0, three(B, 0, 0));
         r.moved(10, three(M, 0.1, 0));
         r.moved(20, three(M, 0.2, 0));
       }, {kThreeFingerSwipRight}},
      {"three left", [&](Rig& r) { r.began(0, three(B, 0, 0)), r.moved(10, three(M, -0.1, 0)); }, {kThreeFingerSwipLeft}},
      {"three up", [&](Rig& r) { r.began(0, three(B, 0, 0)), r.moved(10, three(M, 0, 0.15)); }, {kThreeFingerSwipUp}},
      {"three down", [&](Rig& r) { r.began(0, three(B, 0, 0)), r.moved(10, three(M, 0, -0.15)); }, {kThreeFingerSwipDown}},
      {"four right", [&](Rig& r) { r.began(0, four(B, 0, 0)), r.moved(10, four(M, 0.1, 0)); }, {kFourFingerSwipRight}},
      {"four up", [&](Rig& r) { r.began(0, four(B, 0, 0)), r.moved(10, four(M, 0, 0.15)); }, {kFourFingerSwipUp}},
      {"a new touch-down re-arms", [&](Rig& r) {
         r.began(0, three(B, 0, 0));
         r.moved(10, three(M, 0.1, 0));
         r.ended(20, three(E, 0.1, 0));
         r.began(100, three(B, 0, 0));
         r.moved(110, three(M, -0.1, 0));
       }, {kThreeFingerSwipRight, kThreeFingerSwipLeft}},
      {"fingers moving apart mark nothing", [&](Rig& r) {
         r.began(0, three(B, 0, 0));
         r.moved(10, {T(1, M, 0.0), T(2, M, 0.4), T(3, M, 0.8)});
       }, {}},
      {"right, then up before the trigger: nothing", [&](Rig& r) {
         r.began(0, three(B, 0, 0));
         r.moved(10, three(M, 0.03, 0.05));
         r.moved(20, three(M, 0.2, 0.05));
       }, {}},
      {"two fingers never swipe", [&](Rig& r) {
         r.began(0, {T(1, B, 0.2), T(2, B, 0.4)});
         r.moved(10, {T(1, M, 0.4), T(2, M, 0.6)});
       }, {}},
  };
  for (const auto& c : cases) {
    Rig r;
    c.script(r);
    EXPECT_EQ(r.got, c.gestures) << c.name;
  }
}

TEST(TrackpadGestureRecogniser, PressesAndPinches) {
  struct Case {
    const char* name;
    int fingers;
    std::int64_t spread;
    std::vector<std::int64_t> gestures;
  };
  const Case cases[] = {
      {"four fingers down within 100 ms", 4, 30, {kFourFingerPressed}},
      {"four fingers 150 ms apart", 4, 50, {}},
      {"three fingers", 3, 20, {kThreeFingerPressed}},
      {"two fingers", 2, 0, {}},
  };
  for (const auto& c : cases) {
    Rig r;
    std::vector<Touch> touches;
    for (int i = 0; i < c.fingers; ++i) {
      touches.push_back(T(i + 1, B, 0.1 * (i + 1)));
      for (int j = 0; j < i; ++j) touches[j].phase = S;
      r.began(c.spread * i, touches);
    }
    r.c.mouseEvent(true);
    r.c.mouseEvent(false);
    EXPECT_EQ(r.got, c.gestures) << c.name;
  }
  Rig pinch;
  for (int i = 0; i < 5; ++i) pinch.c.magnifyWithEvent(0.05);
  pinch.c.magnifyWithEvent(-0.05);
  pinch.c.magnifyWithEvent(0);
  EXPECT_EQ(pinch.got, (std::vector<std::int64_t>{19, 19, 19, 19, 19, 18}));
}

TEST(TrackpadGestureRecogniser, CommandsByGesture) {
  struct Recorder : TouchGestureControllerDelegate {
    std::vector<std::int64_t> commands;
    void onExecuteTouchGestureCommand(std::int64_t id) override { commands.push_back(id); }
  } recorder;
  std::int64_t nowMs = 5'000'000;
  TouchGestureController controller(nullptr, &recorder, [&] { return TouchTime::fromMilliseconds(nowMs); });
  // The viewer's registration.
  controller.registerCommandWithGesture(1, 1010);
  controller.registerCommandWithGesture(2, 1011);
  controller.registerCommandWithGesture(18, 1014);
  controller.registerCommandWithGesture(19, 1015);
  controller.registerCommandWithGesture(42, 1);  // outside the table: ignored
  ASSERT_EQ(controller.gestureItems().size(), 20u);
  auto& c = controller.touchEventController();
  c.touchesBeganWithEvent({T(1, B, 0.7)});
  nowMs += 300;
  c.touchesBeganWithEvent({T(1, S, 0.7), T(2, B, 0.3)});
  nowMs += 100;
  c.touchesEndedWithEvent({T(1, S, 0.7), T(2, E, 0.3)});
  c.magnifyWithEvent(-0.1);
  c.magnifyWithEvent(0.1);
  controller.didTouchGesture(11);  // a swipe with no command
  controller.didTouchGesture(20);  // outside the table
  EXPECT_EQ(recorder.commands, (std::vector<std::int64_t>{1010, 1014, 1015, 0}));
  EXPECT_STREQ(touchGestureName(1), "Two finger left clicked");
  EXPECT_STREQ(touchGestureName(8), "Three finger swip up");
}

// The alternative trackers: a three-finger tap whose resting fingers came too late still counts as a group tap.
TEST(TouchClickTrackers, SpecialThreeCountsALateRestAsAGroupTap) {
  struct Sink : TouchGestureDelegate {
    std::vector<std::int64_t> got;
    void didTouchGesture(std::int64_t g) override { got.push_back(g); }
  } sink;
  std::int64_t nowMs = 0;
  TouchTrackerSpecial3 tracker;
  tracker.setDelegate(&sink);
  tracker.setClock([&] { return TouchTime::fromMilliseconds(nowMs); });
  tracker.setGestureThreshold({200, 200, 100, 800});
  for (std::int64_t t0 : {1000, 1500}) {
    TouchInfoList list;
    for (int i = 0; i < 3; ++i) list.push_back({T(i + 1, B, 0.2 + 0.3 * i), std::nullopt, TouchTime::fromMilliseconds(t0), {}});
    tracker.setTouches(list);
    nowMs = t0 + 100;
    tracker.handleTouchEvent({T(1, E, 0.2), T(2, S, 0.5), T(3, S, 0.8)});
  }
  EXPECT_EQ(sink.got, std::vector<std::int64_t>{kThreeFingerDoubleClicked});
}

}  // namespace
