/*
 * Reads a movie's facts from its container through libavformat, without decoding a picture.
 * readVideoInfo opens the file, probes packets only when the headers leave something out, and then
 * lets helpers copy duration and tags into the VideoInfo. The streams and tag strings they look at
 * belong to the format context, so everything has to be copied before it is closed.
 */
#include "platform/imageio/VideoInfo.h"

#include "platform/imageio/internal/VideoStreams.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace platform {
namespace {

using imageio::firstVideoStream;
using imageio::rotationOf;

Error videoError(int code, const std::string& message, const std::filesystem::path& path) {
  Error e(kVideoInfoErrorDomain, code, message);
  e.userInfo["path"] = path.string();
  return e;
}

// Prefers the container's duration, already in AV_TIME_BASE units (microseconds), and falls back
// to the video stream's own. With neither, the timescale stays 0, which means unknown.
void fillDuration(const imageio::FFmpegFunctions& av, const AVFormatContext* fmt, const AVStream* video, VideoInfo& info) {
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
    info.durationValue = fmt->duration;
    info.durationTimescale = AV_TIME_BASE;
    return;
  }
  if (video != nullptr && video->duration != AV_NOPTS_VALUE && video->duration > 0 && video->time_base.num > 0 &&
      video->time_base.den > 0) {
    // Example: 450000 ticks at a time base of 1/90000 are 5 seconds and become 5000000.
    info.durationValue = av.av_rescale_q(video->duration, video->time_base, AVRational{1, AV_TIME_BASE});
    info.durationTimescale = AV_TIME_BASE;
  }
}

// Looks in the container's tags first, then in the video stream's. The returned text belongs to
// fmt and must not be used after it is closed.
const char* tagValue(const imageio::FFmpegFunctions& av, const AVFormatContext* fmt, const AVStream* video, const char* key) {
  if (const AVDictionaryEntry* e = av.av_dict_get(fmt->metadata, key, nullptr, 0)) return e->value;
  if (video != nullptr) {
    if (const AVDictionaryEntry* e = av.av_dict_get(video->metadata, key, nullptr, 0)) return e->value;
  }
  return nullptr;
}

// Recording date and place from the container's tags (QuickTime's own keys first: they keep the local zone).
void fillTags(const imageio::FFmpegFunctions& av, const AVFormatContext* fmt, const AVStream* video, VideoInfo& info) {
  // The first key whose value parses wins; a value that does not parse lets the search go on with
  // the next key.
  for (const char* key : {"com.apple.quicktime.creationdate", "creation_time", "date"}) {
    if (const char* v = tagValue(av, fmt, video, key)) {
      if (auto date = imageio::parseIso8601(v)) {
        info.creationDate = date;
        break;
      }
    }
  }
  // Latitude, longitude and altitude are taken from the same tag, so a place is never mixed from
  // two sources.
  for (const char* key : {"com.apple.quicktime.location.ISO6709", "location", "location-eng"}) {
    if (const char* v = tagValue(av, fmt, video, key)) {
      if (auto place = imageio::parseIso6709(v)) {
        info.latitude = place->latitude;
        info.longitude = place->longitude;
        info.altitude = place->altitude;
        break;
      }
    }
  }
}

}  // namespace

std::optional<VideoInfo> readVideoInfo(const std::filesystem::path& path, Error* error) {
  // Only regular files: libavformat would wait for ever on a pipe.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ::access(path.c_str(), R_OK) != 0) {
    if (error != nullptr) *error = videoError(1, "cannot be opened", path);
    return std::nullopt;
  }
  std::string unavailable;
  const imageio::FFmpegFunctions* ffmpeg = imageio::ffmpeg(&unavailable);
  if (ffmpeg == nullptr) {
    if (error != nullptr) *error = videoError(3, unavailable, path);
    return std::nullopt;
  }
  const imageio::FFmpegFunctions& av = *ffmpeg;
  AVFormatContext* fmt = nullptr;
  // A failed open frees the context itself, so there is nothing to close on this path.
  if (av.avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
    if (error != nullptr) *error = videoError(2, "not a media file this can read", path);
    return std::nullopt;
  }
  VideoInfo info;
  const AVStream* video = firstVideoStream(fmt);
  // Probing costs reads, so it is done only when there are no streams yet, the video has no size,
  // or the duration is unknown. An audio-only file with a stated duration skips it.
  const bool needProbe = (video == nullptr && fmt->nb_streams == 0) ||
                         (video != nullptr && (video->codecpar->width <= 0 || video->codecpar->height <= 0)) ||
                         fmt->duration == AV_NOPTS_VALUE;
  if (needProbe) {
    // Containers without headers (MPEG streams) only show their facts after some packets are read.
    if (av.avformat_find_stream_info(fmt, nullptr) < 0 && fmt->nb_streams == 0) {
      // A failed probe is fatal only when no stream is known; otherwise the facts found so far are
      // still returned.
      av.avformat_close_input(&fmt);
      if (error != nullptr) *error = videoError(2, "no streams found", path);
      return std::nullopt;
    }
    // Probing can discover streams, so the earlier pointer, possibly null, is replaced.
    video = firstVideoStream(fmt);
  }
  fillDuration(av, fmt, video, info);
  fillTags(av, fmt, video, info);
  // A video stream that still has no size is reported as no video track, so hasVideoTrack implies
  // positive dimensions.
  if (video != nullptr && video->codecpar->width > 0 && video->codecpar->height > 0) {
    info.hasVideoTrack = true;
    info.naturalWidth = video->codecpar->width;
    info.naturalHeight = video->codecpar->height;
    info.rotationDegrees = rotationOf(av, video);
  }
  av.avformat_close_input(&fmt);
  return info;
}

}  // namespace platform
