// The libgphoto2 back end, built as the camera module (libhalcyra-capture.so) that Gphoto2Module.cpp opens on the
// first look for cameras. Every call makes its own GPContext; a Camera belongs to one connection, which its owner's
// serial queue uses alone.
#include <dlfcn.h>
#include <unistd.h>
#include <gphoto2/gphoto2.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/capture/Camera.h"
#include "platform/capture/internal/Gphoto2Entry.h"

namespace platform::capture {

namespace {

std::int64_t mapResult(int result) {
  switch (result) {
    case GP_ERROR_CAMERA_BUSY: return kErrorBusy;
    case GP_ERROR_IO_USB_FIND:
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO: return kErrorDeviceGone;
    default: return kErrorFailed;
  }
}

bool fail(int result, const std::string& what, Error* error) {
  if (error) *error = captureError(mapResult(result), what + ": " + gp_result_as_string(result));
  return false;
}

struct Context {
  GPContext* ctx = gp_context_new();
  ~Context() { gp_context_unref(ctx); }
};

// The drivers are loaded and the port list is read once for the process (loading the drivers walks their folder).
struct Lists {
  bool driversLoaded = false;
  GPPortInfoList* ports = nullptr;
};
std::mutex listsMu;  // guards lists(), the port list, which lookup_path may grow, and the abilities' reading

// The drivers keep what they allocate while describing their models for the life of the process; loading them
// once and keeping them mapped makes that a one-time cost (and lets leak checkers name them).
void keepDriversLoaded() {
  for (const auto& [var, fallback] : {std::pair{"CAMLIBS", HALCYRA_GPHOTO2_DRIVER_DIR},
                                      std::pair{"IOLIBS", HALCYRA_GPHOTO2_PORT_DRIVER_DIR}}) {
    const char* env = std::getenv(var);
    const std::filesystem::path dir = env && *env ? env : fallback;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().extension() != ".so") continue;
      if (void* h = ::dlopen(e.path().c_str(), RTLD_LAZY | RTLD_NODELETE)) ::dlclose(h);
    }
  }
}

Lists& lists() {
  static Lists l;
  if (!l.driversLoaded) {
    keepDriversLoaded();
    l.driversLoaded = true;
    gp_port_info_list_new(&l.ports);
    gp_port_info_list_load(l.ports);
  }
  return l;
}

// The drivers' table of the models they drive, read for one look or one opening and let go after it: some 2,600
// entries of 2.5 KB each (6.7 MB) that nothing needs between looks, which come at start and when a device comes or
// goes. With the drivers kept loaded a reading takes about 10 ms and leaves nothing behind. Under listsMu.
struct Abilities {
  CameraAbilitiesList* list = nullptr;
  explicit Abilities(GPContext* ctx) {
    gp_abilities_list_new(&list);
    gp_abilities_list_load(list, ctx);
  }
  ~Abilities() { gp_abilities_list_free(list); }
  Abilities(const Abilities&) = delete;
  Abilities& operator=(const Abilities&) = delete;
};

std::string readSerial(const char* summary) {
  // The summary is free text; PTP drivers write "Serial Number: ...".
  const char* key = std::strstr(summary, "Serial Number:");
  if (!key) return {};
  key += std::strlen("Serial Number:");
  while (*key == ' ') ++key;
  std::string s;
  while (*key && *key != '\n' && *key != '\r' && s.size() < 128) s.push_back(*key++);
  return s;
}

class Gphoto2Connection final : public CameraConnection {
 public:
  // `servedRoot`: the folder behind a "Directory Browse" camera (its disk: port), empty for a real device.
  Gphoto2Connection(Camera* camera, CameraSummary summary, std::string servedRoot, ShotDate shotDate)
      : camera_(camera), summary_(std::move(summary)), servedRoot_(std::move(servedRoot)), shotDate_(shotDate) {}
  ~Gphoto2Connection() override {
    Context c;
    gp_camera_exit(camera_, c.ctx);
    gp_camera_unref(camera_);
  }

  CameraSummary summary() override { return summary_; }

  bool storageAvailable() override {
    Context c;
    CameraStorageInformation* info = nullptr;
    int n = 0;
    const int r = gp_camera_get_storageinfo(camera_, &info, &n, c.ctx);
    if (info) std::free(info);
    // Drivers that cannot tell (GP_ERROR_NOT_SUPPORTED) have their storage at hand.
    if (r == GP_ERROR_NOT_SUPPORTED) return true;
    return r >= GP_OK && n > 0;
  }

  std::vector<FileEntry> listFiles(std::size_t maxFiles, int maxFolderDepth, Error* error) override {
    std::vector<FileEntry> out;
    Context c;
    walk("/", 0, maxFiles, maxFolderDepth, out, c.ctx, error);
    return out;
  }

