#include "Lumarch/Common/KyStartupTimeMonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

using platform::RunLoop;

constexpr double kLaunchBound = 10.0;

TEST(KyStartupTimeMonitorTest, WorkAfterTheLaunchWaitsForItsEndAndRunsOnTheMainQueueAfterIt) {
  KyStartupTimeMonitor monitor;
  std::vector<std::string> ran;

  // No launch under way (as in tests): at once.
  monitor.runAfterLaunch([&] { ran.push_back("before any launch"); });
  EXPECT_EQ(ran, std::vector<std::string>{"before any launch"});

  ran.clear();
  monitor.appWillStartLoading();
  monitor.runAfterLaunch([&] { ran.push_back("cameras"); });
  monitor.runAfterLaunch([&] { ran.push_back("services"); });
  RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(ran.empty()) << "ran before the launch ended";

  // The end of the launch is the first paint starting: what waited runs on a later turn, in order.
  monitor.appDidFinishLoading();
  EXPECT_TRUE(ran.empty()) << "ran inside the paint that ended the launch";
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran.size() == 2; }, kLaunchBound));
  EXPECT_EQ(ran, (std::vector<std::string>{"cameras", "services"}));

  // Later finishes (the grid shown again) start nothing twice; later work runs at once.
  monitor.appDidFinishLoading();
  monitor.runAfterLaunch([&] { ran.push_back("later"); });
  RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(ran, (std::vector<std::string>{"cameras", "services", "later"}));
}

}  // namespace
