#include "platform/media/VideoFrameDecoder.h"

#include "platform/imageio/internal/FFmpegLibrary.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform::media {
namespace {

// The process's FFmpeg table; only reached once open() has found it loaded.
const imageio::FFmpegFunctions& ff() { return *imageio::ffmpeg(); }

// Frames over this many pixels are refused (the same bound as the engine's pictures).
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

int degreeOf(const AVStream* stream) {
  double rotation = 0.0;
  bool found = false;
  const std::uint8_t* matrix = ff().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (matrix) {
    rotation = -ff().av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    found = !std::isnan(rotation);
  }
  if (!found) {
    const AVDictionaryEntry* tag = ff().av_dict_get(stream->metadata, "rotate", nullptr, 0);
    if (tag) rotation = std::atof(tag->value);
  }
  if (std::isnan(rotation)) return 0;
  // The nearest quarter turn, clockwise, in 0..270; anything else shows unturned.
  long quarter = std::lround(rotation / 90.0);
  if (std::fabs(rotation - quarter * 90.0) > 1.0) return 0;
  return static_cast<int>(((quarter % 4) + 4) % 4 * 90);
}

}  // namespace

struct VideoFrameDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int streamIndex = -1;
  AVRational timeBase{1, 1};
  std::int64_t startPts = 0;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;    // scratch for decoding
  AVFrame* pending = nullptr;  // decoded ahead, not yet due
  AVFrame* due = nullptr;      // latest due frame of the current step
  SwsContext* sws = nullptr;
  bool reading = false;        // a span is being read
  bool drained = false;        // the decoder has given its last frame
  float spanEnd = 0.0f;        // frames at or after this time are not shown

  ~Impl() { closeAll(); }
  void closeAll() {
    ff().av_frame_free(&frame);
    ff().av_frame_free(&pending);
    ff().av_frame_free(&due);
    ff().av_packet_free(&packet);
    ff().avcodec_free_context(&codec);
    ff().avformat_close_input(&format);
    ff().sws_freeContext(sws);
    sws = nullptr;
  }
  float secondsOf(const AVFrame* f) const {
    std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) pts = startPts;
    return static_cast<float>(static_cast<double>(pts - startPts) * av_q2d(timeBase));
  }
};

VideoFrameDecoder::VideoFrameDecoder(bool alpha) : alpha_(alpha) {}

VideoFrameDecoder::~VideoFrameDecoder() {
  // GL names belong to a context the destructor may not have; stop() is the owner's to call.
  close();
}

bool VideoFrameDecoder::open(const std::string& path) {
  close();
  std::string error;
  if (!imageio::ffmpeg(&error)) {
    std::fprintf(stderr, "platform_media: %s\n", error.c_str());
    return false;
  }
  auto impl = std::make_unique<Impl>();
  if (ff().avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr) != 0) return false;
  if (ff().avformat_find_stream_info(impl->format, nullptr) < 0) return false;
  const AVCodec* codec = nullptr;
  impl->streamIndex = ff().av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (impl->streamIndex < 0 || !codec) return false;
  AVStream* stream = impl->format->streams[impl->streamIndex];
  const AVCodecParameters* par = stream->codecpar;
  if (par->width <= 0 || par->height <= 0 ||
      static_cast<std::int64_t>(par->width) * par->height > kMaxPixels) {
    std::fprintf(stderr, "platform_media: video of %d x %d refused\n", par->width, par->height);
    return false;
  }
  impl->codec = ff().avcodec_alloc_context3(codec);
  if (!impl->codec || ff().avcodec_parameters_to_context(impl->codec, par) < 0) return false;
  if (ff().avcodec_open2(impl->codec, codec, nullptr) < 0) return false;
  impl->timeBase = stream->time_base;
  impl->startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  impl->packet = ff().av_packet_alloc();
  impl->frame = ff().av_frame_alloc();
  if (!impl->packet || !impl->frame) return false;

  format_ = VideoFormat();
  format_.width = par->width;
  format_.height = par->height;
  format_.degree = degreeOf(stream);
  const AVRational rate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
  format_.frameRate = rate.den ? static_cast<float>(av_q2d(rate)) : 0.0f;
  double seconds = 0.0;
  if (stream->duration != AV_NOPTS_VALUE) seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  else if (impl->format->duration != AV_NOPTS_VALUE) seconds = impl->format->duration / double(AV_TIME_BASE);
  format_.duration = static_cast<float>(std::min<double>(seconds, kMaxSpanSeconds));
  format_.streamDuration = static_cast<float>(std::max(0.0, seconds));
  impl_ = std::move(impl);
  progress_ = 0.0f;
  texture_ = 0;
  return true;
}

bool VideoFrameDecoder::start(float seconds) { return startSpan(seconds, kMaxSpanSeconds); }

