/*
 * Finds a file's video stream and the turn it needs, and parses date and position strings. FFmpeg
 * functions are called through the table passed in, while stream fields are read directly. The
 * functions share no state and need no order of calls.
 */
#include "platform/imageio/internal/VideoStreams.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace platform::imageio {

const AVStream* firstVideoStream(const AVFormatContext* fmt) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* s = fmt->streams[i];
    // Cover art is also a video stream, flagged as an attached picture; it must not pass for the
    // film.
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
      return s;
    }
  }
  return nullptr;
}

int rotationOf(const FFmpegFunctions& av, const AVStream* stream) {
  double ccw = 0;
  bool known = false;
  std::size_t size = 0;
  // The side data is 9 32-bit numbers; anything shorter is ignored.
  const uint8_t* matrix = av.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
    const double d = av.av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isfinite(d)) {
      ccw = d;
      known = true;
    }
  }
  // The tag counts only without a usable matrix. It is clockwise and the matrix angle
  // counterclockwise, hence the negation.
  if (!known) {
    if (const AVDictionaryEntry* tag = av.av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
      char* end = nullptr;
      const double cw = std::strtod(tag->value, &end);
      if (end != tag->value && std::isfinite(cw)) ccw = -cw;
    }
  }
  // Snaps to the nearest quarter turn: a matrix angle of 90 gives -90, which the next line raises
  // to 270.
  long cw = std::lround(-ccw / 90.0) * 90 % 360;
  if (cw < 0) cw += 360;
  return static_cast<int>(cw);
}

std::optional<Date> parseIso8601(const std::string& s) {
  int y, mo, d, h, mi, sec;
  int consumed = 0;
  // %n is not counted in the result, so six means every field was read and `consumed` marks where
  // a fraction or zone may start.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &consumed) != 6) {
    return std::nullopt;
  }
  if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) {
    return std::nullopt;
  }
  std::size_t i = static_cast<std::size_t>(consumed);
  double fraction = 0;
  if (i < s.size() && s[i] == '.') {
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) fraction += (s[i] - '0') * scale;
  }
  long offset = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    const std::string zone = s.substr(i + 1);
    // Takes +02:00, +0200 and +02.
    if (std::sscanf(zone.c_str(), "%2d:%2d", &oh, &om) != 2 && std::sscanf(zone.c_str(), "%2d%2d", &oh, &om) < 1) {
      return std::nullopt;
    }
    offset = sign * (oh * 3600L + om * 60L);
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, so the offset is subtracted: 12:00+02:00 becomes 10:00 UTC.
  // Without a zone the time counts as UTC.
  const std::time_t t = timegm(&tm);
  return Date::fromTimeIntervalSince1970(static_cast<double>(t - offset) + fraction);
}

std::optional<Iso6709> parseIso6709(const std::string& s) {
  const char* p = s.c_str();
  // The sign is required because it separates the numbers: in +48.85+002.29/ the first parse stops
  // at the second plus. `p` moves only on success.
  auto number = [&p](double& out) {
    if (*p != '+' && *p != '-') return false;
    char* end = nullptr;
    out = std::strtod(p, &end);
    if (end == p || !std::isfinite(out)) return false;
    p = end;
    return true;
  };
  Iso6709 r;
  if (!number(r.latitude) || !number(r.longitude)) return std::nullopt;
  if (std::fabs(r.latitude) > 90 || std::fabs(r.longitude) > 180) return std::nullopt;
  double alt = 0;
  if (number(alt)) r.altitude = alt;
  return r;
}

}  // namespace platform::imageio
