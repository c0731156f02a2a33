#include "crashreporter/FenlowUploadHandlers.h"

#include <chrono>
#include <thread>

#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/internal/FenlowDispatcher.h"
#include "crashreporter/internal/FenlowRuntime.h"

namespace {

constexpr const char* kLastQueryDayKey = "last_st_time";
constexpr const char* kUserInfoDayKey = "user_info_uploaed_day";

std::string today() { return FenlowDeviceUtil::getDayTimeStr(); }

}  // namespace

// ---- strategy query

FenlowStrategyQueryHandler::FenlowStrategyQueryHandler(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {
  lastQueryDay_ = runtime.model().getKeyString(kLastQueryDayKey).value_or("");
}

bool FenlowStrategyQueryHandler::isRunning() const {
  std::lock_guard<std::mutex> lock(mu_);
  return running_;
}

void FenlowStrategyQueryHandler::checkStrategyQuery(std::int64_t nowSeconds) {
  std::int64_t lastSuccess = 0;
  std::string lastDay;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) return;
    lastSuccess = lastSuccessSeconds_;
    lastDay = lastQueryDay_;
  }
  auto& module = runtime_.module();
  if (auto s = module.localStrategy(); s && !s->queryEnable) {
    FENLOG_WARN("strategy closed query strategy");
    return;
  }
  if (!lastDay.empty() && lastDay == today() && !runtime_.model().isVersionChanged()) return;
  if (lastSuccess != 0) {
    const std::int32_t interval = queryInterval() < 28800 ? 86400 : queryInterval();
    const std::int64_t t = nowSeconds == 0 ? fenlow::nowMs() / 1000 : nowSeconds;
    if (t - lastSuccess < interval) return;
  }
  startStrategyQuery();
}

void FenlowStrategyQueryHandler::startStrategyQuery() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) return;
    running_ = true;
  }
  auto request = FenlowRequestPackage::initWithData(runtime_.model().facts(), kFenlowCmdStrategy, nullptr);
  auto& info = runtime_.userInfoUploader();
  if (info.haveUserInfoData()) {
    if (auto payload = info.getStartUploadData()) {
      request->cmd = kFenlowCmdStrategyWithUserInfo;
      request->sBuffer = payload;
    }
  }
  FenlowNetRequest::initWithUrl(runtime_, runtime_.module().targetUrl(), request, this)->startAsync();
}

void FenlowStrategyQueryHandler::finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                                                    const std::shared_ptr<FenlowRequestPackage>& request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
  }
  if (!response) {
    FENLOG_ERROR("FenlowStrategyQueryHandler failed with nil rsponse");
    return failQuery(request);
  }
  if (response->result != 0) {
    FENLOG_ERROR("StrategyQueryHandler failed with  error result code %i ", response->result);
    return failQuery(request);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    lastSuccessSeconds_ = fenlow::nowMs() / 1000;
  }
  auto& module = runtime_.module();
  module.setHasSyncServer(true);
  if (response->cmd == kFenlowCmdStrategy)
    if (auto s = std::dynamic_pointer_cast<FenlowLocalStrategy>(response->sBuffer)) module.processStrategy(s);
  module.checkAndEnable();
  auto payload = request ? std::dynamic_pointer_cast<FenlowUserInfoPackage>(request->sBuffer) : nullptr;
  if (payload)
    runtime_.userInfoUploader().cleanUserInfoData(payload);
  else if (!request || !request->sBuffer)
    module.checkAndUploadUserInfo();
  const std::string day = today();
  {
    std::lock_guard<std::mutex> lock(mu_);
    lastQueryDay_ = day;
  }
  runtime_.model().setKey(kLastQueryDayKey, day);
}

void FenlowStrategyQueryHandler::failWithResponse(const std::optional<platform::Error>& error,
                                                  const std::shared_ptr<FenlowRequestPackage>& request) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
  }
  if (error)
    FENLOG_ERROR("FenlowStrategyQueryHandler failed with eror %s", error->description().c_str());
  else
    FENLOG_ERROR("FenlowStrategyQueryHandler failed with unkown eror");
  failQuery(request);
}

