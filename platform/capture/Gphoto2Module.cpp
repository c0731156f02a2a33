// makeGphoto2Backend: the libgphoto2 back end lives in the camera module, so that the program starts without
// libgphoto2 and its drivers (which bring libcurl, libheif and their codecs); the module is opened on the first
// look for cameras.
#include <mutex>

#include "platform/capture/Camera.h"
#include "platform/capture/internal/Gphoto2Entry.h"
#include "platform/system/Log.h"
#include "platform/system/ProgramModule.h"

namespace platform::capture {
namespace {

class Gphoto2ModuleBackend final : public CameraBackend {
 public:
  explicit Gphoto2ModuleBackend(std::vector<std::string> served) : served_(std::move(served)) {}

  std::vector<CameraEntry> detect() override {
    CameraBackend* backend = loaded(nullptr);
    return backend ? backend->detect() : std::vector<CameraEntry>();
  }

  std::unique_ptr<CameraConnection> open(const CameraEntry& camera, Error* error) override {
    CameraBackend* backend = loaded(error);
    return backend ? backend->open(camera, error) : nullptr;
  }

 private:
  // The module's back end, made on the first call; null when the module is missing (`error` says so).
  CameraBackend* loaded(Error* error) {
    std::call_once(once_, [this] {
      const auto create = programModuleEntry<Gphoto2BackendCreate>("camera", kGphoto2ModuleFile,
                                                                   kGphoto2CreateSymbol, &loadError_);
      if (create) backend_.reset(create(&served_, &imageShotDate));
      else Log::shared().log(kLogFlagError, "cameras are not looked for: " + loadError_, __FILE__, __func__, __LINE__);
    });
    if (!backend_ && error) *error = captureError(kErrorFailed, loadError_);
    return backend_.get();
  }

  const std::vector<std::string> served_;
  std::once_flag once_;
  std::unique_ptr<CameraBackend> backend_;  // set once, under once_
  std::string loadError_;                   // set once, under once_
};

}  // namespace

std::shared_ptr<CameraBackend> makeGphoto2Backend(std::vector<std::string> servedFolders) {
  return std::make_shared<Gphoto2ModuleBackend>(std::move(servedFolders));
}

}  // namespace platform::capture
