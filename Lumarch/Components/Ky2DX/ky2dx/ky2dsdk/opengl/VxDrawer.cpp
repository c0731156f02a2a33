/*
 * Draws a textured quad onto the bound frame buffer, with a projection that fits, rotates and
 * flips the texture for a given canvas size. setup() builds the program, copies the quad and calls
 * layout(), which stores the sizes and recomputes the projection; it can be called again alone
 * when a size or mode changes. The RGBA drawers share one draw() and differ in the shader sources
 * and uniforms they supply, while VxDrawerY420 samples three planes and converts them to RGB.
 * After release() the draw calls return without drawing until setup() runs again.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"

#include <cmath>
#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {
namespace {

const char* kDrawerVertex = R"(#version 120
attribute vec4 a_Position;
attribute vec2 a_texCoord;
uniform mat4 u_Project;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_Project * a_Position;
  v_texCoord = a_texCoord;
}
)";

const char* kNormalFragment = R"(#version 120
uniform sampler2D SamplerRGBA;
varying vec2 v_texCoord;
void main() {
  gl_FragColor = texture2D(SamplerRGBA, v_texCoord);
}
)";

// Alpha becomes the mean of the colour channels, replacing the texture's own: (0.9, 0.6, 0.3) gets
// alpha 0.6, and black becomes fully transparent.
const char* kRGB2AFragment = R"(#version 120
uniform sampler2D SamplerRGBA;
varying vec2 v_texCoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, v_texCoord);
  gl_FragColor = vec4(c.rgb, (c.r + c.g + c.b) / 3.0);
}
)";

// The left half of the texture holds the colour and the right half the mask: x = 0.25 takes its
// colour from 0.125 and its alpha from the brightness at 0.625.
const char* kSplitFragment = R"(#version 120
uniform sampler2D SamplerRGBA;
varying vec2 v_texCoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, vec2(v_texCoord.x * 0.5, v_texCoord.y));
  vec4 a = texture2D(SamplerRGBA, vec2(v_texCoord.x * 0.5 + 0.5, v_texCoord.y));
  gl_FragColor = vec4(c.rgb, (a.r + a.g + a.b) / 3.0);
}
)";

const char* kHollowFragment = R"(#version 120
uniform sampler2D SamplerRGBA;
varying vec2 v_texCoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, v_texCoord);
  if ((c.r + c.g + c.b) / 3.0 < 0.2) c.a = 0.0;
  gl_FragColor = c;
}
)";

// a_texCoord is a vec4 although draw() feeds two floats per vertex; GL fills in z = 0 and w = 1,
// and that w is what lets a translation in u_STMatrix take effect.
const char* kOESVertex = R"(#version 120
attribute vec4 a_Position;
attribute vec4 a_texCoord;
uniform mat4 u_Project;
uniform mat4 u_STMatrix;
varying vec2 v_texCoord;
void main() {
  gl_Position = u_Project * a_Position;
  v_texCoord = (u_STMatrix * a_texCoord).xy;
}
)";

// Each plane has its own coordinates because the row strides, and so the used share of the texture
// width, can differ between planes.
const char* kY420Vertex = R"(#version 120
attribute vec4 a_Position;
attribute vec2 a_texCoodY;
attribute vec2 a_texCoodU;
attribute vec2 a_texCoodV;
uniform mat4 u_Project;
varying vec2 v_texCoodY;
varying vec2 v_texCoodU;
varying vec2 v_texCoodV;
void main() {
  gl_Position = u_Project * a_Position;
  v_texCoodY = a_texCoodY;
  v_texCoodU = a_texCoodU;
  v_texCoodV = a_texCoodV;
}
)";

// The vector stands left of the matrix, so each matrix column holds the weights of one output
// channel. With the constructor's values, Y = 235/255 and neutral chroma give (0.9216 - 0.0625) x
// 1.164 = 1.0, which is white, and Y = 16/255 gives almost 0.
const char* kY420Fragment = R"(#version 120
uniform sampler2D SamplerY;
uniform sampler2D SamplerU;
uniform sampler2D SamplerV;
uniform mat3 u_yuv2rgb;
uniform vec3 u_yuvofs;
varying vec2 v_texCoodY;
varying vec2 v_texCoodU;
varying vec2 v_texCoodV;
void main() {
  vec3 yuv = vec3(texture2D(SamplerY, v_texCoodY).r + u_yuvofs.x,
                  texture2D(SamplerU, v_texCoodU).r + u_yuvofs.y,
                  texture2D(SamplerV, v_texCoodV).r + u_yuvofs.z);
  gl_FragColor = vec4(yuv * u_yuv2rgb, 1.0);
}
)";

}  // namespace

const char* vxdrawer_vertex_source() { return kDrawerVertex; }

VxMatrix vxdrawer_projection(float cw, float ch, float tw, float th, int rotation, bool flip, int scaleMode) {
  VxMatrix p;
  vxmatrix_ortho(p, -cw / 2.0f, cw / 2.0f, -ch / 2.0f, ch / 2.0f, -1.0f, 10.0f);
  if (flip) vxmatrix_scale(p, 1.0f, -1.0f, 1.0f);
  float dw = tw, dh = th;
  // A quarter turn swaps the sides the quad covers: 1920 x 1080 takes up 1080 x 1920. Only the
  // exact values 90 and 270 do this, so callers must normalise angles such as -90 first.
  if (rotation == 90 || rotation == 270) {
    dw = th;
    dh = tw;
  }
  // Mode 2 covers the canvas and crops, mode 3 fits inside it. For a 1920 x 1080 texture on a 1080
  // x 1920 canvas the ratios are 0.5625 and 1.778: mode 2 gives about 3413 x 1920, mode 3 gives
  // 1080 x 607.5. Mode 1 stretches each side separately, and other values keep the texture's pixel
  // size.
  if (scaleMode == 2 || scaleMode == 3) {
    const float rx = cw / dw, ry = ch / dh;
    float k;
    // rx is NaN when both widths are 0. ry needs no such test, because std::max and std::min
    // return their first argument when the second is NaN.
    if (std::isnan(rx)) k = ry;
    else k = (scaleMode == 2) ? std::max(rx, ry) : std::min(rx, ry);
    vxmatrix_scale(p, k, k, 1.0f);
  } else if (scaleMode == 1) {
    vxmatrix_scale(p, cw / dw, ch / dh, 1.0f);
  }
  vxmatrix_scale(p, dw, dh, 1.0f);
  // Degrees become radians with the sign reversed: 90 gives -1.5708.
  vxmatrix_postrotate_z(p, static_cast<float>(static_cast<double>(rotation) / -180.0 * 3.141592653589793));
  return p;
}

// ---- VxDrawer -------------------------------------------------------------------------------------------------

const char* VxDrawer::vertexSource() const { return kDrawerVertex; }
std::uint32_t VxDrawer::textureTarget() const { return GL_TEXTURE_2D; }

void VxDrawer::setup(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode) {
  program_ = std::make_shared<VxProgram>(vertexSource(), fragmentSource());
  std::memcpy(positions_, vxunit_quad_vertices(), sizeof positions_);
  std::memcpy(texcoords_, vxunit_quad_texcoords(), sizeof texcoords_);
  layout(canvasSize, textureSize, rotation, flip, scaleMode);
}

// A null size keeps the stored one, so a caller can change only the canvas or only the texture.
// layoutTextureWidth() may substitute another width for the projection; textureSize_ keeps the
// full one.
void VxDrawer::layout(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip, int scaleMode) {
  if (canvasSize) canvasSize_ = *canvasSize;
  if (textureSize) textureSize_ = *textureSize;
  flip_ = flip;
  scaleMode_ = scaleMode;
  projection_ = vxdrawer_projection(canvasSize_.x, canvasSize_.y, layoutTextureWidth(textureSize_.x), textureSize_.y,
                                    rotation, flip, scaleMode);
}

void VxDrawer::draw(std::uint32_t textureId) {
  if (!program_) return;  // released: nothing to draw with
  // Must come before the uniforms, since glUniform calls act on the current program.
  program_->use();
  glUniformMatrix4fv(program_->uniformLocation("u_Project"), 1, GL_FALSE, projection_.m);
  setExtraUniforms();
  glBindBuffer(GL_ARRAY_BUFFER, 0);  // the arrays below are client memory
  const int pos = program_->attributeLocation("a_Position");
  const int tex = program_->attributeLocation("a_texCoord");
  // The location is -1 when the linked program has no such active attribute; cast to unsigned it
  // would be an invalid index.
  if (pos >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, positions_);
  }
  if (tex >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(tex));
    glVertexAttribPointer(static_cast<GLuint>(tex), 2, GL_FLOAT, GL_FALSE, 0, texcoords_);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(textureTarget(), textureId);
  glUniform1i(program_->uniformLocation("SamplerRGBA"), 0);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // The arrays point into this drawer; a later draw by another program must not fetch from them after the drawer
  // is gone.
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  if (tex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(tex));
}

// The sizes and the projection are kept, so a later setup() with null sizes reuses the last ones.
void VxDrawer::release() {
  program_.reset();
  flip_ = false;
  std::memset(positions_, 0, sizeof positions_);
  std::memset(texcoords_, 0, sizeof texcoords_);
  scaleMode_ = 1;
}

const char* VxDrawerNormal::fragmentSource() const { return kNormalFragment; }
const char* VxDrawerRGB2A::fragmentSource() const { return kRGB2AFragment; }
const char* VxDrawerSplit::fragmentSource() const { return kSplitFragment; }
const char* VxDrawerHollow::fragmentSource() const { return kHollowFragment; }
const char* VxDrawerOES::vertexSource() const { return kOESVertex; }
const char* VxDrawerOES::fragmentSource() const { return kNormalFragment; }

// Runs from draw() once the program is current, which glUniformMatrix4fv needs.
void VxDrawerOES::setExtraUniforms() {
  glUniformMatrix4fv(program_->uniformLocation("u_STMatrix"), 1, GL_FALSE, texMatrix_.m);
}

// ---- VxDrawerY420 ---------------------------------------------------------------------------------------------

VxDrawerY420::VxDrawerY420()
    : yuv2rgb_{1.164f, 0.0f, 1.792f, 1.164f, -0.213f, -0.534f, 1.164f, 2.114f, 0.0f},
      offsets_{-0.0625f, -0.5f, -0.5f} {}

VxDrawerY420::~VxDrawerY420() = default;

void VxDrawerY420::setup(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip,
                         int scaleMode) {
  program_ = std::make_shared<VxProgram>(kY420Vertex, kY420Fragment);
  std::memcpy(positions_, vxunit_quad_vertices(), sizeof positions_);
  layout(canvasSize, textureSize, rotation, flip, scaleMode);
  planes_ = std::make_shared<GLTexture>(3);
  for (int i = 0; i < 3; ++i) {
    glBindTexture(GL_TEXTURE_2D, planes_->textureId(i));
    // The default minifying filter expects mipmaps; these textures have none and would be
    // incomplete without this setting.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void VxDrawerY420::layout(const VxVec2* canvasSize, const VxVec2* textureSize, int rotation, bool flip,
                          int scaleMode) {
  if (canvasSize) canvasSize_ = *canvasSize;
  if (textureSize) textureSize_ = *textureSize;
  flip_ = flip;
  scaleMode_ = scaleMode;
  projection_ =
      vxdrawer_projection(canvasSize_.x, canvasSize_.y, textureSize_.x, textureSize_.y, rotation, flip, scaleMode);
}

// Uploads each plane at its full stride, padding included, and leaves it to drawWith() to crop.
// Plane i must therefore hold stride x rows bytes, with h / 2 rows, rounded down, for U and V.
void VxDrawerY420::drawPlanes(const std::uint8_t* const planes[3], const VxPlaneStrides& strides) {
  if (!program_ || !planes_ || !planes_->isValid()) return;
  const int h = static_cast<int>(textureSize_.y);
  if (h <= 0 || strides.y <= 0 || strides.u <= 0 || strides.v <= 0) return;
  // Strides need not be multiples of 4, which GL's default row alignment would assume. The setting
  // stays at 1 after the call.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const int widths[3] = {strides.y, strides.u, strides.v};
  const int heights[3] = {h, h / 2, h / 2};
  for (int i = 0; i < 3; ++i) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, planes_->textureId(i));
    // Storage is specified anew on each call, so strides and height may change from frame to
    // frame.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, widths[i], heights[i], 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, planes[i]);
  }
  const std::uint32_t ids[3] = {planes_->textureId(0), planes_->textureId(1), planes_->textureId(2)};
  drawWith(ids, strides);
}

// Draws from the caller's textures, so the drawer's own planes are not needed; strides must give
// the widths of those textures.
void VxDrawerY420::drawTextures(const std::uint32_t textures[3], const VxPlaneStrides& strides) {
  if (!program_) return;
  drawWith(textures, strides);
}

void VxDrawerY420::drawWith(const std::uint32_t textures[3], const VxPlaneStrides& strides) {
  if (strides.y <= 0 || strides.u <= 0 || strides.v <= 0) return;
  const float w = textureSize_.x;
  // The share of each texture row that holds picture: a width of 1080 with strides 1088 and 544
  // gives 1080/1088 and 540/544, both about 0.993, so the padding stays out of view.
  const float edges[3] = {w / static_cast<float>(strides.y),
                          static_cast<float>(static_cast<int>(w) / 2) / static_cast<float>(strides.u),
                          static_cast<float>(static_cast<int>(w) / 2) / static_cast<float>(strides.v)};
  float coords[3][12];
  for (int i = 0; i < 3; ++i) {
    const float e = edges[i];
    // Two triangles whose corners must follow the same order as the vertices in positions_; e
    // replaces 1 on the right edge.
    const float c[12] = {0, 0, 0, 1, e, 1, 0, 0, e, 1, e, 0};
    std::memcpy(coords[i], c, sizeof c);
  }
  program_->use();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const int pos = program_->attributeLocation("a_Position");
  if (pos >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, positions_);
  }
  const char* names[3] = {"a_texCoodY", "a_texCoodU", "a_texCoodV"};
  const char* samplers[3] = {"SamplerY", "SamplerU", "SamplerV"};
  for (int i = 0; i < 3; ++i) {
    const int loc = program_->attributeLocation(names[i]);
    if (loc >= 0) {
      glEnableVertexAttribArray(static_cast<GLuint>(loc));
      glVertexAttribPointer(static_cast<GLuint>(loc), 2, GL_FLOAT, GL_FALSE, 0, coords[i]);
    }
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glUniform1i(program_->uniformLocation(samplers[i]), i);
  }
  glUniformMatrix4fv(program_->uniformLocation("u_Project"), 1, GL_FALSE, projection_.m);
  glUniformMatrix3fv(program_->uniformLocation("u_yuv2rgb"), 1, GL_FALSE, yuv2rgb_);
  glUniform3fv(program_->uniformLocation("u_yuvofs"), 1, offsets_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // The client arrays above live on this stack frame; leave no attribute pointing at them.
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  for (int i = 0; i < 3; ++i) {
    const int loc = program_->attributeLocation(names[i]);
    if (loc >= 0) glDisableVertexAttribArray(static_cast<GLuint>(loc));
  }
  // Leaves unit 0 active, because texture binds elsewhere, such as those in setup(), act on
  // whichever unit is active.
  glActiveTexture(GL_TEXTURE0);
}

void VxDrawerY420::release() {
  program_.reset();
  planes_.reset();
  std::memset(positions_, 0, sizeof positions_);
  flip_ = false;
  scaleMode_ = 1;
}

}  // namespace ky2d
