#include "Lumarch/Components/Story/OvraStoryDataPOI.h"

#include <algorithm>
#include <cstdio>

#include "Lumarch/Common/FileUtils.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/NSPathEx.h"
#include "platform/data/PropertyList.h"
#include "platform/data/Value.h"
#include "platform/foundation/NotificationCenter.h"

// --- Downloaders ---

std::set<std::string> OvraKyPOIDownloader::requestingPOIs() const {
  std::lock_guard lock(mu_);
  return requestingPOIs_;
}
void OvraKyPOIDownloader::setRequestingPOIs(std::set<std::string> keys) {
  std::lock_guard lock(mu_);
  requestingPOIs_ = std::move(keys);
}
std::string OvraKyPOIDownloader::location() const {
  std::lock_guard lock(mu_);
  return location_;
}
void OvraKyPOIDownloader::setLocation(std::string location) {
  std::lock_guard lock(mu_);
  location_ = std::move(location);
}
void OvraKyPOIDownloader::startBatch() {
  if (delegate) delegate->finishPOI(*this, nullptr);
}

std::set<std::string> OvraKyLocationDownloader::requestingLocations() const {
  std::lock_guard lock(mu_);
  return requestingLocations_;
}
void OvraKyLocationDownloader::setRequestingLocations(std::set<std::string> keys) {
  std::lock_guard lock(mu_);
  requestingLocations_ = std::move(keys);
}
void OvraKyLocationDownloader::start() {
  if (delegate) delegate->finishLocation(*this, nullptr);
}

// --- The shared cache ---

namespace ovra_detail {

PlaceNameCache::PlaceNameCache(std::string fileName, std::string notification)
    : fileName_(std::move(fileName)), notification_(std::move(notification)) {
  const std::string path = filePath();
  if (path.empty() || !FileUtils::isFileExisted(path)) return;
  platform::Error error;
  const auto value = platform::PropertyList::readFile(path, &error);
  const auto* dict = value ? value->asDictionary() : nullptr;
  if (!dict) {
    KyLogWarn("Place names not read from %s", path.c_str());
    return;
  }
  for (const auto& [key, name] : *dict) {
    if (const std::string* s = name.asString()) map_[key] = *s;
  }
}

std::string PlaceNameCache::filePath() const {
  return NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId, fileName_).value_or(std::string());
}

std::optional<std::string> PlaceNameCache::name(const std::string& key, bool onlyCache) {
  std::lock_guard lock(mu_);
  const auto it = map_.find(key);
  if (it != map_.end()) return it->second;
  if (!onlyCache && !inRequesting(key)) pending_.insert(key);
  return std::nullopt;
}

bool PlaceNameCache::inRequesting(const std::string& key) const {
  std::lock_guard lock(mu_);
  return std::any_of(running_.begin(), running_.end(), [&](const Running& r) { return r.keys.count(key) > 0; });
}

bool PlaceNameCache::isFinished() const {
  std::lock_guard lock(mu_);
  return pending_.empty() && running_.empty();
}

std::size_t PlaceNameCache::pendingCount() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::map<std::string, std::string> PlaceNameCache::map() const {
  std::lock_guard lock(mu_);
  return map_;
}

std::optional<std::set<std::string>> PlaceNameCache::takeBatch(std::int64_t count) {
  std::lock_guard lock(mu_);
  if (static_cast<std::int64_t>(pending_.size()) < count) return std::nullopt;
  std::set<std::string> batch;
  batch.swap(pending_);
  return batch;
}

void PlaceNameCache::addRunning(const void* downloader, std::set<std::string> keys, std::shared_ptr<void> owner) {
  std::lock_guard lock(mu_);
  running_.push_back({downloader, std::move(keys), std::move(owner)});
}

void PlaceNameCache::finish(const void* downloader, const std::map<std::string, std::string>* maps) {
  std::shared_ptr<void> keepAlive;  // the downloader may be the caller: free it after the lock
  bool last = false;
  {
    std::lock_guard lock(mu_);
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [&](const Running& r) { return r.downloader == downloader; });
    if (it == running_.end()) return;
    for (const std::string& key : it->keys) {
      std::string name;
      if (maps) {
        const auto found = maps->find(key);
        if (found != maps->end()) name = found->second;
      }
      map_[key] = name;
    }
    keepAlive = std::move(it->owner);
    running_.erase(it);
    store();
    last = running_.empty();
  }
  if (last) platform::NotificationCenter::defaultCenter().post(notification_);
}

