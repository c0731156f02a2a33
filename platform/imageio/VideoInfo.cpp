#include "platform/imageio/VideoInfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace platform {
namespace {

Error videoError(int code, const std::string& message, const std::filesystem::path& path) {
  Error e(kVideoInfoErrorDomain, code, message);
  e.userInfo["path"] = path.string();
  return e;
}

// Clockwise degrees from the track's display matrix (or the older "rotate" tag), snapped to quarter turns.
int rotationOf(const AVStream* stream) {
  double ccw = 0;
  bool known = false;
  std::size_t size = 0;
  // The side data is 9 32-bit numbers; anything shorter is ignored.
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
    const double d = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isfinite(d)) {
      ccw = d;
      known = true;
    }
  }
  if (!known) {
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
      char* end = nullptr;
      const double cw = std::strtod(tag->value, &end);
      if (end != tag->value && std::isfinite(cw)) ccw = -cw;
    }
  }
  long cw = std::lround(-ccw / 90.0) * 90 % 360;
  if (cw < 0) cw += 360;
  return static_cast<int>(cw);
}

const AVStream* firstVideoStream(const AVFormatContext* fmt) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* s = fmt->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return s;
    }
  }
  return nullptr;
}

void fillDuration(const AVFormatContext* fmt, const AVStream* video, VideoInfo& info) {
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
    info.durationValue = fmt->duration;
    info.durationTimescale = AV_TIME_BASE;
    return;
  }
  if (video != nullptr && video->duration != AV_NOPTS_VALUE && video->duration > 0 && video->time_base.num > 0 &&
      video->time_base.den > 0) {
    info.durationValue = av_rescale_q(video->duration, video->time_base, AVRational{1, AV_TIME_BASE});
    info.durationTimescale = AV_TIME_BASE;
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
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) {
    if (error != nullptr) *error = videoError(2, "not a media file this can read", path);
    return std::nullopt;
  }
  VideoInfo info;
  const AVStream* video = firstVideoStream(fmt);
  const bool needProbe = (video == nullptr && fmt->nb_streams == 0) ||
                         (video != nullptr && (video->codecpar->width <= 0 || video->codecpar->height <= 0)) ||
                         fmt->duration == AV_NOPTS_VALUE;
  if (needProbe) {
    // Containers without headers (MPEG streams) only show their facts after some packets are read.
    if (avformat_find_stream_info(fmt, nullptr) < 0 && fmt->nb_streams == 0) {
      avformat_close_input(&fmt);
      if (error != nullptr) *error = videoError(2, "no streams found", path);
      return std::nullopt;
    }
    video = firstVideoStream(fmt);
  }
  fillDuration(fmt, video, info);
  if (video != nullptr && video->codecpar->width > 0 && video->codecpar->height > 0) {
    info.hasVideoTrack = true;
    info.naturalWidth = video->codecpar->width;
    info.naturalHeight = video->codecpar->height;
    info.rotationDegrees = rotationOf(video);
  }
  avformat_close_input(&fmt);
  return info;
}

}  // namespace platform
