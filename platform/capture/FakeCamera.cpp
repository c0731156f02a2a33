/*
 * Plays a camera out of an ordinary folder, with faults taken from a script. The backend keeps one
 * record per port, guarded by mu_, and each connection holds only the backend and its port,
 * looking the record up again for each operation. Unplugging or changing a script therefore
 * reaches connections that are already open. File reading and writing happen outside the lock, so
 * a slow transfer does not block the backend.
 */
#include "platform/capture/FakeCamera.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::capture {

namespace {

// Goes by the extension alone, in lower case, so "IMG.JPG" is image/jpeg. An unknown extension
// gives an empty string, which isMedia rejects.
std::string mimeFor(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::map<std::string, std::string> types = {
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".heic", "image/heic"},
      {".gif", "image/gif"},  {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".bmp", "image/bmp"},
      {".webp", "image/webp"}, {".dng", "image/x-adobe-dng"}, {".mov", "video/quicktime"}, {".mp4", "video/mp4"},
      {".avi", "video/x-msvideo"}, {".m4v", "video/mp4"}};
  auto it = types.find(ext);
  return it == types.end() ? std::string() : it->second;
}

bool isMedia(const std::string& mime) { return mime.rfind("image/", 0) == 0 || mime.rfind("video/", 0) == 0; }

}  // namespace

// Shares ownership of the backend, so it keeps working after the caller drops its own pointer.
class FakeConnection final : public CameraConnection {
 public:
  FakeConnection(std::shared_ptr<FakeCameraBackend> backend, std::string port)
      : backend_(std::move(backend)), port_(std::move(port)) {}

  // Still answers after an unplug, because unplugging only clears a flag and keeps the record.
  CameraSummary summary() override {
    std::lock_guard lock(backend_->mu_);
    auto* c = camera();
    return c ? c->summary : CameraSummary{};
  }

  bool storageAvailable() override {
    std::lock_guard lock(backend_->mu_);
    auto* c = camera();
    return c && c->plugged && !c->script.locked;
  }

