#include "crashreporter/FenlowFilePersistHandler.h"

#include <algorithm>
#include <cctype>

#include "crashreporter/FenlowBundleUtil.h"
#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "platform/foundation/PrivateFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMetaFile = ".crash_meta.data";
constexpr const char* kUserInfoFile = ".user_info.data";
constexpr const char* kStrategyFile = ".new_strategy.data";
constexpr const char* kCrashPrefix = ".crash_";
constexpr const char* kKeyService = "fenlow.service";
constexpr const char* kEncKeyAccount = "encKey";
constexpr const char* kEncPubKeyAccount = "encPubKey";

// A stored name stays a plain file name inside the folder.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

// ---- FenlowCrashMetaData

fenlow::Bytes FenlowCrashMetaData::encodeData() const {
  fenlow::FenlowArchive a;
  a.set("md5", md5);
  a.set("file", file);
  a.set("time", time);
  a.setBool("hasNew", hasNew);
  a.setBool("uplaoded", uplaoded);
  return a.toBytes();
}

bool FenlowCrashMetaData::setEncodeData(const fenlow::Bytes& data) {
  if (data.empty()) {
    FENLOG_WARN("data is nil, can not instance %s", "FenlowCrashMetaData");
    return false;
  }
  auto a = fenlow::FenlowArchive::fromBytes(data);
  if (!a) {
    FENLOG_ERROR("got %s in FenlowCrashMetaData setEncodeData for %s", "FenlowArchiveException",
                 "bytes are not a keyed archive");
    return false;
  }
  a->get("md5", md5);
  a->get("file", file);
  a->get("time", time);
  a->getBool("hasNew", hasNew);
  a->getBool("uplaoded", uplaoded);
  return true;
}

// ---- FenlowFilePersistHandler

FenlowFilePersistHandler::FenlowFilePersistHandler(FenlowModelBase& model, const FenlowSettings& settings)
    : model_(model), settings_(settings), folder_(model.storageFolder()) {}

fs::path FenlowFilePersistHandler::folderPath() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return folder_;
}

bool FenlowFilePersistHandler::changeDbPath(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (folder.empty()) return false;
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    FENLOG_INFO("create dir %s", folder.c_str());
    if (!platform::createPrivateDirectories(folder, ec)) {
      FENLOG_ERROR("error reset db path");
      return false;
    }
  }
  if (!fs::is_directory(folder, ec)) return false;
  folder_ = folder;
  FENLOG_INFO("**reset default crash data path %s ", folder.c_str());
  return true;
}

void FenlowFilePersistHandler::loadAllDatas() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
}

void FenlowFilePersistHandler::loadAllDatasLocked() {
  if (dataLoaded_) return;
  dataLoaded_ = true;
  if (model_.isVersionChanged()) {
    FENLOG_INFO("clean old version userinfo and crashes");
    std::error_code ec;
    const fs::path info = folder_ / kUserInfoFile;
    if (fs::exists(info, ec) && !fs::remove(info, ec))
      FENLOG_ERROR("clean old version userinfo file failed %s", ec.message().c_str());
    deleteAllCrashes();
    return;
  }
  if (auto list = fenlow::readDataArrayFile(folder_ / kUserInfoFile)) {
    for (const auto& b : *list) {
      auto s = std::make_shared<FenlowSummaryInfo>();
      s->setEncodeData(b);  // kept even when it does not decode
      allUserInfos_.push_back(std::move(s));
    }
  }
  FENLOG_INFO("**Fenlow File Persist**LOADED %d userinfos", static_cast<int>(allUserInfos_.size()));
  if (auto dict = fenlow::readDataDictionaryFile(folder_ / kMetaFile)) {
    for (const auto& [key, b] : *dict) {
      FenlowCrashMetaData meta;
      meta.setEncodeData(b);
      allCrashMetas_[key] = meta;
    }
  }
  FENLOG_INFO("**Fenlow File Persist**LOADED %d crashes", static_cast<int>(allCrashMetas_.size()));
}

void FenlowFilePersistHandler::loadStrategys() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (strategyLoaded_) return;
  strategyLoaded_ = true;
  auto bytes = fenlow::readWholeFile(folder_ / kStrategyFile);
  if (!bytes) return;
  auto s = std::make_shared<FenlowLocalStrategy>(settings_.requestKey, settings_.replyKey, settings_.endpoint);
  if (!s->setEncodeData(*bytes)) FENLOG_ERROR("load fenlow strategy failed");
  FenlowSecretStore* store = settings_.secretStore.get();
  const std::string service = kKeyService, encKey = kEncKeyAccount, encPubKey = kEncPubKeyAccount;
  if (auto k = FenlowBundleUtil::getPasswordForUsername(store, &encKey, &service, nullptr)) s->encKey = *k;
  if (auto k = FenlowBundleUtil::getPasswordForUsername(store, &encPubKey, &service, nullptr)) s->encPubKey = *k;
  commonStrategyData_ = std::move(s);
}

