#include "platform/system/Appearance.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(AppearanceTest, ObserversHearEachChangeOnceWithTheNewValueInPlace) {
  Appearance a;
  EXPECT_FALSE(a.isDark());
  std::vector<bool> heard;
  bool valueWhenCalled = false;
  a.addObserver([&](bool dark) {
    heard.push_back(dark);
    valueWhenCalled = a.isDark();
  });
  a.setDark(true);
  a.setDark(true);  // no change, no call
  a.setDark(false);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_FALSE(valueWhenCalled);
  a.setDark(true);
  EXPECT_TRUE(valueWhenCalled);
}

TEST(AppearanceTest, ObserversMayRemoveThemselvesAndOthersWhileBeingCalled) {
  Appearance a;
  int first = 0, second = 0, third = 0;
  Appearance::ObserverId secondId = 0, firstId = 0;
  firstId = a.addObserver([&](bool) {
    ++first;
    a.removeObserver(firstId);
    a.removeObserver(secondId);
  });
  secondId = a.addObserver([&](bool) { ++second; });
  a.addObserver([&](bool) { ++third; });
  a.setDark(true);
  a.setDark(false);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0) << "removed before its turn";
  EXPECT_EQ(third, 2);
}

TEST(AppearanceTest, CallsRunOnTheThreadThatChangedTheAppearance) {
  Appearance a;
  std::thread::id calledOn;
  a.addObserver([&](bool) { calledOn = std::this_thread::get_id(); });
  std::thread t([&] { a.setDark(true); });
  const auto changer = t.get_id();
  t.join();
  EXPECT_EQ(calledOn, changer);
  EXPECT_EQ(&Appearance::shared(), &Appearance::shared());
}

}  // namespace
}  // namespace platform
