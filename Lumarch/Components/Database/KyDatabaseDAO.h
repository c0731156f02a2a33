#pragma once
// Access objects over the shared store: a small layer that lets a record family say how its records are keyed.
// `KyDAOFactory::DAOForClass` hands out the object for a record class by name. Every object is stateless and safe
// from any thread; each reaches the store through KyDatabaseManager::sharedDB().
#include <memory>
#include <string>
#include <string_view>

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
  virtual void removeObject(const platform::Value& object);
  virtual platform::Value objectForKey(const std::string& key);
};

// The access object of the EXIF summaries: each record is keyed by its own `databaseKey()`. Values that are not
// KyExifInfoModel records are ignored.
class KyExifModelDAO : public KyDatabaseDAO {
 public:
  void insertObject(const platform::Value& object) override;
  void removeObject(const platform::Value& object) override;
  platform::Value objectForKey(const std::string& key) override;
};

// Access objects that add nothing to the base; kept so each record family has its own.
class KyImageTagDAO : public KyDatabaseDAO {};
class KyImageModelDAO : public KyDatabaseDAO {};
class KyFaceInfoDAO : public KyDatabaseDAO {};

// The access object of the upload batch records ("batch_upload_task_list_v2_<id>", "batch_upload_task_v2_<id>").
// The cloud subsystem fills in its operations; here it is the base, so the factory can hand one out.
class KyFileUploadTaskDAO : public KyDatabaseDAO {
 public:
  static constexpr const char* kClassName = "KyFileUploadTaskDAO";
};

class KyDAOFactory {
 public:
  KyDAOFactory() = delete;
  // A new access object for the record class named `className`: "KyExifInfoModel" gives a KyExifModelDAO,
  // "KyFileUploadTaskDAO" a KyFileUploadTaskDAO; any other name gives null.
  static std::unique_ptr<KyDatabaseDAO> DAOForClass(std::string_view className);
};