void FenlowStrategyQueryHandler::failQuery(const std::shared_ptr<FenlowRequestPackage>& request) {
  if (request && request->sBuffer) runtime_.userInfoUploader().cleanUserInfoData(nullptr);
  if (!runtime_.module().hasLocalDB())
    runtime_.dispatcher().after(3600, [this] { checkStrategyQuery(0); });
}

// ---- crash upload

FenlowCrashUploadHandler::FenlowCrashUploadHandler(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {}

void FenlowCrashUploadHandler::setCanUploadDelegate(FenlowCanUploadDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  canUploadDelegate_ = d;
}

bool FenlowCrashUploadHandler::uploadCrashes() {
  runtime_.dispatcher().async([this] { doUpload(); });
  return true;
}

bool FenlowCrashUploadHandler::doUpload() {
  if (uploading_.load()) {
    FENLOG_WARN("crash is uploading, will not doUpload");
    return false;
  }
  const auto pending = getCrashToUpload(2);
  if (pending.empty()) return false;
  if (pending.size() > 1) {
    runtime_.dispatcher().after(kNextUploadDelaySeconds, [this] {
      FENLOG_INFO("uplaod left crashes");
      uploadCrashes();
    });
  }
  return doUploadExps({pending.front()}, std::nullopt, std::nullopt, false, nullptr);
}

std::vector<std::shared_ptr<FenlowExpObj>> FenlowCrashUploadHandler::getCrashToUpload(std::int32_t n) {
  std::vector<std::shared_ptr<FenlowExpObj>> out;
  if (n <= 0) return out;
  auto& storage = runtime_.storage();
  storage.loadAllDatas();
  std::vector<std::shared_ptr<FenlowExpObj>> candidates;
  if (runtime_.crashHandler().isExpMergeUpload()) {
    const auto doomed = storage.getCrashesNeedDel();
    if (!doomed.empty()) storage.deleteCrashes(doomed);
    candidates = storage.getCrashesNeedUpload(n);
  } else {
    candidates = storage.getAllCrashed(n);
  }
  const std::string version = runtime_.model().facts().appVersion;
  for (auto& r : candidates) {
    auto it = r->valueMap.find("A23");
    if (it != r->valueMap.end() && it->second != version) {
      FENLOG_WARN("got hsitory crash, will not upload");
      storage.deleteCrash(*r);
      continue;
    }
    out.push_back(r);
  }
  return out;
}

bool FenlowCrashUploadHandler::doUploadExps(const std::vector<std::shared_ptr<FenlowExpObj>>& records,
                                            const std::optional<std::string>& bundleId,
                                            const std::optional<std::string>& bundleVer, bool manual,
                                            FenlowCrashUploadDelegate* delegate) {
  if (records.empty()) return false;
  bool expected = false;
  if (!uploading_.compare_exchange_strong(expected, true)) {
    FENLOG_WARN("crash is uploading, wait");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    manual_ = manual;
    manualDelegate_ = delegate;
  }
  auto payload = std::make_shared<FenlowExceptionUploadPackage>();
  payload->list = records;
  auto request = FenlowRequestPackage::createPackageForBlockData(runtime_.model().facts(), payload);
  if (bundleId) request->bundleId = *bundleId;
  if (bundleVer) request->productVersion = *bundleVer;
  auto net = FenlowNetRequest::initWithUrl(runtime_, runtime_.module().targetUrl(), request, this);
  net->priority = 2;
  net->checkNetStatus = false;
  net->startAsync();
  return true;
}

void FenlowCrashUploadHandler::endUpload() {
  FenlowCanUploadDelegate* canUpload = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    canUpload = canUploadDelegate_;
  }
  uploading_.store(false);
  if (canUpload) {
    runtime_.dispatcher().async([canUpload] {
      try {
        canUpload->isUploadAllowed();
      } catch (...) {  // the answer is not used; a throwing delegate must not end the worker
      }
    });
  }
}

