#pragma once
// Thin owners of the render core's off-screen targets and drawers for the story front end. Every operation makes GL
// calls in the current context; an object is used on one thread at a time.
//   ScaleCanvas: an off-screen frame buffer with a colour texture.
//   ScaleDrawer: draws a texture into the bound frame buffer, fitted (1 stretch, 2 aspect fill, 3 aspect fit),
//                flipped vertically (inverse) and turned by a multiple of 90 degrees.
//   CodecCanvas: an off-screen frame buffer whose pixels are read back as a BGRA pixel buffer for an encoder.
#include <cstdint>
#include <memory>
#include <vector>

#include "Lumarch/Components/Story/OvraMediaWriter.h"

namespace ky2d {
class VxCanvas1;
class VxDrawerNormal;
}  // namespace ky2d

struct StorySize {
  double width = 0.0;
  double height = 0.0;
  bool operator==(const StorySize&) const = default;
};

class ScaleCanvas {
 public:
  ScaleCanvas();
  ~ScaleCanvas();  // closes (the owner's context must be current when it was opened)
  ScaleCanvas(const ScaleCanvas&) = delete;
  ScaleCanvas& operator=(const ScaleCanvas&) = delete;

  void open(StorySize size);
  // Renders into the caller's texture instead of its own.
  void open(StorySize size, std::uint32_t texture);
  void update(StorySize size);
  void begin();
  void end();
  std::uint32_t texture() const;
  bool isOpen() const { return cansvsObject != nullptr; }
  void close();

 private:
  std::unique_ptr<ky2d::VxCanvas1> cansvsObject;
};

class ScaleDrawer {
 public:
  ScaleDrawer();
  ~ScaleDrawer();
  ScaleDrawer(const ScaleDrawer&) = delete;
  ScaleDrawer& operator=(const ScaleDrawer&) = delete;

  void open(StorySize output, StorySize image, int degree, bool inverse, std::int64_t mode);
  void update(StorySize output, StorySize image, int degree, bool inverse, std::int64_t mode);
  void draw(std::uint32_t texture);
  bool isOpen() const { return drawObject != nullptr; }
  void close();

 private:
  std::unique_ptr<ky2d::VxDrawerNormal> drawObject;
};

// The codec canvas's BGRA pixels are the movie writer's picture: row 0 = texture row 0 of the canvas (the first row
// the story renders, at the top when drawn with inverse off). `bytesPerRow` may exceed width * 4.
using StoryPixelBuffer = OvraPixelBuffer;

class CodecCanvas {
 public:
  CodecCanvas();
  ~CodecCanvas();
  CodecCanvas(const CodecCanvas&) = delete;
  CodecCanvas& operator=(const CodecCanvas&) = delete;

  // Opens a canvas of that size in the current context (`context` names it; kept for the callers' symmetry).
  // False, logged, when the size is not positive or the frame buffer cannot be made.
  bool open(int width, int height, const void* context = nullptr);
  void begin();
  void end();
  // The current pixels. false: the canvas's own buffer, refreshed now and still owned by the canvas; true: a copy
  // owned by the caller. Null when the canvas is not open.
  std::shared_ptr<StoryPixelBuffer> pixel_buffer(bool copy);
  void close();

  int renderWidth() const { return renderWidth_; }
  int renderHeight() const { return renderHeight_; }
  std::uint32_t texture() const;

  // Copies `source` into `target` (same size) row by row when the rows are padded differently, at once otherwise.
  static void copyPixels(const StoryPixelBuffer& source, StoryPixelBuffer& target);

 private:
  int renderWidth_ = 0;
  int renderHeight_ = 0;
  std::uint32_t textureRefer_ = 0;  // the colour texture (owned)
  std::shared_ptr<StoryPixelBuffer> renderBuffer_;
  std::unique_ptr<ky2d::VxCanvas1> drawerObject;
};
