#pragma once
// Views that draw a texture they make themselves, off screen:
// - VxComplexView renders its children into a canvas of its size with the story camera, optionally through a
//   filter, and shows the result (children appear only through the canvas). With alwaysRender off it re-renders
//   only when dirty: a descendant's content changed, markDirty, a replaced filter, a resize or hiding.
// - VxRegionsView shows polygonal fragments (VxRegionCell) of that picture, each with its own transform and alpha.
// - VxExpandView stretches a texture as a nine-patch, built once per change into its own canvas.
// - VxEffectView is the base of the effect views: it shows its source through an effect filter, or unchanged.
// GL thread only.
#include <deque>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

namespace ky2d {

class VxCanvas1;
class VxFilter;

class VxComplexView : public VxTextureView {
 public:
  VxComplexView(float width, float height);

  // Releases and drops a held filter (marking the view dirty), then holds `filter` (may be empty).
  void setFilter(const std::shared_ptr<VxFilter>& filter);
  const std::shared_ptr<VxFilter>& filter() const { return filter_; }
  void markDirty() override { dirty_ = true; }
  void setAlwaysRender(bool always) { alwaysRender_ = always; }
  bool isDirty() const { return dirty_; }
  const VxMatrix& camera() const { return camera_; }
  // Number of off-screen passes so far; for tests and diagnostics.
  int offscreenPasses() const { return offscreenPasses_; }

  void render(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld, float parentAlpha,
              float dt) override;
  virtual void renderOffscreen(VxContext& context, const VxMatrix& camera, float dt);
  void onContentChanged() override;
  void onSizeChanged() override;

 protected:
  void onVisibleChanged() override;
  void setupCamera();

  VxMatrix camera_;
  std::shared_ptr<VxCanvas1> canvas_;
  std::shared_ptr<VxFilter> filter_;
  VxOpenGL glState_;
  bool alwaysRender_ = true;
  bool dirty_ = true;
  int offscreenPasses_ = 0;
};

class VxRegionsView;

// A polygon of a regions view's picture: points in units of the owner's size, centred on its origin, y up (-0.5 ..
// 0.5 covers the owner), three per triangle. Drawn by its owner only, whatever its visible flag says.
class VxRegionCell : public VxElement {
 public:
  VxRegionCell(VxRegionsView* owner, int pointCount, const float* points);
  void draw(VxContext& context, const VxMatrix& projection, const VxMatrix& world, std::uint32_t textureId,
            float alpha);
  void invalidateModelMatrix() { modelMatrixValid_ = false; }

 protected:
  void onVisibleChanged() override {}
  void onAlphaChanged() override {}
  void onTransformChanged() override { modelMatrixValid_ = false; }
  void reserved() override {}

 private:
  VxRegionsView* owner_;  // not owned; the owner holds the cell
  int pointCount_;
  std::shared_ptr<GLBuffer> positions_;
  std::shared_ptr<GLBuffer> texcoords_;
  VxMatrix modelMatrix_;
  bool modelMatrixValid_ = false;
};

class VxRegionsView : public VxComplexView {
 public:
  VxRegionsView(float width, float height);
  void addCell(const std::shared_ptr<VxRegionCell>& cell);
  void clearCells() { cells_.clear(); }
  int cellCount() const { return static_cast<int>(cells_.size()); }
  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;

 private:
  std::deque<std::shared_ptr<VxRegionCell>> cells_;
};

// Draws a nine-patch of a texture into the bound target of canvasSize (one use, then released).
class VxExpander : public VxBase {
 public:
  // horizontal: (left, right) insets as fractions of the texture width; vertical: (bottom, top) of its height.
  void setup(const VxVec2& horizontal, const VxVec2& vertical, const VxVec2& canvasSize);
  void draw(std::uint32_t textureId, float textureWidth, float textureHeight);
  void release();
  // The column (x) and row (y, top first) edges for a texture size, as draw places them.
  void edges(float textureWidth, float textureHeight, float x[4], float y[4]) const;

 private:
  VxVec2 canvasSize_;
  VxVec2 horizontal_;
  VxVec2 vertical_;
  VxMatrix projection_;
  int vertexCount_ = 36;
  std::shared_ptr<GLBuffer> positions_;
  std::shared_ptr<GLBuffer> texcoords_;
  std::shared_ptr<GLBuffer> indices_;
  int indexCount_ = 54;
};

class VxExpandView : public VxView, public VxTexturable {
 public:
  VxExpandView(float width, float height);
  void setFromSize(const VxVec2& leftRight);
  void setToSize(const VxVec2& bottomTop);
  const VxTextureInfo& output() const { return output_; }

  bool isEnabled() const override { return enabled_; }
  VxVec2 size() const override { return {width_, height_}; }
  using VxView::resize;
  void resize(const VxVec2& size) override { VxView::resize(size.x, size.y); }
  int scaleMode() const override { return kVxScaleStretch; }
  void markDirty() override { onContentChanged(); }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override;

 protected:
  void onVisibleChanged() override;

 private:
  void buildTexture();

  VxTextureInfo texture_;
  VxVec2 fromSize_{1.0f / 3, 1.0f / 3};
  VxVec2 toSize_{1.0f / 3, 1.0f / 3};
  VxTextureInfo output_;
  std::shared_ptr<VxCanvas1> canvas_;
  VxOpenGL glState_;
  bool built_ = false;
};

class VxEffectView : public VxView {
 public:
  VxEffectView(float width, float height);

  // Disabling releases and drops the filter and clears what is shown.
  void setEffectEnabled(bool enabled);
  bool isEffectEnabled() const { return effectEnabled_; }
  void setScaleMode(int mode);
  const VxTextureInfo& shownTexture() const { return texture_; }
  const VxTextureInfo& source() const { return source_; }
  const std::shared_ptr<VxFilter>& filter() const { return filter_; }

  void prepare(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) override;
  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override { modelMatrixValid_ = false; }

 protected:
  void onVisibleChanged() override;
  virtual bool isEffectActive() const = 0;
  virtual std::shared_ptr<VxFilter> createFilter() = 0;
  virtual void applyEffect(VxFilter& filter) = 0;
  void dropFilter();

  VxTextureInfo texture_;
  VxTextureInfo source_;
  int scaleMode_ = kVxScaleStretch;
  VxMatrix modelMatrix_;
  bool modelMatrixValid_ = false;
  bool effectEnabled_ = false;
  std::shared_ptr<VxFilter> filter_;
};

}  // namespace ky2d
