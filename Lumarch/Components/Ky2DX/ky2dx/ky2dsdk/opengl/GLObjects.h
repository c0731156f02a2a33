#pragma once
// The lowest layer of the render core: owning wrappers of GL object names, a heap byte block and a snapshot of the
// fixed-function GL state that every off-screen pass takes before it changes the state and restores afterwards.
// Everything here runs on the thread whose GL context is current (the context that owns the names).
#include <cstdint>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class GLObject : public VxBase {};

// Each wrapper generates `count` names at construction and deletes them at destruction. When GL reports
// GL_OUT_OF_MEMORY the wrapper logs, keeps no names (every name reads 0) and `isValid` is false: owners must not
// draw with it.
class GLTexture : public GLObject {
 public:
  explicit GLTexture(std::int32_t count);
  ~GLTexture() override;
  GLTexture(const GLTexture&) = delete;
  GLTexture& operator=(const GLTexture&) = delete;
  const std::uint32_t* ids() const { return ids_.get(); }
  std::uint32_t textureId(std::int32_t index) const { return ids_[index]; }
  std::int32_t count() const { return count_; }
  bool isValid() const { return valid_; }

 private:
  std::int32_t count_;
  std::unique_ptr<std::uint32_t[]> ids_;
  bool valid_ = false;
};

class GLFrameBuffer : public GLObject {
 public:
  explicit GLFrameBuffer(std::int32_t count);
  ~GLFrameBuffer() override;
  GLFrameBuffer(const GLFrameBuffer&) = delete;
  GLFrameBuffer& operator=(const GLFrameBuffer&) = delete;
  const std::uint32_t* ids() const { return ids_.get(); }
  std::uint32_t frameBufferId(std::int32_t index) const { return ids_[index]; }
  std::int32_t count() const { return count_; }
  bool isValid() const { return valid_; }

 private:
  std::int32_t count_;
  std::unique_ptr<std::uint32_t[]> ids_;
  bool valid_ = false;
};

class GLRenderBuffer : public GLObject {
 public:
  explicit GLRenderBuffer(std::int32_t count);
  ~GLRenderBuffer() override;
  GLRenderBuffer(const GLRenderBuffer&) = delete;
  GLRenderBuffer& operator=(const GLRenderBuffer&) = delete;
  const std::uint32_t* ids() const { return ids_.get(); }
  std::uint32_t renderBufferId(std::int32_t index) const { return ids_[index]; }
  std::int32_t count() const { return count_; }
  bool isValid() const { return valid_; }

 private:
  std::int32_t count_;
  std::unique_ptr<std::uint32_t[]> ids_;
  bool valid_ = false;
};

class GLBuffer : public VxBase {
 public:
  explicit GLBuffer(std::int32_t count);
  ~GLBuffer() override;
  GLBuffer(const GLBuffer&) = delete;
  GLBuffer& operator=(const GLBuffer&) = delete;
  const std::uint32_t* ids() const { return ids_.get(); }
  std::uint32_t bufferId(std::int32_t index) const { return ids_[index]; }
  std::int32_t count() const { return count_; }
  bool isValid() const { return valid_; }

 private:
  std::int32_t count_;
  std::unique_ptr<std::uint32_t[]> ids_;
  bool valid_ = false;
};

// A block of `size` uninitialised bytes from the C heap. A failed allocation is logged and leaves `data` null and
// `size` 0, so callers that check either never write past the block.
class VxMemory : public VxBase {
 public:
  explicit VxMemory(std::uint32_t size);
  ~VxMemory() override;
  VxMemory(const VxMemory&) = delete;
  VxMemory& operator=(const VxMemory&) = delete;
  std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }
  std::uint8_t* at(std::uint32_t offset) const { return data_ + offset; }

 private:
  std::uint32_t size_ = 0;
  std::uint8_t* data_ = nullptr;
};

// Snapshot of the GL state an off-screen pass changes: viewport, clear values, face culling, depth test, blending,
// active texture unit and the two buffer bindings. Not the program, texture or frame-buffer bindings.
class VxOpenGL : public VxBase {
 public:
  void saveState();
  void restoreState();

 private:
  std::int32_t viewport_[4] = {0, 0, 0, 0};
  float clearColor_[4] = {0, 0, 0, 0};
  float clearDepth_ = 1.0f;
  std::int32_t frontFace_ = 0;
  bool cullFace_ = false;
  std::int32_t cullFaceMode_ = 0;
  bool depthTest_ = false;
  bool blend_ = false;
  std::int32_t blendEquationAlpha_ = 0;
  std::int32_t blendEquationRGB_ = 0;
  std::int32_t blendDstAlpha_ = 0;
  std::int32_t blendDstRGB_ = 0;
  std::int32_t blendSrcAlpha_ = 0;
  std::int32_t blendSrcRGB_ = 0;
  std::int32_t activeTexture_ = 0;
  std::int32_t arrayBuffer_ = 0;
  std::int32_t elementArrayBuffer_ = 0;
};

}  // namespace ky2d
