/*
 * Makes and deletes GL names, holds a malloc block, and copies GL state out and back. The four
 * name wrappers share generateNames(), whose result lands in valid_ and later decides whether the
 * destructor has anything to delete. The owning context must therefore be current at construction
 * and at destruction. The state snapshot is a plain pair of calls, with saveState() first.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

#include <cstdlib>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace ky2d {
namespace {

// Generates the names and checks for GL_OUT_OF_MEMORY once. On failure the generated names are given back and the
// array reads zeros, so no owner can draw with names that were not made.
template <typename Gen, typename Del>
bool generateNames(std::int32_t count, std::unique_ptr<std::uint32_t[]>& ids, Gen gen, Del del, const char* oom) {
  if (count <= 0) {
    // One zero element rather than a null pointer, so reading index 0 of an empty wrapper gives
    // the name 0.
    ids = std::make_unique<std::uint32_t[]>(1);
    return false;
  }
  ids = std::make_unique<std::uint32_t[]>(static_cast<size_t>(count));
  gen(count, reinterpret_cast<GLuint*>(ids.get()));
  if (glGetError() == GL_OUT_OF_MEMORY) {
    vxlog_error(nullptr, "%s", oom);
    del(count, reinterpret_cast<GLuint*>(ids.get()));
    for (std::int32_t i = 0; i < count; ++i) ids[i] = 0;
    return false;
  }
  return true;
}

}  // namespace

// The raw count goes to generateNames(), which refuses negative numbers and 0 alike: -2 leaves
// count_ at 0 and valid_ false.
GLTexture::GLTexture(std::int32_t count) : count_(count < 0 ? 0 : count) {
  valid_ = generateNames(count, ids_, glGenTextures, glDeleteTextures, "glGenTextures GL_OUT_OF_MEMORY");
  vxlog_debug(nullptr, "%s init texture count: %i", "GLTexture", count_);
  for (std::int32_t i = 0; valid_ && i < count_; ++i) vxlog_debug(nullptr, "textureid: %i init by GLTexture", ids_[i]);
}

GLTexture::~GLTexture() {
  vxlog_debug(nullptr, "delete textures");
  if (valid_) glDeleteTextures(count_, reinterpret_cast<GLuint*>(ids_.get()));
}

GLFrameBuffer::GLFrameBuffer(std::int32_t count) : count_(count < 0 ? 0 : count) {
  valid_ = generateNames(count, ids_, glGenFramebuffers, glDeleteFramebuffers, "glGenFramebuffers GL_OUT_OF_MEMORY");
}

GLFrameBuffer::~GLFrameBuffer() {
  if (valid_) glDeleteFramebuffers(count_, reinterpret_cast<GLuint*>(ids_.get()));
}

GLRenderBuffer::GLRenderBuffer(std::int32_t count) : count_(count < 0 ? 0 : count) {
  valid_ = generateNames(count, ids_, glGenRenderbuffers, glDeleteRenderbuffers,
                         "glGenRenderbuffers GL_OUT_OF_MEMORY");
}

GLRenderBuffer::~GLRenderBuffer() {
  if (valid_) glDeleteRenderbuffers(count_, reinterpret_cast<GLuint*>(ids_.get()));
}

GLBuffer::GLBuffer(std::int32_t count) : count_(count < 0 ? 0 : count) {
  valid_ = generateNames(count, ids_, glGenBuffers, glDeleteBuffers, "glGenBuffers GL_OUT_OF_MEMORY");
}

GLBuffer::~GLBuffer() {
  if (valid_) glDeleteBuffers(count_, reinterpret_cast<GLuint*>(ids_.get()));
}

VxMemory::VxMemory(std::uint32_t size) {
  // malloc(0) may return null, which would look like a failure, so an empty block asks for one
  // byte while size_ stays 0.
  data_ = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (!data_) {
    vxlog_error(nullptr, "VxMemory: cannot allocate %u bytes", size);
    return;
  }
  // Set only once the memory exists, so size_ never promises bytes that data_ lacks.
  size_ = size;
}

VxMemory::~VxMemory() { std::free(data_); }

// Each call overwrites the last snapshot, so nested passes need an object of their own.
void VxOpenGL::saveState() {
  glGetIntegerv(GL_VIEWPORT, viewport_);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor_);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth_);
  glGetIntegerv(GL_FRONT_FACE, &frontFace_);
  cullFace_ = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  glGetIntegerv(GL_CULL_FACE_MODE, &cullFaceMode_);
  depthTest_ = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  blend_ = glIsEnabled(GL_BLEND) == GL_TRUE;
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha_);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRGB_);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB_);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB_);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementArrayBuffer_);
}

// Needs an earlier saveState(): the members' defaults would set an empty viewport and pass enum
// values of 0 that GL rejects.
void VxOpenGL::restoreState() {
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
  glClearDepth(clearDepth_);
  glFrontFace(static_cast<GLenum>(frontFace_));
  if (cullFace_) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
  // GL keeps the cull mode apart from the enable flag, so it is put back even when culling is off;
  // otherwise a later glEnable would cull the wrong side.
  glCullFace(static_cast<GLenum>(cullFaceMode_));
  if (depthTest_) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
  if (blend_) glEnable(GL_BLEND); else glDisable(GL_BLEND);
  // Colour and alpha are saved apart and need the Separate calls; the plain ones would force one
  // setting on both.
  glBlendEquationSeparate(static_cast<GLenum>(blendEquationRGB_), static_cast<GLenum>(blendEquationAlpha_));
  glBlendFuncSeparate(static_cast<GLenum>(blendSrcRGB_), static_cast<GLenum>(blendDstRGB_),
                      static_cast<GLenum>(blendSrcAlpha_), static_cast<GLenum>(blendDstAlpha_));
  glActiveTexture(static_cast<GLenum>(activeTexture_));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
  // In GL the element array binding belongs to the bound vertex array object, so save and restore
  // have to run with the same one bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(elementArrayBuffer_));
}

}  // namespace ky2d
