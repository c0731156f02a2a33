#pragma once
// Shared FFmpeg helpers of VideoInfo and QuickLook. Only this library includes it (it pulls in FFmpeg's headers).
#include "platform/imageio/internal/FFmpegLibrary.h"

#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace platform::imageio {

// The first video stream that is not an attached cover picture; null when there is none.
const AVStream* firstVideoStream(const AVFormatContext* fmt);
// Clockwise degrees (0, 90, 180, 270) from the stream's display matrix or its older "rotate" tag.
int rotationOf(const FFmpegFunctions& av, const AVStream* stream);

// ISO 8601 date-times as containers write them: "2024-03-15T10:30:00Z", "2024-03-15T10:30:00.000000Z",
// "2024-03-15T10:30:00+0800", "2024-03-15 10:30:00" (no zone: UTC). Nothing for anything else.
std::optional<Date> parseIso8601(const std::string& text);

// An ISO 6709 position "+DD.DDDD+DDD.DDDD[+AAA.AAA][CRS]/": latitude, longitude and optional altitude.
struct Iso6709 {
  double latitude = 0;
  double longitude = 0;
  std::optional<double> altitude;
};
std::optional<Iso6709> parseIso6709(const std::string& text);

}  // namespace platform::imageio