  // Copies the folder under the lock, walks it unlocked, then takes the lock again for the catalog
  // step. An absent camera sets error; a locked one returns an empty list and leaves error alone.
  std::vector<FileEntry> listFiles(std::size_t maxFiles, int maxFolderDepth, Error* error) override {
    fs::path root;
    {
      std::lock_guard lock(backend_->mu_);
      auto* c = camera();
      if (!c || !c->plugged) return gone(error), std::vector<FileEntry>{};
      if (c->script.locked) return {};
      root = c->folder;
    }
    std::vector<FileEntry> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // The limit applies during the walk, before sorting, so which files are kept when there are
    // more depends on the directory order.
    for (; !ec && it != end && files.size() < maxFiles; it.increment(ec)) {
      // Entries directly in the root have depth 0. With a limit of 1, folders in the root are
      // entered but the folders inside them are not.
      if (it.depth() >= maxFolderDepth) it.disable_recursion_pending();
      if (!it->is_regular_file(ec)) continue;
      const std::string mime = mimeFor(it->path());
      if (!isMedia(mime)) continue;
      FileEntry f;
      const fs::path parent = fs::relative(it->path().parent_path(), root, ec);
      // root/DCIM/100A becomes "/DCIM/100A", and a file directly in the root gets "/".
      f.folder = (parent.empty() || parent == ".") ? "/" : "/" + parent.string();
      f.name = it->path().filename().string();
      f.size = it->file_size(ec);
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0)
        f.date = Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                 static_cast<double>(st.st_mtim.tv_nsec) / 1e9);
      f.mimeType = mime;
      files.push_back(std::move(f));
    }
    // Directory order is arbitrary; sorting makes the shortened list below grow by the same files
    // on each call.
    std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
      return a.cameraPath() < b.cameraPath();
    });
    std::lock_guard lock(backend_->mu_);
    // Imitates a camera whose catalog fills gradually: with a step of 2 and five files, successive
    // calls return 2, 4 and then 5. The count is stored with the camera, so a new connection
    // carries on from it.
    if (auto* c = camera(); c && c->script.catalogStep > 0) {
      c->listed = std::min(files.size(), c->listed + c->script.catalogStep);
      files.resize(c->listed);
    }
    return files;
  }

  bool download(const FileEntry& file, int fd, const Progress& progress, Error* error) override {
    fs::path source;
    bool midLoss = false;
    {
      std::unique_lock lock(backend_->mu_);
      auto* c = camera();
      if (!c || !c->plugged) return gone(error);
      // Counts attempts, so one that is later refused as busy is included in downloadCount().
      ++c->downloads;
      // Waiting gives up the mutex, so the record may change meanwhile. The condition looks it up
      // each time, and so do the lines after it instead of trusting the old pointer.
      backend_->released_.wait(lock, [&] { return !camera() || !camera()->script.holdDownloads; });
      c = camera();
      if (!c || !c->plugged) return gone(error);
      if (c->script.busyDownloads > 0) {
        --c->script.busyDownloads;
        if (error) *error = captureError(kErrorBusy, "the camera is busy");
        return false;
      }
      midLoss = c->script.goneMidTransfer;
      // relative_path() drops the leading slash. Joining with an absolute "/DCIM" would discard
      // the camera's folder and point at the root of the real file system.
      source = c->folder / fs::path(file.folder).relative_path() / file.name;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      if (error) *error = captureError(kErrorFailed, "no such file on the camera: " + file.cameraPath());
      return false;
    }
    const std::uint64_t total = file.size;
    std::uint64_t done = 0;
    char buf[64 * 1024];
    while (in) {
      in.read(buf, sizeof buf);
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n == 0) break;
      // Stops before the chunk that would pass the middle. For 200000 bytes the first 65536 are
      // written, the next chunk would reach 131072, and the camera unplugs itself.
      if (midLoss && done + n > total / 2) {
        unplug();
        return gone(error);
      }
      const std::size_t fits = takeRoom(n);
      const ssize_t w = fits > 0 ? ::write(fd, buf, fits) : 0;
      // A short write counts as a full disk. With room for 100000 bytes the second chunk gets only
      // 34464 of its 65536 and yields ENOSPC. errno is saved before swallowWriteErrors() takes a
      // lock, which could change it.
      const int err = w < 0 ? errno : (static_cast<std::size_t>(w) < n ? ENOSPC : 0);
      // With swallowWriteErrors set, the loop carries on and done still counts the whole chunk,
      // like a driver that hides failed writes.
      if (err != 0 && !swallowWriteErrors()) {
        if (error) *error = Error::posix(err, "write");
        return false;
      }
      done += n;
      if (progress) progress(done, total);
    }
    return true;
  }

  bool deleteFile(const FileEntry& file, Error* error) override {
    fs::path path;
    {
      std::lock_guard lock(backend_->mu_);
      auto* c = camera();
      if (!c || !c->plugged) return gone(error);
      if (c->script.failDeletes > 0) {
        --c->script.failDeletes;
        if (error) *error = captureError(kErrorFailed, "the camera refused to delete " + file.name);
        return false;
      }
      path = c->folder / fs::path(file.folder).relative_path() / file.name;
    }
    std::error_code ec;
    // remove() also returns false, without an error code, when the file does not exist, so a
    // missing file is reported as a failure too.
    if (!fs::remove(path, ec)) {
      if (error) *error = captureError(kErrorFailed, "cannot delete " + file.cameraPath());
      return false;
    }
    return true;
  }

  std::optional<Data> thumbnail(const FileEntry&) override { return std::nullopt; }

 private:
  // The caller must hold mu_, and may use the pointer only while it does. Null when the port was
  // never plugged.
  FakeCameraBackend::Camera* camera() {
    auto it = backend_->cameras_.find(port_);
    return it == backend_->cameras_.end() ? nullptr : &it->second;
  }
  // Returns false so that a caller can set the error and leave in one statement.
  bool gone(Error* error) {
    if (error) *error = captureError(kErrorDeviceGone, "the camera is gone");
    return false;
  }
  // Takes mu_ itself, so download() calls it only after leaving its own locked block.
  void unplug() {
    std::lock_guard lock(backend_->mu_);
    if (auto* c = camera()) c->plugged = false;
  }
  // Of `n` bytes to write, how many the destination still takes.
  std::size_t takeRoom(std::size_t n) {
    std::lock_guard lock(backend_->mu_);
    auto* c = camera();
    // A negative room means no limit. Otherwise the room is used up across downloads until a new
    // script sets it again.
    if (!c || c->script.destinationRoom < 0) return n;
    const auto fits = std::min<std::size_t>(n, static_cast<std::size_t>(c->script.destinationRoom));
    c->script.destinationRoom -= static_cast<std::int64_t>(fits);
    return fits;
  }
  bool swallowWriteErrors() {
    std::lock_guard lock(backend_->mu_);
    auto* c = camera();
    return c && c->script.swallowWriteErrors;
  }

  std::shared_ptr<FakeCameraBackend> backend_;
  std::string port_;
};

