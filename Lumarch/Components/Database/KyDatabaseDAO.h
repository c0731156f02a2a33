#pragma once
// Access objects over the shared store: a small layer that lets a record family say how its records are keyed.
// `KyDAOFactory::DAOForClass` hands out the object for a record class by name. Every object is stateless and safe
// from any thread; each reaches the store through KyDatabaseManager::sharedDB().
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Value.h"

class KyDatabaseDAO {
 public:
  KyDatabaseDAO() = default;
  KyDatabaseDAO(const KyDatabaseDAO&) = delete;
  KyDatabaseDAO& operator=(const KyDatabaseDAO&) = delete;
  virtual ~KyDatabaseDAO() = default;

  // The store's asynchronous write (archived at the call; a null value removes the key).
  void setObject(const platform::Value& object, const std::string& key);
  // The store's synchronous removal and read; null when absent.
  void removeObjectForKey(const std::string& key);
  platform::Value queryObjectForKey(const std::string& key);

  // Hooks of the record families; in the base they do nothing and find nothing.
  virtual void insertObject(const platform::Value& object);
  // Many at once (in the base: one by one).
  virtual void insertObjects(const std::vector<platform::Value>& objects);
  virtual void removeObject(const platform::Value& object);
  virtual platform::Value objectForKey(const std::string& key);
  // Many at once, in the keys' order (in the base: one by one).
  virtual std::vector<platform::Value> objectsForKeys(const std::vector<std::string>& keys);
};

// The access object of the EXIF summaries: each record is keyed by its own `databaseKey()`. Values that are not
// KyExifInfoModel records are ignored.
class KyExifModelDAO : public KyDatabaseDAO {
 public:
  void insertObject(const platform::Value& object) override;
  // Queued as one write.
  void insertObjects(const std::vector<platform::Value>& objects) override;
  void removeObject(const platform::Value& object) override;
  platform::Value objectForKey(const std::string& key) override;
  // One look-up for all.
  std::vector<platform::Value> objectsForKeys(const std::vector<std::string>& keys) override;
};

// Access objects that add nothing to the base; kept so each record family has its own.
class KyImageTagDAO : public KyDatabaseDAO {};
class KyImageModelDAO : public KyDatabaseDAO {};
class KyFaceInfoDAO : public KyDatabaseDAO {};

// The access object of the album upload's records: per account (OpenID) the list of its batches' task ids under
// "batch_upload_task_list_v2_<OpenID>", and each archived batch under "batch_upload_task_v2_<task id>". The batch
// records are archivable objects of the cloud library; here they are plain values.
class KyFileUploadTaskDAO : public KyDatabaseDAO {
 public:
  static constexpr const char* kClassName = "KyFileUploadTaskDAO";
  static std::string taskListKey(const std::string& uid) { return "batch_upload_task_list_v2_" + uid; }
  static std::string taskKey(const std::string& taskID) { return "batch_upload_task_v2_" + taskID; }

  // The account's task ids in list order; empty when none are stored (entries that are not strings are skipped).
  std::vector<std::string> taskKeyListForUid(const std::string& uid);
  // Queues the write of the account's task ids.
  void setTaskKeyList(const std::vector<std::string>& keys, const std::string& uid);
  // The archived batch of a task id; null when absent or unreadable.
  platform::Value taskForKey(const std::string& taskID);
  // Queues the write of a batch (archived at the call); a null value is ignored.
  void setTask(const platform::Value& task, const std::string& taskID);
  // Deletes the batch's record; nothing when absent.
  void removeTaskByTaskID(const std::string& taskID);
};

class KyDAOFactory {
 public:
  KyDAOFactory() = delete;
  // A new access object for the record class named `className`: "KyExifInfoModel" gives a KyExifModelDAO,
  // "KyFileUploadTaskDAO" a KyFileUploadTaskDAO; any other name gives null.
  static std::unique_ptr<KyDatabaseDAO> DAOForClass(std::string_view className);
};