void FenlowCrashUploadHandler::finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                                                  const std::shared_ptr<FenlowRequestPackage>& request) {
  FenlowCrashUploadDelegate* delegate = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    delegate = manual_ ? manualDelegate_ : nullptr;
  }
  if (!response) {
    FENLOG_ERROR(" CrashUploadHandler failed with nil rsponse");
    if (delegate) delegate->onCrashUploadFailed();
  } else if (response->result != 0) {
    FENLOG_ERROR(" CrashUploadHandler failed with error code");
    if (delegate) delegate->onCrashUploadFailed();
  } else {
    auto payload = request ? std::dynamic_pointer_cast<FenlowExceptionUploadPackage>(request->sBuffer) : nullptr;
    if (payload) {
      doUploadPostProcess(payload->list);
      int crashes = 0;
      for (const auto& r : payload->list) crashes += r->dcount == 0 ? 1 : r->dcount;
      FENLOG_INFO(" CrashUploadHandler SUCC finish crash uploading with %d records and %d crashes",
                  static_cast<int>(payload->list.size()), crashes);
    }
    if (delegate) delegate->onCrashUploadSucess();
  }
  if (response && response->cmd == kFenlowCmdStrategy)
    if (auto s = std::dynamic_pointer_cast<FenlowLocalStrategy>(response->sBuffer)) runtime_.module().processStrategy(s);
  endUpload();
}

void FenlowCrashUploadHandler::failWithResponse(const std::optional<platform::Error>& error,
                                                const std::shared_ptr<FenlowRequestPackage>&) {
  if (error)
    FENLOG_ERROR("CrashUploadHandler failed with eror %s", error->description().c_str());
  else
    FENLOG_ERROR("CrashUploadHandler failed with unkown eror");
  FenlowCrashUploadDelegate* delegate = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    delegate = manual_ ? manualDelegate_ : nullptr;
  }
  endUpload();
  if (delegate) delegate->onCrashUploadFailed();
}

bool FenlowCrashUploadHandler::doUploadPostProcess(const std::vector<std::shared_ptr<FenlowExpObj>>& records) {
  auto& storage = runtime_.storage();
  if (!runtime_.crashHandler().isExpMergeUpload()) return records.empty() || storage.deleteCrashes(records);
  bool ok = true;
  const std::int64_t today = FenlowDeviceUtil::getTimeOfTodayStart();
  for (const auto& r : records) {
    if (r->time < today) {
      FENLOG_INFO("cleaned exp with count %d", r->dcount);
      ok = storage.deleteCrash(*r) && ok;
    } else {
      r->dcount = 0;
      ok = storage.updateOneCrash(*r, true) && ok;
      FENLOG_INFO("update exp with count to %d", r->dcount);
    }
  }
  return ok;
}

bool FenlowCrashUploadHandler::expExist() {
  if (runtime_.crashHandler().isLastCloseByCrash()) return true;
  runtime_.storage().loadAllDatas();
  if (runtime_.crashHandler().isExpMergeUpload()) cleanInvalidExp();
  return runtime_.storage().hasCrash();
}

bool FenlowCrashUploadHandler::cleanInvalidExp() {
  if (!runtime_.crashHandler().isExpMergeUpload()) return true;
  const auto doomed = runtime_.storage().getCrashesNeedDel();
  return doomed.empty() ? true : runtime_.storage().deleteCrashes(doomed);
}

void FenlowCrashUploadHandler::checkAndUploadAfterCrash(const std::shared_ptr<FenlowExpObj>& record) {
  FENLOG_INFO("start upload crash and wait for 5s");
  doUploadExps({record}, std::nullopt, std::nullopt, false, nullptr);
  bool warned = false;
  for (int waited = 1; uploading_.load() && waited <= 5; ++waited) {
    if (!warned) {
      FENLOG_WARN("crash less than 1s after start or uploading, it will wait a moment for uploading the crash");
      warned = true;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    FENLOG_INFO("waiting %d sec.", waited);
  }
}

void FenlowCrashUploadHandler::onCrashHappened(const std::shared_ptr<FenlowExpObj>&) {
  // Nothing now: stored crashes go up at the next start.
}

// ---- user information

FenlowUserInfoUploadHandler::FenlowUserInfoUploadHandler(fenlow::FenlowRuntime& runtime) : runtime_(runtime) {
  uploadDay_ = runtime.model().getKeyString(kUserInfoDayKey).value_or("");
}

std::int64_t FenlowUserInfoUploadHandler::lastUploadTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lastUploadTime_;
}