// Plugging into a port again replaces the whole record, so the download count and the catalog
// progress start over.
void FakeCameraBackend::plug(const CameraEntry& camera, const fs::path& folder, CameraSummary summary, Script script) {
  std::lock_guard lock(mu_);
  cameras_[camera.port] = Camera{camera, folder, std::move(summary), script, true, 0, 0};
}

// Keeps the record, so downloadCount() still works afterwards and open connections report the
// camera as gone. An unknown port is ignored here and in the setters below.
void FakeCameraBackend::unplug(const std::string& port) {
  std::lock_guard lock(mu_);
  if (auto it = cameras_.find(port); it != cameras_.end()) it->second.plugged = false;
}

void FakeCameraBackend::setLocked(const std::string& port, bool locked) {
  std::lock_guard lock(mu_);
  if (auto it = cameras_.find(port); it != cameras_.end()) it->second.script.locked = locked;
}

void FakeCameraBackend::setScript(const std::string& port, Script script) {
  std::lock_guard lock(mu_);
  if (auto it = cameras_.find(port); it != cameras_.end()) it->second.script = script;
}

void FakeCameraBackend::releaseDownloads(const std::string& port) {
  {
    std::lock_guard lock(mu_);
    if (auto it = cameras_.find(port); it != cameras_.end()) it->second.script.holdDownloads = false;
  }
  // Wakes all waiting downloads, whichever port they are on; those whose camera is still held go
  // back to waiting.
  released_.notify_all();
}

int FakeCameraBackend::downloadCount(const std::string& port) const {
  std::lock_guard lock(mu_);
  auto it = cameras_.find(port);
  return it == cameras_.end() ? 0 : it->second.downloads;
}

std::vector<CameraEntry> FakeCameraBackend::detect() {
  std::lock_guard lock(mu_);
  std::vector<CameraEntry> out;
  for (const auto& [port, c] : cameras_)
    if (c.plugged) out.push_back(c.entry);
  return out;
}

std::unique_ptr<CameraConnection> FakeCameraBackend::open(const CameraEntry& camera, Error* error) {
  std::lock_guard lock(mu_);
  auto it = cameras_.find(camera.port);
  if (it == cameras_.end() || !it->second.plugged) {
    if (error) *error = captureError(kErrorDeviceGone, "no camera on " + camera.port);
    return nullptr;
  }
  if (it->second.script.failOpen) {
    if (error) *error = captureError(kErrorFailed, "the camera cannot be opened");
    return nullptr;
  }
  // shared_from_this() requires that a shared_ptr already owns the backend.
  return std::make_unique<FakeConnection>(shared_from_this(), camera.port);
}

}  // namespace platform::capture
