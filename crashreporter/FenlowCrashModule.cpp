#include "crashreporter/FenlowCrashModule.h"

#include <ctime>
#include <random>

#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowReqDataPackage.h"
#include "crashreporter/FenlowSigHandler.h"
#include "crashreporter/FenlowStackCollector.h"
#include "crashreporter/FenlowUploadHandlers.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowDispatcher.h"
#include "crashreporter/internal/FenlowRuntime.h"

FenlowCrashModule::FenlowCrashModule(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {
  const FenlowSettings& s = runtime.settings();
  runtime.protocolRegister().registResponseObjectType(
      [s] { return std::make_shared<FenlowLocalStrategy>(s.requestKey, s.replyKey, s.endpoint); }, kFenlowCmdStrategy);
}

std::shared_ptr<FenlowLocalStrategy> FenlowCrashModule::localStrategy() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return strategy_;
}

void FenlowCrashModule::enableModule() {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (enabled_.load()) return;
    enabled_.store(true);
  }
  runtime_.model().update([](FenlowModelFacts& m) { m.startTime = fenlow::nowMs() / 1000 * 1000; });
  runtime_.crashHandler().installHandler();
  FENLOG_WORKFLOW("sdk install signal handler %s, exception handler %s",
                  FenlowSigHandler::sharedInstance().isInstalled() ? "success" : "failed",
                  FenlowNSExpHandler::sharedInstance().checkHandler() ? "success" : "failed");
  runtime_.crashHandler().registCrashListerner(&runtime_.crashUploader());
  initDailySummaryInfoTimer();
  runtime_.dispatcher().async([this] { startUpWork(); });
}

void FenlowCrashModule::startUpWork() {
  if (startUpDone_.exchange(true)) {
    FENLOG_WARN("sdk crash module has been initialized");
    return;
  }
  initCrashProperties();
  fetchCrashStrategyFormDB();
  if (hasLocalDB_.load()) {
    auto s = localStrategy();
    if (s && s->queryEnable)
      runtime_.dispatcher().after(2, [this] { runtime_.strategyHandler().startStrategyQuery(); });
    checkAndEnable();
    if (!enabled_.load()) {
      FENLOG_WARN("sdk crash module is disable");
      return;
    }
    FENLOG_INFO("sdk crash module is enable");
    appFenlowStarted();
  } else {
    appFenlowStarted();
    runtime_.strategyHandler().startStrategyQuery();
  }
  started_.store(true);
  registObserver();
  runtime_.storage().loadAllDatas();
  runtime_.storage().deleteAllInvalidCrashes();
}

void FenlowCrashModule::disableModule() {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!enabled_.load()) {
      FENLOG_INFO("crash module already uninstalled");
      return;
    }
    enabled_.store(false);
  }
  runtime_.crashHandler().uninstallHandler();
  closeDailySummaryInfodTimer();
  unregistObserver();
  FENLOG_INFO("crash module is disable");
}

bool FenlowCrashModule::checkAndEnable() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const bool allowed = strategy_ && strategy_->enable;
  if (enabled_.load() && (!userEnabled_.load() || !allowed)) {
    disableModule();
    return true;
  }
  if (!enabled_.load() && userEnabled_.load() && allowed) {
    enableModule();
    return true;
  }
  return false;
}

void FenlowCrashModule::applyQueryInterval(const std::shared_ptr<FenlowLocalStrategy>& strategy) {
  if (!strategy || !strategy->valueMap) return;
  auto it = strategy->valueMap->find("queryInterval");
  if (it == strategy->valueMap->end()) return;
  char* end = nullptr;
  const long long v = std::strtoll(it->second.c_str(), &end, 10);
  if (end == it->second.c_str() || v <= 0) return;
  const std::int32_t interval = v < 28800 ? 86400 : static_cast<std::int32_t>(std::min<long long>(v, INT32_MAX));
  runtime_.strategyHandler().setQueryInterval(interval);
}

bool FenlowCrashModule::fetchCrashStrategyFormDB() {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (strategy_) return false;
  }
  auto stored = runtime_.storage().loadCommonStrategyFile();
  if (!stored) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    strategy_ = stored;
  }
  hasLocalDB_.store(true);
  applyQueryInterval(stored);
  return true;
}

bool FenlowCrashModule::processStrategy(const std::shared_ptr<FenlowLocalStrategy>& strategy) {
  if (!strategy) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (strategy->isEqual(strategy_.get())) return true;
    strategy_ = strategy;
  }
  hasLocalDB_.store(true);
  if (strategy->valueMap) {
    applyQueryInterval(strategy);
    auto it = strategy->valueMap->find("isMerge");
    if (it != strategy->valueMap->end()) runtime_.crashHandler().setExpMergeStrategy(it->second == "true");
  }
  FENLOG_INFO("sdk got remote strategy, %s", strategy->debugDescription().c_str());
  runtime_.storage().saveCommonStrategy(strategy);
  return true;
}

void FenlowCrashModule::registObserver() { observing_.store(true); }
void FenlowCrashModule::unregistObserver() { observing_.store(false); }

void FenlowCrashModule::appResumed() {
  if (!observing_.load()) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  FENLOG_INFO("######### appResumed ");
  const std::int64_t now = fenlow::nowMs();
  runtime_.model().update([now](FenlowModelFacts& m) {
    m.resumeTime = now;
    m.lastRecordTime = now;
  });
  if (now - lastResumeMs_.load() >= 1000) {
    appFenlowResumed();
    runtime_.strategyHandler().checkStrategyQuery(now / 1000);
  }
  lastResumeMs_.store(now);
}

