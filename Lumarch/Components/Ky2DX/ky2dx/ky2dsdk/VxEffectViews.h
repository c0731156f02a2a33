#pragma once
// Effect views: a source picture shown through a special effect whose strength and shape change over time. Haze,
// incise, twist and various run a filter over their source (VxEffectView's machinery); the roller draws the page
// roll itself with program 5. Texture slot 1 is the source, slot 2 the effect's own texture (radius map, incise
// map, twist map, various map, back image). Effect animations drive them through their effect interface (target
// kind 2). GL thread only.
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"

namespace ky2d {

class VxEffect : public VxTarget {
 public:
  int targetKind() const override { return kVxTargetEffect; }
  virtual void setEffectEnabled(bool enabled) = 0;

 protected:
  ~VxEffect() = default;
};

class VxHazeEffect : public VxEffect {
 public:
  virtual void setMaxRadius(float radius) = 0;

 protected:
  ~VxHazeEffect() = default;
};

class VxInciseEffect : public VxEffect {
 public:
  virtual void setSepaRate(float rate) = 0;
  virtual void setHoriRate(float rate) = 0;
  virtual void setVertRate(float rate) = 0;

 protected:
  ~VxInciseEffect() = default;
};

class VxTwistEffect : public VxEffect {
 public:
  virtual void setIntensity(float intensity) = 0;

 protected:
  ~VxTwistEffect() = default;
};

class VxVariousEffect : public VxEffect {
 public:
  virtual void setIntensity(float intensity) = 0;

 protected:
  ~VxVariousEffect() = default;
};

class VxRollerEffect : public VxEffect {
 public:
  virtual void setRollHeight(float height) = 0;
  virtual void setStartPosition(float x, float y) = 0;
  virtual void setEndPosition(float x, float y) = 0;

 protected:
  ~VxRollerEffect() = default;
};

// The texture slots shared by the four filter views.
class VxFilterEffectView : public VxEffectView, public VxTexturable {
 public:
  VxFilterEffectView(float width, float height) : VxEffectView(width, height) {}
  const VxTextureInfo& effectTexture() const { return effectTexture_; }

  bool isEnabled() const override { return enabled_; }
  VxVec2 size() const override { return {width_, height_}; }
  using VxView::resize;
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return scaleMode_; }
  void markDirty() override { onContentChanged(); }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

 protected:
  bool isEffectActive() const override { return effectTexture_.textureId > 0; }

  VxTextureInfo effectTexture_;
};

class VxHazeView : public VxFilterEffectView, public VxHazeEffect {
 public:
  VxHazeView(float width, float height) : VxFilterEffectView(width, height) {}
  void setEffectEnabled(bool enabled) override { VxEffectView::setEffectEnabled(enabled); }
  void setMaxRadius(float radius) override { maxRadius_ = radius; }

 protected:
  std::shared_ptr<VxFilter> createFilter() override;
  void applyEffect(VxFilter& filter) override;

 private:
  float maxRadius_ = 30.0f;
};

class VxInciseView : public VxFilterEffectView, public VxInciseEffect {
 public:
  VxInciseView(float width, float height) : VxFilterEffectView(width, height) {}
  void setEffectEnabled(bool enabled) override { VxEffectView::setEffectEnabled(enabled); }
  void setSepaRate(float rate) override { sepaRate_ = rate; }
  void setHoriRate(float rate) override { horiRate_ = rate; }
  void setVertRate(float rate) override { vertRate_ = rate; }

 protected:
  std::shared_ptr<VxFilter> createFilter() override;
  void applyEffect(VxFilter& filter) override;

 private:
  float sepaRate_ = 0.5f;
  float horiRate_ = 10.0f;
  float vertRate_ = 10.0f;
};

class VxTwistView : public VxFilterEffectView, public VxTwistEffect {
 public:
  VxTwistView(float width, float height) : VxFilterEffectView(width, height) {}
  void setEffectEnabled(bool enabled) override { VxEffectView::setEffectEnabled(enabled); }
  void setIntensity(float intensity) override { intensity_ = intensity; }

 protected:
  std::shared_ptr<VxFilter> createFilter() override;
  void applyEffect(VxFilter& filter) override;

 private:
  float intensity_ = 100.0f;
};

// The fragment shader comes with the template; it reaches the GL only when the engine's owner marks the template
// trusted (setShaderTrusted). An existing filter keeps the text it was made with until it is dropped.
class VxVariousView : public VxFilterEffectView, public VxVariousEffect {
 public:
  VxVariousView(float width, float height) : VxFilterEffectView(width, height) {}
  void setEffectEnabled(bool enabled) override { VxEffectView::setEffectEnabled(enabled); }
  void setShader(const char* source) { shader_ = source ? source : ""; }
  void setShaderTrusted(bool trusted) { trusted_ = trusted; }
  void setIntensity(float intensity) override { intensity_ = intensity; }

 protected:
  std::shared_ptr<VxFilter> createFilter() override;
  void applyEffect(VxFilter& filter) override;

 private:
  std::string shader_;
  float intensity_ = 1.0f;
  bool trusted_ = false;
};

// A page rolled up along the perpendicular bisector of start and end (view coordinates, pixels from the centre,
// y up); the part on the end's side stays flat. The finer the grid, the smoother the roll.
class VxRollerView : public VxView, public VxTexturable, public VxRollerEffect {
 public:
  VxRollerView(int columns, int rows, float width, float height);

  void setEffectEnabled(bool enabled) override { effectEnabled_ = enabled; }
  void setRollHeight(float height) override { rollHeight_ = height; }
  void setStartPosition(float x, float y) override { startPosition_ = {x, y}; }
  void setEndPosition(float x, float y) override { endPosition_ = {x, y}; }
  void setScaleMode(int mode);

  bool isEnabled() const override { return enabled_; }
  VxVec2 size() const override { return {width_, height_}; }
  using VxView::resize;
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return scaleMode_; }
  void markDirty() override { onContentChanged(); }
  void setTexture(int slot, const VxTextureInfo& texture) override;
  void clearTexture(int slot) override;

  void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                   float dt) override;
  void onSizeChanged() override { modelMatrixValid_ = false; }

 private:
  bool effectEnabled_ = true;
  float rollHeight_ = 100.0f;
  VxVec2 startPosition_{-10001.0f, -10001.0f};
  VxVec2 endPosition_{-10000.0f, -10000.0f};
  VxTextureInfo backTexture_;
  VxTextureInfo texture_;
  int scaleMode_ = kVxScaleStretch;
  VxOpenGL glState_;
  VxMatrix modelMatrix_;
  bool modelMatrixValid_ = false;
};

}  // namespace ky2d
