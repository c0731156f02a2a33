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
  // The start types of a summary, as the server reads them.
  static constexpr std::int32_t kStartTypeStart = 1;
  static constexpr std::int32_t kStartTypeDaily = 3;
  static constexpr std::int32_t kStartTypeUserChange = 4;

  // Borrows the runtime, which must outlive the module; registers the strategy reply type with its protocol register.
  explicit FenlowCrashModule(fenlow::FenlowRuntime& runtime);

  // The user's switch; default on. Changing it takes effect at the next checkAndEnable().
  bool userEnabled() const { return userEnabled_.load(); }
  void setUserEnabled(bool on) { userEnabled_.store(on); }
  // The strategy in force (from the store or the server); null until one is known.
  std::shared_ptr<FenlowLocalStrategy> localStrategy() const;
  // True once a strategy was loaded from the store or received.
  bool hasLocalDB() const { return hasLocalDB_.load(); }
  // True once a strategy query succeeded in this run.
  bool hasSyncServer() const { return hasSyncServer_.load(); }
  void setHasSyncServer(bool on) { hasSyncServer_.store(on); }
  bool isEnabled() const { return enabled_.load(); }
  bool isStarted() const { return started_.load(); }

  // Installs the handlers, registers the crash uploader, arms the daily timer and posts the start-up work once.
  // No-op when enabled.
  void enableModule();
  // Removes the handlers, cancels the daily timer and stops observing activation. No-op when disabled.
  void disableModule();
  // Enables when the user's switch and the strategy both allow, disables when either forbids; true if it changed.
  bool checkAndEnable();
  // Takes a strategy from the server: applies its query interval and merge choice and stores it. False for null;
  // true for one equal to the current (nothing applied). Does not enable or disable by itself (checkAndEnable does).
  bool processStrategy(const std::shared_ptr<FenlowLocalStrategy>& strategy);
  // Loads the stored strategy when none is held yet; false when one is held or none is stored.
  bool fetchCrashStrategyFormDB();

  // The application forwards its activation changes here (while registered).
  void registObserver();
  void unregistObserver();
  // Both do nothing unless registered. A resume less than a second after the last skips the user-information and
  // strategy checks.
  void appResumed();
  void appEnterBackground();

  // Fills the model with the process, device and locale facts; once per process.
  void initCrashProperties();
  // Stores the start summary when the strategy and today's upload state allow.
  void appFenlowStarted();
  void appFenlowResumed();
  void appFenlowEnterBack() {}
  // A new summary at `ms` (milliseconds since the epoch, shifted by the server's time delta); null when the server's
  // strategy has disabled the module. Not stored: the caller saves it.
  std::shared_ptr<FenlowSummaryInfo> creatSummaryInfo(std::int32_t startType, std::int64_t ms);
  // Stores a user-change summary and starts the user-information upload; only while enabled and started.
  void insertUserChangeSm();
  void checkAndUploadUserInfo();

  // Arms one timer for just after local midnight (up to ten minutes of jitter), replacing the armed one.
  void initDailySummaryInfoTimer();
  void closeDailySummaryInfodTimer();
  // Stores the daily summary, uploads it when allowed and re-arms the timer.
  void insertDailySummaryInfo();

  // Where crash records go: always the configured endpoint (a reply cannot redirect them).
  std::string targetUrl() const;

 private:
  void applyQueryInterval(const std::shared_ptr<FenlowLocalStrategy>& strategy);
  // The once-per-process start-up, on a worker: properties, stored strategy, first query, start summary, clean-up.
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
