#pragma once
// Removable volumes: which mounted file systems are USB disks or memory cards, told from the mount table
// (/proc/self/mountinfo) and the block devices' places in /sys; a watcher of the mount table; and unmounting through
// udisks2 (GIO's D-Bus), whose refusal names who holds the volume. Network mounts have no block device and never
// appear; loop devices are disk images.
//
// Threads: the free functions are stateless and safe from any thread; see each class.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::volumes {

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mountPoint;  // unescaped ("\040" is a space)
  std::string fsType;
  std::string source;      // "/dev/sdb1"
  bool readOnly = false;
};

// The lines of a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& text);

enum class Protocol { kOther, kUSB, kSecureDigital, kDiskImage };

// Where the block device major:minor hangs in `sysRoot` ("/sys": /sys/dev/block/M:m links into /sys/devices).
Protocol protocolOf(unsigned major, unsigned minor, const std::filesystem::path& sysRoot = "/sys");

struct Volume {
  std::string bsdName;     // the block device's name ("sdb1")
  std::string mountPoint;
  std::string deviceModel; // "Disk Image" for loop devices, else the device's model text ("" when unknown)
  Protocol protocol = Protocol::kOther;
  bool readOnly = false;
  bool operator==(const Volume& o) const { return bsdName == o.bsdName && mountPoint == o.mountPoint; }
};

// The mounted USB and memory-card volumes (and disk images, marked so) of a mountinfo text, in its order. The first
// mount of a device counts (bind mounts of it are left out).
std::vector<Volume> removableVolumes(const std::string& mountInfo, const std::filesystem::path& sysRoot = "/sys");
// The same for this process's mount table now.
std::vector<Volume> currentRemovableVolumes();

// Calls back, on its own thread, each time the mount table changes (libmount's monitor). stop() and destruction
// end the thread before returning.
class MountWatcher {
 public:
  explicit MountWatcher(std::function<void()> changed);
  ~MountWatcher();
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;
  bool isRunning() const;
  void stop();

 private:
  struct State;
  std::unique_ptr<State> d_;
};

// Asks udisks2 on the system bus (or `busAddress`, tests) to unmount the file system mounted at `mountPoint`.
// Blocks until udisks2 answers (at most 30 s). False with `error` (its message is udisks2's reason, e.g. "target is
// busy") when no such file system is known or the unmount is refused.
bool unmount(const std::string& mountPoint, Error* error, const std::string& busAddress = {});

}  // namespace platform::volumes
