#pragma once
// Off-screen render targets. VxCanvas1 (a frame buffer with an RGBA8 colour texture and a depth buffer) is the
// engine's canvas: composite views, filters, processors and the template players draw into one and use its texture.
// VxCanvas2 double-buffers and reads pixels back asynchronously through pixel-pack buffers; VxCanvas3 converts a
// rendered RGBA frame into the planes of a YUV 4:2:0 picture for a video encoder; VxCanvas4 is depth-only.
//
// GL thread only. Calling order: create, then bind -> draw -> unbind cycles (cycles nest: unbind returns to the
// frame buffer that was bound before), resizes between cycles, destroy. A canvas saves and restores only the
// frame-buffer binding; the owner saves the rest of the GL state (VxOpenGL).
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class GLBuffer;
class GLFrameBuffer;
class GLRenderBuffer;
class GLTexture;
class VxMemory;
class VxProgram;
class VxOpenGL;

class VxCanvas1 : public VxBase {
 public:
  // Own colour texture of width x height.
  VxCanvas1(int width, int height);
  // Draws into `textureId`, which must already have storage of that size; the canvas never deletes it.
  VxCanvas1(int width, int height, std::uint32_t textureId);
  ~VxCanvas1() override;
  VxCanvas1(const VxCanvas1&) = delete;
  VxCanvas1& operator=(const VxCanvas1&) = delete;

  void bind();
  void unbind();  // flushes, then re-binds the frame buffer found by bind()
  // New storage at the new size (content lost); texture name and attachments stay.
  void resize(int width, int height);
  // Takes `textureId` as the colour attachment (allocating its storage at the new size) and drops the own texture.
  void attachTexture(std::uint32_t textureId, int width, int height);
  std::uint32_t textureId() const { return textureId_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // False when the frame buffer could not be completed (logged at creation).
  bool isComplete() const { return complete_; }
  std::uint32_t frameBufferId() const;

 private:
  void create(std::uint32_t givenTexture);
  void allocateColour(std::uint32_t texture);
  void allocateDepth();
  bool attach();

  int width_;
  int height_;
  bool depth32_ = true;
  std::shared_ptr<GLTexture> ownTexture_;
  std::uint32_t textureId_ = 0;
  std::int32_t savedFrameBuffer_ = 0;
  std::shared_ptr<GLFrameBuffer> frameBuffer_;
  std::shared_ptr<GLRenderBuffer> renderBuffer_;
  bool complete_ = false;
};

class VxCanvas2;

// Receives a read-back frame while its pixels are mapped; the pointer is valid only during the call.
class VxReceiver2 {
 public:
  virtual void receive(VxCanvas2* source, const std::uint8_t* pixels, int width, int height) = 0;

 protected:
  ~VxReceiver2() = default;
};

class VxCanvas2 : public VxBase {
 public:
  VxCanvas2(int width, int height);
  ~VxCanvas2() override;
  VxCanvas2(const VxCanvas2&) = delete;
  VxCanvas2& operator=(const VxCanvas2&) = delete;

  // Binds the half written in this cycle.
  void begin();
  // Starts reading this cycle's pixels and hands the previous cycle's (the first cycle: its own) to `receiver`.
  void end(VxReceiver2* receiver);
  void resize(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  int writeIndex() const { return writeIndex_; }
  int readIndex() const { return readIndex_; }
  std::uint32_t textureId(int half) const;

 private:
  void allocate();

  int width_;
  int height_;
  std::int32_t savedFrameBuffer_ = 0;
  std::uint64_t frameCounter_ = 0;
  int writeIndex_ = 0;
  int readIndex_ = 0;
  std::shared_ptr<GLFrameBuffer> frameBuffers_;
  std::shared_ptr<GLRenderBuffer> renderBuffers_;
  std::shared_ptr<GLTexture> textures_;
  std::uint32_t frameBytes_ = 0;
  std::shared_ptr<GLBuffer> packBuffers_;
};

class VxCanvas3;

// Receives the three planes of one converted frame: Y (w x h bytes), U and V (w/2 x h/2 bytes each), rows in
// read-back order, valid only during the call.
class VxYuvConsumer {
 public:
  virtual void consume(VxCanvas3* converter, const std::uint8_t* const planes[3], int width, int height) = 0;

 protected:
  ~VxYuvConsumer() = default;
};

class VxCanvas3 : public VxBase, public VxReceiver2 {
 public:
  // Each side is padded up to the next multiple of 16 (1080 -> 1088, 1090 -> 1104).
  VxCanvas3(int width, int height);
  ~VxCanvas3() override;
  VxCanvas3(const VxCanvas3&) = delete;
  VxCanvas3& operator=(const VxCanvas3&) = delete;

  // Binds the input canvas; the caller then draws its frame.
  void begin();
  // Converts the frame and hands the planes of the previous frame (the first frame: its own) to `consumer`.
  void process(VxYuvConsumer* consumer);
  int width() const { return width_; }
  int height() const { return height_; }
  VxCanvas1* inputCanvas() const { return input_.get(); }

  void receive(VxCanvas2* source, const std::uint8_t* pixels, int width, int height) override;

 private:
  void drawQuad(VxProgram& program, const VxMatrix& projection, std::uint32_t texture, float texCell);

  int width_;
  int height_;
  std::int32_t savedFrameBuffer_ = 0;
  float positions_[18];
  float texcoords_[12];
  float rgb2yuv_[9];
  float yuvOffsets_[3];
  std::unique_ptr<VxOpenGL> glState_;
  std::shared_ptr<VxCanvas1> input_;
  std::shared_ptr<VxCanvas1> intermediate_;
  std::shared_ptr<VxProgram> convertProgram_;
  VxMatrix convertProjection_;
  std::shared_ptr<VxCanvas2> yCanvas_;
  std::shared_ptr<VxProgram> yProgram_;
  VxMatrix yProjection_;
  std::shared_ptr<VxCanvas2> uCanvas_;
  std::shared_ptr<VxCanvas2> vCanvas_;
  std::shared_ptr<VxProgram> uProgram_;
  std::shared_ptr<VxProgram> vProgram_;
  VxMatrix uvProjection_;
  std::shared_ptr<VxMemory> uPlane_;
  std::shared_ptr<VxMemory> vPlane_;
  VxYuvConsumer* consumer_ = nullptr;
};

class VxCanvas4 : public VxBase {
 public:
  VxCanvas4(int width, int height);
  VxCanvas4(int width, int height, std::uint32_t textureId);
  ~VxCanvas4() override;
  VxCanvas4(const VxCanvas4&) = delete;
  VxCanvas4& operator=(const VxCanvas4&) = delete;

  void bind();
  void unbind();
  void attachTexture(std::uint32_t textureId, int width, int height);
  void resize(int width, int height);
  std::uint32_t textureId() const { return textureId_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isComplete() const { return complete_; }

 private:
  void allocateDepth(std::uint32_t texture);
  bool attach();

  int width_;
  int height_;
  bool depth32_ = true;
  std::shared_ptr<GLTexture> ownTexture_;
  std::uint32_t textureId_ = 0;
  std::int32_t savedFrameBuffer_ = 0;
  std::shared_ptr<GLFrameBuffer> frameBuffer_;
  bool complete_ = false;
};

}  // namespace ky2d
