#pragma once
// What the image record reads from media files: the image-property dictionary of image 0 ("PixelWidth",
// "PixelHeight", "Orientation", "ColorModel", "DPIHeight", "{GPS}", "{Exif}", ...), a video's duration as a
// rational time, and its first video track's size. The default probe reads them through the platform's image and
// media stand-ins; tests install their own. Safe from any thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

namespace ky::internal {

struct MediaDuration {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

// A movie's recording date and place from its container's tags (the place as signed degrees).
struct VideoTags {
  std::optional<platform::Date> creationDate;
  std::optional<double> latitude;
  std::optional<double> longitude;
};

class KyMediaProbe {
 public:
  virtual ~KyMediaProbe() = default;
  // The properties dictionary; nothing when the file holds no readable image.
  virtual std::optional<platform::Value> imageProperties(const std::filesystem::path& path) = 0;
  // At least the "{Exif}" and "{GPS}" entries that imageProperties gives for the shot date, the EXIF pixel size
  // and the position, however it reads them (default: imageProperties).
  virtual std::optional<platform::Value> imageDatePlaceProperties(const std::filesystem::path& path) {
    return imageProperties(path);
  }
  // Nothing when the file cannot be opened as media.
  virtual std::optional<MediaDuration> videoDuration(const std::filesystem::path& path) = 0;
  // Natural width and height of the first video track; nothing without one.
  virtual std::optional<std::pair<double, double>> firstVideoTrackSize(const std::filesystem::path& path) = 0;
  // Nothing when the file cannot be opened as media. Probes that know no tags answer nothing.
  virtual std::optional<VideoTags> videoTags(const std::filesystem::path& path) {
    (void)path;
    return std::nullopt;
  }
};

// The probe in use.
std::shared_ptr<KyMediaProbe> mediaProbe();
// Replaces the probe (null: back to the default). For tests.
void setMediaProbeForTesting(std::shared_ptr<KyMediaProbe> probe);

}  // namespace ky::internal
