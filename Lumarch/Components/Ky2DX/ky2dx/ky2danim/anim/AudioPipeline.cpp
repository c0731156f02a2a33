#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"
#include "platform/imageio/internal/FFmpegLibrary.h"

namespace anim {

namespace {

using platform::imageio::ffmpeg;

AVSampleFormat sampleFormat(int bits) {
  switch (bits) {
    case 8:
      return AV_SAMPLE_FMT_U8;
    case 32:
      return AV_SAMPLE_FMT_FLT;
    default:
      return AV_SAMPLE_FMT_S16;
  }
}

bool overlaps(const AudioRange& range, float t) { return range.first <= t && t < range.first + range.second; }

}  // namespace

// ---- buffers, pipes and conversion -------------------------------------------------------------------------------

AudioBuffer::AudioBuffer(const AudioFormat& format, int frames)
    : format_(format), frames_(std::max(0, frames)), bytes_(frames_ * format.bytesPerFrame()) {
  memory_ = std::make_shared<ky2d::VxMemory>(static_cast<std::uint32_t>(std::max(bytes_, 1)));
}

AudioPipe::AudioPipe(const AudioFormat& format, int capacity) : format_(format), capacity_(capacity) {
  if (const auto* f = ffmpeg()) fifo_ = f->av_audio_fifo_alloc(sampleFormat(format.bitsPerSample), format.channels,
                                                              std::max(1, capacity));
}

AudioPipe::~AudioPipe() {
  if (fifo_) ffmpeg()->av_audio_fifo_free(fifo_);
}

int AudioPipe::size() const { return fifo_ ? ffmpeg()->av_audio_fifo_size(fifo_) : 0; }

int AudioPipe::space() const { return fifo_ ? ffmpeg()->av_audio_fifo_space(fifo_) : 0; }

int AudioPipe::clear() {
  const int n = size();
  if (fifo_) ffmpeg()->av_audio_fifo_reset(fifo_);
  return n;
}

void AudioPipe::write(const void* data, int frames) {
  if (!fifo_ || !data || frames <= 0) return;
  void* planes[1] = {const_cast<void*>(data)};
  ffmpeg()->av_audio_fifo_write(fifo_, planes, frames);
}

int AudioPipe::read(void* data, int frames) {
  if (!fifo_ || !data || frames <= 0) return 0;
  void* planes[1] = {data};
  return std::max(0, ffmpeg()->av_audio_fifo_read(fifo_, planes, frames));
}

bool AudioResampler::open(const AudioFormat& output, const AudioFormat& input) {
  close();
  const auto* f = ffmpeg();
  if (!f) return false;
  for (int bits : {output.bitsPerSample, input.bitsPerSample}) {
    if (bits != 8 && bits != 16 && bits != 32) return false;
  }
  if (output.channels <= 0 || input.channels <= 0 || output.channels > 64 || input.channels > 64 ||
      output.sampleRate <= 0 || input.sampleRate <= 0) {
    return false;
  }
  AVChannelLayout outLayout{}, inLayout{};
  f->av_channel_layout_default(&outLayout, output.channels);
  f->av_channel_layout_default(&inLayout, input.channels);
  const int made = f->swr_alloc_set_opts2(&context_, &outLayout, sampleFormat(output.bitsPerSample), output.sampleRate,
                                          &inLayout, sampleFormat(input.bitsPerSample), input.sampleRate, 0, nullptr);
  f->av_channel_layout_uninit(&outLayout);
  f->av_channel_layout_uninit(&inLayout);
  if (made < 0 || !context_ || f->swr_init(context_) < 0) {
    if (context_) f->swr_free(&context_);
    context_ = nullptr;
    return false;
  }
  return true;
}

int AudioResampler::convert(const void* input, int inputFrames, void* output, int capacity) {
  if (!context_) {
    ky2d::vxlog_error(nullptr, "AudioResampler scale context is null ...");
    return 0;
  }
  const std::uint8_t* in[1] = {static_cast<const std::uint8_t*>(input)};
  std::uint8_t* out[1] = {static_cast<std::uint8_t*>(output)};
  const int n = ffmpeg()->swr_convert(context_, out, capacity, input ? in : nullptr, input ? inputFrames : 0);
  if (n < 0) {
    char text[64] = {0};
    ffmpeg()->av_strerror(n, text, sizeof text);
    ky2d::vxlog_error(nullptr, "AudioResampler swr_convert() Error=%s", text);
    return 0;
  }
  return n;
}

int AudioResampler::flush(void* output, int capacity) { return convert(nullptr, 0, output, capacity); }

void AudioResampler::close() {
  if (!context_) return;
  ffmpeg()->swr_close(context_);
  ffmpeg()->swr_free(&context_);
  context_ = nullptr;
}

// ---- file inputs -----------------------------------------------------------------------------------------------

AudioFileInput::~AudioFileInput() { AudioFileInput::close(); }

bool AudioFileInput::openSource(const AudioFormat& output) {
  output_ = output;
  auto decoder = std::make_shared<ky2d::VxVideoDecoder>(path_.c_str(), 0);
  if (!decoder->open(true, 2)) {
    decoder->close();
    return false;
  }
  const auto* format = decoder->format();
  source_ = {format->channels, format->sampleRate, format->bitsPerSample};
  sourceDuration_ = std::isfinite(format->audioDuration) ? std::max(0.0f, format->audioDuration) : 0.0f;
  decoder->start(true, 0.0f);
  decoder->started();
  decoder_ = decoder;
  if (!(source_ == output)) {
    resampler_ = std::make_shared<AudioResampler>();
    resampler_->open(output, source_);
    conversion_ = std::make_shared<AudioBuffer>(output, output.sampleRate / 4);
  }
  pipe_ = std::make_shared<AudioPipe>(output, output.sampleRate / 2);
  return true;
}

void AudioFileInput::queueSamples(const char* overflowMessage) {
  int count = 0;
  const void* samples = decoder_->samples(&count);
  if (!samples || count <= 0) return;
  if (resampler_) {
    const int n = resampler_->convert(samples, count, conversion_->data(), conversion_->frames());
    pipe_->write(conversion_->data(), n);
  } else {
    if (count > pipe_->capacity()) ky2d::vxlog_error(nullptr, "%s", overflowMessage);
    pipe_->write(samples, count);
  }
}

int AudioFileInput::drain(void* buffer, int frames) {
  const int n = pipe_->read(buffer, frames);
  if (n < frames) {
    std::memset(static_cast<char*>(buffer) + static_cast<size_t>(n) * output_.bytesPerFrame(), 0,
                static_cast<size_t>(frames - n) * output_.bytesPerFrame());
  }
  return n;
}

void AudioFileInput::close() {
  if (decoder_) {
    decoder_->stop();
    decoder_->close();
  }
  decoder_.reset();
  pipe_.reset();
  conversion_.reset();
  resampler_.reset();
}

void AudioMusicInput::open(const AudioFormat& output) {
  if (!openSource(output)) return;
  section_ = {0.0f, sourceDuration_};
}

void AudioMusicInput::setSection(AudioRange section) {
  float start = std::isnan(section.first) ? sourceDuration_ : std::min(section.first, sourceDuration_);
  start = std::max(0.0f, start);
  const float rest = sourceDuration_ - start;
  const float length = section.second < 0.0f ? rest : std::min(section.second, rest);
  section_ = {start, std::max(0.0f, length)};
}

void AudioMusicInput::seek(float storyTime) {
  if (!decoder_) return;
  float u = storyTime - storyRange_.first;
  if (!(u > 0.0f)) u = 0.0f;
  // A section of no length has nowhere to loop: it stays at its start.
  if (section_.second > 0.0f) {
    u = std::fmod(u, section_.second);
  } else {
    u = 0.0f;
  }
  decoder_->seek(section_.first + u);
  if (pipe_) pipe_->clear();
}

int AudioMusicInput::read(void* buffer, int frames) {
  if (!decoder_ || frames <= 0) return 0;
  if (pipe_->size() >= frames) return pipe_->read(buffer, frames);
  const float dt = static_cast<float>(frames) / static_cast<float>(output_.sampleRate);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (pipe_->size() >= frames) return pipe_->read(buffer, frames);
    const bool stepped = decoder_->forward(dt);
    if (!stepped || decoder_->progress() >= section_.first + section_.second) {
      decoder_->seek(section_.first);
      decoder_->forward(dt);
    }
    queueSamples("MusicInput samples overflow !!");
  }
  drain(buffer, frames);
  return frames;
}