  bool download(const FileEntry& file, int fd, const Progress& progress, Error* error) override {
    Context c;
    ProgressState state{progress, file.size, 0};
    gp_context_set_progress_funcs(c.ctx, &progressStart, &progressUpdate, nullptr, &state);
    Sink sink{fd};
    CameraFileHandler handler{&Sink::size, &Sink::read, &Sink::write};
    CameraFile* out = nullptr;
    int r = gp_file_new_from_handler(&out, &handler, &sink);
    if (r < GP_OK) return fail(r, "gp_file_new_from_handler", error);
    r = gp_camera_file_get(camera_, file.folder.c_str(), file.name.c_str(), GP_FILE_TYPE_NORMAL, out, c.ctx);
    gp_file_unref(out);
    // A refused write fails the download whatever the driver answered: some go on after one (the directory
    // driver does), and what reached the descriptor is then short.
    if (sink.err != 0) {
      if (error) *error = Error::posix(sink.err, "download " + file.cameraPath());
      return false;
    }
    if (r < GP_OK) return fail(r, "download " + file.cameraPath(), error);
    if (progress) progress(sink.written, file.size);
    return true;
  }

  bool deleteFile(const FileEntry& file, Error* error) override {
    Context c;
    const int r = gp_camera_file_delete(camera_, file.folder.c_str(), file.name.c_str(), c.ctx);
    return r >= GP_OK || fail(r, "delete " + file.cameraPath(), error);
  }

  std::optional<Data> thumbnail(const FileEntry& file) override {
    Context c;
    CameraFile* out = nullptr;
    if (gp_file_new(&out) < GP_OK) return std::nullopt;
    std::optional<Data> result;
    if (gp_camera_file_get(camera_, file.folder.c_str(), file.name.c_str(), GP_FILE_TYPE_PREVIEW, out, c.ctx) >=
        GP_OK) {
      const char* bytes = nullptr;
      unsigned long size = 0;
      if (gp_file_get_data_and_size(out, &bytes, &size) >= GP_OK && bytes && size > 0 && size < (16u << 20))
        result = Data(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + size);
    }
    gp_file_unref(out);
    return result;
  }