bool VideoFrameDecoder::startSpan(float seconds, float spanSeconds) {
  progress_ = seconds;
  if (!impl_ || impl_->reading) return false;
  Impl& d = *impl_;
  const std::int64_t target =
      d.startPts + static_cast<std::int64_t>(std::llround(seconds / av_q2d(d.timeBase)));
  if (ff().av_seek_frame(d.format, d.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 && seconds > 0.0f) {
    // Some files cannot seek: read from the start and skip to the time.
    ff().av_seek_frame(d.format, d.streamIndex, d.startPts, AVSEEK_FLAG_BACKWARD);
  }
  ff().avcodec_flush_buffers(d.codec);
  d.drained = false;
  d.reading = true;
  d.spanEnd = spanSeconds > 0.0f ? seconds + spanSeconds : std::numeric_limits<float>::infinity();
  ff().av_frame_free(&d.pending);
  ff().av_frame_free(&d.due);
  // Frames before the start are decoded and dropped; the first due one waits in `pending`.
  const float frameTime = format_.frameRate > 0.0f ? 1.0f / format_.frameRate : 0.0f;
  while (readNextFrame()) {
    if (d.secondsOf(d.frame) + frameTime * 0.5f >= seconds) {
      d.pending = ff().av_frame_clone(d.frame);
      break;
    }
  }
  if (!d.pending) {
    d.reading = false;
    return false;
  }
  return true;
}

bool VideoFrameDecoder::readNextFrame() {
  Impl& d = *impl_;
  for (;;) {
    const int r = ff().avcodec_receive_frame(d.codec, d.frame);
    if (r == 0) return true;
    if (r == AVERROR_EOF) {
      d.drained = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) return false;
    // Feed the decoder the next packet of the stream (or the end of the stream).
    for (;;) {
      const int rr = ff().av_read_frame(d.format, d.packet);
      if (rr < 0) {
        ff().avcodec_send_packet(d.codec, nullptr);
        break;
      }
      if (d.packet->stream_index == d.streamIndex) {
        const int s = ff().avcodec_send_packet(d.codec, d.packet);
        ff().av_packet_unref(d.packet);
        if (s < 0 && s != AVERROR(EAGAIN)) {
          // A damaged packet: skip it and keep going.
          continue;
        }
        break;
      }
      ff().av_packet_unref(d.packet);
    }
  }
}

bool VideoFrameDecoder::forward(float delta) {
  if (!impl_ || !impl_->reading) return false;
  Impl& d = *impl_;
  progress_ += delta;
  for (;;) {
    if (!d.pending) {
      if (d.drained || !readNextFrame()) break;
      d.pending = ff().av_frame_clone(d.frame);
      if (!d.pending) break;
    }
    const float t = d.secondsOf(d.pending);
    if (t >= d.spanEnd) {
      ff().av_frame_free(&d.pending);
      d.drained = true;
      break;
    }
    if (t > progress_) break;  // not due yet: keep it for a later step
    ff().av_frame_free(&d.due);
    d.due = d.pending;  // the latest due frame; earlier ones of this step are dropped
    d.pending = nullptr;
  }
  if (d.due) {
    upload();
    ff().av_frame_free(&d.due);
  }
  return true;
}

bool VideoFrameDecoder::readFrame(DecodedFrame& out) {
  if (!impl_ || !impl_->reading) return false;
  Impl& d = *impl_;
  for (;;) {
    if (!d.pending) {
      if (d.drained || !readNextFrame()) return false;
      d.pending = ff().av_frame_clone(d.frame);
      if (!d.pending) return false;
    }
    const float t = d.secondsOf(d.pending);
    if (t >= d.spanEnd) {
      ff().av_frame_free(&d.pending);
      d.drained = true;
      return false;
    }
    const bool converted = convert(d.pending, out.pixels);
    out.width = d.pending->width;
    out.height = d.pending->height;
    out.seconds = t;
    progress_ = t;
    ff().av_frame_free(&d.pending);
    if (converted) return true;  // a frame that cannot be converted is skipped
  }
}

bool VideoFrameDecoder::convert(const void* frame, std::vector<std::uint8_t>& pixels) {
  Impl& d = *impl_;
  const AVFrame* f = static_cast<const AVFrame*>(frame);
  if (f->width <= 0 || f->height <= 0 || static_cast<std::int64_t>(f->width) * f->height > kMaxPixels) return false;
  const AVPixelFormat out = alpha_ ? (bgra_ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA) : AV_PIX_FMT_RGB24;
  d.sws = ff().sws_getCachedContext(d.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, out, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d.sws) return false;
  const int bpp = alpha_ ? 4 : 3;
  pixels.resize(static_cast<size_t>(f->width) * f->height * bpp);
  std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {f->width * bpp, 0, 0, 0};
  ff().sws_scale(d.sws, f->data, f->linesize, 0, f->height, planes, strides);
  return true;
}

bool VideoFrameDecoder::upload() {
  Impl& d = *impl_;
  const AVFrame* f = d.due;
  if (!convert(f, pixels_)) return false;
  frameWidth_ = f->width;
  frameHeight_ = f->height;
  if (texture_ == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    texture_ = id;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = alpha_ ? (bgra_ ? GL_BGRA : GL_RGBA) : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(alpha_ ? GL_RGBA : GL_RGB), f->width, f->height, 0, format,
               GL_UNSIGNED_BYTE,
               pixels_.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

bool VideoFrameDecoder::seek(float seconds) {
  stop();
  return start(seconds);
}

bool VideoFrameDecoder::isStarted() const { return impl_ && impl_->reading; }

bool VideoFrameDecoder::reachedEnd() const {
  if (!impl_ || !impl_->reading) return true;
  return impl_->drained && !impl_->pending;
}

void VideoFrameDecoder::stop() {
  progress_ = 0.0f;
  if (impl_) {
    impl_->reading = false;
    impl_->drained = false;
    ff().av_frame_free(&impl_->pending);
    ff().av_frame_free(&impl_->due);
  }
  if (texture_) {
    GLuint id = texture_;
    glDeleteTextures(1, &id);
    texture_ = 0;
  }
}

void VideoFrameDecoder::close() {
  impl_.reset();
  format_ = VideoFormat();
}

}  // namespace platform::media
