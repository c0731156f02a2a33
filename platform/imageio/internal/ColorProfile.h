#pragma once
// Embedded ICC profiles applied through lcms2: rows in the profile's space become sRGB RGBA (alpha copied).
// Only this library uses it. A transform is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::imageio {

class ColorTransform {
 public:
  enum class Input {
    RGBA,          // 4 bytes a pixel, alpha last
    CMYK,          // 4 bytes, 0 = no ink
    CMYKInverted,  // 4 bytes, 255 = no ink (what Adobe's JPEG writers store)
    GrayA,         // gray expanded to RGBA by the codec: R = G = B
  };

  // A transform from the profile to sRGB; null when the profile is damaged, of another colour space than the
  // input, or (for RGB input) already sRGB-like, so no work is needed.
  static std::unique_ptr<ColorTransform> create(const std::uint8_t* icc, std::size_t size, Input input);
  ~ColorTransform();

  // Converts `width` pixels of `in` to RGBA in `out` (out may equal in for RGBA input). Alpha is copied for RGBA
  // and gray input, 255 for CMYK.
  void apply(const std::uint8_t* in, std::uint8_t* out, int width) const;

 private:
  ColorTransform() = default;
  void* transform_ = nullptr;  // cmsHTRANSFORM
  Input input_ = Input::RGBA;
};

// CMYK (4 bytes a pixel) to RGBA without a profile: the plain complement formula.
void cmykToRgba(const std::uint8_t* in, std::uint8_t* out, int width, bool inverted);

}  // namespace platform::imageio
