#pragma once
// One pass that draws opaque images, each scaled and moved (no rotation) and at an opacity, over an opaque
// colour: every destination pixel samples each image that covers it bilinearly and mixes them in one write. It
// draws what QPainter draws for a solid fill followed by drawImage with SmoothPixmapTransform at each image's
// opacity (source over, no antialiased edges) within a few levels, for less than the cost of one of those draws:
// the slide view's cross-over paints two full-view photos in every frame.
//
// Sampling: a destination pixel's centre maps back into the image; the two nearest source rows mix with an 8-bit
// weight, then the two nearest columns with 14-bit weights that carry the opacities, the image's edge pixels
// repeated beyond it. A destination pixel is covered when its centre lies inside the placed image. Pure integer
// arithmetic; the SSE2 code and the portable one give the same pixels.
//
// Threads: a large frame's rows are split in chunks over the calling thread and up to three blocks of the global
// high-priority queue when the process may run on more than one core (Qt's ideal thread count, which reads the
// CPU affinity); on one core the calling thread paints it all, with no hand-over. The call returns when every row
// is painted, and the pixels do not depend on the split. Any thread, one call at a time per buffers object; the
// images are only read.
#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QRect>

namespace platform {

struct ScaledImagePlacement {
  const QImage* image = nullptr;  // Format_RGB32, not null
  double left = 0;                // where the image's left and top edges fall, in the frame's pixels
  double top = 0;
  double scaleX = 1;  // frame pixels per image pixel (> 0)
  double scaleY = 1;
  double opacity = 1;  // 0..1
};

// Scratch kept between frames, so that a frame allocates nothing once its sizes are reached.
class ScaledImageBlendBuffers {
 public:
  ScaledImageBlendBuffers();
  ~ScaledImageBlendBuffers();
  ScaledImageBlendBuffers(const ScaledImageBlendBuffers&) = delete;
  ScaledImageBlendBuffers& operator=(const ScaledImageBlendBuffers&) = delete;

  struct Scratch;
  Scratch& scratch() { return *scratch_; }

 private:
  std::unique_ptr<Scratch> scratch_;
};

// At most this many images are blended in one pass.
constexpr int kMaxScaledImages = 4;

// Fills `area` of `frame` (Format_RGB32 or Format_ARGB32_Premultiplied) with `background` (0xffRRGGBB) and the
// images in order over it (at most kMaxScaledImages). Returns false, drawing nothing, when an argument is outside
// the above.
bool blendScaledImages(QImage& frame, const QRect& area, std::uint32_t background,
                       const std::vector<ScaledImagePlacement>& images, ScaledImageBlendBuffers& buffers);

}  // namespace platform
