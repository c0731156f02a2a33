#pragma once
// The root class of the render core and the small interfaces through which animations, filters and texture
// producers meet. Engine objects are held by std::shared_ptr and always destroyed through their VxBase side; the
// interfaces therefore have protected, non-virtual destructors.
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxMath.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureInfo.h"

namespace ky2d {

class VxBase {
 public:
  virtual ~VxBase() = default;
};

// What an animation drives: 1 element (VxAnimableTarget), 2 effect view (VxEffect), 3 filter (VxFilter).
enum VxTargetKind { kVxTargetElement = 1, kVxTargetEffect = 2, kVxTargetFilter = 3 };

class VxTarget {
 public:
  virtual int targetKind() const = 0;

 protected:
  ~VxTarget() = default;
};

// The ten animatable properties of a scene element.
class VxAnimableTarget : public VxTarget {
 public:
  int targetKind() const override { return kVxTargetElement; }
  virtual void setVisible(bool visible) = 0;
  virtual void setAlpha(float alpha) = 0;
  virtual void setScale(float x, float y, float z) = 0;
  virtual void setRotation(float x, float y, float z) = 0;  // degrees
  virtual void setPosition(float x, float y, float z) = 0;
  virtual bool isVisible() const = 0;
  virtual float alpha() const = 0;
  virtual const VxVec3& scale() const = 0;
  virtual const VxVec3& rotation() const = 0;
  virtual const VxVec3& position() const = 0;

 protected:
  ~VxAnimableTarget() = default;
};

// How a texture fits a target: 1 stretch, 2 aspect fill, 3 aspect fit; any other value stretches.
enum VxScaleMode { kVxScaleStretch = 1, kVxScaleAspectFill = 2, kVxScaleAspectFit = 3 };

// Objects that show a texture (views, processors, filters).
class VxTexturable {
 public:
  virtual bool isEnabled() const = 0;
  virtual VxVec2 size() const = 0;
  virtual void resize(const VxVec2& size) = 0;
  virtual int scaleMode() const = 0;
  virtual void markDirty() = 0;
  virtual void setTexture(int slot, const VxTextureInfo& texture) = 0;
  virtual void clearTexture(int slot) = 0;

 protected:
  ~VxTexturable() = default;
};

// Objects that produce a texture; `textureInfo` loads or renders it first when needed.
class VxTextureSource {
 public:
  virtual const VxTextureInfo& textureInfo() = 0;

 protected:
  ~VxTextureSource() = default;
};

}  // namespace ky2d
