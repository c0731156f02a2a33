#pragma once
// What a movie file says about itself without decoding it: its duration as a rational time, the size and
// rotation of its first video track, and its recording date and place from the container's tags, read through
// FFmpeg's libavformat, which is loaded on the first call. Stateless; safe from any thread.
// Damaged or hostile files give nothing (and an error), never a crash.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

struct VideoInfo {
  // The duration as value / timescale seconds; timescale 0 when the file states no duration.
  std::int64_t durationValue = 0;
  std::int32_t durationTimescale = 0;

  // The first video track (cover pictures left out); all 0 when the file has none.
  bool hasVideoTrack = false;
  int naturalWidth = 0;   // the track's size as stored, before rotation
  int naturalHeight = 0;
  int rotationDegrees = 0;  // clockwise display rotation: 0, 90, 180 or 270
  // The size as shown: natural size with width and height swapped for a rotation of 90 or 270 degrees.
  int displayWidth() const { return rotationDegrees % 180 == 0 ? naturalWidth : naturalHeight; }
  int displayHeight() const { return rotationDegrees % 180 == 0 ? naturalHeight : naturalWidth; }

  // From the container's tags: the recording date ("com.apple.quicktime.creationdate", else "creation_time"),
  // and the place where it was recorded (ISO 6709 "location" / "com.apple.quicktime.location.ISO6709" tags):
  // latitude and longitude in signed degrees (north and east positive), altitude in metres when given.
  std::optional<Date> creationDate;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> altitude;

  double durationSeconds() const {
    return durationTimescale > 0 ? static_cast<double>(durationValue) / durationTimescale : 0;
  }
};

// Error domain of failures: code 1 the file cannot be opened, 2 it is no media file libavformat understands, 3 FFmpeg's
// libraries cannot be loaded (the message names the missing library or function).
inline constexpr const char* kVideoInfoErrorDomain = "VideoInfo";

// The facts of the movie file at `path`. Nothing (and `error`) when it cannot be read as a media file. A file with
// audio only gives a VideoInfo without a video track.
std::optional<VideoInfo> readVideoInfo(const std::filesystem::path& path, Error* error = nullptr);

}  // namespace platform
