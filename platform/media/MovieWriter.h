#pragma once
// Writes an MPEG-4 movie: H.264 video (libx264) and AAC audio (FFmpeg's own encoder), through FFmpeg opened on first
// use (platform/imageio's shared loader). Frames come in as packed 32-bit pixels or planar 4:2:0 and are converted
// to yuv420p by libswscale; sound comes in as interleaved signed 16-bit PCM.
//
// Timestamps: frame n (from 0) is shown at n / frameRate seconds; audio runs from 0 by the number of audio frames
// handed in. Key frames come at most frameRate frames apart. H.264 in 4:2:0 needs even sides: an odd width or
// height is encoded one pixel smaller (the frame scaled to it).
//
// One writer belongs to one thread at a time. A writer dropped before finish() closes its file as it stands (the
// caller removes it). Not copyable.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::media {

enum class MoviePixelLayout {
  kYuv420p,  // three planes
  kNv12,     // two planes (luma, interleaved chroma)
  kArgb,
  kRgba,
  kAbgr,
  kBgra,
};

struct MovieSettings {
  bool hasVideo = true;
  int width = 0;  // of the frames handed in
  int height = 0;
  int frameRate = 30;
  std::int64_t videoBitRate = 2400000;
  bool hasAudio = true;
  int sampleRate = 44100;
  int channels = 2;
  std::int64_t audioBitRate = 128000;
};

// One picture: up to three planes with their row lengths in bytes, rows top first.
struct MovieFrame {
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int bytesPerRow[3] = {0, 0, 0};
  MoviePixelLayout layout = MoviePixelLayout::kBgra;
};

class MovieWriter {
 public:
  // Creates the file at `path` (replacing one there) and writes the header. Null and `error` when FFmpeg or an
  // encoder is missing, the settings are out of range or the file cannot be written.
  static std::unique_ptr<MovieWriter> open(const std::string& path, const MovieSettings& settings,
                                           std::string* error = nullptr);

  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;
  ~MovieWriter();

  // Encodes one frame of the size given at open. False and `error` when there is no video track or encoding or
  // writing fails; the writer is failed from then on.
  bool addVideoFrame(const MovieFrame& frame, std::string* error = nullptr);
  // Encodes `frames` audio frames of interleaved PCM (settings' channels).
  bool addAudio(const std::int16_t* pcm, int frames, std::string* error = nullptr);
  // Drains the encoders, writes the index and closes the file. False and `error` when any of it fails.
  bool finish(std::string* error = nullptr);

  std::int64_t videoFrameCount() const;
  std::int64_t audioFrameCount() const;
  int encodedWidth() const;
  int encodedHeight() const;

 private:
  struct Impl;
  explicit MovieWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
