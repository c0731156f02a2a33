#pragma once
// The story window's shared output frame and the picture operations of the story front end: fitting a size into a
// box, resizing, square and canvas-shaped crops, and round or rounded-corner masks. Pictures are platform bitmaps
// (straight RGBA, rows top first); drawing and clipping go through Cairo.
//
// The frame is read and written from any thread (one lock); the picture operations are stateless.
#include <memory>
#include <mutex>

#include "Lumarch/Components/Story/OvraGeometry.h"
#include "platform/imageio/Bitmap.h"

using OvraImage = std::shared_ptr<const platform::Bitmap>;

class OvraStoryCommon {
 public:
  static OvraStoryCommon& sharedInstance();

  void initialStoryOutputFrame(double width, double height);
  OvraRect canvasFrame() const;
  void setCanvasFrame(OvraRect frame);

  // The size scaled, up or down, to touch the box on one side with its aspect ratio kept.
  static OvraSize scaleImageSize(OvraSize size, double maxWidth, double maxHeight);
  // The whole picture drawn into width x height pixels (truncated); null for an empty picture or size.
  static OvraImage resizeImage(const OvraImage& image, double width, double height);
  // The centred square of the smaller side.
  static OvraImage cropSquareImage(const OvraImage& image);
  // The centred part with the canvas's aspect ratio; the picture itself when it already has it (or when there is
  // no canvas). A crop reaching past the picture is limited to it and sized as what was cut.
  OvraImage cropScreenSizeImage(const OvraImage& image) const;
  // The picture inside the ellipse inscribed in its bounds; transparent outside.
  static OvraImage circleImageWithImage(const OvraImage& image);
  // The picture inside its bounds with rounded corners of `radius` pixels; transparent outside.
  static OvraImage circleRectImageWithImage(const OvraImage& image, double radius);

 private:
  mutable std::mutex mu_;  // guards frame_
  OvraRect frame_;
};
