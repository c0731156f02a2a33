#pragma once
// The reporter's one model: who the application, the user and the machine are, the session and its times. Every
// request, crash record and summary record is filled from it. It also keeps the small persistent key-value file
// ".fenlowios.plist" (last application version seen, day and crash markers) in the storage folder
// ".fenlow/<bundle id>/" under the configured root (by default the process's data folder under $XDG_DATA_HOME).
// The folders are made owner-only: crash logs name the user's files.
// Safe from any thread: the values and the key-value dictionary are guarded by one mutex.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "crashreporter/FenlowSettings.h"
#include "crashreporter/internal/FenlowArchive.h"

// A plain value; FenlowModelBase hands out copies. Times are ms since 1970 on the local clock unless noted.
struct FenlowModelFacts {
  std::int32_t platformId = 4;
  std::string appId;
  // "short(build)", or whichever of the two the bundle gives.
  std::string appVersion;
  std::string userid = "10000";
  std::string gatewayIP = "unknown";
  std::string osVer;
  float osVerFloat = 0;
  std::string bundleId;
  std::string pIdentity;
  std::string norvid;
  // The server's clock minus ours, in ms, from the last reply that carried the server's time; 0 before.
  std::int64_t serverTimeDelta = 0;
  std::string hardwareModel;
  std::string idfv;
  std::string country;
  std::string language;
  std::string openudid;
  std::int64_t lastRecordTime = 0;
  bool isReet = false;
  std::string channel;
  std::string sdkVersion = "2.1.2";
  std::int64_t processId = 0;
  std::int64_t parentProcId = 0;
  std::string processName;
  std::string parentProcName;
  std::string cpuArch;
  // diskSize and memSize in bytes.
  std::int64_t diskSize = 0;
  std::int64_t memSize = 0;
  // startTime: when capture was enabled (whole seconds, in ms); backGroundTime and resumeTime: the last activation
  // changes.
  std::int64_t startTime = 0;
  std::int64_t backGroundTime = 0;
  std::int64_t resumeTime = 0;
  // Seconds from 2001-01-01 to the process's start, as decimal text.
  std::string sessionId;
  std::string resourcePath;  // the bundle's resources folder, for crash logs
};

class FenlowModelBase {
 public:
  // Fills the values of a new process from the bundle and the machine. `storageRoot` empty:
  // fenlowDefaultStorageRoot() of the bundle id.
  FenlowModelBase(const FenlowBundleInfo& bundle, std::filesystem::path storageRoot);
  FenlowModelBase(const FenlowModelBase&) = delete;
  FenlowModelBase& operator=(const FenlowModelBase&) = delete;

  // A copy of the current values.
  FenlowModelFacts facts() const;
  // Changes values under the lock, then tells the change listener (outside the lock).
  // `change` runs under the lock: it must not call back into the model.
  void update(const std::function<void(FenlowModelFacts&)>& change);
  // Called after every update; the reporter refreshes its crash-time snapshot from it.
  void setChangeListener(std::function<void()> listener);

  // Version bookkeeping: a version that differs from the one stored (or none stored) marks the process as
  // version-changed for good and stores the new version.
  void checkVer();
  bool isVersionChanged() const;

  // The storage folder; created (with ".fenlow") when missing. Fixed at the first use.
  std::filesystem::path storageFolder();
  void initBundleFile();
  // Moves the key-value file into `folder` (created when missing); the loaded values are written there next time.
  void resetBundlePath(const std::string& folder);

  void persistKey(const std::string& key, const fenlow::KvValue& value);  // memory and file (atomic)
  void setKey(const std::string& key, const fenlow::KvValue& value);      // memory only
  void unSetKey(const std::string& key);                                  // memory only
  void persistAllKey();
  // Loads the key-value file on first use; nothing when the key is absent. getKeyString also answers nothing for a
  // value that is not a string.
  std::optional<fenlow::KvValue> getKey(const std::string& key);
  std::optional<std::string> getKeyString(const std::string& key);
  std::string getVersionHash();
  void saveVersionHash(const std::string& version);

 private:
  void initBundleFileLocked();
  std::filesystem::path storageFolderLocked();

  const std::filesystem::path storageRoot_;
  mutable std::mutex mu_;  // guards everything below
  FenlowModelFacts facts_;
  std::function<void()> listener_;
  std::optional<std::string> localVer_;
  bool versionChanged_ = false;
  std::filesystem::path folder_;
  std::filesystem::path kvPath_;
  std::optional<fenlow::KvDictionary> kv_;
};

// The user's Documents folder (XDG user-dirs, else $HOME/Documents), where earlier versions kept ".fenlow".
std::filesystem::path fenlowDocumentsFolder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share (/tmp/.local/share without a home).
std::filesystem::path fenlowDataFolder();

// fenlowDataFolder()/<bundle id> ("default" for an id that is not one plain path component).
std::filesystem::path fenlowDefaultStorageRoot(const std::string& bundleId);

// Moves what an earlier version kept in Documents/.fenlow/<bundle id>/ into <storageRoot>/.fenlow/<bundle id>/
// (made owner-only), never replacing a file already there, then removes the emptied old folders. Answers the
// number of files moved; files that cannot be moved stay where they were.
int fenlowMoveLegacyStorage(const std::string& bundleId, const std::filesystem::path& storageRoot);
