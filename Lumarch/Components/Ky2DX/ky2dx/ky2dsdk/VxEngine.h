#pragma once
// The object a story player holds to draw frames: it owns the scene root (VxWorld), the texture manager and the
// animation manager, keeps the viewport, projection and camera matrices, and renders one frame per renderFrame(dt).
// Every render call down the tree receives the engine as a VxContext. Not locked: the owner makes one call at a
// time with the engine's GL context current, and destroys the engine with that context current. The engine neither
// binds nor clears a frame buffer; the caller prepares the target.
#include <deque>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxAnimation;
class VxProgramManager;
class VxTextureManager;
class VxWorld;

class VxAnimationManager : public VxBase {
 public:
  using AnimationPtr = std::shared_ptr<VxAnimation>;

  void add(const AnimationPtr& animation);
  void remove(const AnimationPtr& animation);
  void removeForTarget(const VxTarget* target);
  VxAnimation* findForTarget(const VxTarget* target) const;
  void seekAll(float time);
  void update(float dt);
  // The latest delay + duration over the animations (repeating ones only when asked); 0 without animations.
  float endTime(bool includeRepeating) const;
  void clear();
  size_t count() const { return animations_.size(); }

 private:
  std::deque<AnimationPtr> animations_;
};

class VxContext {
 public:
  virtual std::shared_ptr<VxProgramManager>& programManager() = 0;
  virtual std::shared_ptr<VxTextureManager>& textureManager() = 0;
  virtual std::shared_ptr<VxAnimationManager>& animationManager() = 0;

 protected:
  ~VxContext() = default;
};

class VxEngine : public VxBase, public VxContext {
 public:
  // A new engine with a world, a texture manager and an animation manager; the caller owns it.
  static VxEngine* create();
  ~VxEngine() override;

  void setViewport(int width, int height);
  int viewportWidth() const { return viewportWidth_; }
  int viewportHeight() const { return viewportHeight_; }
  // Each change of the flag flips the camera vertically once.
  void setFlipY(bool flip);
  bool flipY() const { return flipY_; }
  void setWorldScale(const VxVec3& scale);
  void setOrtho(float width, float height, float nearZ, float farZ);
  void setPerspective(float fovDegrees, float aspect, float nearZ, float farZ);
  void setLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX, float upY,
                 float upZ);
  void setLookAt(const VxVec3& eye, const VxVec3& centre, const VxVec3& up);
  // The camera every story uses: 60 degrees of vertical view, one world unit = one pixel on z = 0, origin centred.
  void setStoryCamera(int width, int height);

  const VxMatrix& projection() const { return projection_; }
  const VxMatrix& view() const { return view_; }

  // One frame: default GL state, animations, then the world.
  void renderFrame(float dt);
  void setupGLState();
  void updateAnimations(float dt);
  void drawWorld(float dt);
  void finishFrame();
  // Applies the animations' current values without advancing time.
  void applyAnimations();

  std::shared_ptr<VxWorld>& world() { return world_; }
  // Clears the texture caches and the animations and empties the world (recursively).
  void releaseResources();

  std::shared_ptr<VxProgramManager>& programManager() override;
  std::shared_ptr<VxTextureManager>& textureManager() override { return textureManager_; }
  std::shared_ptr<VxAnimationManager>& animationManager() override { return animationManager_; }

 private:
  VxEngine();

  int viewportWidth_ = 0;
  int viewportHeight_ = 0;
  bool flipY_ = false;
  VxMatrix projection_;
  VxMatrix view_;
  std::shared_ptr<VxWorld> world_;
  std::shared_ptr<VxTextureManager> textureManager_;
  std::shared_ptr<VxAnimationManager> animationManager_;
};

}  // namespace ky2d