void AudioSoundInput::open(const AudioFormat& output) { openSource(output); }

void AudioSoundInput::seek(float storyTime) {
  if (!decoder_) return;
  float u = storyTime - range_.first;
  if (!(u > 0.0f)) u = 0.0f;
  decoder_->seek(std::min(u, sourceDuration_));
  if (pipe_) pipe_->clear();
}

int AudioSoundInput::read(void* buffer, int frames) {
  if (!decoder_ || frames <= 0) return 0;
  if (pipe_->size() >= frames) return pipe_->read(buffer, frames);
  const float dt = static_cast<float>(frames) / static_cast<float>(output_.sampleRate);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (pipe_->size() >= frames) return pipe_->read(buffer, frames);
    if (decoder_->reachedEnd() || !decoder_->forward(dt)) {
      ky2d::vxlog_info("SoundInput has reachend !!");
      break;
    }
    queueSamples("SoundInput samples overflow !!");
  }
  if (drain(buffer, frames) == 0) return 0;
  return frames;
}

// ---- mixer -----------------------------------------------------------------------------------------------------

void mixInto(std::int16_t* output, const std::int16_t* scratch, int bitsPerSample, int channels, int frames,
             float volume) {
  if (bitsPerSample != 16) {
    ky2d::vxlog_error(nullptr, "mixer2 invalid format, bits = %d !!", bitsPerSample);
    return;
  }
  const long count = static_cast<long>(frames) * channels;
  for (long i = 0; i < count; ++i) {
    const float scaled = static_cast<float>(scratch[i]) * volume;
    // Truncated toward zero and kept to 16 bits before it is added.
    const std::int16_t add = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    int sum = static_cast<int>(output[i]) + add;
    if (sum >= 32768) sum = 32767;
    if (sum <= -32767) sum = -32767;
    output[i] = static_cast<std::int16_t>(sum);
  }
}

