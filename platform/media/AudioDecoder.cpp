#include "platform/media/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/imageio/internal/FFmpegLibrary.h"

namespace platform::media {
namespace {

// The process's FFmpeg table; only reached once open() has found it loaded.
const imageio::FFmpegFunctions& ff() { return *imageio::ffmpeg(); }

constexpr int kFrameBytes = AudioDecoder::kChannels * AudioDecoder::kSampleBits / 8;
// A stream that has no sound this far behind the others is taken as silent there (so one broken stream cannot make
// the others pile up), and a stream's first sound is placed at most this far after the start.
constexpr std::int64_t kMaxLag = AudioDecoder::kSampleRate;

std::string describe(int code) {
  char text[128] = {0};
  ff().av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

struct AudioDecoder::Impl {
  struct Stream {
    int index = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVRational timeBase{1, 1};
    std::vector<std::int16_t> pcm;  // interleaved stereo, frames from Impl::mixed on
    std::int64_t end = 0;           // the frame just past the stream's decoded sound
    bool placed = false;            // its first sound after the start is in `pcm`
    bool drained = false;           // the decoder has given its last frame
  };

  AVFormatContext* format = nullptr;
  std::vector<Stream> streams;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVAudioFifo* fifo = nullptr;
  double origin = 0.0;  // seconds of the file's first timestamp
  bool reading = false;
  bool eof = false;
  std::int64_t mixed = 0;  // frames mixed into the FIFO, counted from the start of the file

  ~Impl() {
    freeReading();
    for (Stream& s : streams) ff().avcodec_free_context(&s.codec);
    ff().av_frame_free(&frame);
    ff().av_packet_free(&packet);
    ff().avformat_close_input(&format);
  }
  void freeReading() {
    for (Stream& s : streams) {
      ff().swr_free(&s.swr);
      s.pcm.clear();
    }
    if (fifo) ff().av_audio_fifo_free(fifo);
    fifo = nullptr;
    reading = false;
    eof = false;
  }

  void append(Stream& s, const std::int16_t* data, int frames, double seconds) {
    std::int64_t at = s.end;
    if (!s.placed && !std::isnan(seconds)) at = static_cast<std::int64_t>(std::llround(seconds * kSampleRate));
    if (at > s.end) {
      const std::int64_t pad = std::min(at - s.end, kMaxLag);
      s.pcm.insert(s.pcm.end(), static_cast<size_t>(pad) * kChannels, 0);
      s.end += pad;
      at = s.end;
    }
    // Sound before the start (the seek lands on an earlier packet) is dropped.
    const std::int64_t skip = std::min<std::int64_t>(frames, s.end - at);
    if (skip >= frames) return;
    s.pcm.insert(s.pcm.end(), data + skip * kChannels, data + static_cast<std::int64_t>(frames) * kChannels);
    s.end += frames - skip;
    s.placed = true;
  }

  void convert(Stream& s, const AVFrame* f) {
    const std::int64_t rate = std::max(1, f ? f->sample_rate : s.codec->sample_rate);
    const std::int64_t in = f ? f->nb_samples : 0;
    const int capacity = static_cast<int>(std::min<std::int64_t>(in * kSampleRate / rate + 4096, 1 << 22));
    std::vector<std::int16_t> out(static_cast<size_t>(capacity) * kChannels);
    std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    for (;;) {
      const int got = ff().swr_convert(s.swr, planes, capacity,
                                       f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                       f ? f->nb_samples : 0);
      if (got <= 0) return;  // a frame the resampler cannot take is skipped
      double seconds = std::numeric_limits<double>::quiet_NaN();
      if (f) {
        const std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts != AV_NOPTS_VALUE) seconds = static_cast<double>(pts) * av_q2d(s.timeBase) - origin;
      }
      append(s, out.data(), got, seconds);
      if (f) return;  // with input, one call; draining at the end repeats until the resampler is empty
    }
  }

  void receive(Stream& s) {
    for (;;) {
      const int r = ff().avcodec_receive_frame(s.codec, frame);
      if (r == AVERROR_EOF) {
        s.drained = true;
        return;
      }
      if (r < 0) return;
      convert(s, frame);
    }
  }
};

AudioDecoder::AudioDecoder() = default;

AudioDecoder::~AudioDecoder() { close(); }

bool AudioDecoder::open(const std::string& path) {
  close();
  error_.clear();
  std::string loadError;
  if (!imageio::ffmpeg(&loadError)) {
    error_ = "FFmpeg is not available: " + loadError;
    return false;
  }
  auto impl = std::make_unique<Impl>();
  const int opened = ff().avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr);
  if (opened != 0) {
    error_ = "cannot read \"" + path + "\": " + describe(opened);
    return false;
  }
  const int found = ff().avformat_find_stream_info(impl->format, nullptr);
  if (found < 0) {
    error_ = "cannot read \"" + path + "\": " + describe(found);
    return false;
  }
  for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
    const AVStream* stream = impl->format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = ff().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) continue;
    Impl::Stream s;
    s.index = static_cast<int>(i);
    s.timeBase = stream->time_base;
    s.codec = ff().avcodec_alloc_context3(codec);
    if (!s.codec || ff().avcodec_parameters_to_context(s.codec, stream->codecpar) < 0 ||
        ff().avcodec_open2(s.codec, codec, nullptr) < 0 || s.codec->ch_layout.nb_channels <= 0 ||
        s.codec->sample_rate <= 0) {
      ff().avcodec_free_context(&s.codec);
      continue;
    }
    impl->streams.push_back(std::move(s));
  }
  if (impl->streams.empty()) {
    error_ = "\"" + path + "\" has no sound that can be decoded";
    return false;
  }
  impl->packet = ff().av_packet_alloc();
  impl->frame = ff().av_frame_alloc();
  if (!impl->packet || !impl->frame) {
    error_ = "out of memory";
    return false;
  }
  if (impl->format->start_time != AV_NOPTS_VALUE) impl->origin = impl->format->start_time / double(AV_TIME_BASE);
  double seconds = 0.0;
  if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0) {
    seconds = impl->format->duration / double(AV_TIME_BASE);
  } else {
    for (const Impl::Stream& s : impl->streams) {
      const AVStream* stream = impl->format->streams[s.index];
      if (stream->duration != AV_NOPTS_VALUE)
        seconds = std::max(seconds, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
  }
  impl_ = std::move(impl);
  format_ = AudioFormat{kSampleRate, kSampleBits, kChannels, static_cast<float>(seconds)};

  // Decode up to the first sound: a file whose streams give none (damaged, truncated) is refused here rather than
  // playing as silence.
  bool sound = false;
  if (start(0.0f)) {
    auto anySound = [this] {
      for (const Impl::Stream& s : impl_->streams)
        if (!s.pcm.empty()) return true;
      return false;
    };
    while (!sound && pump()) sound = anySound();
    if (!sound) {
      mix(true);
      sound = ff().av_audio_fifo_size(impl_->fifo) > 0 || anySound();
    }
  }
  stop();
  if (!sound) {
    close();
    error_ = "\"" + path + "\" is damaged or truncated: no sound could be decoded";
    return false;
  }
  return true;
}

bool AudioDecoder::start(float seconds) {
  if (!impl_ || impl_->reading) return false;
  Impl& d = *impl_;
  if (seconds < 0.0f || !std::isfinite(seconds)) seconds = 0.0f;
  progress_ = seconds;
  handedOut_ = static_cast<std::uint64_t>(static_cast<double>(kSampleRate) * seconds);
  const auto target = static_cast<std::int64_t>((seconds + d.origin) * AV_TIME_BASE);
  if (ff().av_seek_frame(d.format, -1, target, AVSEEK_FLAG_BACKWARD) < 0 && seconds > 0.0f) {
    // Files that cannot seek are read from the start; the sound before the start is dropped as it comes.
    ff().av_seek_frame(d.format, -1, static_cast<std::int64_t>(d.origin * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD);
  }
  AVChannelLayout stereo;
  ff().av_channel_layout_default(&stereo, kChannels);
  for (Impl::Stream& s : d.streams) {
    ff().avcodec_flush_buffers(s.codec);
    AVChannelLayout in = s.codec->ch_layout;
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) ff().av_channel_layout_default(&in, s.codec->ch_layout.nb_channels);
    ff().swr_free(&s.swr);
    if (ff().swr_alloc_set_opts2(&s.swr, &stereo, AV_SAMPLE_FMT_S16, kSampleRate, &in, s.codec->sample_fmt,
                                 s.codec->sample_rate, 0, nullptr) < 0 ||
        ff().swr_init(s.swr) < 0) {
      ff().swr_free(&s.swr);
    }
    s.pcm.clear();
    s.end = static_cast<std::int64_t>(handedOut_);
    s.placed = false;
    // A stream the resampler cannot take counts as silent.
    s.drained = s.swr == nullptr;
  }
  d.mixed = static_cast<std::int64_t>(handedOut_);
  d.eof = false;
  // A start after the sound ran out by itself replaces the FIFO that reading left behind.
  if (d.fifo) ff().av_audio_fifo_free(d.fifo);
  d.fifo = ff().av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kChannels, kSampleRate / 2);
  const int bufferBytes = std::max(8192, kSampleRate * kSampleBits * kChannels / 32);
  staging_.assign(static_cast<size_t>(bufferBytes) / sizeof(std::int16_t), 0);
  stagedFrames_ = 0;
  d.reading = d.fifo != nullptr;
  return d.reading;
}

