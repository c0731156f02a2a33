#pragma once
// What the render core needs from the program around it and cannot depend on directly: the story front end's
// template items and canvas size, the image loader's thumbnails of RAW and other files, and the story front end's
// media decoder. The program fills the table once at start-up as those parts land; tests install fakes. Every
// entry may be empty, in which case the render core behaves as if the item, thumbnail or decoder did not exist.
// Installing is safe from any thread; the hooks are called on the engine's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ky2d {

class VxImage;

// The media decoder of the story front end, seen from the render core. Bits of `streams`: 1 video, 2 audio.
class VxMediaBackend {
 public:
  struct Format {
    std::uint32_t flags = 0;  // streams opened
    int width = 0;
    int height = 0;
    int degree = 0;           // display rotation of the video track
    float frameRate = 0.0f;
    float duration = 0.0f;    // video, at most 10 s
    int sampleRate = 0;
    int sampleBits = 0;
    int channels = 0;
    float audioDuration = 0.0f;
  };

  virtual ~VxMediaBackend() = default;
  virtual bool open(const std::string& path, bool sync, int streams) = 0;
  virtual const Format* format() const = 0;
  virtual bool starting(bool sync, float seconds) = 0;
  virtual bool started() = 0;
  virtual bool seek(float seconds) = 0;
  virtual float progress() = 0;
  virtual bool forward(float seconds) = 0;
  virtual bool reachend() = 0;
  virtual std::uint32_t texture() = 0;
  // PCM of the last forward; `count` (may be null) receives the number of sample frames.
  virtual const void* samples(int* count) = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
};

struct VxPlatformHooks {
  // The picture of a template item ("kTempleteItemImagePrefix_..."), as premultiplied RGBA; null when unknown.
  std::function<std::shared_ptr<VxImage>(const std::string& identifier)> itemImage;
  // The size (points = pixels) of a template item; false when unknown.
  std::function<bool(const std::string& identifier, double& width, double& height)> itemSize;
  // Asks the item loader to load the items after this one while it is shown (returns at once).
  std::function<void(const std::string& identifier)> preloadNextItemAfterItem;
  // The story's output canvas size; false when there is none.
  std::function<bool(double& width, double& height)> canvasSize;
  // A thumbnail of a file of any other format (RAW and the rest) for a display size, as premultiplied RGBA.
  std::function<std::shared_ptr<VxImage>(const std::string& path, double displayWidth, double displayHeight)>
      thumbnail;
  // A new media decoder; `alpha` asks for RGBA video frames.
  std::function<std::unique_ptr<VxMediaBackend>(bool alpha)> createMediaBackend;
};

void vxset_platform_hooks(VxPlatformHooks hooks);
// A snapshot of the installed hooks (empty entries until the program installs them).
std::shared_ptr<const VxPlatformHooks> vxplatform_hooks();

}  // namespace ky2d
