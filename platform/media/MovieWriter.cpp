#include "platform/media/MovieWriter.h"

#include <cerrno>
#include <vector>

#include "platform/imageio/internal/FFmpegLibrary.h"

namespace platform::media {

namespace {

const imageio::FFmpegFunctions* av() { return imageio::ffmpeg(); }

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av()->av_strerror(code, text, sizeof text);
  return text;
}

void fill(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

AVPixelFormat sourceFormat(MoviePixelLayout layout) {
  switch (layout) {
    case MoviePixelLayout::kYuv420p: return AV_PIX_FMT_YUV420P;
    case MoviePixelLayout::kNv12: return AV_PIX_FMT_NV12;
    case MoviePixelLayout::kArgb: return AV_PIX_FMT_ARGB;
    case MoviePixelLayout::kRgba: return AV_PIX_FMT_RGBA;
    case MoviePixelLayout::kAbgr: return AV_PIX_FMT_ABGR;
    case MoviePixelLayout::kBgra: return AV_PIX_FMT_BGRA;
  }
  return AV_PIX_FMT_NONE;
}

int planeCount(MoviePixelLayout layout) {
  switch (layout) {
    case MoviePixelLayout::kYuv420p: return 3;
    case MoviePixelLayout::kNv12: return 2;
    default: return 1;
  }
}

}  // namespace

struct MovieWriter::Impl {
  MovieSettings settings;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  MoviePixelLayout scalerLayout = MoviePixelLayout::kBgra;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::vector<std::vector<float>> planar;  // converted sound waiting for the FIFO, one buffer per channel
  std::int64_t videoCount = 0;
  std::int64_t audioCount = 0;  // audio frames handed in
  std::int64_t audioSent = 0;   // audio frames handed to the encoder
  bool headerWritten = false;
  bool failed = false;
  bool finished = false;

  ~Impl() {
    const auto* f = av();
    if (f == nullptr) return;
    if (format != nullptr) {
      if (format->pb != nullptr) f->avio_closep(&format->pb);
      f->avformat_free_context(format);
    }
    f->avcodec_free_context(&video);
    f->avcodec_free_context(&audio);
    f->av_frame_free(&videoFrame);
    f->av_frame_free(&audioFrame);
    f->av_packet_free(&packet);
    if (scaler != nullptr) f->sws_freeContext(scaler);
    f->swr_free(&resampler);
    if (fifo != nullptr) f->av_audio_fifo_free(fifo);
  }

  bool fail(std::string* error, const std::string& text) {
    failed = true;
    fill(error, text);
    return false;
  }

  // Writes every packet the encoder has ready (all of them once it has been sent the end).
  bool drain(AVCodecContext* codec, AVStream* stream, std::string* error) {
    const auto* f = av();
    for (;;) {
      int rc = f->avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return fail(error, "encoding failed: " + avError(rc));
      f->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = f->av_interleaved_write_frame(format, packet);
      if (rc < 0) return fail(error, "cannot write the movie: " + avError(rc));
    }
  }

  bool send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
    const int rc = av()->avcodec_send_frame(codec, frame);
    if (rc < 0) return fail(error, "encoding failed: " + avError(rc));
    return drain(codec, stream, error);
  }

