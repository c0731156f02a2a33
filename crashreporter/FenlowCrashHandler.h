#pragma once
// Turns crash data into stored crash records: applies the include and exclude filters, builds the upload record
// and its crash log, stores it (merging repeats of the same crash when merging is on), calls the application's
// crash callback for caught reports, and tells its crash listeners. It also completes the raw crash files that
// the signal path left behind (internal/RawCrashRecord.h) into records at the next start, and keeps the snapshot
// of the process's values that the signal path writes into those files.
// Safe from any thread: configuration under a mutex; recording serialised by the storage.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/FenlowCrashData.h"
#include "crashreporter/FenlowUploadRecords.h"

class FenlowModelBase;
class FenlowFilePersistHandler;
class FenlowStackCollector;
struct FenlowModelFacts;

// Receives each saved record (on the recording thread).
class FenlowCrashListener {
 public:
  virtual ~FenlowCrashListener() = default;
  virtual void onCrashHappened(const std::shared_ptr<FenlowExpObj>& record) = 0;
};

struct FenlowHandlerConfig {
  std::vector<std::string> includeShortNames;
  std::vector<std::string> excludeShortNames;
  bool mergeUserSet = false;
  bool mergeUser = false;
  bool mergeStrategy = false;
  bool enableLastCloseRecord = true;
  bool merge() const { return mergeUserSet ? mergeUser : mergeStrategy; }
};

// Machine figures a record carries ("A8" processor load, "A9" free memory, "A11" free disk, "A10" SD card).
struct FenlowMachineSample {
  float cpuUsage = -1, freeMemory = -1, freeDisk = -1, freeSDCard = -1;
  static FenlowMachineSample now();
};

// Owns the filter and merge configuration and the crash-time snapshot; borrows the model, the storage and the
// crash data. A record that the filters drop or the storage cannot write answers null or false, and the listeners
// are not told. Listeners run on the recording thread, with no lock of the handler held.
class FenlowCrashHandler {
 public:
  // All three must outlive the handler.
  FenlowCrashHandler(FenlowModelBase& model, FenlowFilePersistHandler& storage, FenlowCrashData& data);

  // Signal handlers first, then the exception handler; removal the other way round.
  void installHandler();
  void uninstallHandler();

  void registCrashListerner(FenlowCrashListener* listener);  // must outlive the handler; duplicates allowed
  void setExpMergeUpload(bool on);                          // the user's choice; wins over the strategy's
  void setExpMergeStrategy(bool on);
  bool isExpMergeUpload() const;
  void setUserMachHandler(bool on);
  bool userMachHandler() const;
  void setAttachLog(const std::string& text);
  std::optional<std::string> attachLog() const;
  void setExcludeShortNames(std::vector<std::string> names);
  void setIncludeShortNames(std::vector<std::string> names);
  void setEnableLastCloseRecord(bool on);
  FenlowHandlerConfig config() const;

  // Whether the previous run ended in a crash; computed once per process.
  bool isLastCloseByCrash();
  void persistLastCrashNeedReport(bool on);
  bool hasLastCrashNeedReport();
  void persistLastCrashTime(std::int64_t ms);
  std::int64_t getLastCrashTime();

  // Records the process's crash data now (a caught report): true when a record was saved.
  bool crashHapped();
  std::shared_ptr<FenlowExpObj> getCurrExpObj() const;

  // Stores a record for crash data of `model`'s process with `config`; null when filtered out or not storable.
  std::shared_ptr<FenlowExpObj> saveCrashData(FenlowCrashData& data, const FenlowModelFacts& model,
                                              const FenlowHandlerConfig& config,
                                              const std::optional<std::string>& attach,
                                              const FenlowMachineSample& machine, bool callCallback);
  static std::shared_ptr<FenlowExpObj> generateExpUploadObj(const FenlowCrashData& data, const FenlowModelFacts& model,
                                                            const FenlowMachineSample& machine,
                                                            const std::optional<std::string>& attach);
  // Saves the record, or merges it into the stored record of the same crash (then `record` names that one).
  bool persistCrashToFile(std::shared_ptr<FenlowExpObj>& record, bool merge);

  // Completes the raw crash files of earlier runs into stored records; answers how many it stored.
  int completePendingCrashes();
  // Publishes the process's current values for the signal path (called after every change).
  void publishSnapshot();

 private:
  FenlowModelBase& model_;
  FenlowFilePersistHandler& storage_;
  FenlowCrashData& data_;
  // Held across reading the values and publishing them, so the last publisher always read the latest values.
  std::mutex publishMu_;
  mutable std::mutex mu_;  // guards everything below
  std::vector<FenlowCrashListener*> listeners_;
  FenlowHandlerConfig config_;
  bool userMachHandler_ = false;
  std::optional<std::string> attachLog_;
  std::shared_ptr<FenlowExpObj> current_;
  std::optional<bool> lastCloseByCrash_;
};
