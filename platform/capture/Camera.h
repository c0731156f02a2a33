#pragma once
// Cameras and phones as the device pages need them: finding what is plugged in, opening one, walking its files,
// copying, deleting and previewing them. Two back ends stand behind one interface: libgphoto2 (PTP, MTP and its
// "Directory Browse" camera on a disk:/folder port) and a folder-backed fake whose faults are scripted (tests and
// the debug setting).
//
// Threads: a CameraBackend may be asked from any thread. A CameraConnection is not thread-safe: one serial queue
// per device owns it (KyCameraDevice does), and every call on it blocks that queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform::capture {

inline constexpr const char* kErrorDomain = "com.orvane.halcyra.capture";
// The device answered that it is busy (a transfer is worth retrying later).
inline constexpr std::int64_t kErrorBusy = -9937;
// The device went away (unplugged, or no longer found on its port).
inline constexpr std::int64_t kErrorDeviceGone = -9912;
// Any other failure of the device or its driver.
inline constexpr std::int64_t kErrorFailed = -9900;

// One camera found on a port.
struct CameraEntry {
  std::string model;  // the driver's model name ("Directory Browse", "Apple iPhone", ...)
  std::string port;   // "usb:001,004", "disk:/path"
  bool operator==(const CameraEntry&) const = default;
};

// One file on a camera, known by its folder and name there.
struct FileEntry {
  std::string folder;  // the camera's folder ("/store_00010001/DCIM/100APPLE")
  std::string name;    // the name in that folder, as the camera gives it
  std::uint64_t size = 0;
  std::optional<Date> date;  // when it was taken (the camera's file time)
  std::string mimeType;      // "image/jpeg", "video/quicktime"; may be empty
  std::string cameraPath() const { return folder == "/" ? "/" + name : folder + "/" + name; }
  bool operator==(const FileEntry&) const = default;
};

// Facts of an open camera.
struct CameraSummary {
  std::uint16_t usbVendor = 0;
  std::uint16_t usbProduct = 0;
  std::string serialNumber;  // empty when the camera does not tell
  std::string manufacturer;
};

// Progress of a download: bytes so far, bytes expected (0: not known).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class CameraConnection {
 public:
  virtual ~CameraConnection() = default;
  virtual CameraSummary summary() = 0;
  // False while the device holds its storage back (a locked phone): the session is open, there are no files.
  virtual bool storageAvailable() = 0;
  // The camera's media files, walking its folders to at most `maxFolderDepth` levels and `maxFiles` files.
  virtual std::vector<FileEntry> listFiles(std::size_t maxFiles, int maxFolderDepth, Error* error) = 0;
  // Writes the file's bytes to the open descriptor `fd` (positioned at 0). True only when every byte the camera
  // sent reached the descriptor: a refused write (a full disk: ENOSPC) fails the download with that POSIX error,
  // and nothing is written after it. Whether the bytes are all of the file is the caller's to check (its size).
  virtual bool download(const FileEntry& file, int fd, const Progress& progress, Error* error) = 0;
  virtual bool deleteFile(const FileEntry& file, Error* error) = 0;
  // The camera's own small preview, when it has one (often a JPEG).
  virtual std::optional<Data> thumbnail(const FileEntry& file) = 0;
};

class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  // The cameras present now.
  virtual std::vector<CameraEntry> detect() = 0;
  virtual std::unique_ptr<CameraConnection> open(const CameraEntry& camera, Error* error) = 0;
};

// libgphoto2. `servedFolders` are folders shown as "Directory Browse" cameras (tests, the debug setting); ports
// that gphoto2 itself finds on "disk:" (mounted volumes) are left out: volumes are the disk monitor's.
std::shared_ptr<CameraBackend> makeGphoto2Backend(std::vector<std::string> servedFolders = {});

// Names a device by what stays the same across plug-ins: a name-based UUID of "vendor:product:serial" (the port
// when the device tells no serial number).
std::string deviceUUIDString(const CameraSummary& summary, const std::string& port);

// When the image file at `path` was taken, by its EXIF DateTimeOriginal (the camera's wall-clock time, read in the
// local zone); nothing for a file without one. A served folder's files are dated by this, not by their file times,
// which tell when they were copied.
std::optional<Date> imageShotDate(const std::string& path);

// The error of a failed call, in kErrorDomain.
inline Error captureError(std::int64_t code, const std::string& message) { return Error(kErrorDomain, code, message); }

}  // namespace platform::capture
