#pragma once
// Small media files written by tests with FFmpeg's own encoders and muxers: sine tones in 16-bit PCM streams and a
// short lossless video whose frames tell their number (red = 20 * frame + 5), so decoders can be checked exactly.
#include <string>
#include <vector>

namespace platform::media::testing {

struct Tone {
  double frequency = 440.0;
  int sampleRate = 44100;
  int channels = 2;
  double seconds = 1.0;
  double amplitude = 0.3;  // of full scale
};

struct MediaSpec {
  std::vector<Tone> tones;  // one audio stream each
  int videoFrames = 0;      // 0: no video stream
  int fps = 10;
  int width = 32;
  int height = 24;
};

// Writes `spec` into `path`; `container` is an FFmpeg muxer name ("wav", "matroska", "mov"). False on failure.
bool writeMedia(const std::string& path, const std::string& container, const MediaSpec& spec);

// The power of `frequency` in interleaved 16-bit PCM (Goertzel, channel 0), normalised to the signal's energy:
// near 0.5 for a pure tone at that frequency, near 0 without it.
double toneShare(const std::vector<short>& pcm, int channels, int sampleRate, double frequency);

}  // namespace platform::media::testing
