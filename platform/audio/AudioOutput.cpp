#include "platform/audio/AudioOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/SharedLibrary.h"

namespace platform::audio {

// --- Silent sink ---

NullAudioSink::NullAudioSink(bool manualClock) : manual_(manualClock) {}

bool NullAudioSink::open(const PcmFormat& format, std::string*) {
  std::lock_guard<std::mutex> lock(mu_);
  format_ = format;
  open_ = true;
  interrupted_ = false;
  written_ = 0;
  played_ = 0;
  start_ = std::chrono::steady_clock::now();
  return true;
}

bool NullAudioSink::write(const std::uint8_t* data, std::size_t size) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!open_) return false;
  if (manual_) writes_.emplace_back(data, data + size);
  written_ += size;
  cv_.notify_all();
  if (manual_) {
    cv_.wait(lock, [&] { return interrupted_ || played_ >= written_; });
  } else {
    const double bytesPerSecond = static_cast<double>(format_.sampleRate) * std::max(1, format_.bytesPerFrame());
    const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(written_) / bytesPerSecond));
    cv_.wait_until(lock, due, [&] { return interrupted_; });
  }
  return true;
}

void NullAudioSink::interrupt() {
  std::lock_guard<std::mutex> lock(mu_);
  interrupted_ = true;
  cv_.notify_all();
}

void NullAudioSink::close() {
  std::lock_guard<std::mutex> lock(mu_);
  open_ = false;
  cv_.notify_all();
}

void NullAudioSink::advance(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  played_ += bytes;
  cv_.notify_all();
}

bool NullAudioSink::waitForWrites(std::size_t count, double seconds) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return writes_.size() >= count; });
}

std::vector<std::vector<std::uint8_t>> NullAudioSink::writes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return writes_;
}

bool NullAudioSink::isOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

// --- PulseAudio (simple API) ---

namespace {

struct PaSampleSpec {
  int format;  // pa_sample_format_t
  std::uint32_t rate;
  std::uint8_t channels;
};
struct PaBufferAttr {
  std::uint32_t maxlength, tlength, prebuf, minreq, fragsize;
};
constexpr std::uint32_t kPaDefault = static_cast<std::uint32_t>(-1);
constexpr int kPaSampleS16LE = 3;
constexpr int kPaStreamPlayback = 1;

struct PulseApi {
  void* (*simpleNew)(const char*, const char*, int, const char*, const char*, const PaSampleSpec*, const void*,
                     const void*, int*) = nullptr;
  int (*simpleWrite)(void*, const void*, std::size_t, int*) = nullptr;
  int (*simpleFlush)(void*, int*) = nullptr;
  void (*simpleFree)(void*) = nullptr;
  std::string error;
  bool ok = false;
};

const PulseApi& pulseApi() {
  static const PulseApi api = [] {
    PulseApi a;
    auto lib = SharedLibrary::open("PulseAudio", "libpulse-simple.so.0", &a.error);
    if (!lib) return a;
    a.ok = lib->resolve("pa_simple_new", &a.simpleNew, &a.error) &&
           lib->resolve("pa_simple_write", &a.simpleWrite, &a.error) &&
           lib->resolve("pa_simple_flush", &a.simpleFlush, &a.error) &&
           lib->resolve("pa_simple_free", &a.simpleFree, &a.error);
    return a;
  }();
  return api;
}

class PulseSink : public AudioSink {
 public:
  ~PulseSink() override { close(); }
  bool open(const PcmFormat& format, std::string* error) override {
    const PulseApi& api = pulseApi();
    if (!api.ok) {
      if (error) *error = api.error;
      return false;
    }
    if (format.bitsPerSample != 16) {
      if (error) *error = "PulseAudio sink plays 16-bit samples only";
      return false;
    }
    PaSampleSpec spec{kPaSampleS16LE, static_cast<std::uint32_t>(format.sampleRate),
                      static_cast<std::uint8_t>(format.channels)};
    // About 100 ms ahead of the speaker (the server's default is 2 s), so that what is written is heard soon.
    const std::uint32_t target = static_cast<std::uint32_t>(format.sampleRate * format.bytesPerFrame() / 10);
    const PaBufferAttr attr{kPaDefault, target, kPaDefault, kPaDefault, kPaDefault};
    int code = 0;
    stream_ = api.simpleNew(nullptr, "Halcyra", kPaStreamPlayback, nullptr, "story", &spec, nullptr, &attr, &code);
    if (!stream_) {
      if (error) *error = "PulseAudio stream cannot be opened (error " + std::to_string(code) + ")";
      return false;
    }
    return true;
  }
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (!stream_) return false;
    int code = 0;
    return pulseApi().simpleWrite(stream_, data, size, &code) >= 0;
  }
  void close() override {
    if (!stream_) return;
    int code = 0;
    pulseApi().simpleFlush(stream_, &code);
    pulseApi().simpleFree(stream_);
    stream_ = nullptr;
  }
  const char* name() const override { return "pulse"; }

