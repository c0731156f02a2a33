#pragma once
// GPU image passes. A filter takes one input texture, renders it through its programs into an off-screen canvas of
// its own and offers the canvas texture as its output. Owners drive it on the GL thread: setup once, then per frame
// the parameter setters, setTexture (slot 0), process (dt), textureInfo; release before dropping it.
//
// States: constructed (sizes only) -> set up (canvas, buffers; setup) -> constructed again (release). The processed
// flag skips work until the input, a parameter or the enabled state changes; a dynamic input renders every time.
#include <cstdint>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

namespace ky2d {

class VxCanvas1;
class VxDrawer;
class VxProgram;

class VxProcess : public VxBase {
 public:
  virtual bool process(float dt) = 0;
  virtual void setup() = 0;
  virtual void setupWithTexture(const std::shared_ptr<GLTexture>& target) = 0;
  virtual void resize(const VxVec2& outputSize, const VxVec2& inputSize) = 0;
  virtual void resizeWithTexture(const std::shared_ptr<GLTexture>& target, const VxVec2& outputSize,
                                 const VxVec2& inputSize) = 0;
  virtual void release() = 0;
  virtual bool isSetUp() const = 0;
  virtual void setDynamic(bool dynamic) = 0;
  virtual void invalidate() = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual VxVec2 outputSize() const = 0;
};

class VxFilter : public VxProcess, public VxTexturable, public VxTextureSource, public VxTarget {
 public:
  int targetKind() const override { return kVxTargetFilter; }
  using VxProcess::resize;
  using VxTexturable::resize;
};

class VxFilterBase : public VxFilter {
 public:
  VxFilterBase(const VxVec2& outputSize, const VxVec2& inputSize);
  ~VxFilterBase() override;

  bool process(float dt) override;
  void setup() override { setupWithTexture(nullptr); }
  void setupWithTexture(const std::shared_ptr<GLTexture>& target) override;
  void resize(const VxVec2& outputSize, const VxVec2& inputSize) override {
    resizeWithTexture(nullptr, outputSize, inputSize);
  }
  void resizeWithTexture(const std::shared_ptr<GLTexture>& target, const VxVec2& outputSize,
                         const VxVec2& inputSize) override;
  void release() override;
  bool isSetUp() const override { return canvas_ != nullptr; }
  void setDynamic(bool dynamic) override;
  void invalidate() override { processed_ = false; }
  void setEnabled(bool enabled) override;
  VxVec2 outputSize() const override { return outputSize_; }

  bool isEnabled() const override { return true; }
  VxVec2 size() const override { return outputSize_; }
  void resize(const VxVec2&) override {}
  int scaleMode() const override { return kVxScaleStretch; }
  void markDirty() override { processed_ = false; }
  void setTexture(int slot, const VxTextureInfo& input) override;
  void clearTexture(int slot) override;
  const VxTextureInfo& textureInfo() override { return output_; }

  bool isProcessed() const { return processed_; }
  bool isDynamic() const { return forceDynamic_; }
  bool isFilterEnabled() const { return enabled_; }
  bool isFallback() const { return fallback_; }
  const VxTextureInfo& input() const { return input_; }
  const VxMatrix& projection() const { return projection_; }
  // Number of passes that actually drew (filter or copy-through); for tests and diagnostics.
  int renderCount() const { return renderCount_; }

 protected:
  virtual void onSetup() = 0;
  virtual void onResize() = 0;
  virtual void onRelease() = 0;
  virtual void render(int inputTextureId) = 0;

  void uploadPositions(const float* data);
  void uploadTexcoords(const float* data);
  void uploadIndices(const void* data);
  // The shared shape of every single pass: program, projection, quad, input on unit 0, the filter's own uniforms,
  // indexed draw. `setUniforms` runs with the program current.
  template <typename SetUniforms>
  void drawQuad(VxProgram& program, int sourceTexture, SetUniforms setUniforms);
  // Binds the canvas, saves the GL state, clears and sets replace blending.
  void beginPass(VxCanvas1& canvas);
  void endPass(VxCanvas1& canvas);
  // Copies the input through unchanged (disabled filter, or one waiting for its second texture).
  void copyThrough();
  void buildProjection();

  VxVec2 outputSize_;
  VxVec2 inputSize_;
  std::shared_ptr<GLBuffer> positionBuffer_;
  std::shared_ptr<GLBuffer> texcoordBuffer_;
  std::uint32_t vertexCount_ = 0;
  std::shared_ptr<GLBuffer> indexBuffer_;
  std::uint32_t indexCount_ = 0;
  std::uint32_t indexType_ = 0;
  std::uint32_t primitive_;
  VxMatrix projection_;
  std::shared_ptr<VxCanvas1> canvas_;
  VxOpenGL glState_;
  std::shared_ptr<VxDrawer> copyDrawer_;
  VxTextureInfo input_;
  VxTextureInfo output_;
  bool processed_ = false;
  bool forceDynamic_ = false;
  bool enabled_ = true;
  bool fallback_ = false;
  int renderCount_ = 0;
};

}  // namespace ky2d
