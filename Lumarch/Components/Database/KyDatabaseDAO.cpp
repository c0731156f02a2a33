/*
 * Turns calls about a record family's records into keyed reads, writes and removals on the shared
 * store. The EXIF object takes each key from the record itself, while the upload object builds its
 * keys from an account or task id. Writes are queued and reads are not, so a read straight after a
 * write can still give the old value. A removal first waits for the writes queued before it, so
 * none of them can bring the record back.
 */
#include "Lumarch/Components/Database/KyDatabaseDAO.h"

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"

void KyDatabaseDAO::setObject(const platform::Value& object, const std::string& key) {
  KyDatabaseManager::sharedDB().setObject(object, key);
}

void KyDatabaseDAO::removeObjectForKey(const std::string& key) { KyDatabaseManager::sharedDB().removeObjectForKey(key); }

platform::Value KyDatabaseDAO::queryObjectForKey(const std::string& key) {
  return KyDatabaseManager::sharedDB().objectForKey(key);
}

// An access object that overrides none of these hooks stores nothing through them; only the keyed
// calls above reach the store.
void KyDatabaseDAO::insertObject(const platform::Value&) {}
void KyDatabaseDAO::insertObjects(const std::vector<platform::Value>& objects) {
  for (const auto& o : objects) insertObject(o);
}
void KyDatabaseDAO::removeObject(const platform::Value&) {}
platform::Value KyDatabaseDAO::objectForKey(const std::string&) { return nullptr; }
std::vector<platform::Value> KyDatabaseDAO::objectsForKeys(const std::vector<std::string>& keys) {
  std::vector<platform::Value> out;
  out.reserve(keys.size());
  // A missing key still adds a null, so results line up with `keys` by index.
  for (const auto& k : keys) out.push_back(objectForKey(k));
  return out;
}

void KyExifModelDAO::insertObject(const platform::Value& object) {
  if (const auto record = object.object<KyExifInfoModel>()) setObject(object, record->databaseKey());
}

void KyExifModelDAO::insertObjects(const std::vector<platform::Value>& objects) {
  std::vector<std::pair<std::string, platform::Value>> keyed;
  keyed.reserve(objects.size());
  // Skipped values leave no gap, and records sharing a key stay in input order.
  for (const auto& o : objects)
    if (const auto record = o.object<KyExifInfoModel>()) keyed.emplace_back(record->databaseKey(), o);
  KyDatabaseManager::sharedDB().setObjects(keyed);
}

void KyExifModelDAO::removeObject(const platform::Value& object) {
  if (const auto record = object.object<KyExifInfoModel>()) removeObjectForKey(record->databaseKey());
}

platform::Value KyExifModelDAO::objectForKey(const std::string& key) { return queryObjectForKey(key); }

std::vector<platform::Value> KyExifModelDAO::objectsForKeys(const std::vector<std::string>& keys) {
  return KyDatabaseManager::sharedDB().objectsForKeys(keys);
}

std::vector<std::string> KyFileUploadTaskDAO::taskKeyListForUid(const std::string& uid) {
  std::vector<std::string> keys;
  const platform::Value stored = queryObjectForKey(taskListKey(uid));
  if (const auto* list = stored.asArray())
    for (const auto& v : *list)
      if (const auto* s = v.asString()) keys.push_back(*s);
  return keys;
}

void KyFileUploadTaskDAO::setTaskKeyList(const std::vector<std::string>& keys, const std::string& uid) {
  // An empty list is stored as an empty array, not null, so the key stays; it reads back like an
  // absent one.
  platform::Value::Array list(keys.begin(), keys.end());
  setObject(platform::Value(std::move(list)), taskListKey(uid));
}

platform::Value KyFileUploadTaskDAO::taskForKey(const std::string& taskID) { return queryObjectForKey(taskKey(taskID)); }

void KyFileUploadTaskDAO::setTask(const platform::Value& task, const std::string& taskID) {
  if (task.isNull()) return;  // a null value would delete the record
  setObject(task, taskKey(taskID));
}

// The id stays in the account's list until `setTaskKeyList` writes a list without it.
void KyFileUploadTaskDAO::removeTaskByTaskID(const std::string& taskID) { removeObjectForKey(taskKey(taskID)); }

std::unique_ptr<KyDatabaseDAO> KyDAOFactory::DAOForClass(std::string_view className) {
  if (className == KyExifInfoModel::kClassName) return std::make_unique<KyExifModelDAO>();
  if (className == KyFileUploadTaskDAO::kClassName) return std::make_unique<KyFileUploadTaskDAO>();
  return nullptr;
}