 private:
  void* stream_ = nullptr;
};

// --- ALSA ---

constexpr int kAlsaStreamPlayback = 0;
constexpr int kAlsaFormatS16LE = 2;
constexpr int kAlsaAccessRwInterleaved = 3;

struct AlsaApi {
  int (*pcmOpen)(void**, const char*, int, int) = nullptr;
  int (*pcmSetParams)(void*, int, int, unsigned, unsigned, int, unsigned) = nullptr;
  long (*pcmWritei)(void*, const void*, unsigned long) = nullptr;
  int (*pcmRecover)(void*, int, int) = nullptr;
  int (*pcmDrop)(void*) = nullptr;
  int (*pcmClose)(void*) = nullptr;
  const char* (*strerror)(int) = nullptr;
  std::string error;
  bool ok = false;
};

const AlsaApi& alsaApi() {
  static const AlsaApi api = [] {
    AlsaApi a;
    auto lib = SharedLibrary::open("ALSA", "libasound.so.2", &a.error);
    if (!lib) return a;
    a.ok = lib->resolve("snd_pcm_open", &a.pcmOpen, &a.error) &&
           lib->resolve("snd_pcm_set_params", &a.pcmSetParams, &a.error) &&
           lib->resolve("snd_pcm_writei", &a.pcmWritei, &a.error) &&
           lib->resolve("snd_pcm_recover", &a.pcmRecover, &a.error) &&
           lib->resolve("snd_pcm_drop", &a.pcmDrop, &a.error) &&
           lib->resolve("snd_pcm_close", &a.pcmClose, &a.error) &&
           lib->resolve("snd_strerror", &a.strerror, &a.error);
    return a;
  }();
  return api;
}

class AlsaSink : public AudioSink {
 public:
  ~AlsaSink() override { close(); }
  bool open(const PcmFormat& format, std::string* error) override {
    const AlsaApi& api = alsaApi();
    if (!api.ok) {
      if (error) *error = api.error;
      return false;
    }
    if (format.bitsPerSample != 16) {
      if (error) *error = "ALSA sink plays 16-bit samples only";
      return false;
    }
    int code = api.pcmOpen(&pcm_, "default", kAlsaStreamPlayback, 0);
    if (code < 0) {
      pcm_ = nullptr;
      if (error) *error = std::string("ALSA device cannot be opened: ") + api.strerror(code);
      return false;
    }
    code = api.pcmSetParams(pcm_, kAlsaFormatS16LE, kAlsaAccessRwInterleaved, static_cast<unsigned>(format.channels),
                            static_cast<unsigned>(format.sampleRate), 1, 100000);
    if (code < 0) {
      if (error) *error = std::string("ALSA device refuses the format: ") + api.strerror(code);
      api.pcmClose(pcm_);
      pcm_ = nullptr;
      return false;
    }
    frameBytes_ = static_cast<std::size_t>(std::max(1, format.bytesPerFrame()));
    return true;
  }
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (!pcm_) return false;
    const AlsaApi& api = alsaApi();
    std::size_t frames = size / frameBytes_;
    while (frames > 0) {
      long done = api.pcmWritei(pcm_, data, frames);
      if (done < 0) {
        if (api.pcmRecover(pcm_, static_cast<int>(done), 1) < 0) return false;
        continue;
      }
      frames -= static_cast<std::size_t>(done);
      data += static_cast<std::size_t>(done) * frameBytes_;
    }
    return true;
  }
  void close() override {
    if (!pcm_) return;
    alsaApi().pcmDrop(pcm_);
    alsaApi().pcmClose(pcm_);
    pcm_ = nullptr;
  }
  const char* name() const override { return "alsa"; }

 private:
  void* pcm_ = nullptr;
  std::size_t frameBytes_ = 4;
};

}  // namespace

