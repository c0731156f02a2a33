#pragma once
// Drawers copy one texture into the bound render target as a single quad, fitted by a scale mode, turned by a
// multiple of 90 degrees and optionally flipped, and recoloured by the drawer's own fragment stage. Each drawer owns
// its own GL program. GL thread only. Calling order: setup, any number of layout / draw (the caller binds the target
// and sets its viewport and blend state), release.
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class GLTexture;
class VxProgram;

class VxDrawer : public VxBase {
 public:
  // Builds the program, loads the unit quad, then lays out.
  virtual void setup(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode);
  // Recomputes the projection only.
  virtual void layout(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode);
  virtual void draw(std::uint32_t textureId);
  virtual void release();

  const VxMatrix& projection() const { return projection_; }
  bool isSetUp() const { return program_ != nullptr; }

 protected:
  virtual const char* vertexSource() const;
  virtual const char* fragmentSource() const = 0;
  virtual std::uint32_t textureTarget() const;
  virtual void setExtraUniforms() {}
  // The texture width the layout fits (the split drawer uses half of it).
  virtual float layoutTextureWidth(float width) const { return width; }

  std::shared_ptr<VxProgram> program_;
  VxVec2 canvasSize_;
  VxVec2 textureSize_;
  bool flip_ = false;
  int scaleMode_ = 1;
  float positions_[18] = {};
  float texcoords_[12] = {};
  VxMatrix projection_;
};

// The drawer's projection for a canvas, texture, rotation, flip and scale mode (shared with the YUV drawer).
VxMatrix vxdrawer_projection(float cw, float ch, float tw, float th, int rotation, bool flip, int scaleMode);

class VxDrawerNormal : public VxDrawer {
 protected:
  const char* fragmentSource() const override;
};

// Colour from the texel; alpha = mean of its rgb (black becomes transparent).
class VxDrawerRGB2A : public VxDrawer {
 protected:
  const char* fragmentSource() const override;
};

// Two pictures side by side: colour from the left half, alpha from the mean of the right half.
class VxDrawerSplit : public VxDrawer {
 protected:
  const char* fragmentSource() const override;
  float layoutTextureWidth(float width) const override { return width / 2.0f; }
};

// The texel, made transparent where its mean is below 0.2.
class VxDrawerHollow : public VxDrawer {
 protected:
  const char* fragmentSource() const override;
};

// Desktop OpenGL has no external images: this drawer samples an ordinary 2D texture through its texture matrix.
class VxDrawerOES : public VxDrawer {
 public:
  void setTexMatrix(const VxMatrix& m) { texMatrix_ = m; }
  const VxMatrix& texMatrix() const { return texMatrix_; }

 protected:
  const char* vertexSource() const override;
  const char* fragmentSource() const override;
  void setExtraUniforms() override;

 private:
  VxMatrix texMatrix_;
};

struct VxPlaneStrides {
  int y = 0;
  int u = 0;
  int v = 0;
};

// Planar YUV 4:2:0 frames to RGB (the inverse of the converter canvas's matrix).
class VxDrawerY420 : public VxBase {
 public:
  VxDrawerY420();
  ~VxDrawerY420() override;
  void setup(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode);
  void layout(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode);
  // Uploads the three planes (8-bit samples; strides in samples) and draws.
  void drawPlanes(const std::uint8_t* const planes[3], const VxPlaneStrides& strides);
  // Draws three plane textures the caller filled.
  void drawTextures(const std::uint32_t textures[3], const VxPlaneStrides& strides);
  void release();

 private:
  void drawWith(const std::uint32_t textures[3], const VxPlaneStrides& strides);

  std::shared_ptr<VxProgram> program_;
  VxVec2 canvasSize_;
  VxVec2 textureSize_;
  std::shared_ptr<GLTexture> planes_;
  bool flip_ = false;
  int scaleMode_ = 1;
  float positions_[18] = {};
  VxMatrix projection_;
  float yuv2rgb_[9];
  float offsets_[3];
};

// The vertex stage shared by the drawers (u_Project, a_Position, a_texCoord).
const char* vxdrawer_vertex_source();

}  // namespace ky2d
