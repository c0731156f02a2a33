#pragma once
// Plays one sound file: FFmpeg decodes it (platform/media's decoder: every audio stream, libswresample to 16-bit
// stereo at 44100 Hz), the output queue plays it over the program's sink. The file loops as often as asked (-1:
// without end); the volume, the play position and the speed (0.5 to 2.0 through FFmpeg's "atempo", opened on
// first use) may change while it plays. The level of the sound last handed to the sink, after the volume, is kept
// for meters and for headless checks (it is reported with the silent sink too).
//
// Control operations from one thread (the owner's); the queue's thread renders. render() is public so that tests
// can pull the sound without a sink.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioOutput.h"

namespace platform::media {
class AudioDecoder;
}

namespace platform::audio {

class TempoFilter;

class AudioPlayer {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;
  static constexpr int kBufferFrames = 4410;  // 0.1 s per buffer
  static constexpr int kBufferCount = 3;
  // With the silent output, the level is logged every this many buffers (5 s).
  static constexpr int kLevelLogEveryBuffers = 50;

  using SinkFactory = std::function<std::unique_ptr<AudioSink>(const PcmFormat&, std::string*)>;

  AudioPlayer();
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Opens the file and decodes its first sound; false (error() says why) when it cannot be played.
  bool open(const std::string& path);
  bool isOpen() const;
  const std::string& error() const { return error_; }
  // Opens the sink play() plays through (an open sink, or null with the reason); the program's sink by default
  // (openDefaultSink). Tests hand in their own.
  void setSinkFactory(SinkFactory factory);

  // -1: loop without end; 0: play once; n: n more times after the first.
  void setNumberOfLoops(int loops);
  int numberOfLoops() const;

  // Starts or continues playing; false when no file is open or no sink can be opened.
  bool play();
  // Holds playing; play() continues from here.
  void pause();
  // Ends playing and releases the sink; the position goes back to the start.
  void stop();
  bool isPlaying() const;

  // 0 to 1 (clamped).
  void setVolume(float volume);
  float volume() const;

  // Seconds in the file; a position outside it is clamped to [0, duration].
  void setCurrentTime(double seconds);
  double currentTime() const;
  double duration() const;

  // Speed changes apply only once enabled (as with a rate-enabled player). 0.5 to 2.0 (clamped); false when the
  // tempo filter cannot be used (the player then goes on at 1.0).
  void setEnableRate(bool enable);
  bool setRate(float rate);
  float rate() const;

  // Peak of the sound last handed to the sink, after the volume: 0 (silence) to 1 (full scale).
  float level() const { return level_.load(); }
  // The same for the player that rendered last in this process (headless runs check the music with it).
  static float lastLevel();

  // The next `frames` frames of interleaved sound at the current speed (silence once the loops are used up).
  void render(std::int16_t* out, int frames);

 private:
  void pullSource(std::int16_t* out, int frames);
  void refill(AudioOutputQueue& queue, AudioOutputQueue::Buffer& buffer);

  mutable std::mutex mu_;  // everything below but the queue's own state
  std::unique_ptr<media::AudioDecoder> decoder_;
  std::unique_ptr<TempoFilter> tempo_;
  std::string error_;
  SinkFactory sinkFactory_;
  std::unique_ptr<AudioOutputQueue> queue_;
  std::vector<std::int16_t> pending_;  // decoded, not yet handed out
  std::size_t pendingOffset_ = 0;       // samples of pending_ already handed out
  std::vector<std::int16_t> scratch_;
  double duration_ = 0.0;
  double position_ = 0.0;  // frames of the file played in the current pass
  int loops_ = -1;
  int loopsDone_ = 0;
  bool exhausted_ = false;
  bool playing_ = false;
  bool rateEnabled_ = false;
  float rate_ = 1.0f;
  float volume_ = 1.0f;
  std::atomic<float> level_{0.0f};
  std::atomic<std::uint64_t> refills_{0};
};

}  // namespace platform::audio
