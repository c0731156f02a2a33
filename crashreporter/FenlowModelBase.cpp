#include "crashreporter/FenlowModelBase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowLog.h"
#include "crashreporter/internal/FenlowClock.h"
#include "platform/foundation/PrivateFolder.h"

namespace fs = std::filesystem;

fs::path fenlowDocumentsFolder() {
  const char* home = std::getenv("HOME");
  const fs::path homeDir = home ? home : "/tmp";
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  const fs::path dirs = (xdgConfig && *xdgConfig ? fs::path(xdgConfig) : homeDir / ".config") / "user-dirs.dirs";
  std::ifstream f(dirs);
  std::string line;
  while (std::getline(f, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = homeDir.string() + v.substr(5);
    if (!v.empty() && v.front() == '/') return v;
  }
  return homeDir / "Documents";
}

fs::path fenlowDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  const fs::path homeDir = home && home[0] == '/' ? home : "/tmp";
  return homeDir / ".local" / "share";
}

namespace {

// The bundle id names a folder: keep it to one path component.
std::string folderNameOf(const std::string& bundleId) {
  std::string name = bundleId.empty() ? std::string("default") : bundleId;
  for (char& c : name)
    if (c == '/') c = '_';
  if (name == "." || name == "..") name = "default";
  return name;
}

bool isRealFolder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace

fs::path fenlowDefaultStorageRoot(const std::string& bundleId) { return fenlowDataFolder() / folderNameOf(bundleId); }

int fenlowMoveLegacyStorage(const std::string& bundleId, const fs::path& storageRoot) {
  const fs::path legacyBase = fenlowDocumentsFolder() / ".fenlow";
  const fs::path legacy = legacyBase / folderNameOf(bundleId);
  const fs::path target = storageRoot / ".fenlow" / folderNameOf(bundleId);
  if (storageRoot.empty() || !isRealFolder(legacy) || legacy == target) return 0;
  std::error_code ec;
  if (!platform::createPrivateDirectories(target, ec)) return 0;
  int moved = 0;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    if (it->symlink_status(kindError).type() == fs::file_type::regular) files.push_back(it->path());
  }
  for (const auto& from : files) {
    const fs::path to = target / from.filename();
    std::error_code e;
    if (fs::exists(fs::symlink_status(to, e))) continue;  // the new place wins; the old copy stays
    fs::rename(from, to, e);
    if (e) {  // another file system: copy, then drop the old one only once the copy is whole
      e.clear();
      if (!fs::copy_file(from, to, fs::copy_options::none, e) || e) {
        fs::remove(to, e);
        continue;
      }
      fs::remove(from, e);
    }
    ++moved;
  }
  fs::remove(legacy, ec);      // only when emptied
  fs::remove(legacyBase, ec);  // likewise: another process's folder may still be there
  if (moved > 0) FENLOG_INFO("moved %d crash file(s) from %s to %s", moved, legacy.c_str(), target.c_str());
  return moved;
}

FenlowModelBase::FenlowModelBase(const FenlowBundleInfo& bundle, fs::path storageRoot)
    : storageRoot_(std::move(storageRoot)) {
  facts_.bundleId = bundle.identifier;
  const std::string& s = bundle.shortVersion;
  const std::string& b = bundle.version;
  if (!s.empty() && !b.empty())
    facts_.appVersion = s + "(" + b + ")";
  else
    facts_.appVersion = !s.empty() ? s : b;
  char session[32];
  std::snprintf(session, sizeof session, "%.0f", fenlow::nowSeconds() - 978307200.0);
  facts_.sessionId = session;
  facts_.hardwareModel = FenlowDeviceUtil::model();
  facts_.osVerFloat = FenlowDeviceUtil::getOSVerFloat();
  facts_.pIdentity = bundle.buildUUID;
  FENLOG_INFO("grel ci product uuid: %s ", facts_.pIdentity.c_str());
  facts_.osVer = "Linux " + FenlowDeviceUtil::getOSVersion();
  facts_.resourcePath = bundle.resourcePath;
}

FenlowModelFacts FenlowModelBase::facts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return facts_;
}

void FenlowModelBase::update(const std::function<void(FenlowModelFacts&)>& change) {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> lock(mu_);
    change(facts_);
    listener = listener_;
  }
  if (listener) listener();
}

void FenlowModelBase::setChangeListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(mu_);
  listener_ = std::move(listener);
}

void FenlowModelBase::checkVer() {
  std::unique_lock<std::mutex> lock(mu_);
  if (!localVer_) {
    initBundleFileLocked();
    auto it = kv_->find("ana_ver_hash");
    if (it != kv_->end())
      if (const auto* s = std::get_if<std::string>(&it->second)) localVer_ = *s;
  }
  if (localVer_ && *localVer_ == facts_.appVersion) return;
  versionChanged_ = true;
  FENLOG_WARN("local version %s change to the new version %s", localVer_ ? localVer_->c_str() : "(null)",
              facts_.appVersion.c_str());
  const std::string v = facts_.appVersion;
  lock.unlock();
  saveVersionHash(v);
}

bool FenlowModelBase::isVersionChanged() const {
  std::lock_guard<std::mutex> lock(mu_);
  return versionChanged_;
}

fs::path FenlowModelBase::storageFolderLocked() {
  if (folder_.empty()) {
    const fs::path root = storageRoot_.empty() ? fenlowDefaultStorageRoot(facts_.bundleId) : storageRoot_;
    folder_ = root / ".fenlow" / folderNameOf(facts_.bundleId);
  }
  std::error_code ec;
  platform::createPrivateDirectories(folder_, ec);  // a failure shows up later as failed writes
  return folder_;
}

fs::path FenlowModelBase::storageFolder() {
  std::lock_guard<std::mutex> lock(mu_);
  return storageFolderLocked();
}

void FenlowModelBase::initBundleFileLocked() {
  if (kv_) return;
  if (kvPath_.empty()) kvPath_ = storageFolderLocked() / ".fenlowios.plist";
  auto d = fenlow::readKvFile(kvPath_);
  kv_ = d ? std::move(*d) : fenlow::KvDictionary{};
}

void FenlowModelBase::initBundleFile() {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
}

void FenlowModelBase::resetBundlePath(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    FENLOG_INFO("create dir %s", folder.c_str());
    if (!platform::createPrivateDirectories(folder, ec)) {
      FENLOG_ERROR("error reset bundle path");
      return;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  kvPath_ = fs::path(folder) / ".fenlowios.plist";
  FENLOG_INFO("reset sdk data path %s", kvPath_.c_str());
}

void FenlowModelBase::persistKey(const std::string& key, const fenlow::KvValue& value) {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
  (*kv_)[key] = value;
  fenlow::writeKvFile(kvPath_, *kv_);  // a failed write is not reported; memory stays right
}

void FenlowModelBase::setKey(const std::string& key, const fenlow::KvValue& value) {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
  (*kv_)[key] = value;
}

void FenlowModelBase::unSetKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
  kv_->erase(key);
}

void FenlowModelBase::persistAllKey() {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
  fenlow::writeKvFile(kvPath_, *kv_);  // as persistKey
}

std::optional<fenlow::KvValue> FenlowModelBase::getKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  initBundleFileLocked();
  auto it = kv_->find(key);
  if (it == kv_->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FenlowModelBase::getKeyString(const std::string& key) {
  auto v = getKey(key);
  if (!v) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::string FenlowModelBase::getVersionHash() { return getKeyString("ana_ver_hash").value_or(""); }

void FenlowModelBase::saveVersionHash(const std::string& version) { persistKey("ana_ver_hash", version); }