std::shared_ptr<FenlowLocalStrategy> FenlowFilePersistHandler::loadCommonStrategyFile() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadStrategys();
  return commonStrategyData_;
}

bool FenlowFilePersistHandler::saveCommonStrategy(const std::shared_ptr<FenlowLocalStrategy>& strategy) {
  if (!strategy) return false;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  commonStrategyData_ = strategy;
  FenlowSecretStore* store = settings_.secretStore.get();
  // Keys go to the secret store; a failure there leaves the stored strategy with the configured keys next time.
  const std::string service = kKeyService, encKey = kEncKeyAccount, encPubKey = kEncPubKeyAccount;
  FenlowBundleUtil::storeUsername(store, &encKey, &strategy->encKey, &service, true, nullptr);
  FenlowBundleUtil::storeUsername(store, &encPubKey, &strategy->encPubKey, &service, true, nullptr);
  const fenlow::Bytes b = strategy->encodeData();
  if (b.empty()) {
    FENLOG_WARN("fail to encode common strategy");
    return false;
  }
  if (!fenlow::writeFileAtomically(folder_ / kStrategyFile, b)) {
    FENLOG_WARN("fail to save common strategy");
    return false;
  }
  FENLOG_INFO("saved common strategy ");
  return true;
}

void FenlowFilePersistHandler::persistAllCrashMetaDatas() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  persistAllCrashMetaDatasLocked();
}

void FenlowFilePersistHandler::persistAllCrashMetaDatasLocked() {
  std::map<std::string, fenlow::Bytes> out;
  for (const auto& [key, meta] : allCrashMetas_) {
    fenlow::Bytes b = meta.encodeData();
    if (!b.empty()) out[key] = std::move(b);
  }
  fenlow::writeDataDictionaryFile(folder_ / kMetaFile, out);  // a failed write is not reported here
}

bool FenlowFilePersistHandler::hasCrash() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return !allCrashMetas_.empty();
}

std::string FenlowFilePersistHandler::fileNameFor(const FenlowExpObj& record, bool freshUid) const {
  std::string uid = record.expUid.empty() || freshUid ? FenlowDeviceUtil::generateUUID() : record.expUid;
  for (char& c : uid)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  return std::string(kCrashPrefix) + FenlowDeviceUtil::getFullTimeFileStrBy(static_cast<double>(record.cashTime / 1000)) +
         "_" + uid + ".data";
}

bool FenlowFilePersistHandler::saveOneCrash(FenlowExpObj& record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  FenlowCrashMetaData meta;
  meta.md5 = record.hash;
  meta.time = record.time;
  meta.hasNew = true;
  meta.uplaoded = false;
  meta.file = fileNameFor(record, false);
  while (allCrashMetas_.count(meta.file)) meta.file = fileNameFor(record, true);
  const fenlow::Bytes b = record.encodeData();
  if (b.empty()) {
    FENLOG_ERROR("**Fenlow File Persist**faield to save crash in encoding");
    return false;
  }
  const fs::path path = folder_ / meta.file;
  if (!fenlow::writeFileAtomically(path, b)) {
    FENLOG_ERROR("**Fenlow File Persist**failed sace crash to path %s", path.c_str());
    return false;
  }
  record.storageKey = meta.file;
  allCrashMetas_[meta.file] = meta;
  persistAllCrashMetaDatasLocked();
  FENLOG_INFO("**Fenlow File Persist**SAVED one crash with uid %s and md5 %s to path %s", record.expUid.c_str(),
              record.hash.c_str(), path.c_str());
  return true;
}

bool FenlowFilePersistHandler::updateOneCrash(FenlowExpObj& record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  auto it = allCrashMetas_.find(record.storageKey);
  if (it == allCrashMetas_.end()) {
    FENLOG_ERROR("error update crash for meta is nil");
    return false;
  }
  return updateOneCrash(record, it->second.uplaoded);
}

