#include "crashreporter/FenlowCrashModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <optional>

#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowNetRequest.h"
#include "crashreporter/FenlowSigHandler.h"
#include "crashreporter/FenlowUploadHandlers.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowDispatcher.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/testing/TempFolder.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() {
    // Capture switches on and off here; the handlers themselves stay out of the test process.
    FenlowSigHandler::sharedInstance().enableHandler(false);
    FenlowNSExpHandler::sharedInstance().enableHandler(false);
    FenlowSettings s;
    s.storageRoot = tmp_.path();
    s.endpoint = "https://127.0.0.1:1/analytics/fenlowsync";
    s.networkProbe = [] { return false; };
    FenlowBundleInfo b;
    b.identifier = "com.orvane.moduletest";
    b.shortVersion = "1.0";
    s.bundle = b;
    runtime_ = std::make_unique<fenlow::FenlowRuntime>(s);
  }
  ~ModuleTest() override {
    runtime_.reset();
    fenlow::setClockForTesting({});
    FenlowSigHandler::sharedInstance().enableHandler(true);
    FenlowNSExpHandler::sharedInstance().enableHandler(true);
  }

  std::shared_ptr<FenlowLocalStrategy> strategy(bool enable, fenlow::StringMap values) {
    const auto& s = runtime_->settings();
    auto st = std::make_shared<FenlowLocalStrategy>(s.requestKey, s.replyKey, s.endpoint);
    st->enable = enable;
    st->valueMap = std::move(values);
    return st;
  }

  fenlow::testing::TempFolder tmp_;
  std::unique_ptr<fenlow::FenlowRuntime> runtime_;
};

TEST_F(ModuleTest, ReadsTheQueryIntervalOfAStrategy) {
  struct Row {
    const char* value;
    std::optional<std::int32_t> expected;  // nothing: the interval stays as it was
  };
  const Row rows[] = {{"600", 86400}, {"1", 86400},         {"28800", 28800},     {"43200", 43200},
                      {"0", std::nullopt}, {"-5", std::nullopt}, {"abc", std::nullopt}};
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    runtime_->strategyHandler().setQueryInterval(7777);
    // Each strategy differs from the one before, so it is adopted.
    runtime_->module().processStrategy(strategy(true, {{"queryInterval", row.value}, {"n", std::to_string(++serial)}}));
    EXPECT_EQ(runtime_->strategyHandler().queryInterval(), row.expected.value_or(7777));
  }
}

TEST_F(ModuleTest, CaptureFollowsTheUsersSwitchAndTheStrategy) {
  auto& module = runtime_->module();
  module.enableModule();
  EXPECT_TRUE(module.isEnabled());
  ASSERT_TRUE(runtime_->dispatcher().waitIdle(std::chrono::seconds(10)));
  module.processStrategy(strategy(false, {{"v", "1"}}));
  EXPECT_TRUE(module.checkAndEnable());
  EXPECT_FALSE(module.isEnabled());
  // A strategy equal to the one in force changes nothing.
  EXPECT_TRUE(module.processStrategy(strategy(false, {{"v", "1"}})));
  module.processStrategy(strategy(true, {{"v", "2"}, {"isMerge", "true"}}));
  EXPECT_TRUE(module.checkAndEnable());
  EXPECT_TRUE(module.isEnabled());
  EXPECT_TRUE(runtime_->crashHandler().isExpMergeUpload());
  module.setUserEnabled(false);
  EXPECT_TRUE(module.checkAndEnable());
  EXPECT_FALSE(module.isEnabled());
  EXPECT_FALSE(module.checkAndEnable());
  // While the server has switched capture off, no summary is made.
  EXPECT_EQ(module.creatSummaryInfo(FenlowCrashModule::kStartTypeDaily, 1000), nullptr);
}

TEST_F(ModuleTest, TheDailyTimerFiresJustAfterMidnight) {
  std::time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  const std::int64_t lateEvening = static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
  fenlow::setClockForTesting([lateEvening] { return lateEvening; });
  for (int i = 0; i < 20; ++i) {
    runtime_->module().initDailySummaryInfoTimer();
    const auto delays = runtime_->dispatcher().pendingDelays();
    ASSERT_FALSE(delays.empty());
    const double last = *std::max_element(delays.begin(), delays.end());
    EXPECT_GE(last, 31.0);   // 00:00:01 at the earliest
    EXPECT_LE(last, 630.0);  // 00:10:00 at the latest
  }
}

}  // namespace

namespace {

TEST(FenlowNetworkUtil, AsksTheProbeAtMostEveryThirtySeconds) {
  fenlow::testing::TempFolder tmp;
  std::atomic<int> probes{0};
  std::atomic<std::int64_t> now{1700000000000};
  fenlow::setClockForTesting([&] { return now.load(); });
  FenlowSettings s;
  s.storageRoot = tmp.path();
  s.networkProbe = [&] {
    ++probes;
    return true;
  };
  {
    fenlow::FenlowRuntime rt(s);
    EXPECT_TRUE(rt.network().networkAvaliable());
    now += 10000;
    EXPECT_TRUE(rt.network().networkAvaliable());
    EXPECT_EQ(probes.load(), 1);
    now += 25000;
    EXPECT_TRUE(rt.network().networkAvaliable());
    EXPECT_EQ(probes.load(), 2);
  }
  fenlow::setClockForTesting({});
}

}  // namespace
