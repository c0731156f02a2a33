// When the default-viewer tip is due, and what the guide question's answers do.
#include "Lumarch/Components/Launch/KyGuideUsersDefaultPeloraManager.h"

#include <gtest/gtest.h>

#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>

namespace {

// Runs the manager on the real standard defaults and notification centre, but with a role and a
// clock that the test sets. The notifications are counted in `shown` and `hidden`.
class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The standard defaults are shared by the tests, so values left by an earlier one would change
    // the count and the conditions.
    for (const char* key : {G::kOpenCountKey, G::kShownCountKey, G::kLastShownKey, G::kDoNotShowKey})
      defaults().removeObjectForKey(key);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addTargetObserver(this, KyNotificationsShowGuideTips, nullptr, [this](const auto&) { ++shown; });
    center.addTargetObserver(this, KyNotificationsHideGuideTips, nullptr, [this](const auto&) { ++hidden; });
  }
  // The observers capture this fixture and must be gone before it is destroyed.
  void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
  using G = KyGuideUsersDefaultPeloraManager;
  static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
  G make() {
    // Both hooks read the fixture when called, so a test can change `isDefault` or `now` after
    // making the guide. `askedOnMain` stays true once a single query ran on the main queue.
    return G(defaults(), {[this] {
                            askedOnMain = askedOnMain || platform::DispatchQueue::isMainQueueCurrent();
                            return isDefault.load();
                          },
                          [this] { return now; }});
  }
  // One judgement, to its end on the main queue.
  static void judge(G& guide) {
    // `done` runs after the notification is posted, so `shown` is up to date when this returns.
    // The main run loop has to be driven here because the result arrives as a task on the main
    // queue.
    bool finished = false;
    guide.openPeloraAndJudge([&](bool) { finished = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return finished; }, 10));
  }

  // Atomic because the role hook uses these two on a background queue while the test runs on the
  // main thread.
  std::atomic<bool> isDefault{false};
  std::atomic<bool> askedOnMain{false};
  long long now = 1'700'000'000;
  int shown = 0, hidden = 0;
};

TEST_F(GuideTest, TwentyOneLaunchesOnlyCountThenTheTipIsDue) {
  auto guide = make();
  for (int i = 0; i < 21; ++i) judge(guide);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(defaults().integerForKey(G::kOpenCountKey), 21);
  judge(guide);
  EXPECT_EQ(shown, 1) << "never shown before: the last-shown time 0 is long enough ago";
  EXPECT_FALSE(askedOnMain) << "xdg-mime never runs on the main thread";
  EXPECT_EQ(defaults().integerForKey(G::kOpenCountKey), 21) << "the counter stops growing";
}

TEST_F(GuideTest, TipIsHeldBackByEachCondition) {
  struct Case {
    const char* why;
    bool declined, isDefault;
    long long shownCount, lastShownAgo;
    bool due;
  };
  // The first row passes with values just inside the limits: two showings and one second over
  // thirty days. Each other row breaks a single condition, the last one by that one second.
  const Case cases[] = {
      {"due", false, false, 2, G::kThirtyDays + 1, true},
      {"declined", true, false, 0, G::kThirtyDays + 1, false},
      {"already the default viewer", false, true, 0, G::kThirtyDays + 1, false},
      {"shown three times", false, false, 3, G::kThirtyDays + 1, false},
      {"shown 30 days ago exactly", false, false, 1, G::kThirtyDays, false},
  };
  for (const auto& c : cases) {
    shown = 0;
    // A count of 21 is past the counting phase. With less, the call would only count, and the rows
    // that expect no tip would pass without testing their condition.
    defaults().setInteger(21, G::kOpenCountKey);
    defaults().setBool(c.declined, G::kDoNotShowKey);
    defaults().setInteger(c.shownCount, G::kShownCountKey);
    defaults().setInteger(now - c.lastShownAgo, G::kLastShownKey);
    isDefault = c.isDefault;
    auto guide = make();
    judge(guide);
    EXPECT_EQ(shown == 1, c.due) << c.why;
  }
}

TEST_F(GuideTest, AnswersHideTheTipDeclineOrMakeDefault) {
  auto guide = make();
  int madeDefault = 0;
  guide.guideAlertAnswered(1000, [&] { ++madeDefault; });
  EXPECT_EQ(madeDefault, 1);
  EXPECT_FALSE(defaults().boolForKey(G::kDoNotShowKey));
  // The same callback is handed over with the declining answer, so a count still at 1 shows that
  // 1001 does not run it.
  guide.guideAlertAnswered(1001, [&] { ++madeDefault; });
  EXPECT_EQ(madeDefault, 1);
  EXPECT_TRUE(defaults().boolForKey(G::kDoNotShowKey));
  // Each answer hides the tip, whichever it is. No run loop is driven in this test, so the
  // notification has to arrive within the call itself.
  EXPECT_EQ(hidden, 2);
}

}  // namespace