bool FenlowFilePersistHandler::updateOneCrash(FenlowExpObj& record, bool uploaded) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  auto it = allCrashMetas_.find(record.storageKey);
  if (it == allCrashMetas_.end()) {
    FENLOG_ERROR("error update crash for meta is nil");
    return false;
  }
  FenlowCrashMetaData& meta = it->second;
  meta.hasNew = record.dcount != 0;
  meta.uplaoded = uploaded;
  meta.time = record.time;
  meta.md5 = record.hash;
  if (meta.file.empty()) meta.file = record.storageKey;
  const fenlow::Bytes b = record.encodeData();
  if (b.empty()) {
    FENLOG_ERROR("**Fenlow File Persist**failed to Update crash in encoding");
    return false;
  }
  const fs::path path = folder_ / meta.file;
  if (!isPlainFileName(meta.file) || !fenlow::writeFileAtomically(path, b)) {
    FENLOG_ERROR("**Fenlow File Persist**failed Update crash to path %s", path.c_str());
    return false;
  }
  persistAllCrashMetaDatasLocked();
  FENLOG_INFO("**Fenlow File Persist**Update one crash with uid %s md5 %s to path %s", record.expUid.c_str(),
              record.hash.c_str(), path.c_str());
  return true;
}

bool FenlowFilePersistHandler::deleteAllCrashes() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder_, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kCrashPrefix, 0) != 0) continue;
    FENLOG_INFO("delete crash file %s", e.path().c_str());
    std::error_code rec;
    if (!fs::remove(e.path(), rec)) FENLOG_ERROR("clean crash file %s failed %s", e.path().c_str(), rec.message().c_str());
  }
  return true;
}

bool FenlowFilePersistHandler::deleteAllInvalidCrashes() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(folder_, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kCrashPrefix, 0) != 0 || name == kMetaFile) continue;
    if (allCrashMetas_.count(name)) continue;
    doomed.push_back(e.path());
  }
  for (const auto& p : doomed) {
    FENLOG_INFO("delete invalid crash file %s", p.c_str());
    std::error_code rec;
    if (!fs::remove(p, rec)) FENLOG_ERROR("clean crash file %s failed %s", p.c_str(), rec.message().c_str());
  }
  return true;
}

std::shared_ptr<FenlowExpObj> FenlowFilePersistHandler::readEntryLocked(const std::string& key,
                                                                        const FenlowCrashMetaData& meta,
                                                                        bool dropUnreadable) {
  if (!isPlainFileName(meta.file)) return nullptr;  // an entry whose archive lost its file name is skipped
  auto bytes = fenlow::readWholeFile(folder_ / meta.file);
  if (!bytes) return nullptr;
  auto r = std::make_shared<FenlowExpObj>();
  if (!r->setEncodeData(*bytes)) {
    if (dropUnreadable) deleteEntryLocked(key, true);
    return nullptr;
  }
  r->storageKey = key;
  return r;
}

std::shared_ptr<FenlowExpObj> FenlowFilePersistHandler::getByMeta(const FenlowCrashMetaData& meta) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  for (const auto& [key, m] : allCrashMetas_)
    if (m.file == meta.file) return readEntryLocked(key, m, false);
  return nullptr;
}

std::shared_ptr<FenlowExpObj> FenlowFilePersistHandler::getLatestCrash() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const std::string* best = nullptr;
  std::int64_t bestTime = 0;
  for (const auto& [key, m] : allCrashMetas_) {
    if (m.time > bestTime) {
      bestTime = m.time;
      best = &key;
    }
  }
  if (!best) return nullptr;
  const std::string key = *best;
  return readEntryLocked(key, allCrashMetas_[key], true);
}

std::shared_ptr<FenlowExpObj> FenlowFilePersistHandler::getCrashWithMd5(const std::string& hash) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  if (hash.empty()) return nullptr;
  const std::string* best = nullptr;
  std::int64_t bestTime = INT64_MIN;
  for (const auto& [key, m] : allCrashMetas_) {
    if (m.md5 == hash && m.time >= bestTime) {
      bestTime = m.time;
      best = &key;
    }
  }
  if (!best) return nullptr;
  const std::string key = *best;
  return readEntryLocked(key, allCrashMetas_[key], true);
}

bool FenlowFilePersistHandler::deleteEntryLocked(const std::string& key, bool writeIndex) {
  auto it = allCrashMetas_.find(key);
  if (it == allCrashMetas_.end()) return false;
  const std::string file = it->second.file;
  allCrashMetas_.erase(it);
  if (writeIndex) persistAllCrashMetaDatasLocked();
  if (!isPlainFileName(file)) return false;
  std::error_code ec;
  const fs::path path = folder_ / file;
  if (!fs::exists(path, ec)) return true;
  if (!fs::remove(path, ec)) {
    FENLOG_ERROR("remove crash file when delete meta failed %s", ec.message().c_str());
    return false;
  }
  return true;
}

