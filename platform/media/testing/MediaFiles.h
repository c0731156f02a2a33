#pragma once
// Small media files written by tests with FFmpeg's own encoders and muxers: sine tones in 16-bit PCM streams and a
// short lossless video whose frames tell their number (red = 20 * frame + 5), so decoders can be checked exactly.
#include <cstdint>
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

// What a movie file holds, read back with libavformat and libavcodec.
struct MovieProbe {
  std::string videoCodec;  // FFmpeg's codec name ("h264"); empty without video
  std::string pixelFormat;  // "yuv420p"
  int width = 0;
  int height = 0;
  int videoPackets = 0;
  std::vector<int> keyFrames;  // indices of the video packets that are key frames, in decoding order
  std::vector<double> frameLuma;  // mean luma of each decoded frame, in presentation order
  std::vector<double> topHalfLuma;     // of each frame's upper half (its first rows) and lower half
  std::vector<double> bottomHalfLuma;
  std::string audioCodec;  // "aac"; empty without audio
  int sampleRate = 0;
  int channels = 0;
  std::vector<short> pcm;  // decoded sound, interleaved 16-bit
  double durationSeconds = 0;
};

// False when the file cannot be opened or decoded.
bool probeMovie(const std::string& path, MovieProbe* probe);

}  // namespace platform::media::testing
