/*
 * Provides the off-screen render targets: colour with depth, a double-buffered one with pixel
 * read-back, an RGB-to-YUV converter built from both, and a depth-only one. Each remembers the
 * frame buffer bound before it and puts it back, so canvases nest when their calls are properly
 * paired. In the converter a picture is drawn into the input canvas, converted into an
 * intermediate one, and then packed into the U, V and Y canvases, whose read-backs arrive in
 * receive() and end at the consumer. All of it needs the owning GL context to be current.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"

#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {
namespace {

GLint currentFrameBuffer() {
  GLint fb = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  return fb;
}

// Works on the texture currently bound to `target`. Without a non-mipmap minifying filter, a
// texture that has only level 0 would be incomplete and sample as black.
void setLinearClamp(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// ---- VxCanvas1 ------------------------------------------------------------------------------------------------

VxCanvas1::VxCanvas1(int width, int height) : width_(width), height_(height) { create(0); }

VxCanvas1::VxCanvas1(int width, int height, std::uint32_t textureId) : width_(width), height_(height) {
  create(textureId);  // a given name of 0 means none: the canvas makes its own texture
}

VxCanvas1::~VxCanvas1() = default;

std::uint32_t VxCanvas1::frameBufferId() const { return frameBuffer_ ? frameBuffer_->frameBufferId(0) : 0; }

// Gives level 0 new, undefined contents at the current size. Leaves unit 0 active with the texture
// bound to it.
void VxCanvas1::allocateColour(std::uint32_t texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// Leaves the render buffer bound; the callers unbind it. When the name could not be generated the
// canvas simply has no depth storage.
void VxCanvas1::allocateDepth() {
  if (!renderBuffer_ || !renderBuffer_->isValid()) return;
  glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer_->renderBufferId(0));
  glRenderbufferStorage(GL_RENDERBUFFER, depth32_ ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT16, width_, height_);
}

// Leaves this canvas's frame buffer bound, also when the check fails, so callers save the old
// binding before and restore it after.
bool VxCanvas1::attach() {
  if (!frameBuffer_ || !frameBuffer_->isValid()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_->frameBufferId(0));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureId_, 0);
  if (renderBuffer_ && renderBuffer_->isValid())
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderBuffer_->renderBufferId(0));
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!complete) vxlog_error(nullptr, "frame buffer bind to texture failure!!!");
  return complete;
}

// Builds the attachments before the frame buffer, since the completeness check needs their
// storage. A given texture is attached as it is: its storage must already exist, and width and
// height should match it, because the depth buffer is sized from them.
void VxCanvas1::create(std::uint32_t givenTexture) {
  depth32_ = true;
  savedFrameBuffer_ = currentFrameBuffer();
  if (givenTexture) {
    textureId_ = givenTexture;
  } else {
    ownTexture_ = std::make_shared<GLTexture>(1);
    textureId_ = ownTexture_->textureId(0);
    // The name reads 0 when GL ran out of memory; the canvas then stays incomplete.
    if (textureId_) {
      allocateColour(textureId_);
      setLinearClamp(GL_TEXTURE_2D);
    }
  }
  renderBuffer_ = std::make_shared<GLRenderBuffer>(1);
  allocateDepth();
  frameBuffer_ = std::make_shared<GLFrameBuffer>(1);
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

// There is a single slot for the previous binding, so each bind() needs its unbind() before the
// next one on the same canvas. A second bind() in a row would save the canvas's own frame buffer.
void VxCanvas1::bind() {
  savedFrameBuffer_ = currentFrameBuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, frameBufferId());
}

void VxCanvas1::unbind() {
  glFlush();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

// The texture and render buffer keep their names and only get new storage, so the attachments stay
// in place and nobody holding the texture id has to be told. The former picture is lost.
void VxCanvas1::resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (textureId_) allocateColour(textureId_);
  allocateDepth();
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

// Unlike the constructor, this allocates new storage for the given texture, so its contents are
// lost. The caller keeps ownership of the name.
void VxCanvas1::attachTexture(std::uint32_t textureId, int width, int height) {
  width_ = width;
  height_ = height;
  textureId_ = textureId;
  // Deletes the canvas's own texture, if it had one, so the given name must be a different
  // texture.
  ownTexture_.reset();
  if (textureId_) allocateColour(textureId_);
  const GLint saved = currentFrameBuffer();
  allocateDepth();
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

// ---- VxCanvas2 ------------------------------------------------------------------------------------------------

VxCanvas2::VxCanvas2(int width, int height) : width_(width), height_(height) {
  const GLint saved = currentFrameBuffer();
  textures_ = std::make_shared<GLTexture>(2);
  renderBuffers_ = std::make_shared<GLRenderBuffer>(2);
  frameBuffers_ = std::make_shared<GLFrameBuffer>(2);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures_->textureId(i));
    setLinearClamp(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffers_->renderBufferId(i));
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width_, height_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffers_->frameBufferId(i));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_->textureId(i), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderBuffers_->renderBufferId(i));
    // Only logged: construction goes on, and the canvas keeps no flag for it.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      vxlog_error(nullptr, "VxCanvas2 frame buffer status invalid!!");
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  packBuffers_ = std::make_shared<GLBuffer>(2);
  allocate();
}

VxCanvas2::~VxCanvas2() = default;

// The lowest bit picks the half, so a running frame number works as well as 0 or 1: 5 gives half
// 1.
std::uint32_t VxCanvas2::textureId(int half) const { return textures_->textureId(half & 1); }

// Sizes both pack buffers for one RGBA frame. The product is taken in 64 bits: 65536 x 65536 x 4
// does not fit the 32-bit frameBytes_, which becomes 0, and end() then maps nothing.
void VxCanvas2::allocate() {
  const long long bytes = static_cast<long long>(width_) * height_ * 4;
  frameBytes_ = (width_ > 0 && height_ > 0 && bytes <= 0xFFFFFFFFLL) ? static_cast<std::uint32_t>(bytes) : 0;
  for (int i = 0; i < 2; ++i) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_->bufferId(i));
    glBufferData(GL_PIXEL_PACK_BUFFER, frameBytes_, nullptr, GL_DYNAMIC_READ);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// Chooses the halves for this cycle and binds the one to draw into; end() relies on both indices,
// so the two calls come in pairs.
void VxCanvas2::begin() {
  savedFrameBuffer_ = currentFrameBuffer();
  const std::uint64_t n = frameCounter_++;
  writeIndex_ = static_cast<int>(n % 2);
  // The first cycle has no earlier picture and reads the half it writes. After that the halves
  // alternate: cycle 1 writes 1 and reads 0, cycle 2 writes 0 and reads 1.
  readIndex_ = (n == 0) ? 0 : 1 - writeIndex_;
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffers_->frameBufferId(writeIndex_));
}

// Starts the copy of the new picture and hands out the previous one. The receiver is called
// synchronously and must copy whatever it wants to keep, because the memory is unmapped as soon as
// it returns.
void VxCanvas2::end(VxReceiver2* receiver) {
  glFlush();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_->bufferId(writeIndex_));
  // RGBA rows are a multiple of 4 bytes, so this alignment adds no padding and the frame is
  // exactly width x height x 4. With 8, a row of 3 pixels would grow from 12 to 16 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // With a pack buffer bound, the null pointer is offset 0 in that buffer and the call need not
  // wait for the pixels. The canvas's frame buffer must still be bound here.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Mapping the other half's buffer avoids waiting for the copy just started; only the first cycle
  // maps the same one and has to wait.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffers_->bufferId(readIndex_));
  if (frameBytes_ > 0) {
    void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, frameBytes_, GL_MAP_READ_BIT);
    if (mapped) {
      if (receiver) receiver->receive(this, static_cast<const std::uint8_t*>(mapped), width_, height_);
      glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
  }
  // Left bound, it would make a later glReadPixels take its memory pointer as a buffer offset.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

// Textures, depth storage and pack buffers must change together, since end() reads a whole frame
// of the new size into a buffer that allocate() has sized.
void VxCanvas2::resize(int width, int height) {
  width_ = width;
  height_ = height;
  glActiveTexture(GL_TEXTURE0);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures_->textureId(i));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindRenderbuffer(GL_RENDERBUFFER, renderBuffers_->renderBufferId(i));
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, width_, height_);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  allocate();
}

// ---- VxCanvas3 ------------------------------------------------------------------------------------------------

namespace {

// The vector stands left of the matrix, so each output channel is the dot product with one column,
// and the upload is column by column: the first three numbers of rgb2yuv_ make Y. White gives
// 0.859 + 0.065 = 0.924, about 235 of 255; black gives about 16. Y, U and V end up in red, green
// and blue, which the packers below pick out.
const char* kConvertFragment = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform mat3 u_rgb2yuv;
uniform vec3 u_yuvofs;
varying vec2 v_texCoord;
void main() {
  vec3 yuv = texture2D(SamplerRGBA, v_texCoord).rgb * u_rgb2yuv;
  gl_FragColor = vec4(yuv + u_yuvofs, 1.0);
}
)";

// Four horizontally adjacent samples of one channel packed into one RGBA texel. The first sample sits 1.5 cells
// left of the output texel's centre, so that with linear filtering the chroma packers average 2 x 2 source pixels.
#define PACK_SOURCE(C)                                                                   \
  "#version 120\n"                                                                       \
  "uniform sampler2D SamplerRGBA;\n"                                                     \
  "uniform float u_texCellx;\n"                                                          \
  "varying vec2 v_texCoord;\n"                                                           \
  "void main() {\n"                                                                      \
  "  float x = v_texCoord.x - 1.5 * u_texCellx;\n"                                       \
  "  float y = v_texCoord.y;\n"                                                          \
  "  gl_FragColor = vec4(texture2D(SamplerRGBA, vec2(x, y))." C ",\n"                    \
  "                      texture2D(SamplerRGBA, vec2(x + u_texCellx, y))." C ",\n"       \
  "                      texture2D(SamplerRGBA, vec2(x + 2.0 * u_texCellx, y))." C ",\n" \
  "                      texture2D(SamplerRGBA, vec2(x + 3.0 * u_texCellx, y))." C ");\n" \
  "}\n"

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32, 1080 becomes 1088. The converter
// divides the width by up to 16 and the height by up to 4, and this keeps all those divisions
// exact.
int padTo16(int v) { return v <= 0 ? 0 : ((v + 15) / 16) * 16; }

// Callers pass a scale twice the half extent, so one model unit covers the full range: half width
// 32 goes with scale 64.
VxMatrix passProjection(float halfW, float halfH, float sx, float sy) {
  VxMatrix p;
  vxmatrix_ortho(p, -halfW, halfW, -halfH, halfH, 10.0f, -10.0f);
  vxmatrix_scale(p, sx, sy, 1.0f);
  return p;
}

}  // namespace

// Sets up the four passes. A packed texel carries four samples, so the Y canvas is a quarter as
// wide as the picture, and the half-size chroma canvases are an eighth as wide and half as high.
// For 64 x 32 that is 16 x 32 texels, or 2048 bytes, for Y and 8 x 16 texels, or 512 bytes, for
// each chroma plane.
VxCanvas3::VxCanvas3(int width, int height)
    : width_(padTo16(width)),
      height_(padTo16(height)),
      rgb2yuv_{0.183f, 0.614f, 0.062f, -0.101f, -0.339f, 0.439f, 0.439f, -0.399f, -0.040f},
      yuvOffsets_{0.0647058785f, 0.5039215684f, 0.5039215684f},
      glState_(std::make_unique<VxOpenGL>()) {
  std::memcpy(positions_, vxunit_quad_vertices(), sizeof positions_);
  std::memcpy(texcoords_, vxunit_quad_texcoords(), sizeof texcoords_);
  const int w = width_, h = height_;
  input_ = std::make_shared<VxCanvas1>(w, h);
  intermediate_ = std::make_shared<VxCanvas1>(w, h);
  convertProgram_ = std::make_shared<VxProgram>(vxdrawer_vertex_source(), kConvertFragment);
  // The negative y scale flips the picture in this pass alone. glReadPixels delivers the bottom
  // row first, so this flip settles the row order the consumer sees.
  convertProjection_ = passProjection(static_cast<float>(w / 2), static_cast<float>(h / 2), static_cast<float>(w),
                                      -static_cast<float>(h));
  yCanvas_ = std::make_shared<VxCanvas2>(w / 4, h);
  yProgram_ = std::make_shared<VxProgram>(vxdrawer_vertex_source(), PACK_SOURCE("r"));
  yProjection_ = passProjection(static_cast<float>(w / 8), static_cast<float>(h / 2), static_cast<float>(w / 4),
                                static_cast<float>(h));
  uCanvas_ = std::make_shared<VxCanvas2>(w / 8, h / 2);
  vCanvas_ = std::make_shared<VxCanvas2>(w / 8, h / 2);
  uProgram_ = std::make_shared<VxProgram>(vxdrawer_vertex_source(), PACK_SOURCE("g"));
  vProgram_ = std::make_shared<VxProgram>(vxdrawer_vertex_source(), PACK_SOURCE("b"));
  uvProjection_ = passProjection(static_cast<float>(w / 16), static_cast<float>(h / 4), static_cast<float>(w / 8),
                                 static_cast<float>(h / 2));
  // A quarter of the pixel count, which equals the bytes one chroma canvas reads back: (w / 8) x
  // (h / 2) x 4.
  const auto planeBytes = static_cast<std::uint32_t>(static_cast<long long>(w) * h / 4);
  uPlane_ = std::make_shared<VxMemory>(planeBytes);
  vPlane_ = std::make_shared<VxMemory>(planeBytes);
}

VxCanvas3::~VxCanvas3() = default;

// The caller draws its picture between begin() and process(); process() undoes the binding made
// here.
void VxCanvas3::begin() {
  savedFrameBuffer_ = currentFrameBuffer();
  input_->bind();
}

// Draws two triangles over the current viewport with the given texture on unit 0. The caller has
// bound the target and set viewport and blending.
void VxCanvas3::drawQuad(VxProgram& program, const VxMatrix& projection, std::uint32_t texture, float texCell) {
  program.use();
  glUniformMatrix4fv(program.uniformLocation("u_Project"), 1, GL_FALSE, projection.m);
  glUniform1i(program.uniformLocation("SamplerRGBA"), 0);
  // 0 marks the conversion pass, whose shader has no such uniform.
  if (texCell != 0.0f) glUniform1f(program.uniformLocation("u_texCellx"), texCell);
  // The vertex pointers below are addresses in this object; with a buffer bound GL would take them
  // as offsets into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const int pos = program.attributeLocation("a_Position");
  const int tex = program.attributeLocation("a_texCoord");
  if (pos >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, positions_);
  }
  if (tex >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(tex));
    glVertexAttribPointer(static_cast<GLuint>(tex), 2, GL_FLOAT, GL_FALSE, 0, texcoords_);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  if (tex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(tex));
}

// Converts the picture drawn since begin() and delivers the planes. The three packing canvases
// advance by one cycle in each call, so the planes handed over together belong to the same
// picture, from the second call on the one before the current.
void VxCanvas3::process(VxYuvConsumer* consumer) {
  consumer_ = consumer;
  input_->unbind();
  // The passes change viewport, clear colour, blending and depth test, which the surrounding
  // renderer expects to find unchanged.
  glState_->saveState();
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  const int w = width_, h = height_;
  auto prepare = [](int vw, int vh) {
    glViewport(0, 0, vw, vh);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // One and zero make blending a plain overwrite. That matters in the packing passes, where
    // alpha holds the fourth sample and must not weigh the colours.
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  };

  intermediate_->bind();
  prepare(w, h);
  // Uniform calls act on the program in use, so it is selected before the matrix and offsets are
  // set, although drawQuad() selects it again.
  convertProgram_->use();
  glUniformMatrix3fv(convertProgram_->uniformLocation("u_rgb2yuv"), 1, GL_FALSE, rgb2yuv_);
  glUniform3fv(convertProgram_->uniformLocation("u_yuvofs"), 1, yuvOffsets_);
  drawQuad(*convertProgram_, convertProjection_, input_->textureId(), 0.0f);
  glFlush();
  intermediate_->unbind();

  // A cell of two source pixels. The first output texel has its centre at source x = 4, so the
  // samples fall at 1, 3, 5 and 7, each on the border of two pixels, where linear filtering
  // averages them.
  const float chromaCell = 2.0f / static_cast<float>(w);
  uCanvas_->begin();
  prepare(w / 8, h / 2);
  drawQuad(*uProgram_, uvProjection_, intermediate_->textureId(), chromaCell);
  uCanvas_->end(this);

  vCanvas_->begin();
  prepare(w / 8, h / 2);
  drawQuad(*vProgram_, uvProjection_, intermediate_->textureId(), chromaCell);
  vCanvas_->end(this);

  // Y comes last because its arrival in receive() triggers the consumer, and by then the U and V
  // planes must have been copied.
  yCanvas_->begin();
  prepare(w / 4, h);
  // A cell of one source pixel: the first texel's centre is at x = 2, so the samples fall at 0.5,
  // 1.5, 2.5 and 3.5, the exact centres of pixels 0 to 3.
  drawQuad(*yProgram_, yProjection_, intermediate_->textureId(), 1.0f / static_cast<float>(w));
  yCanvas_->end(this);

  glState_->restoreState();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

// Called from the end() of each packing canvas while its pixels are mapped. U and V are copied,
// since their memory is gone before Y arrives; Y is passed on without a copy.
void VxCanvas3::receive(VxCanvas2* source, const std::uint8_t* pixels, int width, int height) {
  const long long bytes = static_cast<long long>(width) * height * 4;
  if (source == uCanvas_.get() || source == vCanvas_.get()) {
    auto& plane = (source == uCanvas_.get()) ? uPlane_ : vPlane_;
    // A plane that could not be allocated, or a frame larger than it, is skipped.
    if (plane->data() && bytes <= static_cast<long long>(plane->size()))
      std::memcpy(plane->data(), pixels, static_cast<size_t>(bytes));
  } else if (source == yCanvas_.get() && consumer_) {
    // Y has width_ bytes per row, the chroma planes half as many. The Y pointer ends with this
    // call, and the next process() overwrites the other two, so a consumer copies what it keeps.
    const std::uint8_t* planes[3] = {pixels, uPlane_->data(), vPlane_->data()};
    consumer_->consume(this, planes, width_, height_);
  }
}

// ---- VxCanvas4 ------------------------------------------------------------------------------------------------

VxCanvas4::VxCanvas4(int width, int height) : width_(width), height_(height) {
  savedFrameBuffer_ = currentFrameBuffer();
  ownTexture_ = std::make_shared<GLTexture>(1);
  textureId_ = ownTexture_->textureId(0);
  if (textureId_) allocateDepth(textureId_);
  frameBuffer_ = std::make_shared<GLFrameBuffer>(1);
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

// Only attaches the texture: it must already have depth storage, as none is allocated here.
VxCanvas4::VxCanvas4(int width, int height, std::uint32_t textureId)
    : width_(width), height_(height), textureId_(textureId) {
  savedFrameBuffer_ = currentFrameBuffer();
  frameBuffer_ = std::make_shared<GLFrameBuffer>(1);
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

VxCanvas4::~VxCanvas4() = default;

void VxCanvas4::allocateDepth(std::uint32_t texture) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, depth32_ ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT16, width_, height_, 0,
               GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  setLinearClamp(GL_TEXTURE_2D);
}

// Leaves the frame buffer bound like its colour counterpart, so each caller restores the earlier
// binding.
bool VxCanvas4::attach() {
  if (!frameBuffer_ || !frameBuffer_->isValid()) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_->frameBufferId(0));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, textureId_, 0);
  // A depth-only frame buffer has no colour buffer to draw into or read from.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!complete) vxlog_error(nullptr, "frame buffer bind to texture failure!!!");
  return complete;
}

void VxCanvas4::bind() {
  savedFrameBuffer_ = currentFrameBuffer();
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_->frameBufferId(0));
}

void VxCanvas4::unbind() {
  glFlush();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_));
}

// Replaces the storage of the given texture, so depth values already in it are lost; the texture
// stays the caller's to delete.
void VxCanvas4::attachTexture(std::uint32_t textureId, int width, int height) {
  width_ = width;
  height_ = height;
  textureId_ = textureId;
  ownTexture_.reset();
  if (textureId_) allocateDepth(textureId_);
  const GLint saved = currentFrameBuffer();
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
}

// Attaches again after the new allocation, so complete_ tells whether the canvas is usable at the
// new size.
void VxCanvas4::resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (textureId_) allocateDepth(textureId_);
  const GLint saved = currentFrameBuffer();
  complete_ = textureId_ != 0 && attach();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
}

}  // namespace ky2d
