#pragma once
// The story front end's media decoder: what the render core's media source (ky2d::VxVideoDecoder) delegates to
// when a story plays a video, the video's own sound, music or a sound file. It drives platform/media's readers: the
// video decoder (frames due at the play position as a texture of the current GL context) and the audio decoder
// (every audio stream of the file mixed into 16-bit stereo PCM at 44100 Hz). A path that begins with
// kItemVideoPrefix names a video item of the story's template items; its file comes from the installed item video
// resolver (none installed: no such item).
//
// Operations run on the caller's thread (the thread that renders the story); video operations make GL calls. The
// owner calls close() before destroying the object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"

namespace platform::media {
class AudioDecoder;
class VideoFrameDecoder;
}  // namespace platform::media

class OvraMediaDecoder final : public ky2d::VxMediaBackend {
 public:
  static constexpr const char* kItemVideoPrefix = "kTempleteItemVideoPrefix_";
  static constexpr std::uint32_t kVideo = 0x1;
  static constexpr std::uint32_t kAudio = 0x2;

  // The file of a template video item, by its whole identifier; empty when the item is unknown or has no video.
  using ItemVideoResolver = std::function<std::string(const std::string& identifier)>;
  static void setItemVideoResolver(ItemVideoResolver resolver);
  // Makes the render core create this decoder for its media sources (the other hooks are kept).
  static void install();

  explicit OvraMediaDecoder(bool alphaEnable);
  ~OvraMediaDecoder() override;
  OvraMediaDecoder(const OvraMediaDecoder&) = delete;
  OvraMediaDecoder& operator=(const OvraMediaDecoder&) = delete;

  // Opens the decoders `streams` asks for (kVideo, kAudio); true when at least one opened. A decoder that cannot
  // open is left out and the reason logged.
  bool open(const std::string& path, bool sync, int streams) override;
  const Format* format() const override { return &mediaFormat_; }
  bool starting(bool sync, float seconds) override;
  bool started() override;
  bool seek(float seconds) override;
  // The video's play position, else the sound's, else 0.
  float progress() override;
  bool forward(float seconds) override;
  bool reachend() override;
  std::uint32_t texture() override;
  const void* samples(int* count) override;
  void stop() override;
  void close() override;

 private:
  Format mediaFormat_;
  std::unique_ptr<platform::media::VideoFrameDecoder> videoDecoder_;
  std::unique_ptr<platform::media::AudioDecoder> audioDecoder_;
  bool alphaEnable_;
};