bool FenlowUserInfoUploadHandler::checkNeedUpload() {
  std::lock_guard<std::mutex> lock(mu_);
  if (gathering_) return false;
  if (auto s = runtime_.module().localStrategy(); s && !s->userInfoEnable) {
    FENLOG_WARN("strategy closed userinfo upload");
    return false;
  }
  if (!uploadDay_.empty() && uploadDay_ == today() && !runtime_.model().isVersionChanged()) {
    FENLOG_WARN("sdk has already report user info today");
    return false;
  }
  return true;
}

bool FenlowUserInfoUploadHandler::haveUserInfoData() {
  return checkNeedUpload() && runtime_.storage().getCurrSize() > 0;
}

std::shared_ptr<FenlowUserInfoPackage> FenlowUserInfoUploadHandler::getStartUploadData() {
  std::lock_guard<std::mutex> lock(mu_);
  if (gathering_) {
    FENLOG_WARN("init userinfo upload  executing, will retrun");
    return nullptr;
  }
  gathering_ = true;
  const FenlowModelFacts m = runtime_.model().facts();
  auto payload = std::make_shared<FenlowUserInfoPackage>();
  payload->proceName = m.processName;
  payload->deviceId = m.openudid;
  payload->valueMap = {{"A1", std::to_string(m.memSize)}, {"A2", std::to_string(m.diskSize)}, {"A5", m.cpuArch},
                       {"A13", FenlowDeviceUtil::isReet() ? "true" : "false"}, {"A24", m.osVer},
                       {"A23", m.appVersion}};
  runtime_.storage().loadAllDatas();
  payload->summaryInfos = runtime_.storage().getAllDatas();
  payload->type = builtOne_ ? 2 : 1;
  builtOne_ = true;
  gatheredCount_ += static_cast<std::int32_t>(payload->summaryInfos.size());
  if (payload->summaryInfos.empty()) {
    gathering_ = false;
    return nullptr;
  }
  return payload;
}

void FenlowUserInfoUploadHandler::startUserInfoUpload() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    gatheredCount_ = 0;
  }
  auto payload = getStartUploadData();
  if (!payload) return;
  auto request = FenlowRequestPackage::initWithData(runtime_.model().facts(), kFenlowCmdUserInfo, payload);
  FenlowNetRequest::initWithUrl(runtime_, runtime_.module().targetUrl(), request, this)->startAsync();
}

void FenlowUserInfoUploadHandler::finishWithResponse(const std::shared_ptr<FenlowResponsePackage>& response,
                                                     const std::shared_ptr<FenlowRequestPackage>& request) {
  std::int32_t gathered = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gathering_ = false;
    gathered = gatheredCount_;
  }
  if (!response) {
    FENLOG_ERROR(" UserInfoUploadHandler failed with nil rsponse");
    return;
  }
  if (response->result != 0) {
    FENLOG_ERROR(" UserInfoUploadHandler failed with  error result code %i ", response->result);
    restartUpload();
    return;
  }
  FENLOG_INFO(" UserInfoUploadHandler success finish request with %d records ", gathered);
  cleanUserInfoData(request ? std::dynamic_pointer_cast<FenlowUserInfoPackage>(request->sBuffer) : nullptr);
}

void FenlowUserInfoUploadHandler::failWithResponse(const std::optional<platform::Error>& error,
                                                   const std::shared_ptr<FenlowRequestPackage>&) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    gathering_ = false;
  }
  if (error)
    FENLOG_ERROR("FenlowUserInfoUploadHandler failed with eror %s", error->description().c_str());
  else
    FENLOG_ERROR("FenlowUserInfoUploadHandler failed with unkown eror");
  restartUpload();
}

bool FenlowUserInfoUploadHandler::cleanUserInfoData(const std::shared_ptr<FenlowUserInfoPackage>& payload) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    gathering_ = false;
  }
  if (!payload || payload->summaryInfos.empty()) return false;
  FENLOG_INFO("UserInfoUploadHandler clean  %d records ", static_cast<int>(payload->summaryInfos.size()));
  runtime_.storage().deleteDatas(payload->summaryInfos);
  const std::string day = today();
  {
    std::lock_guard<std::mutex> lock(mu_);
    lastUploadTime_ = fenlow::nowMs();
    uploadDay_ = day;
  }
  runtime_.model().setKey(kUserInfoDayKey, day);
  return true;
}
