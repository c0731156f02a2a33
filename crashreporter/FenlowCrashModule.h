#pragma once
// Decides whether crash capture runs (the user's switch and the server strategy's enable flag), installs and
// removes the capture handlers, registers the crash uploader as crash listener, reacts to the application becoming
// active or inactive, and writes the start, daily and user-change summaries that the user-information upload
// sends.
//
// States: disabled -> enabled by enableModule() (from install, or checkAndEnable() when switch and strategy allow);
// enabled -> disabled by disableModule(). While enabled the handlers are installed and a daily timer is pending.
// The start-up work (strategy from storage, first query, stored data) runs once per process, on a worker.
// Safe from any thread; one recursive mutex guards the flags.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class FenlowLocalStrategy;
class FenlowSummaryInfo;

namespace fenlow {
class FenlowRuntime;
}

class FenlowCrashModule {
 public:
  static constexpr std::int32_t kStartTypeStart = 1;
  static constexpr std::int32_t kStartTypeDaily = 3;
  static constexpr std::int32_t kStartTypeUserChange = 4;

  explicit FenlowCrashModule(fenlow::FenlowRuntime& runtime);

  bool userEnabled() const { return userEnabled_.load(); }
  void setUserEnabled(bool on) { userEnabled_.store(on); }
  std::shared_ptr<FenlowLocalStrategy> localStrategy() const;
  bool hasLocalDB() const { return hasLocalDB_.load(); }
  bool hasSyncServer() const { return hasSyncServer_.load(); }
  void setHasSyncServer(bool on) { hasSyncServer_.store(on); }
  bool isEnabled() const { return enabled_.load(); }
  bool isStarted() const { return started_.load(); }

  void enableModule();
  void disableModule();
  bool checkAndEnable();
  bool processStrategy(const std::shared_ptr<FenlowLocalStrategy>& strategy);
  bool fetchCrashStrategyFormDB();

  // The application forwards its activation changes here (while registered).
  void registObserver();
  void unregistObserver();
  void appResumed();
  void appEnterBackground();

  void initCrashProperties();
  void appFenlowStarted();
  void appFenlowResumed();
  void appFenlowEnterBack() {}
  std::shared_ptr<FenlowSummaryInfo> creatSummaryInfo(std::int32_t startType, std::int64_t ms);
  void insertUserChangeSm();
  void checkAndUploadUserInfo();

  void initDailySummaryInfoTimer();
  void closeDailySummaryInfodTimer();
  void insertDailySummaryInfo();

  // Where crash records go: always the configured endpoint (a reply cannot redirect them).
  std::string targetUrl() const;

 private:
  void applyQueryInterval(const std::shared_ptr<FenlowLocalStrategy>& strategy);
  void startUpWork();

  fenlow::FenlowRuntime& runtime_;
  mutable std::recursive_mutex mu_;  // guards strategy_ and the transitions of the flags below
  std::shared_ptr<FenlowLocalStrategy> strategy_;
  std::atomic<bool> userEnabled_{true};
  std::atomic<bool> hasLocalDB_{false};
  std::atomic<bool> hasSyncServer_{false};
  std::atomic<bool> enabled_{false};
  std::atomic<bool> startUpDone_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> propertiesDone_{false};
  std::atomic<bool> observing_{false};
  std::atomic<std::int64_t> lastResumeMs_{0};
  std::atomic<std::uint64_t> timerGeneration_{0};  // a fired timer of an older generation does nothing
};
