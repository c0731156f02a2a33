#include "Lumarch/Common/KyPerformanceMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

namespace fs = std::filesystem;
using platform::RunLoop;

namespace {

constexpr double kBound = 20.0;
constexpr double kStep = 0.05;  // 10 steps: a report after half a second of stall
constexpr int kSteps = 10;

std::vector<fs::path> reports(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("performance_log_", 0) == 0 && e.path().extension() == ".log")
      out.push_back(e.path());
  return out;
}

class KyPerformanceMonitorTest : public ::testing::Test {
 protected:
  KyPerformanceMonitor::Options options(bool liveCapture = false) {
    KyPerformanceMonitor::Options o;
    o.stepSeconds = kStep;
    o.stepsBeforeReport = kSteps;
    o.reportFolder = dir_.path().string();
    if (!liveCapture) o.reportProvider = [this] { return "report " + std::to_string(++made_); };
    return o;
  }
  // Blocks the main thread inside a main-queue block until `released` holds (bounded), as a slow handler would.
  void stallMainThread(const std::function<bool()>& released) {
    std::atomic<bool> ran{false};
    platform::DispatchQueue::main().async([&] {
      kytest::waitFor(released, kBound);
      ran = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ran.load(); }, kBound));
  }
  kytest::TempDir dir_;
  std::atomic<int> made_{0};
};

}  // namespace

TEST_F(KyPerformanceMonitorTest, OneReportPerStallAndNoneForShortOnes) {
  KyPerformanceMonitor monitor(options());
  monitor.startMonitor();
  const auto firstObserver = monitor.observer();
  monitor.startMonitor();
  EXPECT_EQ(monitor.observer(), firstObserver) << "a second start installs nothing";
  ASSERT_TRUE(RunLoop::main().containsObserver(firstObserver, RunLoop::kCommonModes));

  // A stall well past the threshold: one report, however long it lasts.
  stallMainThread([&] { return made_.load() >= 1 && monitor.reported() && monitor.timeoutCount() >= 3 * kSteps; });
  EXPECT_EQ(made_.load(), 1);

  // The main thread moved on; the next stall is a new one.
  stallMainThread([&] { return made_.load() >= 2; });
  EXPECT_EQ(made_.load(), 2);

  // A stall of a third of the threshold writes nothing.
  stallMainThread([] {
    std::this_thread::sleep_for(std::chrono::duration<double>(kStep * kSteps / 3));
    return true;
  });
  const auto steps = monitor.stepsForTesting();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return monitor.stepsForTesting() >= steps + 2; }, kBound));
  EXPECT_EQ(made_.load(), 2);

  const auto files = reports(dir_.path());
  ASSERT_EQ(files.size(), 2u) << "two files even within one second";
  for (const auto& f : files) EXPECT_EQ(kytest::readFile(f).rfind("report ", 0), 0u);

  monitor.stopMonitor();
  EXPECT_FALSE(RunLoop::main().containsObserver(firstObserver, RunLoop::kCommonModes));
  EXPECT_FALSE(monitor.observer());
}

TEST_F(KyPerformanceMonitorTest, AMainThreadAsleepWaitingForEventsIsNoStall) {
  KyPerformanceMonitor monitor(options());
  monitor.startMonitor();
  // Nothing to do: the loop sleeps (its last activity is "before waiting") far longer than the threshold.
  const auto steps = monitor.stepsForTesting();
  RunLoop::main().runMode(RunLoop::kDefaultMode, kStep * kSteps * 3);
  EXPECT_GE(monitor.stepsForTesting(), steps + kSteps) << "the watchdog kept looking meanwhile";
  EXPECT_EQ(made_.load(), 0);
  EXPECT_EQ(monitor.timeoutCount(), 0);
  monitor.stopMonitor();
}

TEST_F(KyPerformanceMonitorTest, LiveReportListsEveryThreadWithTheMainThreadMarked) {
  KyPerformanceMonitor monitor(options(true));
  monitor.startMonitor();
  stallMainThread([&] { return !reports(dir_.path()).empty(); });
  monitor.stopMonitor();
  const auto files = reports(dir_.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = kytest::readFile(files[0]);
  EXPECT_NE(text.find("Blocked:"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("Thread 0"), std::string::npos);
  EXPECT_NE(text.find("main thread busy for 500 ms"), std::string::npos);
}

TEST(KyStartupTimeMonitorTest, LogsBothDurationsEachTime) {
  kytest::TempDir dir;
  platform::FileLogger::Options o;
  o.directory = dir.path();
  o.fileNamePrefix = "startup";
  auto logger = std::make_shared<platform::FileLogger>(o);
  platform::Log::shared().addLogger(logger);

  const auto started = KyStartupTimeMonitor::processStartTime();
  const double age = platform::Date::now().timeIntervalSince(started);
  EXPECT_GE(age, 0);
  EXPECT_LT(age, 3600) << "this process started moments ago";

  KyStartupTimeMonitor monitor;
  monitor.appWillStartLoading();
  monitor.appDidFinishLoading();
  monitor.appDidFinishLoading();
  EXPECT_GE(monitor.stopTime(), monitor.startTime());
  ASSERT_TRUE(platform::Log::shared().flush());
  platform::Log::shared().removeLogger(logger);

  std::string text;
  for (const auto& e : fs::directory_iterator(dir.path())) text += kytest::readFile(e.path());
  int all = 0, after = 0;
  for (std::size_t at = 0; (at = text.find("All process loading in ", at)) != std::string::npos; ++at) ++all;
  for (std::size_t at = 0; (at = text.find("After main loading in ", at)) != std::string::npos; ++at) ++after;
  EXPECT_EQ(all, 2) << text;
  EXPECT_EQ(after, 2);
}
