#pragma once
// One connected camera or phone: the application's device object. It owns the device's connection on one serial
// queue of its own (every device call blocks only that queue) and tells its delegate, on the main thread, what the
// session does: opened, ready, catalog complete, locked or unlocked, closed, removed. A locked phone (a session
// without storage) is looked at again every 2 s.
//
// Downloads write a file without a name in the destination folder (where the file system cannot, and for copies
// that replace, the platform's hidden, locked temporary, which sweeps remove when a killed program left it: see
// platform/system/FileTransfer.h; only two are made ahead of the downloads) and name it once every write went
// through, its size is the camera's and its data is flushed; the copy gets the camera's date as its modification
// time and in the "user.CreationDate" attribute. A copy that falls short fails its download: ENOSPC when the disk
// is full, whether the driver said so or its size showed it. Without `overwrite` nothing is replaced but a copy
// cut short: a file of that name with the same bytes counts as the copy; a shorter one holding the copy's first
// bytes is replaced; another file keeps its name and the copy takes the next free one ("IMG_0001 (2).JPG", "(3)"
// ...), settled the same way, so that two camera files of one name both land and a second run adds nothing.
// Copies are flushed and named several at a time (up to 32 wait for each other while more are downloading), and
// completed in one turn of the main thread. Progress reaches the main thread at most every 50 ms for all of a
// device's downloads, and a download's last figures just before its completion.
//
// Threads: safe from any thread. The facts (session, catalog, lock, media list) are read under a lock; delegate
// calls and every completion run on the main queue.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/DeviceManager/KyCameraFile.h"
#include "platform/capture/Camera.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

class KyCameraDevice;

// What a device's session tells (the load session listens). All optional; called on the main thread.
class KyCameraDeviceDelegate {
 public:
  virtual ~KyCameraDeviceDelegate() = default;
  virtual void deviceDidOpenSessionWithError(KyCameraDevice&, const std::optional<platform::Error>&) {}
  virtual void deviceDidBecomeReady(KyCameraDevice&) {}
  virtual void deviceDidBecomeReadyWithCompleteContentCatalog(KyCameraDevice&) {}
  virtual void deviceDidCloseSessionWithError(KyCameraDevice&, const std::optional<platform::Error>&) {}
  virtual void didRemoveDevice(KyCameraDevice&) {}
  virtual void cameraDeviceDidRemoveItems(KyCameraDevice&, const std::vector<std::shared_ptr<KyCameraFile>>&) {}
  // isAccessRestrictedAppleDevice() changed to `restricted`.
  virtual void deviceAccessRestrictionDidChange(KyCameraDevice&, bool /*restricted*/) {}
};

class KyCameraDevice : public std::enable_shared_from_this<KyCameraDevice> {
 public:
  using Files = std::vector<std::shared_ptr<KyCameraFile>>;
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  using DownloadCompletion = std::function<void(const std::optional<platform::Error>& error)>;
  using DeleteCompletion = std::function<void(const Files& deleted, const std::vector<platform::Error>& errors)>;

  // A device without a back end: it never opens (the sidebar's own tests and stand-ins).
  explicit KyCameraDevice(std::string name, std::string iconName = {});
  // A device on `entry` of `backend`; `connection` is the one opened while it was found (may be null: the session
  // then opens on requestOpenSession()).
  static std::shared_ptr<KyCameraDevice> create(std::shared_ptr<platform::capture::CameraBackend> backend,
                                                platform::capture::CameraEntry entry, std::string uuid,
                                                std::string name,
                                                std::unique_ptr<platform::capture::CameraConnection> connection);
  ~KyCameraDevice();
  KyCameraDevice(const KyCameraDevice&) = delete;
  KyCameraDevice& operator=(const KyCameraDevice&) = delete;

  std::string name;      // shown in the sidebar and on the device page
  std::string iconName;  // a named image of the application; empty: the generic device icon

  const std::string& UUIDString() const { return uuid_; }
  const platform::capture::CameraEntry& entry() const { return entry_; }
  // "<application support>/DevicePhotos/<name>-<UUID>/".
  std::filesystem::path localCachePath() const;

  bool hasOpenSession() const;
  unsigned contentCatalogPercentCompleted() const;
  bool isAccessRestrictedAppleDevice() const;
  Files mediaFiles() const;
  // The files of one UTI ("public.image", "public.movie").
  Files filesOfType(const std::string& uti) const;

  void setDelegate(const std::weak_ptr<KyCameraDeviceDelegate>& delegate);
  std::shared_ptr<KyCameraDeviceDelegate> delegate() const;

  void requestOpenSession();
  void requestCloseSession();
  // `isCancelled` (optional) is asked on the device's queue just before the transfer: a copy whose caller has
  // given up is not transferred, and its completion gets an ECANCELED error.
  void requestDownloadFile(const std::shared_ptr<KyCameraFile>& file, const std::filesystem::path& folder,
                           const std::string& saveAsName, bool overwrite, Progress progress,
                           DownloadCompletion completion, std::function<bool()> isCancelled = {});
  void requestDeleteFiles(const Files& files, DeleteCompletion completion);
  // Fetches the camera's preview of `file` and sets it on the file (main thread).
  void requestThumbnail(const std::shared_ptr<KyCameraFile>& file);
  // The device is gone: the session ends and the delegate hears didRemoveDevice.
  void deviceWasRemoved();

  // Tests: whether copies may be made without a name (as on a file system without O_TMPFILE when not).
  static void setUnnamedFilesAllowedForTesting(bool allowed);
  // Tests: the copies asked for whose file is not made yet (they wait for the downloads ahead of them).
  std::size_t copiesWaitingForTheirFileForTesting() const;
  // Tests: the facts as a session would set them, without a back end.
  void setFactsForTesting(bool open, unsigned catalogPercent, bool restricted);
  void setMediaFilesForTesting(Files files);
  Files makeFilesForTesting(const std::vector<platform::capture::FileEntry>& entries);

 private:
  struct Queue;
  void onMain(std::function<void(KyCameraDevice&, KyCameraDeviceDelegate&)> call);
  void listOnQueue();
  void scheduleLockRecheck();

  std::shared_ptr<platform::capture::CameraBackend> backend_;
  platform::capture::CameraEntry entry_;
  std::string uuid_;
  std::shared_ptr<Queue> q_;  // the serial queue and what only it touches

  mutable std::mutex mu_;  // guards the members below
  std::weak_ptr<KyCameraDeviceDelegate> delegate_;
  bool open_ = false;
  unsigned catalog_ = 0;
  bool restricted_ = false;
  bool removed_ = false;
  Files files_;
};