 private:
  // Where a download's bytes go: the caller's descriptor, written through (at its position) by the driver's
  // appends. The first refused write is kept and every later one refused too, so the copy never has a hole.
  struct Sink {
    int fd;
    std::uint64_t written = 0;
    int err = 0;  // errno of the first refused write
    std::uint64_t readAt = 0;
    static int size(void* priv, uint64_t* size) {
      *size = static_cast<Sink*>(priv)->written;
      return GP_OK;
    }
    // The library reads a file back (from its start, on) only to guess its type; the descriptor may be
    // write-only, and then it cannot.
    static int read(void* priv, unsigned char* data, uint64_t* len) {
      auto* s = static_cast<Sink*>(priv);
      const uint64_t want = std::min<uint64_t>(*len, s->written - std::min(s->readAt, s->written));
      uint64_t got = 0;
      while (got < want) {
        const ssize_t n = ::pread(s->fd, data + got, want - got, static_cast<off_t>(s->readAt + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<uint64_t>(n);
      }
      s->readAt += got;
      *len = got;
      return got == want ? GP_OK : GP_ERROR_IO_READ;
    }
    static int write(void* priv, unsigned char* data, uint64_t* len) {
      auto* s = static_cast<Sink*>(priv);
      uint64_t done = 0;
      while (s->err == 0 && done < *len) {
        const ssize_t n = ::write(s->fd, data + done, *len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) s->err = errno;
        else if (n == 0) s->err = EIO;
        else done += static_cast<uint64_t>(n);
      }
      s->written += done;
      *len = done;
      return s->err == 0 ? GP_OK : GP_ERROR_IO_WRITE;
    }
  };
  struct ProgressState {
    const Progress& progress;
    std::uint64_t size;
    float target;
  };
  static unsigned int progressStart(GPContext*, float target, const char*, void* data) {
    static_cast<ProgressState*>(data)->target = target;
    return 1;
  }
  static void progressUpdate(GPContext*, unsigned int, float current, void* data) {
    auto* s = static_cast<ProgressState*>(data);
    if (!s->progress || s->target <= 0) return;
    const double fraction = std::clamp(static_cast<double>(current) / s->target, 0.0, 1.0);
    s->progress(static_cast<std::uint64_t>(fraction * static_cast<double>(s->size)), s->size);
  }

  void walk(const std::string& folder, int depth, std::size_t maxFiles, int maxDepth, std::vector<FileEntry>& out,
            GPContext* ctx, Error* error) {
    if (out.size() >= maxFiles) return;
    CameraList* list = nullptr;
    gp_list_new(&list);
    int r = gp_camera_folder_list_files(camera_, folder.c_str(), list, ctx);
    if (r < GP_OK && depth == 0) fail(r, "list " + folder, error);
    const int files = r >= GP_OK ? gp_list_count(list) : 0;
    for (int i = 0; i < files && out.size() < maxFiles; ++i) {
      const char* name = nullptr;
      gp_list_get_name(list, i, &name);
      if (!name) continue;
      FileEntry f;
      f.folder = folder;
      f.name = name;
      CameraFileInfo info{};
      if (gp_camera_file_get_info(camera_, folder.c_str(), name, &info, ctx) >= GP_OK) {
        if (info.file.fields & GP_FILE_INFO_SIZE) f.size = info.file.size;
        if (info.file.fields & GP_FILE_INFO_MTIME) f.date = Date::fromTimeIntervalSince1970(static_cast<double>(info.file.mtime));
        if (info.file.fields & GP_FILE_INFO_TYPE) f.mimeType = info.file.type;
      }
      // A served folder's file times say when the files were copied there; its photos are dated by when they were
      // taken, as a camera dates them.
      if (!servedRoot_.empty() && f.mimeType.rfind("image/", 0) == 0)
        if (auto shot = shotDate_(servedRoot_ + f.cameraPath())) f.date = shot;
      if (f.mimeType.rfind("image/", 0) == 0 || f.mimeType.rfind("video/", 0) == 0) out.push_back(std::move(f));
    }
    gp_list_reset(list);
    if (depth + 1 < maxDepth && gp_camera_folder_list_folders(camera_, folder.c_str(), list, ctx) >= GP_OK) {
      std::vector<std::string> subs;
      for (int i = 0; i < gp_list_count(list); ++i) {
        const char* name = nullptr;
        gp_list_get_name(list, i, &name);
        if (name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
          subs.push_back(folder == "/" ? "/" + std::string(name) : folder + "/" + name);
      }
      gp_list_free(list);
      list = nullptr;
      for (const auto& sub : subs) walk(sub, depth + 1, maxFiles, maxDepth, out, ctx, error);
    }
    if (list) gp_list_free(list);
  }

  Camera* camera_;
  CameraSummary summary_;
  std::string servedRoot_;
  const ShotDate shotDate_;
};

class Gphoto2Backend final : public CameraBackend {
 public:
  Gphoto2Backend(std::vector<std::string> served, ShotDate shotDate) : served_(std::move(served)), shotDate_(shotDate) {}

  std::vector<CameraEntry> detect() override {
    std::vector<CameraEntry> out;
    {
      std::lock_guard lock(listsMu);
      Context c;
      CameraList* list = nullptr;
      gp_list_new(&list);
      Lists& l = lists();
      const Abilities abilities(c.ctx);
      if (gp_abilities_list_detect(abilities.list, l.ports, list, c.ctx) >= GP_OK) {
        for (int i = 0; i < gp_list_count(list); ++i) {
          const char* model = nullptr;
          const char* port = nullptr;
          gp_list_get_name(list, i, &model);
          gp_list_get_value(list, i, &port);
          if (!model || !port || std::strncmp(port, "disk:", 5) == 0) continue;
          out.push_back({model, port});
        }
      }
      gp_list_free(list);
    }
    for (const auto& folder : served_) out.push_back({"Directory Browse", "disk:" + folder});
    return out;
  }

  std::unique_ptr<CameraConnection> open(const CameraEntry& entry, Error* error) override {
    std::lock_guard lock(listsMu);
    Lists& l = lists();
    Context c;
    Camera* camera = nullptr;
    gp_camera_new(&camera);
    CameraAbilities abilities{};
    int index = GP_ERROR;
    {
      const Abilities models(c.ctx);
      index = gp_abilities_list_lookup_model(models.list, entry.model.c_str());
      if (index >= GP_OK && gp_abilities_list_get_abilities(models.list, index, &abilities) < GP_OK) index = GP_ERROR;
    }
    if (index < GP_OK) {
      gp_camera_unref(camera);
      fail(index, "no driver for " + entry.model, error);
      return nullptr;
    }
    gp_camera_set_abilities(camera, abilities);
    index = gp_port_info_list_lookup_path(l.ports, entry.port.c_str());
    GPPortInfo port{};
    if (index < GP_OK || gp_port_info_list_get_info(l.ports, index, &port) < GP_OK) {
      gp_camera_unref(camera);
      fail(GP_ERROR_IO_USB_FIND, "no port " + entry.port, error);
      return nullptr;
    }
    gp_camera_set_port_info(camera, port);
    int r = gp_camera_init(camera, c.ctx);
    if (r < GP_OK) {
      gp_camera_unref(camera);
      fail(r, "open " + entry.model, error);
      return nullptr;
    }
    CameraSummary summary;
    summary.usbVendor = static_cast<std::uint16_t>(abilities.usb_vendor);
    summary.usbProduct = static_cast<std::uint16_t>(abilities.usb_product);
    CameraText text{};
    if (gp_camera_get_summary(camera, &text, c.ctx) >= GP_OK) summary.serialNumber = readSerial(text.text);
    std::string servedRoot = entry.port.rfind("disk:", 0) == 0 ? entry.port.substr(5) : std::string();
    while (servedRoot.size() > 1 && servedRoot.back() == '/') servedRoot.pop_back();
    return std::make_unique<Gphoto2Connection>(camera, std::move(summary), std::move(servedRoot), shotDate_);
  }

 private:
  const std::vector<std::string> served_;
  const ShotDate shotDate_;
};

}  // namespace

extern "C" CameraBackend* halcyra_gphoto2_backend_create(const std::vector<std::string>* servedFolders,
                                                         ShotDate shotDate) {
  return new Gphoto2Backend(servedFolders ? *servedFolders : std::vector<std::string>(), shotDate);
}

}  // namespace platform::capture