void FenlowCrashModule::appFenlowResumed() {
  checkAndUploadUserInfo();
  FenlowSigHandler::sharedInstance().checkHandler();
  FenlowNSExpHandler::sharedInstance().checkHandler();
}

void FenlowCrashModule::appEnterBackground() {
  if (!observing_.load()) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  FENLOG_INFO("######### appEnterBackground ");
  const std::int64_t now = fenlow::nowMs();
  runtime_.model().update([now](FenlowModelFacts& m) {
    m.backGroundTime = now;
    m.lastRecordTime = now;
    if (m.resumeTime == 0) m.resumeTime = m.startTime;
  });
  appFenlowEnterBack();
  runtime_.model().persistAllKey();
  runtime_.storage().persistAllUserInfoDatas();
}

void FenlowCrashModule::initCrashProperties() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (propertiesDone_.exchange(true)) return;
  const std::int64_t pid = FenlowDeviceUtil::getProcessId();
  const std::int64_t ppid = FenlowDeviceUtil::getParentProcessId();
  const std::string name = FenlowDeviceUtil::getProcessName();
  const std::string parent = FenlowDeviceUtil::getParentProcessName();
  const std::string arch = FenlowDeviceUtil::getCPUArchName();
  const auto disk = static_cast<std::int64_t>(FenlowDeviceUtil::getTotalSpace());
  const auto mem = static_cast<std::int64_t>(FenlowDeviceUtil::getTotalMemory());
  // Locale codes from the environment, as "ll_CC.encoding".
  std::string language, country;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string loc(v);
    loc = loc.substr(0, loc.find_first_of(".@"));
    const auto us = loc.find('_');
    language = loc.substr(0, us);
    if (us != std::string::npos) country = loc.substr(us + 1);
    break;
  }
  runtime_.model().update([&](FenlowModelFacts& m) {
    if (pid > 0) m.processId = pid;
    if (!name.empty()) m.processName = name;
    if (ppid > 0) m.parentProcId = ppid;
    if (!parent.empty()) m.parentProcName = parent;
    m.cpuArch = arch;
    m.diskSize = disk;
    m.memSize = mem;
    if (!country.empty()) m.country = country;
    if (!language.empty() && language != "C" && language != "POSIX") m.language = language;
    m.isReet = FenlowDeviceUtil::isReet();
  });
  FenlowStackCollector::sharedInstance().setProcName(name);
}

std::shared_ptr<FenlowSummaryInfo> FenlowCrashModule::creatSummaryInfo(std::int32_t startType, std::int64_t ms) {
  if (!enabled_.load() && (hasLocalDB_.load() || hasSyncServer_.load())) {
    FENLOG_WARN("server startegy closed Crash module, will not create");
    return nullptr;
  }
  const FenlowModelFacts m = runtime_.model().facts();
  auto s = std::make_shared<FenlowSummaryInfo>();
  s->time = ms + m.serverTimeDelta;
  s->startTime = ms + m.serverTimeDelta;
  s->startType = startType;
  s->userid = m.userid;
  s->proc = m.processName;
  s->sessionId = m.sessionId;
  return s;
}

void FenlowCrashModule::appFenlowStarted() {
  if (!enabled_.load() && localStrategy()) return;
  if (!runtime_.userInfoUploader().checkNeedUpload()) return;
  if (auto s = creatSummaryInfo(kStartTypeStart, runtime_.model().facts().startTime))
    runtime_.storage().saveOneData(s);
}

void FenlowCrashModule::insertUserChangeSm() {
  if (!enabled_.load() || !started_.load()) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  FENLOG_INFO("create one summary info for user change");
  if (auto s = creatSummaryInfo(kStartTypeUserChange, fenlow::nowMs() / 1000 * 1000))
    runtime_.storage().saveOneData(s);
  runtime_.userInfoUploader().startUserInfoUpload();
}

void FenlowCrashModule::checkAndUploadUserInfo() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if ((enabled_.load() || !hasLocalDB_.load()) && runtime_.userInfoUploader().checkNeedUpload())
    runtime_.userInfoUploader().startUserInfoUpload();
}

void FenlowCrashModule::initDailySummaryInfoTimer() {
  closeDailySummaryInfodTimer();
  const std::time_t now = static_cast<std::time_t>(fenlow::nowMs() / 1000);
  struct tm tm {};
  localtime_r(&now, &tm);
  const long toMidnight = (24 - tm.tm_hour) * 3600L - tm.tm_min * 60L - tm.tm_sec;
  static std::mt19937 rng{std::random_device{}()};
  const long jitter = static_cast<long>(rng() % 600) + 1;
  const std::uint64_t generation = timerGeneration_.load();
  runtime_.dispatcher().after(static_cast<double>(toMidnight + jitter), [this, generation] {
    if (timerGeneration_.load() == generation) insertDailySummaryInfo();
  });
}

void FenlowCrashModule::closeDailySummaryInfodTimer() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ++timerGeneration_;
}

void FenlowCrashModule::insertDailySummaryInfo() {
  FENLOG_INFO("create user info for daily using");
  initDailySummaryInfoTimer();
  if (auto s = creatSummaryInfo(kStartTypeDaily, fenlow::nowMs() / 1000 * 1000)) {
    runtime_.storage().saveOneData(s);
    checkAndUploadUserInfo();
  }
}

std::string FenlowCrashModule::targetUrl() const { return runtime_.settings().endpoint; }