std::unique_ptr<AudioSink> makePulseSink() { return std::make_unique<PulseSink>(); }
std::unique_ptr<AudioSink> makeAlsaSink() { return std::make_unique<AlsaSink>(); }

std::unique_ptr<AudioSink> openDefaultSink(const PcmFormat& format, std::string* error) {
  const char* env = std::getenv("HALCYRA_AUDIO");
  const std::string choice = env ? env : "";
  std::vector<std::unique_ptr<AudioSink>> candidates;
  if (choice == "null") {
    candidates.push_back(std::make_unique<NullAudioSink>());
  } else if (choice == "pulse") {
    candidates.push_back(makePulseSink());
  } else if (choice == "alsa") {
    candidates.push_back(makeAlsaSink());
  } else {
    candidates.push_back(makePulseSink());
    candidates.push_back(makeAlsaSink());
    candidates.push_back(std::make_unique<NullAudioSink>());
  }
  std::string reasons;
  for (auto& sink : candidates) {
    std::string reason;
    if (sink->open(format, &reason)) return std::move(sink);
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
  }
  if (error) *error = reasons;
  return nullptr;
}

// --- Output queue ---

AudioOutputQueue::AudioOutputQueue(std::unique_ptr<AudioSink> sink, Refill refill)
    : sink_(std::move(sink)), refill_(std::move(refill)) {}

AudioOutputQueue::~AudioOutputQueue() { stop(); }

AudioOutputQueue::Buffer* AudioOutputQueue::allocateBuffer(std::size_t capacity) {
  std::lock_guard<std::mutex> lock(mu_);
  buffers_.push_back(std::make_unique<Buffer>());
  buffers_.back()->data.assign(capacity, 0);
  if (scratch_.size() < capacity) scratch_.resize(capacity);
  return buffers_.back().get();
}

void AudioOutputQueue::freeBuffer(Buffer* buffer) {
  std::lock_guard<std::mutex> lock(mu_);
  queued_.erase(std::remove(queued_.begin(), queued_.end(), buffer), queued_.end());
  buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.get() == buffer; }),
                 buffers_.end());
}

void AudioOutputQueue::enqueue(Buffer* buffer) {
  std::lock_guard<std::mutex> lock(mu_);
  queued_.push_back(buffer);
  cv_.notify_all();
}

void AudioOutputQueue::setVolume(float volume) {
  std::lock_guard<std::mutex> lock(mu_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

float AudioOutputQueue::volume() const {
  std::lock_guard<std::mutex> lock(mu_);
  return volume_;
}

void AudioOutputQueue::start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  running_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  cv_.notify_all();
}

void AudioOutputQueue::pause() {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
}

void AudioOutputQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    cv_.notify_all();
  }
  if (sink_) sink_->interrupt();
  if (thread_.joinable()) thread_.join();
  if (sink_) sink_->close();
}

void AudioOutputQueue::run() {
  for (;;) {
    Buffer* buffer = nullptr;
    float volume = 1.0f;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || (running_ && !queued_.empty()); });
      if (stopping_) return;
      buffer = queued_.front();
      queued_.pop_front();
      volume = volume_;
    }
    const std::size_t size = std::min(buffer->byteSize, buffer->data.size());
    const std::uint8_t* bytes = buffer->data.data();
    if (volume < 1.0f) {
      // 16-bit little-endian samples, scaled into the scratch copy so the owner's buffer stays as filled.
      std::memcpy(scratch_.data(), bytes, size);
      for (std::size_t i = 0; i + 1 < size; i += 2) {
        auto sample = static_cast<std::int16_t>(scratch_[i] | (scratch_[i + 1] << 8));
        auto scaled = static_cast<std::int16_t>(static_cast<float>(sample) * volume);
        scratch_[i] = static_cast<std::uint8_t>(scaled & 0xFF);
        scratch_[i + 1] = static_cast<std::uint8_t>((scaled >> 8) & 0xFF);
      }
      bytes = scratch_.data();
    }
    sink_->write(bytes, size);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
    }
    refill_(*this, *buffer);
  }
}

}  // namespace platform::audio
