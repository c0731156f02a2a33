#pragma once
// The texture descriptor that travels between loaders, canvases, filters, views and the template players. A copied
// value; it never owns the texture it names (the producer does).
#include <cstdint>

namespace ky2d {

struct VxTextureInfo {
  std::int32_t rotation = 0;   // display rotation in degrees: 0, 90, 180 or 270 (video tracks)
  std::int32_t width = 0;      // pixels
  std::int32_t height = 0;     // pixels
  std::uint32_t textureId = 0; // GL texture name; 0 = none
  bool dynamic = false;        // redrawn every frame (canvas outputs, video frames)
};

}  // namespace ky2d
