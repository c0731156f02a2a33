#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"

#include <algorithm>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

namespace {
constexpr const char* kListKey = "picked_little_thing_list";

platform::Value::Dictionary infoValue(const KyPickedLittleThing::Info& info) {
  platform::Value::Dictionary d;
  for (const auto& [k, v] : info) d[k] = v;
  return d;
}

KyPickedLittleThing::Info infoFromValue(const platform::Value& v) {
  KyPickedLittleThing::Info info;
  if (const auto* d = v.asDictionary())
    for (const auto& [k, x] : *d)
      if (const auto* s = x.asString()) info[k] = *s;
  return info;
}

platform::Value storedRecord(const std::string& uuid) { return KyDatabaseManager::sharedDB().objectForKey(uuid); }
}  // namespace

KyPickedLittleThing::KyPickedLittleThing(std::vector<std::shared_ptr<KyImageItemModel>> images, std::string albumUUID,
                                         std::uint64_t albumType, Info albumInfo)
    : images_(std::move(images)), uuid_(std::move(albumUUID)), type_(albumType), info_(std::move(albumInfo)) {}

std::string KyPickedLittleThing::title() const {
  for (const char* key : {"title", "place", "date"}) {
    auto it = info_.find(key);
    if (it != info_.end() && !it->second.empty()) return it->second;
  }
  return {};
}

void KyPickedLittleThing::save() const {
  platform::Value::Array inodes, paths;
  for (const auto& m : images_) {
    if (!m) continue;
    inodes.emplace_back(static_cast<std::int64_t>(m->getInodeNumber().value_or(0)));
    paths.emplace_back(m->filePath().string());
  }
  platform::Value::Dictionary record;
  record["uuid"] = uuid_;
  record["type"] = static_cast<std::int64_t>(type_);
  record["info"] = infoValue(info_);
  record["inodes"] = std::move(inodes);
  record["paths"] = std::move(paths);
  KyDatabaseManager::sharedDB().setObject(platform::Value(std::move(record)), uuid_);
}

KyPickedLittleThingList& KyPickedLittleThingList::sharedManager() {
  static KyPickedLittleThingList* list = new KyPickedLittleThingList;  // lives for the process
  return *list;
}

KyPickedLittleThingList::KyPickedLittleThingList() { reloadForTesting(); }

void KyPickedLittleThingList::reloadForTesting() {
  std::lock_guard lock(mu_);
  items_.clear();
  const auto stored = KyDatabaseManager::sharedDB().objectForKey(kListKey);
  const auto* list = stored.asArray();
  if (!list) return;
  for (const auto& entry : *list) {
    const auto* d = entry.asDictionary();
    if (!d) continue;
    const auto uuid = entry.valueForKey("uuid").stringValue();
    if (uuid.empty()) continue;
    const auto type = static_cast<std::uint64_t>(entry.valueForKey("type").int64Value());
    auto thing = std::make_shared<KyPickedLittleThing>(std::vector<std::shared_ptr<KyImageItemModel>>{}, uuid, type,
                                                       infoFromValue(storedRecord(uuid).valueForKey("info")));
    thing->setUserAddingTime(entry.valueForKey("userAddingTime").doubleValue());
    items_.push_back(std::move(thing));
  }
}

void KyPickedLittleThingList::addLittleThing(const std::shared_ptr<KyPickedLittleThing>& album) {
  if (!album) return;
  std::lock_guard lock(mu_);
  album->setUserAddingTime(platform::Date::now().timeIntervalSince1970());
  auto same = std::find_if(items_.begin(), items_.end(), [&](const auto& a) { return a->isEqual(*album); });
  if (same != items_.end()) *same = album;
  else items_.insert(items_.begin(), album);
  platform::Value::Array list;
  for (const auto& a : items_) {
    platform::Value::Dictionary d;
    d["uuid"] = a->albumUUID();
    d["type"] = static_cast<std::int64_t>(a->albumType());
    d["userAddingTime"] = a->userAddingTime();
    list.emplace_back(std::move(d));
  }
  KyDatabaseManager::sharedDB().setObject(platform::Value(std::move(list)), kListKey);
}

std::vector<std::shared_ptr<KyPickedLittleThing>> KyPickedLittleThingList::littleThings() const {
  std::lock_guard lock(mu_);
  return items_;
}

KyModifiedLittleThingCache& KyModifiedLittleThingCache::sharedCache() {
  static KyModifiedLittleThingCache* cache = new KyModifiedLittleThingCache;  // lives for the process
  return *cache;
}

std::string KyModifiedLittleThingCache::keyForType(std::uint64_t type) {
  if (type == KyPickedLittleThing::kTypeGroupPhotos) return "kModifiedLittleThingPeopleClusterKey_1";
  return "kModifiedLittleThingKey_" + std::to_string(type);
}

void KyModifiedLittleThingCache::addLittleThingID(const std::string& identifier, std::uint64_t type) {
  std::lock_guard lock(mu_);
  auto& db = KyDatabaseManager::sharedDB();
  const auto key = keyForType(type);
  const auto stored = db.objectForKey(key);
  platform::Value::Array ids;
  if (const auto* a = stored.asArray()) ids = *a;
  for (const auto& v : ids)
    if (const auto* s = v.asString(); s && *s == identifier) return;
  ids.emplace_back(identifier);
  // Written at once: the next registration reads this list back, and a queued write would not be there yet.
  db.syncSetObject(platform::Value(std::move(ids)), key);
}

bool KyModifiedLittleThingCache::containsLittleThingID(const std::string& identifier, std::uint64_t type) const {
  std::lock_guard lock(mu_);
  const auto stored = KyDatabaseManager::sharedDB().objectForKey(keyForType(type));
  if (const auto* a = stored.asArray())
    for (const auto& v : *a)
      if (const auto* s = v.asString(); s && *s == identifier) return true;
  return false;
}

std::optional<KyPickedLittleThing::Info> KyModifiedLittleThingCache::getLittleThingInfo(const std::string& identifier,
                                                                                     std::uint64_t type) const {
  if (!containsLittleThingID(identifier, type)) return std::nullopt;
  const auto record = storedRecord(identifier);
  if (!record.isDictionary()) return std::nullopt;
  return infoFromValue(record.valueForKey("info"));
}
