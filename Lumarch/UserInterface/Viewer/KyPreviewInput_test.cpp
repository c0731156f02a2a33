/*
 * Checks the three input rules with tables of cases: the answer to each key press, the outcome of
 * a sequence of swipe phases, and the requests that a hand-set clock lets through. No widget and
 * no real waiting is involved. Swipe cases use a fresh machine each, whereas the throttle is
 * shared state, so its test installs a clock and must put the normal one back at the end.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"

#include <gtest/gtest.h>

namespace {

using A = KyPreviewKeyAction;

// The flags come in the order command, shift, alt, so `false, false, true` is Alt alone; `meta`
// stays false.
KyPreviewKey key(KyPreviewKey::Code code, char c = 0, bool command = false, bool shift = false, bool alt = false) {
  KyPreviewKey k;
  k.code = code;
  k.character = c;
  k.command = command;
  k.shift = shift;
  k.alt = alt;
  return k;
}

// `consumed` and `useBase` are checked separately because two rows can both be unconsumed and
// still differ: page up goes on to the standard handling, a grading letter does not.
TEST(KyPreviewKeyTableTest, EveryRowOfTheKeyTable) {
  using K = KyPreviewKey;
  struct Case {
    const char* what;
    KyPreviewKey key;
    A action;
    bool consumed;
    bool useBase;
  } cases[] = {
      {"up", key(K::kUp), A::kShowPrevious, true, false},
      {"down", key(K::kDown), A::kShowNext, true, false},
      {"command up still moves", key(K::kUp, 0, true), A::kShowPrevious, true, false},
      {"page up", key(K::kPageUp), A::kShowPreviousLater, false, true},
      {"page down", key(K::kPageDown), A::kShowNextLater, false, true},
      {"space", key(K::kSpace), A::kSpace, true, false},
      {"command z undo", key(K::kOther, 'z', true), A::kNone, true, false},
      {"command c copy", key(K::kOther, 'c', true), A::kCopyLater, false, true},
      {"command x cut", key(K::kOther, 'x', true), A::kNone, true, false},
      {"command v paste", key(K::kOther, 'v', true), A::kNone, true, false},
      {"command a select all", key(K::kOther, 'a', true), A::kNone, true, false},
      {"command shift z redo", key(K::kOther, 'z', true, true), A::kNone, true, false},
      {"delete", key(K::kDelete), A::kDelete, true, false},
      {"command delete", key(K::kDelete, 0, true), A::kDelete, true, false},
      {"command = enlarges", key(K::kOther, '=', true), A::kZoomOut, true, false},
      {"command - shrinks", key(K::kOther, '-', true), A::kZoomIn, true, false},
      {"z grades good, not consumed", key(K::kOther, 'z'), A::kGradeGood, false, false},
      {"x grades medium", key(K::kOther, 'x'), A::kGradeNormal, false, false},
      {"c grades poor", key(K::kOther, 'c'), A::kGradeBad, false, false},
      {"shift z grades good", key(K::kOther, 'z', false, true), A::kGradeGood, false, false},
      {"option c grades poor", key(K::kOther, 'c', false, false, true), A::kGradeBad, false, false},
      {"escape closes", key(K::kEscape), A::kClose, true, false},
      {"= alone is not a zoom", key(K::kOther, '='), A::kNone, false, true},
      {"another letter", key(K::kOther, 'q'), A::kNone, false, true},
  };
  for (const auto& c : cases) {
    const auto r = KyPreviewKeyTable::lookup(c.key);
    EXPECT_EQ(r.action, c.action) << c.what;
    EXPECT_EQ(r.consumed, c.consumed) << c.what;
    EXPECT_EQ(r.useBase, c.useBase) << c.what;
  }
}

TEST(KyPreviewSwipeMachineTest, OneGestureSwitchesOnceInTheDirectionItBeganWith) {
  using P = KyPreviewSwipeMachine::Phase;
  using R = KyPreviewSwipeMachine::Result;
  struct Case {
    const char* what;
    int dx, dy;
    bool cancel;
    R expected;
  } cases[] = {
      {"left swipe: next", -12, 0, false, R::kNext},
      {"right swipe: previous", 9, 0, false, R::kPrevious},
      {"vertical down: next", 0, 5, false, R::kNext},
      {"cancelled: nothing", -12, 0, true, R::kNone},
  };
  for (const auto& c : cases) {
    KyPreviewSwipeMachine m;
    // A new machine counts as ended before it has seen a gesture.
    EXPECT_TRUE(m.switchImageEnd());
    EXPECT_EQ(m.feed(P::kBegan, c.dx, c.dy), R::kNone);
    EXPECT_FALSE(m.switchImageEnd());
    // Stands for the stream of updates in a long swipe, none of which may switch.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(m.feed(P::kChanged), R::kNone);
    if (c.cancel) m.feed(P::kCancelled);
    EXPECT_EQ(m.feed(P::kEnded), c.expected) << c.what;
    // There is no kBegan between the two ends, so the gesture is already spent.
    EXPECT_EQ(m.feed(P::kEnded), R::kNone) << c.what << ": switched twice";
    EXPECT_TRUE(m.switchImageEnd());
  }
  // A zero first event keeps the last direction.
  KyPreviewSwipeMachine m;
  m.feed(P::kBegan, -3, 0);
  m.feed(P::kEnded);
  // The new gesture may switch again because kBegan clears the spent flag, but its zero deltas
  // leave the direction chosen by dx -3.
  m.feed(P::kBegan, 0, 0);
  EXPECT_EQ(m.feed(P::kEnded), R::kNext);
}

TEST(KyPreviewNavigationThrottleTest, OneAcceptedRequestPerFifthOfASecond) {
  double now = 0;
  KyPreviewNavigationThrottle::setClockForTesting([&] { return now; });
  // Accepted at 0, so 0.1 is refused and so is 0.2, because exactly the interval is not enough.
  // 0.2001 passes and becomes the new reference: 0.3 is only 0.0999 later, 0.45 is 0.2499 later.
  struct Step {
    double at;
    bool accepted;
  } steps[] = {{0, true}, {0.1, false}, {0.2, false}, {0.2001, true}, {0.3, false}, {0.45, true}};
  for (const auto& s : steps) {
    now = s.at;
    EXPECT_EQ(KyPreviewNavigationThrottle::accept(), s.accepted) << s.at;
  }
  // The installed clock refers to the local `now`, so it must be replaced before this function
  // returns.
  KyPreviewNavigationThrottle::setClockForTesting(nullptr);
}

}  // namespace
