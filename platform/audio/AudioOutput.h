#pragma once
// Sound output for interleaved 16-bit PCM: an output queue that plays a fixed set of buffers in turn on a thread of
// its own, handing each played buffer back to its owner to refill, over a sink that blocks while the device plays.
//
// Sinks: PulseAudio's simple API (PipeWire serves it too), else ALSA, else a silent sink paced by a clock. The
// sound libraries are opened on first use (the program starts without them). HALCYRA_AUDIO=pulse|alsa|null picks
// one sink and nothing else.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::audio {

struct PcmFormat {
  int sampleRate = 44100;
  int channels = 2;
  int bitsPerSample = 16;  // signed, packed, little-endian
  int bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

// Where the played bytes go. open and close run on the queue's owner thread, write on the queue's thread.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // False, with `error` set, when the device cannot be opened.
  virtual bool open(const PcmFormat& format, std::string* error) = 0;
  // Plays `size` bytes, blocking while the device has no room; false when the device failed (the queue goes on).
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  // Any thread: makes a blocked write return soon (the queue is stopping).
  virtual void interrupt() {}
  // Drops what is buffered and releases the device.
  virtual void close() = 0;
  virtual const char* name() const = 0;
};

// A sink that plays nothing, at the pace of a clock: a write returns once the clock has passed the end of
// everything written so far. Real time by default; a test drives the clock itself (manualClock) and sees every
// write in order.
class NullAudioSink : public AudioSink {
 public:
  explicit NullAudioSink(bool manualClock = false);
  bool open(const PcmFormat& format, std::string* error) override;
  bool write(const std::uint8_t* data, std::size_t size) override;
  void interrupt() override;
  void close() override;
  const char* name() const override { return "null"; }

  // Manual clock: lets `bytes` more of the written sound play.
  void advance(std::size_t bytes);
  // Waits (at most `seconds`) until `count` writes have arrived; false on time-out.
  bool waitForWrites(std::size_t count, double seconds = 30.0);
  std::vector<std::vector<std::uint8_t>> writes() const;
  bool isOpen() const;

 private:
  const bool manual_;
  PcmFormat format_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  bool interrupted_ = false;
  std::size_t written_ = 0;  // bytes
  std::size_t played_ = 0;   // bytes the manual clock let play
  std::chrono::steady_clock::time_point start_;
  std::vector<std::vector<std::uint8_t>> writes_;
};

// PulseAudio's simple API (libpulse-simple.so.0), opened on first use.
std::unique_ptr<AudioSink> makePulseSink();
// ALSA's "default" device (libasound.so.2), opened on first use.
std::unique_ptr<AudioSink> makeAlsaSink();

// The sink the program plays through: HALCYRA_AUDIO's choice, else the first of PulseAudio, ALSA and the silent
// sink that opens. The returned sink is open (its name() says which); null, with the reasons, when none opens.
std::unique_ptr<AudioSink> openDefaultSink(const PcmFormat& format, std::string* error);

// An output queue: `bufferCount` buffers of `bufferSize` bytes, cycled on the queue's own thread. The owner fills
// each buffer and enqueues it; the thread plays the enqueued buffers in order and hands each played one to the
// refill callback (on the queue's thread), which fills it and enqueues it again.
class AudioOutputQueue {
 public:
  struct Buffer {
    std::vector<std::uint8_t> data;
    std::size_t byteSize = 0;  // bytes to play
  };
  using Refill = std::function<void(AudioOutputQueue& queue, Buffer& buffer)>;

  // Takes an open sink.
  AudioOutputQueue(std::unique_ptr<AudioSink> sink, Refill refill);
  ~AudioOutputQueue();
  AudioOutputQueue(const AudioOutputQueue&) = delete;
  AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

  // A buffer of `capacity` bytes owned by the queue (before start).
  Buffer* allocateBuffer(std::size_t capacity);
  void freeBuffer(Buffer* buffer);
  // Queues a buffer for playing (any thread).
  void enqueue(Buffer* buffer);
  void setVolume(float volume);
  float volume() const;
  // Starts or resumes the thread's playing.
  void start();
  // Holds playing after the buffer being played; enqueued buffers stay.
  void pause();
  // Ends the thread at once (a buffer being written is cut short) and closes the sink. Not from the refill.
  void stop();
  AudioSink& sink() { return *sink_; }

 private:
  void run();

  std::unique_ptr<AudioSink> sink_;
  const Refill refill_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Buffer*> queued_;
  std::vector<std::uint8_t> scratch_;  // the volume-scaled copy of a buffer (queue thread)
  float volume_ = 1.0f;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::audio