bool AudioDecoder::pump() {
  Impl& d = *impl_;
  if (d.eof) return false;
  for (;;) {
    const int r = ff().av_read_frame(d.format, d.packet);
    if (r < 0) {
      // The end of the file (or a read error): everything the decoders and resamplers hold comes out now.
      d.eof = true;
      for (Impl::Stream& s : d.streams) {
        if (s.drained) continue;
        ff().avcodec_send_packet(s.codec, nullptr);
        d.receive(s);
        d.convert(s, nullptr);
        s.drained = true;
      }
      return false;
    }
    Impl::Stream* stream = nullptr;
    for (Impl::Stream& s : d.streams)
      if (s.index == d.packet->stream_index && !s.drained) stream = &s;
    if (!stream) {
      ff().av_packet_unref(d.packet);
      continue;
    }
    const int sent = ff().avcodec_send_packet(stream->codec, d.packet);
    ff().av_packet_unref(d.packet);
    // A damaged packet is skipped; what decodes around it still plays.
    if (sent >= 0 || sent == AVERROR(EAGAIN)) d.receive(*stream);
    return true;
  }
}

void AudioDecoder::mix(bool flush) {
  Impl& d = *impl_;
  // The mix goes as far as the slowest stream still decoding, or to the end of all sound once they are done.
  std::int64_t most = d.mixed;
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  for (const Impl::Stream& s : d.streams) {
    most = std::max(most, s.end);
    if (!s.drained) limit = std::min(limit, s.end);
  }
  if (flush || limit == std::numeric_limits<std::int64_t>::max()) limit = most;
  limit = std::max(limit, most - kMaxLag);
  const std::int64_t n = limit - d.mixed;
  if (n <= 0) return;
  std::vector<std::int32_t> sum(static_cast<size_t>(n) * kChannels, 0);
  for (Impl::Stream& s : d.streams) {
    const std::int64_t have = std::min<std::int64_t>(n, static_cast<std::int64_t>(s.pcm.size()) / kChannels);
    for (std::int64_t i = 0; i < have * kChannels; ++i) sum[static_cast<size_t>(i)] += s.pcm[static_cast<size_t>(i)];
    s.pcm.erase(s.pcm.begin(), s.pcm.begin() + have * kChannels);
    s.end = std::max(s.end, limit);
  }
  std::vector<std::int16_t> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i)
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum[i], -32768, 32767));
  d.mixed = limit;
  if (ff().av_audio_fifo_space(d.fifo) < n) {
    std::fprintf(stderr, "platform_media: Audio buffer overflow !!!\n");
    return;
  }
  void* planes[1] = {out.data()};
  ff().av_audio_fifo_write(d.fifo, planes, static_cast<int>(n));
}

