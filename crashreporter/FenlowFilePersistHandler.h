#pragma once
// The reporter's files between runs, in the storage folder ".fenlow/<bundle id>/":
//   ".crash_meta.data"   the index: a property list from the stored file's name to its FenlowCrashMetaData
//   ".crash_<local time>_<occurrence uid>.data"  one keyed archive of a FenlowExpObj per stored crash
//   ".user_info.data"    the pending summary records (array of archives)
//   ".new_strategy.data" the strategy in force, without its two keys (those live in the secret store)
// The index is keyed by occurrence (the file), so a later crash never replaces an unsent earlier one, even with
// the same identity hash. Every change to the index loads the stored index first, so nothing stored is dropped by
// a save that comes before the start-up load.
// Safe from any thread: one recursive mutex serialises every operation (list operations may delete inside).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crashreporter/FenlowUploadRecords.h"

class FenlowModelBase;
class FenlowLocalStrategy;
struct FenlowSettings;

// One index entry: which file holds the crash and where it stands.
class FenlowCrashMetaData {
 public:
  std::string md5;         // the record's identity hash
  std::string file;        // the crash file's name in the storage folder
  std::int64_t time = 0;   // the record's time, ms since 1970
  bool hasNew = false;     // repeats merged in and not yet uploaded
  bool uplaoded = false;   // the last update came from a successful upload

  fenlow::Bytes encodeData() const;
  // Empty data logs a warning; bytes that are not an archive log an error; both answer false.
  bool setEncodeData(const fenlow::Bytes& data);
};

// Owns the index in memory and the files of the storage folder. Files are written to a temporary file renamed over
// the old one, so a failed write leaves the previous file intact (a crash or strategy write answers false; the
// index and the summaries are written again after the next change). A crash file that cannot be decoded is
// skipped; getLatestCrash, getCrashWithMd5 and getAllCrashed also remove it with its index entry. Lookups answer
// null or an empty list when nothing matches.
class FenlowFilePersistHandler {
 public:
  // Files go to the model's storage folder; strategies are made with the settings' keys and endpoint, and their
  // keys go to the settings' secret store. Both must outlive the storage.
  FenlowFilePersistHandler(FenlowModelBase& model, const FenlowSettings& settings);
  FenlowFilePersistHandler(const FenlowFilePersistHandler&) = delete;
  FenlowFilePersistHandler& operator=(const FenlowFilePersistHandler&) = delete;

  std::filesystem::path folderPath() const;
  // Moves future reads and writes to `folder` (created when missing); false when it cannot be made.
  bool changeDbPath(const std::string& folder);

  void loadAllDatas();
  void loadStrategys();
  std::shared_ptr<FenlowLocalStrategy> loadCommonStrategyFile();
  bool saveCommonStrategy(const std::shared_ptr<FenlowLocalStrategy>& strategy);

  void persistAllCrashMetaDatas();
  bool hasCrash();
  // Stores a new occurrence; sets the record's storageKey.
  bool saveOneCrash(FenlowExpObj& record);
  // Rewrites a stored occurrence (found by storageKey), keeping its uploaded mark / setting it.
  bool updateOneCrash(FenlowExpObj& record);
  bool updateOneCrash(FenlowExpObj& record, bool uploaded);
  bool deleteAllCrashes();
  bool deleteAllInvalidCrashes();
  std::shared_ptr<FenlowExpObj> getLatestCrash();
  // The latest stored occurrence with this identity hash, or null.
  std::shared_ptr<FenlowExpObj> getCrashWithMd5(const std::string& hash);
  bool deleteCrashMeta(const FenlowCrashMetaData& meta);
  bool deleteCrash(const FenlowExpObj& record);
  bool deleteCrashes(const std::vector<std::shared_ptr<FenlowExpObj>>& records);
  // In storage order (oldest first), at most n.
  std::vector<std::shared_ptr<FenlowExpObj>> getAllCrashed(std::int32_t n);
  std::vector<std::shared_ptr<FenlowExpObj>> getCrashesNeedDel();
  std::vector<std::shared_ptr<FenlowExpObj>> getCrashesNeedUpload(std::int32_t n);
  std::shared_ptr<FenlowExpObj> getByMeta(const FenlowCrashMetaData& meta);

  bool saveOneData(const std::shared_ptr<FenlowSummaryInfo>& info);
  bool deleteDatas(const std::vector<std::shared_ptr<FenlowSummaryInfo>>& infos);
  std::vector<std::shared_ptr<FenlowSummaryInfo>> getAllDatas();
  std::int32_t getCurrSize();
  void persistAllUserInfoDatas();

 private:
  void loadAllDatasLocked();
  void persistAllCrashMetaDatasLocked();
  std::shared_ptr<FenlowExpObj> readEntryLocked(const std::string& key, const FenlowCrashMetaData& meta,
                                                bool dropUnreadable);
  bool deleteEntryLocked(const std::string& key, bool writeIndex);
  std::string fileNameFor(const FenlowExpObj& record, bool freshUid) const;

  FenlowModelBase& model_;
  const FenlowSettings& settings_;
  mutable std::recursive_mutex mu_;  // guards everything below
  std::filesystem::path folder_;
  std::vector<std::shared_ptr<FenlowSummaryInfo>> allUserInfos_;
  bool userInfosChanged_ = false;
  std::map<std::string, FenlowCrashMetaData> allCrashMetas_;  // by crash file name
  std::shared_ptr<FenlowLocalStrategy> commonStrategyData_;
  bool dataLoaded_ = false;
  bool strategyLoaded_ = false;
};
