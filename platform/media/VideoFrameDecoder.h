#pragma once
// Video frames of a movie file as OpenGL textures, for the story engine's media decoder: FFmpeg (libavformat,
// libavcodec) decodes the first video stream, and on each advance of the play position the latest frame that has
// fallen due is converted by libswscale to RGBA (alpha kept) and uploaded into one texture of the GL context that is
// current on the calling thread. At most 10 s are decoded from a start point, and the reported duration is capped
// to match. The display rotation of the stream is reported, not applied (the engine's drawers apply it).
//
// States: closed -> open (format known; open) -> started (start, seek) -> ended (reachedEnd) -> stopped (stop) ->
// closed (close). One thread at a time; start, forward and stop make GL calls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

struct VideoFormat {
  int width = 0;
  int height = 0;
  int degree = 0;          // display rotation, clockwise: 0, 90, 180 or 270
  float frameRate = 0.0f;  // nominal frames per second
  float duration = 0.0f;   // seconds, at most 10
  float streamDuration = 0.0f;  // the whole stream's seconds (0 when the file does not say)
};

// One decoded frame in the decoder's pixel layout (rows top first, no padding).
struct DecodedFrame {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  float seconds = 0.0f;  // presentation time in the stream's timeline
};

class VideoFrameDecoder {
 public:
  static constexpr float kMaxSpanSeconds = 10.0f;

  // `alpha`: RGBA frames with their alpha; otherwise opaque RGB frames.
  explicit VideoFrameDecoder(bool alpha = true);
  ~VideoFrameDecoder();
  VideoFrameDecoder(const VideoFrameDecoder&) = delete;
  VideoFrameDecoder& operator=(const VideoFrameDecoder&) = delete;

  // Opens the file's first video stream; false (nothing kept) when there is none or it cannot be decoded.
  bool open(const std::string& path);
  const VideoFormat& format() const { return format_; }

  // Frames as blue, green, red, alpha instead of red, green, blue, alpha (alpha decoders only). Set before start.
  void setBGRA(bool bgra) { bgra_ = bgra; }

  // Starts reading at `seconds` (the texture is cleared); true when frames can be read from there.
  bool start(float seconds);
  // The same with a window of `spanSeconds` (0 or less: to the end of the stream).
  bool startSpan(float seconds, float spanSeconds);
  // Pull reading, without GL: the next frame of the window in the decoder's pixel layout, whatever the play
  // position. False at the end of the window (or when not reading). Not to be mixed with forward().
  bool readFrame(DecodedFrame& frame);
  // Advances the play position; uploads the latest frame that fell due (earlier ones of the step are skipped; no
  // due frame keeps the texture). False when not reading.
  bool forward(float delta);
  bool seek(float seconds);
  bool isStarted() const;
  // True once the frames of the span are used up (or when not reading).
  bool reachedEnd() const;
  float progress() const { return progress_; }
  // The texture of the current frame; 0 before the first frame is due.
  std::uint32_t texture() const { return texture_; }
  // The pixels last uploaded (rows top first, 4 bytes a pixel when alpha, else 3), with their size.
  const std::vector<std::uint8_t>& framePixels() const { return pixels_; }
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }
  // Ends reading and deletes the texture (in the current context).
  void stop();
  void close();

 private:
  struct Impl;
  bool readNextFrame();
  bool upload();
  bool convert(const void* frame, std::vector<std::uint8_t>& pixels);

  std::unique_ptr<Impl> impl_;
  bool alpha_;
  bool bgra_ = false;
  VideoFormat format_;
  float progress_ = 0.0f;
  std::uint32_t texture_ = 0;
  std::vector<std::uint8_t> pixels_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
};

}  // namespace platform::media