  bool openVideo(std::string* error) {
    const auto* f = av();
    const AVCodec* codec = f->avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) codec = f->avcodec_find_encoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return fail(error, "no H.264 encoder");
    video = f->avcodec_alloc_context3(codec);
    if (video == nullptr) return fail(error, "out of memory");
    video->width = settings.width & ~1;
    video->height = settings.height & ~1;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{1, settings.frameRate};
    video->framerate = AVRational{settings.frameRate, 1};
    video->bit_rate = settings.videoBitRate;
    video->gop_size = settings.frameRate;
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = f->avcodec_open2(video, codec, nullptr);
    if (rc < 0) return fail(error, "cannot open the H.264 encoder: " + avError(rc));
    videoStream = f->avformat_new_stream(format, nullptr);
    if (videoStream == nullptr) return fail(error, "out of memory");
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    rc = f->avcodec_parameters_from_context(videoStream->codecpar, video);
    if (rc < 0) return fail(error, avError(rc));
    videoFrame = f->av_frame_alloc();
    if (videoFrame == nullptr) return fail(error, "out of memory");
    videoFrame->format = video->pix_fmt;
    videoFrame->width = video->width;
    videoFrame->height = video->height;
    rc = f->av_frame_get_buffer(videoFrame, 0);
    if (rc < 0) return fail(error, avError(rc));
    return true;
  }

  bool openAudio(std::string* error) {
    const auto* f = av();
    const AVCodec* codec = f->avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) return fail(error, "no AAC encoder");
    audio = f->avcodec_alloc_context3(codec);
    if (audio == nullptr) return fail(error, "out of memory");
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = settings.sampleRate;
    f->av_channel_layout_default(&audio->ch_layout, settings.channels);
    audio->bit_rate = settings.audioBitRate;
    audio->time_base = AVRational{1, settings.sampleRate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = f->avcodec_open2(audio, codec, nullptr);
    if (rc < 0) return fail(error, "cannot open the AAC encoder: " + avError(rc));
    audioStream = f->avformat_new_stream(format, nullptr);
    if (audioStream == nullptr) return fail(error, "out of memory");
    audioStream->time_base = audio->time_base;
    rc = f->avcodec_parameters_from_context(audioStream->codecpar, audio);
    if (rc < 0) return fail(error, avError(rc));
    AVChannelLayout layout{};
    f->av_channel_layout_default(&layout, settings.channels);
    rc = f->swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLTP, settings.sampleRate, &layout,
                                AV_SAMPLE_FMT_S16, settings.sampleRate, 0, nullptr);
    f->av_channel_layout_uninit(&layout);
    if (rc < 0 || (rc = f->swr_init(resampler)) < 0) return fail(error, "cannot convert the sound: " + avError(rc));
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    fifo = f->av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, frameSize * 4);
    audioFrame = f->av_frame_alloc();
    if (fifo == nullptr || audioFrame == nullptr) return fail(error, "out of memory");
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->sample_rate = settings.sampleRate;
    audioFrame->nb_samples = frameSize;
    f->av_channel_layout_default(&audioFrame->ch_layout, settings.channels);
    rc = f->av_frame_get_buffer(audioFrame, 0);
    if (rc < 0) return fail(error, avError(rc));
    planar.resize(static_cast<std::size_t>(settings.channels));
    return true;
  }

  // Encodes whole encoder frames from the FIFO; with `all`, also the last partial one.
  bool encodeFifo(bool all, std::string* error) {
    const auto* f = av();
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    while (f->av_audio_fifo_size(fifo) >= frameSize || (all && f->av_audio_fifo_size(fifo) > 0)) {
      const int n = std::min(frameSize, f->av_audio_fifo_size(fifo));
      int rc = f->av_frame_make_writable(audioFrame);
      if (rc < 0) return fail(error, avError(rc));
      audioFrame->nb_samples = n;
      if (f->av_audio_fifo_read(fifo, reinterpret_cast<void**>(audioFrame->data), n) != n) {
        return fail(error, "cannot read the sound buffer");
      }
      audioFrame->pts = audioSent;
      audioSent += n;
      if (!send(audio, audioStream, audioFrame, error)) return false;
    }
    return true;
  }
};

MovieWriter::MovieWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieWriter::~MovieWriter() = default;

