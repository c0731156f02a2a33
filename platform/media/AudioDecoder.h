#pragma once
// The sound of a media file as PCM, for the story engine's media decoder: FFmpeg (through platform/imageio's loader)
// decodes every audio stream of the file, libswresample turns each into interleaved signed 16-bit stereo at
// 44100 Hz, and the streams are mixed into one (summed, clipped). Decoded sound waits in a FIFO of half a second;
// each advance of the play position hands out exactly the sample frames that fell due, at most a quarter of a
// second at a time, in a staging buffer reused for every step.
//
// States: closed -> open (format known; open) -> started (start, seek) -> ended (reachedEnd) -> stopped (stop) ->
// closed (close). One thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

struct AudioFormat {
  int sampleRate = 0;     // frames per second of the PCM handed out
  int sampleBits = 0;     // bits of one sample of one channel
  int channels = 0;       // interleaved channels per frame
  float duration = 0.0f;  // the file's duration in seconds
};

class AudioDecoder {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;
  static constexpr int kSampleBits = 16;

  AudioDecoder();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Opens the file's audio streams and decodes its first sound to be sure it can; false (nothing kept, error()
  // says why) when the file cannot be read, has no audio stream or none of them yields sound.
  bool open(const std::string& path);
  const AudioFormat& format() const { return format_; }
  const std::string& error() const { return error_; }

  // Starts reading at `seconds` of the file's timeline; true when sound can be read from there.
  bool start(float seconds);
  // Advances the play position by `delta` seconds and stages the frames that fell due (see samples()). False, with
  // nothing staged, when not reading (never started, or the file's sound was used up by an earlier step).
  bool forward(float delta);
  bool seek(float seconds);
  bool isStarted() const;
  bool reachedEnd() const { return !isStarted(); }
  float progress() const { return progress_; }
  // The PCM staged by the last forward(); `count` (may be null) receives its number of sample frames.
  const std::int16_t* samples(int* count) const;
  // Ends reading and frees the FIFO and staging buffer.
  void stop();
  void close();

 private:
  struct Impl;
  bool pump();
  void mix(bool flush);

  std::unique_ptr<Impl> impl_;
  AudioFormat format_;
  std::string error_;
  float progress_ = 0.0f;
  std::uint64_t handedOut_ = 0;  // frames of the start position plus every frame handed out since
  std::vector<std::int16_t> staging_;
  std::uint32_t stagedFrames_ = 0;
};

}  // namespace platform::media
