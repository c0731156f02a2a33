#include "Lumarch/Components/FileSystem/internal/KyMediaProbe.h"

#include <mutex>

#if HALCYRA_HAVE_IMAGEIO
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/VideoInfo.h"
#endif

namespace ky::internal {

namespace {

// Reads through the platform's image and video stand-ins (when the build has them; otherwise nothing is read).
class PlatformMediaProbe : public KyMediaProbe {
 public:
  std::optional<platform::Value> imageProperties(const std::filesystem::path& path) override {
#if HALCYRA_HAVE_IMAGEIO
    if (auto dict = platform::imagePropertiesAtPath(path)) return platform::Value(std::move(*dict));
#else
    (void)path;
#endif
    return std::nullopt;
  }

  std::optional<platform::Value> imageDatePlaceProperties(const std::filesystem::path& path) override {
#if HALCYRA_HAVE_IMAGEIO
    if (auto dict = platform::imageDatePlacePropertiesAtPath(path)) return platform::Value(std::move(*dict));
#else
    (void)path;
#endif
    return std::nullopt;
  }

  std::optional<MediaDuration> videoDuration(const std::filesystem::path& path) override {
#if HALCYRA_HAVE_IMAGEIO
    if (const auto info = platform::readVideoInfo(path)) return MediaDuration{info->durationValue, info->durationTimescale};
#else
    (void)path;
#endif
    return std::nullopt;
  }

  std::optional<std::pair<double, double>> firstVideoTrackSize(const std::filesystem::path& path) override {
#if HALCYRA_HAVE_IMAGEIO
    if (const auto info = platform::readVideoInfo(path); info && info->hasVideoTrack)
      return std::pair<double, double>(info->naturalWidth, info->naturalHeight);
#else
    (void)path;
#endif
    return std::nullopt;
  }

  std::optional<VideoTags> videoTags(const std::filesystem::path& path) override {
#if HALCYRA_HAVE_IMAGEIO
    if (const auto info = platform::readVideoInfo(path)) {
      VideoTags tags;
      tags.creationDate = info->creationDate;
      // A place only when both coordinates were read from a text that fits ISO 6709.
      if (info->latitude && info->longitude) {
        tags.latitude = info->latitude;
        tags.longitude = info->longitude;
      }
      return tags;
    }
#else
    (void)path;
#endif
    return std::nullopt;
  }
};

std::mutex gProbeMu;  // guards gProbe
std::shared_ptr<KyMediaProbe> gProbe;

}  // namespace

std::shared_ptr<KyMediaProbe> mediaProbe() {
  std::lock_guard lock(gProbeMu);
  if (!gProbe) gProbe = std::make_shared<PlatformMediaProbe>();
  return gProbe;
}

void setMediaProbeForTesting(std::shared_ptr<KyMediaProbe> probe) {
  std::lock_guard lock(gProbeMu);
  gProbe = std::move(probe);
}

}  // namespace ky::internal
