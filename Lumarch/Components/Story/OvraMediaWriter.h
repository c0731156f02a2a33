#pragma once
// The story export's movie writer: frames and PCM of a rendered story into an MPEG-4 file (H.264 at the record's bit
// rate, key frames at most a second of frames apart; AAC), over platform/media's MovieWriter. Frame n (from 1) is
// presented at n / frame_rate and the file starts there, so the first frame is at the movie's start; each audio
// buffer follows the sound already written.
//
// One writer belongs to one thread at a time; it may be opened again after close(). Not copyable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {
class MovieWriter;
}

struct tag_OvraAudioFormat {
  std::uint16_t channels = 0;
  std::uint16_t sample_rate = 0;
  std::uint16_t sample_bits = 0;
};

struct tag_OvraVideoFormat {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t rotate = 0;  // not used by the writer
  std::uint16_t frame_rate = 0;
};

struct tag_OvraMediaFormat {
  static constexpr std::uint32_t kVideoTrack = 0x1;
  static constexpr std::uint32_t kAudioTrack = 0x2;
  std::uint32_t track_mask = 0;
  float media_duration = 0;  // not used by the writer
  float video_bit_rate = 0;
  float audio_bit_rate = 0;
  tag_OvraAudioFormat audio_format;
  tag_OvraVideoFormat video_format;
  // 0 planar 4:2:0, 1 and 2 bi-planar 4:2:0, 3 ARGB, 4 RGBA, 5 ABGR, 6 BGRA.
  std::int32_t video_pixfmt = 6;
};

// One picture handed to the writer: rows top first, `bytesPerRow` apart (planar formats: the luma plane, then the
// chroma plane(s) of half height right after it).
struct OvraPixelBuffer {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<std::uint8_t> bytes;
};

// Linear PCM: signed integers, packed, interleaved.
struct OvraAudioFormatDescription {
  double sampleRate = 0;
  int channels = 0;
  int bitsPerChannel = 0;
  int bytesPerFrame = 0;  // = bytes per packet; one frame a packet
};

// A run of PCM frames in the writer's format.
struct OvraSampleBuffer {
  OvraAudioFormatDescription description;
  int frames = 0;
  double duration = 0;  // frames / sample rate
  std::vector<std::uint8_t> bytes;

  // frames x channels x bits / 8 bytes copied from `pcm`; null for 0 frames (or none given).
  static std::unique_ptr<OvraSampleBuffer> create(const tag_OvraAudioFormat* format,
                                                  const OvraAudioFormatDescription* description, int frames,
                                                  const void* pcm);
};

// Media time: value / timescale seconds.
struct OvraMediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

class OvraMediaWriter {
 public:
  OvraMediaWriter();
  virtual ~OvraMediaWriter();
  OvraMediaWriter(const OvraMediaWriter&) = delete;
  OvraMediaWriter& operator=(const OvraMediaWriter&) = delete;

  // Removes a file at `path` and starts a movie there. False (logged) when the file cannot be replaced, the format
  // is out of range (a pixel format index outside 0 to 6, 16-bit PCM only) or the encoders cannot start.
  virtual bool open(const std::string& path, const tag_OvraMediaFormat* fmt);
  virtual bool add_video_buffer(const OvraPixelBuffer& buffer);
  virtual bool add_audio_buffer(const OvraSampleBuffer& buffer);
  // The PCM description for OvraSampleBuffer::create; valid until close().
  virtual const OvraAudioFormatDescription* format_description();
  // The encoders take every frame as it comes: nothing to wait for.
  virtual bool flush() { return true; }
  // Finishes the file; false (logged) when it cannot be completed. The writer can be opened again afterwards.
  virtual bool close();

  OvraMediaTime duration() const { return videoAllTime_; }
  const std::string& video_file() const { return filePath_; }

 private:
  std::string filePath_;
  std::unique_ptr<platform::media::MovieWriter> writer_;
  tag_OvraMediaFormat mediaInfo_{};
  std::unique_ptr<OvraAudioFormatDescription> audioFmtRef_;
  OvraMediaTime videoAllTime_;
  OvraMediaTime audioAllTime_;
};