bool AudioDecoder::forward(float delta) {
  stagedFrames_ = 0;
  if (!impl_ || !impl_->reading) return false;
  Impl& d = *impl_;
  progress_ += delta;
  const auto dueEnd = static_cast<std::int64_t>(static_cast<double>(kSampleRate) * progress_);
  const std::int64_t due = dueEnd - static_cast<std::int64_t>(handedOut_);
  const std::int64_t room = static_cast<std::int64_t>(staging_.size()) / kChannels;
  const std::int64_t wanted = std::min(due, room);
  while (ff().av_audio_fifo_size(d.fifo) < wanted && !d.eof) {
    const bool more = pump();
    mix(!more);
  }
  const int take = static_cast<int>(std::min<std::int64_t>(wanted, ff().av_audio_fifo_size(d.fifo)));
  if (take > 0) {
    void* planes[1] = {staging_.data()};
    const int got = ff().av_audio_fifo_read(d.fifo, planes, take);
    if (got > 0) {
      stagedFrames_ = static_cast<std::uint32_t>(got);
      handedOut_ += static_cast<std::uint64_t>(got);
    }
  }
  // Once the file's sound is used up and handed out, reading ends (the next step answers false).
  if (d.eof && ff().av_audio_fifo_size(d.fifo) == 0) d.reading = false;
  return true;
}

bool AudioDecoder::seek(float seconds) {
  stop();
  return start(seconds);
}

bool AudioDecoder::isStarted() const { return impl_ && impl_->reading; }

const std::int16_t* AudioDecoder::samples(int* count) const {
  if (count) *count = static_cast<int>(stagedFrames_);
  return staging_.empty() ? nullptr : staging_.data();
}

void AudioDecoder::stop() {
  progress_ = 0.0f;
  handedOut_ = 0;
  stagedFrames_ = 0;
  staging_.clear();
  staging_.shrink_to_fit();
  if (impl_) impl_->freeReading();
}

void AudioDecoder::close() {
  stop();
  impl_.reset();
  format_ = AudioFormat();
}

static_assert(kFrameBytes == 4, "stereo 16-bit frames");

}  // namespace platform::media
