#include "platform/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/audio/TempoFilter.h"
#include "platform/media/AudioDecoder.h"
#include "platform/system/Log.h"

namespace platform::audio {
namespace {

std::atomic<float> gLastLevel{0.0f};

// Frames asked of the decoder per step: it hands out at most a quarter of a second at a time.
constexpr int kDecodeStepFrames = 8192;
// Frames handed to the tempo filter per step.
constexpr int kTempoStepFrames = 2048;

float peakOf(const std::int16_t* pcm, std::size_t samples) {
  int peak = 0;
  for (std::size_t i = 0; i < samples; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
  return static_cast<float>(peak) / 32768.0f;
}

}  // namespace

AudioPlayer::AudioPlayer() = default;

AudioPlayer::~AudioPlayer() { stop(); }

bool AudioPlayer::open(const std::string& path) {
  stop();
  auto decoder = std::make_unique<media::AudioDecoder>();
  if (!decoder->open(path) || !decoder->start(0.0f)) {
    std::lock_guard<std::mutex> lock(mu_);
    error_ = decoder->error().empty() ? "the sound of " + path + " cannot be read" : decoder->error();
    decoder_.reset();
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  error_.clear();
  duration_ = std::max(0.0, static_cast<double>(decoder->format().duration));
  decoder_ = std::move(decoder);
  pending_.clear();
  pendingOffset_ = 0;
  position_ = 0.0;
  loopsDone_ = 0;
  exhausted_ = false;
  if (tempo_) tempo_->reset();
  return true;
}

bool AudioPlayer::isOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return decoder_ != nullptr;
}

void AudioPlayer::setSinkFactory(SinkFactory factory) {
  std::lock_guard<std::mutex> lock(mu_);
  sinkFactory_ = std::move(factory);
}

void AudioPlayer::setNumberOfLoops(int loops) {
  std::lock_guard<std::mutex> lock(mu_);
  loops_ = std::max(-1, loops);
}

int AudioPlayer::numberOfLoops() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loops_;
}

bool AudioPlayer::play() {
  SinkFactory factory;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!decoder_) return false;
    if (queue_) {
      queue_->start();
      playing_ = true;
      return true;
    }
    factory = sinkFactory_;
  }
  PcmFormat format;
  format.sampleRate = kSampleRate;
  format.channels = kChannels;
  format.bitsPerSample = 16;
  std::string error;
  std::unique_ptr<AudioSink> sink = factory ? factory(format, &error) : openDefaultSink(format, &error);
  if (!sink) {
    std::lock_guard<std::mutex> lock(mu_);
    error_ = error.empty() ? "no sound output" : error;
    return false;
  }
  auto queue = std::make_unique<AudioOutputQueue>(
      std::move(sink), [this](AudioOutputQueue& q, AudioOutputQueue::Buffer& b) { refill(q, b); });
  queue->setVolume(volume());
  for (int i = 0; i < kBufferCount; ++i) {
    AudioOutputQueue::Buffer* buffer = queue->allocateBuffer(kBufferFrames * kChannels * sizeof(std::int16_t));
    refill(*queue, *buffer);
  }
  std::lock_guard<std::mutex> lock(mu_);
  queue_ = std::move(queue);
  queue_->start();
  playing_ = true;
  return true;
}

void AudioPlayer::refill(AudioOutputQueue& queue, AudioOutputQueue::Buffer& buffer) {
  render(reinterpret_cast<std::int16_t*>(buffer.data.data()), kBufferFrames);
  buffer.byteSize = kBufferFrames * kChannels * sizeof(std::int16_t);
  // Without a sound device (the silent output of headless runs) the music is checked by its level in the log.
  if (++refills_ % kLevelLogEveryBuffers == 1 && std::string(queue.sink().name()) == "null") {
    char line[64];
    std::snprintf(line, sizeof line, "music level %.2f (silent output)", level());
    Log::shared().log(kLogFlagInfo, line, __FILE__, __func__, __LINE__);
  }
  queue.enqueue(&buffer);
}

void AudioPlayer::pause() {
  std::lock_guard<std::mutex> lock(mu_);
  if (queue_) queue_->pause();
  playing_ = false;
}

void AudioPlayer::stop() {
  std::unique_ptr<AudioOutputQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue = std::move(queue_);
    playing_ = false;
  }
  // Outside the lock: the queue's thread may be rendering and waits for it.
  if (queue) queue->stop();
  queue.reset();
  std::lock_guard<std::mutex> lock(mu_);
  loopsDone_ = 0;
  if (decoder_) {
    decoder_->seek(0.0f);
    pending_.clear();
    pendingOffset_ = 0;
    position_ = 0.0;
    exhausted_ = false;
    if (tempo_) tempo_->reset();
  }
}

bool AudioPlayer::isPlaying() const {
  std::lock_guard<std::mutex> lock(mu_);
  return playing_;
}

