#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"

#include <algorithm>
#include <mutex>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {
std::mutex& storeMutex() {
  static std::mutex m;  // orders the read-modify-write of the identifier lists
  return m;
}
}  // namespace

KyPickedLittleThing::KyPickedLittleThing(std::vector<std::shared_ptr<KyImageItemModel>> images, std::string albumUUID,
                                         std::uint64_t albumType, platform::Value::Dictionary albumInfo)
    : images_(std::move(images)), uuid_(std::move(albumUUID)), type_(albumType), info_(std::move(albumInfo)) {}

std::string KyPickedLittleThing::title() const {
  auto it = info_.find("title");
  return it == info_.end() ? std::string() : it->second.stringValue();
}

platform::Value::Dictionary KyPickedLittleThing::storedDictionary() const {
  platform::Value::Dictionary d = info_;
  platform::Value::Array types, paths;
  for (const auto& m : images_) {
    if (!m) continue;
    types.emplace_back(static_cast<std::int64_t>(m->nodeType()));
    paths.emplace_back(m->filePath().string());
  }
  d["nodeTypes"] = platform::Value(std::move(types));
  d["filePaths"] = platform::Value(std::move(paths));
  d["userAddingTime"] = platform::Value(addingTime_);
  d["albumType"] = platform::Value(static_cast<std::int64_t>(type_));
  if (!images_.empty() && images_.front())
    if (auto inode = images_.front()->getInodeNumber()) d["iNodeNumber"] = platform::Value(std::to_string(*inode));
  return d;
}

KyModifiedLittleThingCache& KyModifiedLittleThingCache::sharedCache() {
  static auto* cache = new KyModifiedLittleThingCache();
  return *cache;
}

std::string KyModifiedLittleThingCache::listKey(std::uint64_t type) {
  return "KyModifiedLittleThing_" + std::to_string(type);
}

std::string KyModifiedLittleThingCache::albumKey(const std::string& albumUUID) {
  return "KyModifiedLittleThing_" + albumUUID;
}

std::optional<platform::Value::Dictionary> KyModifiedLittleThingCache::getLittleThingInfo(const std::string& albumUUID,
                                                                                          std::uint64_t type) const {
  auto& db = KyDatabaseManager::sharedDB();
  const platform::Value list = db.objectForKey(listKey(type));
  const auto* ids = list.asArray();
  if (!ids || std::none_of(ids->begin(), ids->end(), [&](const platform::Value& v) { return v.stringValue() == albumUUID; }))
    return std::nullopt;
  const platform::Value stored = db.objectForKey(albumKey(albumUUID));
  if (const auto* d = stored.asDictionary()) return *d;
  return std::nullopt;
}

void KyModifiedLittleThingCache::saveLittleThing(const KyPickedLittleThing& album, std::uint64_t type) {
  std::lock_guard lock(storeMutex());
  auto& db = KyDatabaseManager::sharedDB();
  db.syncSetObject(platform::Value(album.storedDictionary()), albumKey(album.albumUUID()));
  const platform::Value list = db.objectForKey(listKey(type));
  platform::Value::Array ids;
  if (const auto* a = list.asArray()) ids = *a;
  if (std::none_of(ids.begin(), ids.end(), [&](const platform::Value& v) { return v.stringValue() == album.albumUUID(); })) {
    ids.emplace_back(album.albumUUID());
    // Read back at once by the next save: written synchronously so no queued list is overtaken.
    db.syncSetObject(platform::Value(std::move(ids)), listKey(type));
  }
}
