#pragma once
// CPU picture buffer of the render core, filled by the image decoders and the text rasteriser. Rows follow one
// another with no gap bytes. Used by one thread at a time.
#include <cstdint>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

enum VxImageFormat { kVxImageNone = 0, kVxImageRGB = 1, kVxImageRGBA = 2 };

class VxImage : public VxBase {
 public:
  // Pictures over this many pixels are refused (a 16384 x 16384 picture is the largest square one).
  static constexpr std::uint64_t kMaxPixels = 1ull << 28;

  // Allocates rowBytes x height bytes for formats 1 (RGB) and 2 (RGBA). A size over kMaxPixels or a failed
  // allocation is logged and leaves `pixels` null; callers check it before writing.
  VxImage(unsigned width, unsigned height, int format);
  // Size only, no buffer (size-only loads).
  VxImage(unsigned width, unsigned height);
  ~VxImage() override;
  VxImage(const VxImage&) = delete;
  VxImage& operator=(const VxImage&) = delete;

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  unsigned rowBytes() const { return rowBytes_; }
  int format() const { return format_; }
  std::uint8_t* pixels() const { return pixels_; }
  // Bytes of the buffer (0 without one).
  std::uint64_t byteCount() const { return pixels_ ? static_cast<std::uint64_t>(rowBytes_) * height_ : 0; }

 private:
  int format_;
  unsigned width_;
  unsigned height_;
  unsigned rowBytes_;
  std::uint8_t* pixels_ = nullptr;
};

}  // namespace ky2d
