#include "crashreporter/FenlowCrashModule.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowModelBase.h"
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

namespace {

// HOME and the XDG folders of one test, put back afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home) {
    set("HOME", home);
    set("XDG_DATA_HOME", home / ".local" / "share");
    set("XDG_CONFIG_HOME", home / ".config");
  }
  ~ScopedHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  void set(const std::string& name, const std::filesystem::path& value) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Outcome : FenlowNetRequestDelegate {
  void finishWithResponse(const std::shared_ptr<FenlowResponsePackage>&,
                          const std::shared_ptr<FenlowRequestPackage>&) override {
    finish(false);
  }
  void failWithResponse(const std::optional<platform::Error>&, const std::shared_ptr<FenlowRequestPackage>&) override {
    finish(true);
  }
  void finish(bool failure) {
    std::lock_guard<std::mutex> lock(mu);
    failed = failure;
    done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, failed = false;
};

TEST(FenlowDefaults, WithoutAConfiguredEndpointNothingIsTriedAndRecordsStayInTheDataFolder) {
  fenlow::testing::TempFolder tmp;
  ScopedHome home(tmp.path());
  std::atomic<int> probes{0};
  FenlowSettings s;  // the defaults the program starts from
  // Whatever the code under test does, nothing leaves this machine: the probe says there is no network.
  s.networkProbe = [&] {
    ++probes;
    return false;
  };
  FenlowBundleInfo b;
  b.identifier = "com.orvane.defaultstest";
  b.shortVersion = "1.0";
  s.bundle = b;
  Outcome out;
  {
    fenlow::FenlowRuntime rt(s);
    EXPECT_EQ(rt.module().targetUrl(), "");
    auto request = FenlowRequestPackage::initWithData(rt.model().facts(), kFenlowCmdStrategy, nullptr);
    FenlowNetRequest::initWithUrl(rt, rt.module().targetUrl(), request, &out)->startAsync();
    ASSERT_TRUE(out.wait());
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(probes.load(), 0) << "a request without an endpoint is not even prepared for";

    rt.model().persistKey("probe", std::string("x"));
    const auto folder = rt.model().storageFolder();
    EXPECT_EQ(folder, tmp.path() / ".local/share/com.orvane.defaultstest/.fenlow/com.orvane.defaultstest");
    EXPECT_TRUE(std::filesystem::exists(folder / ".fenlowios.plist"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "crash records are the user's business only";
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Documents"));
}

TEST(FenlowDefaults, MovesWhatAnEarlierVersionLeftInDocuments) {
  fenlow::testing::TempFolder tmp;
  ScopedHome home(tmp.path());
  const auto legacy = tmp.path() / "Documents" / ".fenlow" / "com.x";
  std::filesystem::create_directories(legacy);
  std::ofstream(legacy / ".crash_1_a.data") << "old record";
  std::ofstream(legacy / ".fenlowios.plist") << "old";
  const auto root = tmp.path() / "data" / "com.x";
  std::filesystem::create_directories(root / ".fenlow" / "com.x");
  std::ofstream(root / ".fenlow" / "com.x" / ".fenlowios.plist") << "new";

  EXPECT_EQ(fenlowMoveLegacyStorage("com.x", root), 1);
  std::ifstream record(root / ".fenlow" / "com.x" / ".crash_1_a.data");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(record), {}), "old record");
  std::ifstream kept(root / ".fenlow" / "com.x" / ".fenlowios.plist");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "new") << "the newer file is never replaced";
  EXPECT_TRUE(std::filesystem::exists(legacy / ".fenlowios.plist")) << "what could not move stays";
  EXPECT_FALSE(std::filesystem::exists(legacy / ".crash_1_a.data"));

  std::filesystem::remove(legacy / ".fenlowios.plist");
  EXPECT_EQ(fenlowMoveLegacyStorage("com.x", root), 0);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Documents" / ".fenlow")) << "emptied folders go";
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "Documents"));
}

}  // namespace
