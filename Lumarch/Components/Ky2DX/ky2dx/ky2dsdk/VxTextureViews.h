#pragma once
// The leaf drawables of a story scene: rectangles of the node tree that show a texture (picture, video frame, text,
// a frame sequence, a grid of copies), a flat colour or a dashed frame. One unit is one pixel on z = 0 of the story
// camera; a view's mesh is centred on its origin, y up, and texture row 0 shows at the top edge. Views never crop:
// AspectFill overflows the view (only an enclosing off-screen view or the frame edge clips it).
// GL thread only; GL objects are made in constructors (vertex buffers) and in prepare (text, masks).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"

namespace ky2d {

class GLTexture;

// The fit of a texture of (tw, th) into a box of (w, h) by scale mode: identity for stretch, else the scale that
// makes the quad tw*m x th*m (m = max or min of the two ratios).
VxMatrix vxfit_model_matrix(float w, float h, float tw, float th, int scaleMode);

class VxTextureView : public VxView, public VxTexturable {
 public:
  VxTextureView(float width, float height);

  void setScaleMode(int mode);
  const VxTextureInfo& texture() const { return texture_; }
  const VxMatrix& modelMatrix() const { return modelMatrix_; }

  // VxTexturable (the slot is ignored)
  bool isEnabled() const override { return enabled_; }
  VxVec2 size() const override { return {width_, height_}; }
  using VxView::resize;
  void resize(const VxVec2& size) override { VxView::resize(size.x, size.y); }
  int scaleMode() const override { return scaleMode_; }
  void markDirty() override { onContentChanged(); }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override { modelMatrixValid_ = false; }

 protected:
  void updateModelMatrix();

  VxTextureInfo texture_;
  int scaleMode_ = kVxScaleStretch;
  VxMatrix modelMatrix_;
  bool modelMatrixValid_ = false;
};

class VxTextView : public VxTextureView {
 public:
  VxTextView(float width, float height);
  ~VxTextView() override;

  // Neither setter marks the content changed: the text shows after the next prepare.
  void setText(const char* utf8);
  void setTextStyle(const VxTextStyle& style);
  const std::string& text() const { return text_; }
  const VxTextStyle& textStyle() const { return style_; }
  void releaseTextTexture();
  bool isRasterised() const { return rasterised_; }

  void prepare(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) override;
  void onSizeChanged() override;

 private:
  std::string text_;
  VxTextStyle style_;
  VxTextureInfo textTexture_;
  bool rasterised_ = false;
};

class VxFramesView : public VxTextureView {
 public:
  struct Frame {
    VxTextureInfo texture;
    float duration = 0.0f;
  };
  struct Span {
    float start = 0.0f;
    float end = 0.0f;
    int index = 0;
  };

  VxFramesView(float width, float height);
  void addFrame(const VxTextureInfo& texture, float duration);
  void appendFrame(const Frame& frame);
  void clearFrames();
  int frameCount() const { return static_cast<int>(frames_.size()); }
  // The frame shown by the last prepare, -1 before any.
  int shownFrame() const { return shownFrame_; }

  void prepare(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) override;

 protected:
  void onVisibleChanged() override;

 private:
  std::vector<Frame> frames_;
  float totalDuration_ = 0.0f;
  float time_ = 0.0f;
  std::vector<Span> spans_;
  bool timelineBuilt_ = false;
  int shownFrame_ = -1;
};

// rows x columns copies of one texture with gaps between them; at most 16384 cells.
class VxGridView : public VxShape, public VxTexturable {
 public:
  VxGridView(int rows, int columns, float cellWidth, float cellHeight, float gap);

  void setScaleMode(int mode);
  bool isEnabled() const override { return enabled_; }
  VxVec2 size() const override { return {cellWidth_, cellHeight_}; }
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return scaleMode_; }
  void markDirty() override { onContentChanged(); }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

  void prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float) override {}
  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;

 private:
  float cellWidth_;
  float cellHeight_;
  VxTextureInfo texture_;
  int scaleMode_ = kVxScaleStretch;
  VxMatrix modelMatrix_;
  bool modelMatrixValid_ = false;
};

class VxColorView : public VxView {
 public:
  VxColorView(float width, float height);
  void setColor(float r, float g, float b, float a) { color_ = {r, g, b, a}; }
  const VxVec4& color() const { return color_; }
  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override {}

 private:
  VxVec4 color_{1, 1, 1, 1};
};

// A dashed frame: an alpha mask of lineWidth-wide dashes along the four edges, coloured by `color`. The line width
// is clamped to the view; a dash plus gap below 1 draws a solid frame.
class VxDottedView : public VxView {
 public:
  VxDottedView(float width, float height);
  void setColor(float r, float g, float b, float a) { color_ = {r, g, b, a}; }
  void setLineWidth(int w);
  void setDashLength(int l);
  void setDashGap(int g);
  bool hasMask() const { return mask_ != nullptr; }

  // The mask bytes (row 0 = top) for a W x H view; empty when the view has no pixels or is too large.
  static std::vector<std::uint8_t> buildMask(int width, int height, int lineWidth, int dashLength, int dashGap);

  void prepare(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) override;
  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override { maskBuilt_ = false; }

 protected:
  void onVisibleChanged() override;

 private:
  VxVec4 color_{1, 1, 1, 1};
  int lineWidth_ = 3;
  int dashLength_ = 6;
  int dashGap_ = 9;
  bool maskBuilt_ = false;
  std::shared_ptr<GLTexture> mask_;
};

}  // namespace ky2d
