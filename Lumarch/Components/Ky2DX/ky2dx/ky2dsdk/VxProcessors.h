#pragma once
// Texture processors turn one texture into another off screen, outside the node tree:
// - VxCliper copies its input into a canvas of a fixed size through a scale mode (AspectFill crops to the target,
//   AspectFit leaves transparent bands) and applies the input's rotation;
// - VxFuller fits its input whole (AspectFit) over a blurred copy that fills the canvas (AspectFill);
// - VxCopier copies a rectangle of one texture into another through its own frame buffer;
// - VxRippler draws the normal map of rippling water from up to 8 sources (a twist map).
// A still input is processed once per setTexture or markDirty; a dynamic one on every render. GL thread only.
#include <memory>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

namespace ky2d {

class VxBlurFilter;
class VxCanvas1;
class VxDrawer;

class VxCliper : public VxBase, public VxTextureSource, public VxTexturable {
 public:
  void setup(const VxVec2& size, int scaleMode);
  void setupWithTexture(const std::shared_ptr<GLTexture>& target, const VxVec2& size, int scaleMode);
  void resize(const VxVec2& size, int scaleMode);
  bool isSetUp() const { return canvas_ != nullptr; }
  void render(float dt);
  void release();
  // Draws performed so far; for tests and diagnostics.
  int renderCount() const { return renderCount_; }

  const VxTextureInfo& textureInfo() override { return output_; }
  bool isEnabled() const override { return true; }
  VxVec2 size() const override;
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return kVxScaleStretch; }
  void markDirty() override { rendered_ = false; }
  // Requires: setup first (the canvas and the drawer).
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

 private:
  VxOpenGL glState_;
  std::shared_ptr<VxCanvas1> canvas_;
  std::shared_ptr<VxDrawer> drawer_;
  bool rendered_ = false;
  int scaleMode_ = 0;
  VxTextureInfo input_;
  VxTextureInfo output_;
  int renderCount_ = 0;
};

class VxFuller : public VxBase, public VxTextureSource, public VxTexturable {
 public:
  VxFuller();
  ~VxFuller() override;
  void setup(const VxVec2& size);
  // The owner's resize (named apart from the texture interface's resize, which does nothing).
  void resizeCanvas(const VxVec2& size);
  bool isSetUp() const { return canvas_ != nullptr; }
  void render(float dt);
  void release();
  int renderCount() const { return renderCount_; }

  const VxTextureInfo& textureInfo() override { return output_; }
  bool isEnabled() const override { return true; }
  VxVec2 size() const override;
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return kVxScaleStretch; }
  void markDirty() override { rendered_ = false; }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

 private:
  VxOpenGL glState_;
  std::shared_ptr<VxCanvas1> canvas_;
  std::shared_ptr<VxDrawer> drawer_;
  std::shared_ptr<VxBlurFilter> blur_;
  VxTextureInfo input_;
  VxTextureInfo output_;
  bool rendered_ = false;
  int renderCount_ = 0;
};

class VxCopier : public VxBase {
 public:
  VxCopier();
  void bind();
  void copy(int sourceTexture, int destinationTexture, int width, int height, int x, int y, int destinationX,
            int destinationY);
  void unbind();

 private:
  std::int32_t savedFrameBuffer_ = 0;
  std::shared_ptr<GLFrameBuffer> frameBuffer_;
};

// A full-size quad drawn with its own shader; the caller binds the target and sets its viewport.
class VxArith : public VxBase {
 public:
  VxArith(int width, int height);
  ~VxArith() override;
  void setup();
  void release();
  void compute(float value) { doCompute(value); }
  const VxMatrix& projection() const { return projection_; }

 protected:
  virtual void doCompute(float value) = 0;
  void uploadVertices(const float* data);
  void uploadIndices(const void* data);

  float width_;
  float height_;
  std::shared_ptr<GLBuffer> vertexBuffer_;
  int vertexCount_ = 0;
  std::shared_ptr<GLBuffer> indexBuffer_;
  int indexCount_ = 0;
  std::uint32_t indexType_ = 0;
  std::uint32_t primitive_;
  VxMatrix projection_;
};

struct VxRippleSource {
  float x = 0.0f;       // pixels from the centre of the pass, y up
  float y = 0.0f;
  float length = 0.0f;  // wave length, pixels
  float depth = 0.0f;   // wave height scale
  float speed = 0.0f;   // pixels per second
};

class VxRippler : public VxArith {
 public:
  static constexpr int kMaxSources = 8;
  VxRippler(int width, int height) : VxArith(width, height) {}
  // Keeps the first 8 sources (the shader's arrays hold 8).
  void setSources(const std::vector<VxRippleSource>& sources);
  int sourceCount() const { return sourceCount_; }

 protected:
  void doCompute(float time) override;

 private:
  int sourceCount_ = 0;
  float points_[kMaxSources * 2] = {};
  float lengths_[kMaxSources] = {};
  float depths_[kMaxSources] = {};
  float speeds_[kMaxSources] = {};
};

}  // namespace ky2d
