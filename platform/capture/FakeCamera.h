#pragma once
// A folder-backed camera back end whose faults are scripted: each plugged camera shows the media files below its
// folder (their modification times are the camera dates), and a test or the debug setting can lock it, slow its
// catalog, make transfers busy, or pull it out in the middle of a transfer. Safe from any thread.
#include <filesystem>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/Camera.h"

namespace platform::capture {

// What a fake camera does wrong, and when.
struct FakeCameraScript {
  bool locked = false;          // storage held back until unlocked
  std::size_t catalogStep = 0;  // 0: the whole list at once; n: each listing shows n more files than the last
  int busyDownloads = 0;        // the next n downloads answer busy
  bool goneMidTransfer = false; // the next download stops half-way and the camera is unplugged
  bool failOpen = false;        // opening fails
  int failDeletes = 0;          // the next n deletes fail
  bool holdDownloads = false;   // downloads wait (counted) until releaseDownloads()
  // A destination that fills: the disk behind the descriptors takes this many more bytes from this camera's
  // downloads, then refuses writes with ENOSPC (a write that does not fit writes what fits). -1: no limit.
  std::int64_t destinationRoom = -1;
  // The download ignores refused writes and answers success whatever reached the descriptor (as some drivers do).
  bool swallowWriteErrors = false;
};

class FakeCameraBackend : public CameraBackend, public std::enable_shared_from_this<FakeCameraBackend> {
 public:
  using Script = FakeCameraScript;


  static std::shared_ptr<FakeCameraBackend> create() { return std::shared_ptr<FakeCameraBackend>(new FakeCameraBackend()); }

  void plug(const CameraEntry& camera, const std::filesystem::path& folder, CameraSummary summary = {},
            Script script = {});
  void unplug(const std::string& port);
  void setLocked(const std::string& port, bool locked);
  void setScript(const std::string& port, Script script);
  void releaseDownloads(const std::string& port);
  // How many downloads each camera has served (finished or failed).
  int downloadCount(const std::string& port) const;

  std::vector<CameraEntry> detect() override;
  std::unique_ptr<CameraConnection> open(const CameraEntry& camera, Error* error) override;

 private:
  friend class FakeConnection;
  FakeCameraBackend() = default;
  struct Camera {
    CameraEntry entry;
    std::filesystem::path folder;
    CameraSummary summary;
    Script script;
    bool plugged = true;
    std::size_t listed = 0;  // files shown by the last listing (slow catalog)
    int downloads = 0;
  };
  mutable std::mutex mu_;  // guards cameras_
  std::condition_variable released_;
  std::map<std::string, Camera> cameras_;  // by port
};

}  // namespace platform::capture