void AudioPlayer::setVolume(float volume) {
  std::lock_guard<std::mutex> lock(mu_);
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  if (queue_) queue_->setVolume(volume_);
}

float AudioPlayer::volume() const {
  std::lock_guard<std::mutex> lock(mu_);
  return volume_;
}

void AudioPlayer::setCurrentTime(double seconds) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!decoder_) return;
  if (!std::isfinite(seconds) || seconds < 0.0) seconds = 0.0;
  if (duration_ > 0.0) seconds = std::min(seconds, duration_);
  decoder_->seek(static_cast<float>(seconds));
  pending_.clear();
  pendingOffset_ = 0;
  position_ = seconds * kSampleRate;
  exhausted_ = false;
  if (tempo_) tempo_->reset();
}

double AudioPlayer::currentTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (exhausted_) return duration_;
  const double seconds = position_ / kSampleRate;
  return duration_ > 0.0 && seconds >= duration_ ? std::fmod(seconds, duration_) : seconds;
}

double AudioPlayer::duration() const {
  std::lock_guard<std::mutex> lock(mu_);
  return duration_;
}

void AudioPlayer::setEnableRate(bool enable) {
  std::lock_guard<std::mutex> lock(mu_);
  rateEnabled_ = enable;
}

bool AudioPlayer::setRate(float rate) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!std::isfinite(rate)) return false;
  rate = std::clamp(rate, 0.5f, 2.0f);
  if (std::fabs(rate - 1.0f) < 1e-6f) {
    rate_ = 1.0f;
    tempo_.reset();
    return true;
  }
  auto filter = std::make_unique<TempoFilter>();
  std::string error;
  if (!filter->configure(rate, &error)) {
    error_ = error;
    rate_ = 1.0f;
    tempo_.reset();
    return false;
  }
  tempo_ = std::move(filter);
  rate_ = rate;
  return true;
}

float AudioPlayer::rate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rate_;
}

float AudioPlayer::lastLevel() { return gLastLevel.load(); }

void AudioPlayer::pullSource(std::int16_t* out, int frames) {
  int got = 0;
  int emptyPasses = 0;
  while (got < frames) {
    const std::size_t available = (pending_.size() - pendingOffset_) / kChannels;
    if (available > 0) {
      const int take = static_cast<int>(std::min<std::size_t>(available, static_cast<std::size_t>(frames - got)));
      std::memcpy(out + static_cast<std::size_t>(got) * kChannels, pending_.data() + pendingOffset_,
                  static_cast<std::size_t>(take) * kChannels * sizeof(std::int16_t));
      got += take;
      pendingOffset_ += static_cast<std::size_t>(take) * kChannels;
      continue;
    }
    pending_.clear();
    pendingOffset_ = 0;
    if (exhausted_ || !decoder_) break;
    if (!decoder_->isStarted()) {
      // The end of the file: round again while loops are left. A file that yields nothing on a whole pass ends.
      if ((loops_ >= 0 && loopsDone_ >= loops_) || ++emptyPasses > 1) {
        exhausted_ = true;
        break;
      }
      decoder_->start(0.0f);
      ++loopsDone_;
      continue;
    }
    const int step = std::min(frames - got, kDecodeStepFrames);
    decoder_->forward((static_cast<float>(step) + 0.5f) / kSampleRate);
    int count = 0;
    const std::int16_t* samples = decoder_->samples(&count);
    if (count > 0 && samples) {
      emptyPasses = 0;
      pending_.assign(samples, samples + static_cast<std::size_t>(count) * kChannels);
    }
  }
  if (got < frames) {
    std::memset(out + static_cast<std::size_t>(got) * kChannels, 0,
                static_cast<std::size_t>(frames - got) * kChannels * sizeof(std::int16_t));
  }
}

void AudioPlayer::render(std::int16_t* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  const bool stretched = rateEnabled_ && tempo_ && tempo_->isConfigured() && rate_ != 1.0f;
  if (stretched) {
    int produced = 0;
    scratch_.resize(static_cast<std::size_t>(kTempoStepFrames) * kChannels);
    while (produced < frames) {
      produced += tempo_->pull(out + static_cast<std::size_t>(produced) * kChannels, frames - produced);
      if (produced >= frames || exhausted_) break;
      pullSource(scratch_.data(), kTempoStepFrames);
      if (!tempo_->push(scratch_.data(), kTempoStepFrames)) break;
    }
    if (produced < frames) {
      std::memset(out + static_cast<std::size_t>(produced) * kChannels, 0,
                  static_cast<std::size_t>(frames - produced) * kChannels * sizeof(std::int16_t));
    }
  } else {
    pullSource(out, frames);
  }
  if (!exhausted_) position_ += static_cast<double>(frames) * (stretched ? rate_ : 1.0f);
  const float level = peakOf(out, static_cast<std::size_t>(frames) * kChannels) * volume_;
  level_.store(level);
  gLastLevel.store(level);
}

}  // namespace platform::audio
