/*
 * Drives a manager built on a local appearance object and checks which registered callbacks run,
 * with which flag and on which thread. Callbacks made by one recorder append name and flag to a
 * shared list. Each test changes the appearance, turns the main loop until the expected walks and
 * their posted calls are done, then compares the list.
 */
#include "Lumarch/Common/KyThemeManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Appearance.h"

namespace {

// Upper limit for each wait; a wait that runs into it fails its assertion instead of hanging the
// test.
constexpr double kBound = 10.0;

struct Calls {
  std::mutex mu;
  std::vector<std::pair<std::string, bool>> seen;  // (who, dark)
  // Atomic because it is raised before the lock is taken.
  std::atomic<int> offMain{0};
  // The callback keeps a pointer to this recorder, so the recorder must outlive every call still
  // queued.
  KyThemeManager::Callback make(const std::string& who) {
    return [this, who](bool dark) {
      if (!platform::isMainThread()) ++offMain;
      std::lock_guard<std::mutex> lock(mu);
      seen.emplace_back(who, dark);
    };
  }
  std::vector<std::pair<std::string, bool>> sorted() {
    std::lock_guard<std::mutex> lock(mu);
    auto s = seen;
    // Delivery order is undefined, so the tests compare sorted pairs; for one name, false comes
    // before true.
    std::sort(s.begin(), s.end());
    return s;
  }
};

// Runs the main loop until `walks` deliveries have finished and everything they posted has run.
void settle(KyThemeManager& manager, std::uint64_t walks) {
  // The count is cumulative over the manager's life, so a later call must pass the total so far,
  // not the number of new changes.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return manager.finishedWalksForTesting() >= walks; }, kBound));
  std::atomic<bool> drained{false};
  // A walk posts its callbacks before it is counted, so this marker queues behind them; once it
  // has run, they have too.
  platform::DispatchQueue::main().async([&] { drained = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return drained.load(); }, kBound));
}

}  // namespace

TEST(KyThemeManagerTest, ChangeReachesLivingRegistrationsOnTheMainThread) {
  platform::Appearance appearance;
  KyThemeManager manager(appearance);
  EXPECT_FALSE(manager.darkMode());
  Calls calls;

  auto kept = std::make_shared<int>(1);
  auto replaced = std::make_shared<int>(2);
  auto removed = std::make_shared<int>(3);
  auto dying = std::make_shared<int>(4);
  int widget = 5;  // a delegate that is not reference counted
  manager.addDelegate(kept, calls.make("kept"));
  manager.addDelegate(replaced, calls.make("replaced-first"));
  manager.addDelegate(replaced, calls.make("replaced"));
  manager.addDelegate(removed, calls.make("removed"));
  manager.addDelegate(dying, calls.make("dying"));
  manager.addDelegate(&widget, calls.make("widget"));
  manager.removeDelegate(removed.get());
  dying.reset();
  // Five delegates were registered and one removed; registering one twice added no entry.
  EXPECT_EQ(manager.callbackDict().size(), 4u) << "a dead delegate stays registered until replaced or removed";

  bool darkSeenFirst = false;
  manager.addDelegate(&darkSeenFirst, [&](bool) { darkSeenFirst = manager.darkMode(); });
  appearance.setDark(true);
  settle(manager, 1);
  EXPECT_TRUE(darkSeenFirst) << "darkMode is set before the callbacks run";
  manager.removeDelegate(&darkSeenFirst);
  EXPECT_EQ(calls.sorted(), (std::vector<std::pair<std::string, bool>>{
                                {"kept", true}, {"replaced", true}, {"widget", true}}));
  EXPECT_EQ(calls.offMain.load(), 0);
  appearance.setDark(true);  // no change: nothing delivered
  EXPECT_EQ(manager.finishedWalksForTesting(), 1u);
}

TEST(KyThemeManagerTest, QuickChangesDeliverEachFlagAndRemovalBeforeDeliveryWins) {
  platform::Appearance appearance;
  KyThemeManager manager(appearance);
  Calls calls;
  auto view = std::make_shared<int>(1);
  int widget = 2;
  manager.addDelegate(view, calls.make("view"));
  manager.addDelegate(&widget, calls.make("widget"));

  appearance.setDark(true);
  appearance.setDark(false);
  // Both changes happen before the main loop turns, yet two walks times two delegates must give
  // four calls.
  settle(manager, 2);
  EXPECT_EQ(calls.sorted(), (std::vector<std::pair<std::string, bool>>{
                                {"view", false}, {"view", true}, {"widget", false}, {"widget", true}}));
  EXPECT_FALSE(manager.darkMode());

  // The widget goes away (on the main thread) after the walk posted its call but before the call ran.
  calls.seen.clear();
  appearance.setDark(true);
  // Wait without turning the main loop, so the posted calls are still queued.
  ASSERT_TRUE(kytest::waitFor([&] { return manager.finishedWalksForTesting() >= 3; }, kBound));
  manager.removeDelegate(&widget);
  // The third walk is already counted, so this only drains the queued calls.
  settle(manager, 3);
  EXPECT_EQ(calls.sorted(), (std::vector<std::pair<std::string, bool>>{{"view", true}}));
}