bool FenlowFilePersistHandler::deleteCrashMeta(const FenlowCrashMetaData& meta) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  for (const auto& [key, m] : allCrashMetas_)
    if (m.file == meta.file && !meta.file.empty()) return deleteEntryLocked(key, true);
  return false;
}

bool FenlowFilePersistHandler::deleteCrash(const FenlowExpObj& record) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  if (!allCrashMetas_.count(record.storageKey)) {
    FENLOG_ERROR("faield delete crash with hash %s", record.hash.c_str());
    return false;
  }
  deleteEntryLocked(record.storageKey, true);  // a file that cannot be removed is logged; the entry goes anyway
  return true;
}

bool FenlowFilePersistHandler::deleteCrashes(const std::vector<std::shared_ptr<FenlowExpObj>>& records) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  loadAllDatasLocked();
  if (records.empty()) {
    FENLOG_ERROR("faield delete crashes with nil exps");
    return false;
  }
  for (const auto& r : records) {
    if (!r) continue;
    if (!allCrashMetas_.count(r->storageKey)) {
      FENLOG_ERROR("faield delete crash with hash %s", r->hash.c_str());
      continue;
    }
    deleteEntryLocked(r->storageKey, false);
  }
  persistAllCrashMetaDatasLocked();
  return true;
}

std::vector<std::shared_ptr<FenlowExpObj>> FenlowFilePersistHandler::getAllCrashed(std::int32_t n) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::shared_ptr<FenlowExpObj>> out;
  if (n < 1) return out;
  const auto entries = allCrashMetas_;  // reading may drop entries
  for (const auto& [key, m] : entries) {
    if (auto r = readEntryLocked(key, m, true)) out.push_back(std::move(r));
    if (static_cast<std::int32_t>(out.size()) >= n) break;
  }
  return out;
}

std::vector<std::shared_ptr<FenlowExpObj>> FenlowFilePersistHandler::getCrashesNeedDel() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::shared_ptr<FenlowExpObj>> out;
  const std::int64_t today = FenlowDeviceUtil::getTimeOfTodayStart();
  for (const auto& [key, m] : allCrashMetas_) {
    if (!m.uplaoded || m.hasNew || m.time >= today) continue;
    if (auto r = readEntryLocked(key, m, false)) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::shared_ptr<FenlowExpObj>> FenlowFilePersistHandler::getCrashesNeedUpload(std::int32_t n) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::shared_ptr<FenlowExpObj>> out;
  if (n < 1) return out;
  const std::int64_t today = FenlowDeviceUtil::getTimeOfTodayStart();
  for (const auto& [key, m] : allCrashMetas_) {
    const bool qualifies = !m.uplaoded || (m.time < today && m.hasNew);
    if (!qualifies) continue;
    if (auto r = readEntryLocked(key, m, false)) out.push_back(std::move(r));
    if (static_cast<std::int32_t>(out.size()) >= n) break;
  }
  return out;
}

bool FenlowFilePersistHandler::saveOneData(const std::shared_ptr<FenlowSummaryInfo>& info) {
  if (!info) return false;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  allUserInfos_.push_back(info);
  userInfosChanged_ = true;
  return true;
}

bool FenlowFilePersistHandler::deleteDatas(const std::vector<std::shared_ptr<FenlowSummaryInfo>>& infos) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  allUserInfos_.erase(std::remove_if(allUserInfos_.begin(), allUserInfos_.end(),
                                     [&](const auto& s) {
                                       return std::find(infos.begin(), infos.end(), s) != infos.end();
                                     }),
                      allUserInfos_.end());
  userInfosChanged_ = true;
  persistAllUserInfoDatas();
  return true;
}

std::vector<std::shared_ptr<FenlowSummaryInfo>> FenlowFilePersistHandler::getAllDatas() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return allUserInfos_;
}

std::int32_t FenlowFilePersistHandler::getCurrSize() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return static_cast<std::int32_t>(allUserInfos_.size());
}

void FenlowFilePersistHandler::persistAllUserInfoDatas() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!userInfosChanged_) return;
  std::vector<fenlow::Bytes> out;
  for (const auto& s : allUserInfos_) {
    fenlow::Bytes b = s->encodeData();
    if (!b.empty()) out.push_back(std::move(b));
  }
  fenlow::writeDataArrayFile(folder_ / kUserInfoFile, out);  // a failure is retried after the next change
  FENLOG_INFO("Persist userinfo data with count %d", static_cast<int>(out.size()));
  userInfosChanged_ = false;
}
