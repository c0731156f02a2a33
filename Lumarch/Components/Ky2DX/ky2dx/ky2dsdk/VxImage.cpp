/*
 * Allocates and frees the picture buffer; a constructor that cannot provide one leaves the pixel
 * pointer null instead of throwing.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"

#include <cstdlib>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"

namespace ky2d {

VxImage::VxImage(unsigned width, unsigned height, int format)
    : format_(format), width_(width), height_(height), rowBytes_(0) {
  unsigned bpp = format == kVxImageRGB ? 3 : format == kVxImageRGBA ? 4 : 0;
  // An unknown format keeps the size but gets no buffer and no log line.
  if (bpp == 0) return;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels > kMaxPixels) {
    vxlog_error(nullptr, "VxImage: %u x %u pixels refused (more than %llu)", width, height,
                static_cast<unsigned long long>(kMaxPixels));
    return;
  }
  rowBytes_ = width * bpp;  // at most 4 * 2^28, fits 32 bits
  const std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes_) * height;
  // malloc(0) may return null, so an empty picture asks for one byte and is not mistaken for a
  // failed allocation.
  pixels_ = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (!pixels_) vxlog_error(nullptr, "VxImage: cannot allocate %llu bytes", static_cast<unsigned long long>(bytes));
}

VxImage::VxImage(unsigned width, unsigned height) : format_(0), width_(width), height_(height), rowBytes_(0) {}

VxImage::~VxImage() { std::free(pixels_); }

}  // namespace ky2d
