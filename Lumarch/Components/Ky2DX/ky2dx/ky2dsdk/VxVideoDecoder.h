#pragma once
// The engine's media source for video and audio files: a thin shell over the story front end's media decoder,
// reached through the platform hooks. Used from the thread that renders (video frames become textures in the
// context current there). States: closed -> open (back end exists) -> started -> stopped -> closed. The owner calls
// close() before destroying it.
#include <cstdint>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxMediaBackend;

struct VxMediaFormat {
  std::int32_t streams = 0;  // 1 video, 2 audio
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rotation = 0;
  float videoDuration = 0.0f;
  std::int32_t channels = 0;
  std::int32_t sampleRate = 0;
  std::int32_t bitsPerSample = 0;
  float audioDuration = 0.0f;
};

class VxMediaSource : public VxBase {
 public:
  virtual bool open(bool sync, int streams) = 0;
  virtual const VxMediaFormat* format() const = 0;
  virtual bool start(bool sync, float seconds) = 0;
  virtual bool started() = 0;
  virtual bool seek(float seconds) = 0;
  virtual float progress() = 0;
  virtual bool forward(float seconds) = 0;
  virtual bool reachedEnd() = 0;
  virtual std::uint32_t texture() = 0;
  virtual const void* samples(int* count) = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
};

class VxVideoDecoder : public VxMediaSource {
 public:
  VxVideoDecoder(const char* path, int option);
  ~VxVideoDecoder() override;

  int option() const { return option_; }
  bool open(bool sync, int streams) override;
  const VxMediaFormat* format() const override { return &format_; }
  bool start(bool sync, float seconds) override;
  bool started() override;
  bool seek(float seconds) override;
  float progress() override;  // -1 while closed
  bool forward(float seconds) override;
  bool reachedEnd() override;  // true while closed
  std::uint32_t texture() override;
  const void* samples(int* count) override;  // null while closed (count untouched)
  void stop() override;
  void close() override;

 private:
  std::string path_;
  VxMediaFormat format_;
  int option_;
  std::unique_ptr<VxMediaBackend> backend_;
};

}  // namespace ky2d