void AudioMixerInput::open(const AudioFormat& output) {
  format_ = output;
  scratch_ = std::make_shared<AudioBuffer>(output, output.sampleRate / 4);
}

void AudioMixerInput::seek(float storyTime) {
  time_ = storyTime;
  if (music_) music_->seek(storyTime);
  for (auto& [active, effect] : effects_) {
    if (active) effect->seek(storyTime);
  }
}

void AudioMixerInput::close() {
  if (music_) music_->close();
  music_.reset();
  for (auto& [active, effect] : effects_) {
    if (active) effect->close();
  }
  effects_.clear();
  originals_.clear();
  active_.clear();
  scratch_.reset();
}

void AudioMixerInput::setMusic(const std::string& path) {
  if (music_ && music_->name() && path == music_->name()) return;
  if (music_) music_->close();
  music_.reset();
  if (path.empty()) return;
  auto music = std::make_shared<AudioMusicInput>(path);
  music->setStoryRange({0.0f, duration_});
  music->open(format_);
  music->seek(time_);
  music_ = music;
}

void AudioMixerInput::setMusicRange(AudioRange section) {
  auto music = std::dynamic_pointer_cast<AudioMusicInput>(music_);
  if (!music) return;
  music->setSection(section);
  music->seek(time_);
}

void AudioMixerInput::addSoundEffect(const std::shared_ptr<AudioInput>& input) {
  if (input) effects_.emplace_back(false, input);
}

void AudioMixerInput::addOriginalSound(const std::shared_ptr<AudioInput>& input) {
  if (input) originals_.push_back(input);
}

int AudioMixerInput::read(void* buffer, int frames) {
  active_.clear();
  if (!scratch_ || !buffer) return 0;
  frames = std::min(frames, scratch_->frames());
  if (frames <= 0) return 0;
  const float t = time_;
  if (music_) active_.push_back(music_);
  for (auto& [active, effect] : effects_) {
    if (overlaps(effect->range(), t)) {
      if (!active) {
        effect->open(format_);
        effect->seek(t);
        active = true;
      }
      active_.push_back(effect);
    } else if (active) {
      effect->close();
      active = false;
    }
  }
  for (auto& original : originals_) {
    if (overlaps(original->range(), t)) active_.push_back(original);
  }
  std::memset(buffer, 0, static_cast<size_t>(frames) * format_.bytesPerFrame());
  for (auto& source : active_) {
    const int n = source->read(scratch_->data(), frames);
    if (n <= 0) continue;
    float volume = 0.0f;
    switch (source->kind()) {
      case 1:
        volume = volumes_.music;
        break;
      case 2:
        volume = volumes_.original;
        break;
      case 3:
        volume = volumes_.effects;
        break;
      default:
        break;
    }
    mixInto(static_cast<std::int16_t*>(buffer), static_cast<const std::int16_t*>(scratch_->data()),
            format_.bitsPerSample, format_.channels, frames, volume);
  }
  time_ += static_cast<float>(frames) / static_cast<float>(format_.sampleRate);
  return frames;
}

}  // namespace anim