void PlaceNameCache::store() {
  std::lock_guard lock(mu_);
  const std::string path = filePath();
  if (path.empty()) return;
  platform::Value::Dictionary dict;
  for (const auto& [key, name] : map_) dict.emplace(key, platform::Value(name));
  platform::Error error;
  if (!platform::PropertyList::writeFile(path, platform::Value(std::move(dict)), platform::PlistFormat::Xml, &error)) {
    KyLogWarn("Place names not saved to %s", path.c_str());
  }
}

void PlaceNameCache::clear() {
  std::lock_guard lock(mu_);
  map_.clear();
  const std::string path = filePath();
  if (FileUtils::isFileExisted(path)) FileUtils::deleteFile(path);
}

}  // namespace ovra_detail

namespace {
std::string formatKey(const char* format, const OvraCoordinate& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, p.longitude, p.latitude);
  return buffer;
}
}  // namespace

// --- Points of interest ---

OvraStoryDataPOI& OvraStoryDataPOI::sharedInstance() {
  static OvraStoryDataPOI* instance = new OvraStoryDataPOI();  // lives for the whole process
  return *instance;
}

OvraStoryDataPOI::OvraStoryDataPOI() : PlaceNameCache("POIMap.plist", OvraStoryDataPOIChanged) {}

std::string OvraStoryDataPOI::keyOf(const OvraCoordinate& position) { return formatKey("%.4f,%.4f", position); }

std::optional<std::string> OvraStoryDataPOI::kyPOI(const std::optional<OvraCoordinate>& position, bool onlyCache) {
  if (!position) return std::nullopt;
  return name(keyOf(*position), onlyCache);
}

void OvraStoryDataPOI::tryRequestPart(std::int64_t count) {
  std::lock_guard lock(mu_);
  auto batch = takeBatch(count);
  if (!batch) return;
  auto downloader = std::make_shared<OvraKyPOIDownloader>();
  downloader->setRequestingPOIs(*batch);
  downloader->delegate = this;
  addRunning(downloader.get(), std::move(*batch), downloader);
  downloader->startBatch();
}

void OvraStoryDataPOI::finishPOI(OvraKyPOIDownloader& downloader, const std::map<std::string, std::string>* maps) {
  finish(&downloader, maps);
}

// --- Location names ---

OvraStoryDataKyLocation& OvraStoryDataKyLocation::sharedInstance() {
  static OvraStoryDataKyLocation* instance = new OvraStoryDataKyLocation();  // lives for the whole process
  return *instance;
}

OvraStoryDataKyLocation::OvraStoryDataKyLocation()
    : PlaceNameCache("locationMap.plist", OvraStoryDataKyLocationChanged) {}

std::string OvraStoryDataKyLocation::keyOf(const OvraCoordinate& position) { return formatKey("%f,%f", position); }

std::optional<std::string> OvraStoryDataKyLocation::kyLoaction(const std::optional<OvraCoordinate>& position,
                                                               bool onlyCache) {
  if (!position) return std::nullopt;
  return name(keyOf(*position), onlyCache);
}

void OvraStoryDataKyLocation::tryRequestPart(std::int64_t count) {
  std::lock_guard lock(mu_);
  auto batch = takeBatch(count);
  if (!batch) return;
  auto downloader = std::make_shared<OvraKyLocationDownloader>();
  downloader->setRequestingLocations(*batch);
  downloader->delegate = this;
  addRunning(downloader.get(), std::move(*batch), downloader);
  downloader->start();
}

void OvraStoryDataKyLocation::finishLocation(OvraKyLocationDownloader& downloader,
                                             const std::map<std::string, std::string>* maps) {
  finish(&downloader, maps);
}

std::optional<std::string> OvraStoryDataKyLocation::sysLoaction(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::size_t cutAt = std::string::npos;
  for (const char* sep : {"-", "&", "及", "，", ","}) cutAt = std::min(cutAt, text->find(sep));
  std::string s = text->substr(0, cutAt);
  const char* space = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  const auto last = s.find_last_not_of(space);
  return s.substr(first, last - first + 1);
}