std::unique_ptr<MovieWriter> MovieWriter::open(const std::string& path, const MovieSettings& settings,
                                               std::string* error) {
  std::string loadError;
  const auto* f = imageio::ffmpeg(&loadError);
  if (f == nullptr) {
    fill(error, "FFmpeg is not available: " + loadError);
    return nullptr;
  }
  if (!settings.hasVideo && !settings.hasAudio) {
    fill(error, "a movie needs a track");
    return nullptr;
  }
  if (settings.hasVideo && (settings.width < 2 || settings.height < 2 || settings.width > 8192 ||
                            settings.height > 8192 || settings.frameRate < 1 || settings.frameRate > 240 ||
                            settings.videoBitRate <= 0)) {
    fill(error, "video settings out of range");
    return nullptr;
  }
  if (settings.hasAudio && (settings.channels < 1 || settings.channels > 8 || settings.sampleRate < 8000 ||
                            settings.sampleRate > 192000 || settings.audioBitRate <= 0)) {
    fill(error, "audio settings out of range");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->settings = settings;
  int rc = f->avformat_alloc_output_context2(&impl->format, nullptr, "mp4", path.c_str());
  if (rc < 0 || impl->format == nullptr) {
    fill(error, "no MP4 muxer: " + avError(rc));
    return nullptr;
  }
  impl->packet = f->av_packet_alloc();
  if (impl->packet == nullptr) {
    fill(error, "out of memory");
    return nullptr;
  }
  if (settings.hasVideo && !impl->openVideo(error)) return nullptr;
  if (settings.hasAudio && !impl->openAudio(error)) return nullptr;
  rc = f->avio_open(&impl->format->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    fill(error, "cannot create " + path + ": " + avError(rc));
    return nullptr;
  }
  // Fast start: the index (moov) goes before the media (mdat) once the movie is finished, so a browser or a chat
  // program can play the file while it still loads.
  AVDictionary* options = nullptr;
  f->av_dict_set(&options, "movflags", "+faststart", 0);
  rc = f->avformat_write_header(impl->format, &options);
  f->av_dict_free(&options);
  if (rc < 0) {
    fill(error, "cannot write the movie header: " + avError(rc));
    return nullptr;
  }
  impl->headerWritten = true;
  return std::unique_ptr<MovieWriter>(new MovieWriter(std::move(impl)));
}

bool MovieWriter::addVideoFrame(const MovieFrame& frame, std::string* error) {
  Impl& m = *impl_;
  if (m.failed || m.finished) return m.fail(error, "the writer is closed");
  if (m.video == nullptr) return m.fail(error, "the movie has no video track");
  const auto* f = av();
  for (int i = 0; i < planeCount(frame.layout); ++i) {
    if (frame.planes[i] == nullptr || frame.bytesPerRow[i] <= 0) return m.fail(error, "missing picture plane");
  }
  if (m.scaler == nullptr || m.scalerLayout != frame.layout) {
    if (m.scaler != nullptr) f->sws_freeContext(m.scaler);
    m.scaler = f->sws_getContext(m.settings.width, m.settings.height, sourceFormat(frame.layout), m.video->width,
                                 m.video->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m.scalerLayout = frame.layout;
    if (m.scaler == nullptr) return m.fail(error, "cannot convert the pictures");
  }
  int rc = f->av_frame_make_writable(m.videoFrame);
  if (rc < 0) return m.fail(error, avError(rc));
  f->sws_scale(m.scaler, frame.planes, frame.bytesPerRow, 0, m.settings.height, m.videoFrame->data,
               m.videoFrame->linesize);
  m.videoFrame->pts = m.videoCount++;
  return m.send(m.video, m.videoStream, m.videoFrame, error);
}

bool MovieWriter::addAudio(const std::int16_t* pcm, int frames, std::string* error) {
  Impl& m = *impl_;
  if (m.failed || m.finished) return m.fail(error, "the writer is closed");
  if (m.audio == nullptr) return m.fail(error, "the movie has no audio track");
  if (frames <= 0) return true;
  if (pcm == nullptr) return m.fail(error, "no sound");
  const auto* f = av();
  std::vector<std::uint8_t*> out;
  for (auto& channel : m.planar) {
    channel.resize(static_cast<std::size_t>(frames));
    out.push_back(reinterpret_cast<std::uint8_t*>(channel.data()));
  }
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(pcm)};
  const int converted = f->swr_convert(m.resampler, out.data(), frames, in, frames);
  if (converted < 0) return m.fail(error, "cannot convert the sound: " + avError(converted));
  if (f->av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out.data()), converted) != converted) {
    return m.fail(error, "out of memory");
  }
  m.audioCount += frames;
  return m.encodeFifo(false, error);
}

bool MovieWriter::finish(std::string* error) {
  Impl& m = *impl_;
  if (m.finished) return m.fail(error, "the writer is closed");
  m.finished = true;
  const auto* f = av();
  bool ok = !m.failed;
  if (!ok) fill(error, "the movie failed earlier");
  if (ok && m.audio != nullptr) ok = m.encodeFifo(true, error) && m.send(m.audio, m.audioStream, nullptr, error);
  if (ok && m.video != nullptr) ok = m.send(m.video, m.videoStream, nullptr, error);
  if (ok) {
    const int rc = f->av_write_trailer(m.format);
    if (rc < 0) ok = m.fail(error, "cannot finish the movie: " + avError(rc));
  }
  const int rc = f->avio_closep(&m.format->pb);
  if (ok && rc < 0) ok = m.fail(error, "cannot close the movie: " + avError(rc));
  return ok;
}

std::int64_t MovieWriter::videoFrameCount() const { return impl_->videoCount; }
std::int64_t MovieWriter::audioFrameCount() const { return impl_->audioCount; }
int MovieWriter::encodedWidth() const { return impl_->video != nullptr ? impl_->video->width : 0; }
int MovieWriter::encodedHeight() const { return impl_->video != nullptr ? impl_->video->height : 0; }

}  // namespace platform::media
