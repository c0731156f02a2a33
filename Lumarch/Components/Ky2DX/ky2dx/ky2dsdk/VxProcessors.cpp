/*
 * Runs small OpenGL passes that read a texture or a set of parameters and leave pixels in another
 * texture or in the bound target. The clip and fill passes share one life cycle: setup builds the
 * canvas and drawer, setTexture stores the input and publishes the output's description, render
 * fills the canvas, and release drops it all. Their rendered_ flag lets render skip a still input
 * whose result is already in the canvas; a new input or size clears it. The ripple pass instead
 * keeps a quad in GL buffers and its sources in plain arrays, and draws into the target its caller
 * has bound.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"

#include <algorithm>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {
namespace {

// Opens a pass that the caller must close with restoreState and then unbind. Clearing to zero
// alpha makes whatever the drawer leaves uncovered transparent. Only the blend equation is set
// here, so each caller has to choose its own blend factors.
void beginCanvas(VxCanvas1& canvas, VxOpenGL& state) {
  canvas.bind();
  state.saveState();
  glViewport(0, 0, canvas.width(), canvas.height());
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
}

}  // namespace

// ---- VxCliper ---------------------------------------------------------------------------------------------------

void VxCliper::setup(const VxVec2& size, int scaleMode) { setupWithTexture(nullptr, size, scaleMode); }

// Renders into the caller's texture when one is given and valid, otherwise into a canvas created
// without one. Sizes are truncated to whole pixels, so 40.9 becomes 40.
void VxCliper::setupWithTexture(const std::shared_ptr<GLTexture>& target, const VxVec2& size, int scaleMode) {
  scaleMode_ = scaleMode;
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  canvas_ = target && target->isValid() ? std::make_shared<VxCanvas1>(w, h, target->textureId(0))
                                        : std::make_shared<VxCanvas1>(w, h);
  drawer_ = std::make_shared<VxDrawerNormal>();
  // The input's size is not known yet, so the canvas size stands in for it until setTexture lays
  // out again.
  drawer_->setup(&size, &size, 0, true, scaleMode);
  rendered_ = false;
}

void VxCliper::resize(const VxVec2& size, int scaleMode) {
  scaleMode_ = scaleMode;
  if (canvas_) canvas_->resize(static_cast<int>(size.x), static_cast<int>(size.y));
  if (drawer_) drawer_->layout(&size, &size, 0, true, scaleMode);
  if (canvas_) {
    output_.width = canvas_->width();
    output_.height = canvas_->height();
  }
  rendered_ = false;
}

VxVec2 VxCliper::size() const {
  if (!canvas_) return {0, 0};
  return {static_cast<float>(canvas_->width()), static_cast<float>(canvas_->height())};
}

// Describes the canvas as the output before anything is drawn: textureInfo is filled in at once,
// but the new picture is there only after render.
void VxCliper::setTexture(int, const VxTextureInfo& texture) {
  input_ = texture;
  if (!canvas_ || !drawer_) return;  // not set up: nothing to lay out yet
  const VxVec2 cs(static_cast<float>(canvas_->width()), static_cast<float>(canvas_->height()));
  const VxVec2 ts(static_cast<float>(texture.width), static_cast<float>(texture.height));
  drawer_->layout(&cs, &ts, texture.rotation, true, scaleMode_);
  // Rotation is 0 because the layout above already turns the picture; passing the input's on would
  // turn it twice. The dynamic flag is handed on so that a consumer knows this output keeps
  // changing too.
  output_ = {0, canvas_->width(), canvas_->height(), canvas_->textureId(), texture.dynamic};
  rendered_ = false;
}

void VxCliper::clearTexture(int) {
  input_ = VxTextureInfo();
  output_ = VxTextureInfo();
  rendered_ = false;
}

void VxCliper::render(float) {
  if (input_.textureId == 0 || !canvas_ || !drawer_) return;
  if (rendered_ && !input_.dynamic) return;
  rendered_ = true;
  ++renderCount_;
  beginCanvas(*canvas_, glState_);
  // ONE and ZERO replace the destination, so alpha is copied unchanged: a texel with alpha 0.5
  // stays at 0.5 instead of being mixed with the cleared canvas.
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  drawer_->draw(input_.textureId);
  glState_.restoreState();
  canvas_->unbind();
}

// Until the next setup, render returns early because the input id, canvas and drawer are all
// reset. renderCount_ keeps its total.
void VxCliper::release() {
  clearTexture(0);
  if (drawer_) {
    drawer_->release();
    drawer_.reset();
  }
  canvas_.reset();
}

// ---- VxFuller ---------------------------------------------------------------------------------------------------

VxFuller::VxFuller() = default;
VxFuller::~VxFuller() = default;

void VxFuller::setup(const VxVec2& size) {
  canvas_ = std::make_shared<VxCanvas1>(static_cast<int>(size.x), static_cast<int>(size.y));
  drawer_ = std::make_shared<VxDrawerNormal>();
  drawer_->setup(&size, &size, 0, true, kVxScaleStretch);
  // These sizes are only a start, as render resizes the blur to the input before each use.
  blur_ = std::make_shared<VxBlurFilter>(size, size);
  blur_->setRadius(40.0f);
  blur_->setup();
  rendered_ = false;
}

// Only the canvas and output sizes matter to the next draw; render replaces both the layout and
// the blur size set here.
void VxFuller::resizeCanvas(const VxVec2& size) {
  if (canvas_) canvas_->resize(static_cast<int>(size.x), static_cast<int>(size.y));
  if (drawer_) drawer_->layout(&size, &size, 0, true, kVxScaleStretch);
  if (blur_) blur_->resize(size, size);
  if (canvas_) {
    output_.width = canvas_->width();
    output_.height = canvas_->height();
  }
  rendered_ = false;
}

VxVec2 VxFuller::size() const {
  if (!canvas_) return {0, 0};
  return {static_cast<float>(canvas_->width()), static_cast<float>(canvas_->height())};
}

// Without a canvas only the input is stored. Since render reads the canvas size back from output_,
// setup has to come before setTexture.
void VxFuller::setTexture(int, const VxTextureInfo& texture) {
  input_ = texture;
  if (canvas_) output_ = {0, canvas_->width(), canvas_->height(), canvas_->textureId(), texture.dynamic};
  rendered_ = false;
}

void VxFuller::clearTexture(int) {
  input_ = VxTextureInfo();
  output_ = VxTextureInfo();
  rendered_ = false;
}

// Draws the blurred copy and then the sharp picture on top. For a 30 x 60 input in a 40 x 30
// canvas, the fill scales by max(40/30, 30/60) = 1.33 to 40 x 80 and loses the excess height,
// while the fit scales by min = 0.5 to 15 x 30.
void VxFuller::render(float dt) {
  if (input_.textureId == 0 || !canvas_ || !drawer_ || !blur_) return;
  if (rendered_ && !input_.dynamic) return;
  rendered_ = true;
  ++renderCount_;
  const VxVec2 inputSize(static_cast<float>(input_.width), static_cast<float>(input_.height));
  const VxVec2 outputSize(static_cast<float>(output_.width), static_cast<float>(output_.height));
  // The blur runs first, at the input's own resolution, outside the canvas bracket below (it binds its own).
  blur_->resize(inputSize, inputSize);
  blur_->setTexture(0, input_);
  blur_->process(dt);
  const std::uint32_t blurred = blur_->textureInfo().textureId;

  beginCanvas(*canvas_, glState_);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  // One drawer serves both draws, so each layout must directly precede its own draw.
  drawer_->layout(&outputSize, &inputSize, 0, true, kVxScaleAspectFill);
  drawer_->draw(blurred);
  // Alpha uses ONE rather than SRC_ALPHA so that an opaque fill stays opaque: a sharp texel of
  // alpha 0.5 gives 0.5 + 1 * 0.5 = 1, where SRC_ALPHA would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  drawer_->layout(&outputSize, &inputSize, 0, true, kVxScaleAspectFit);
  drawer_->draw(input_.textureId);
  glState_.restoreState();
  canvas_->unbind();
}

void VxFuller::release() {
  clearTexture(0);
  if (drawer_) {
    drawer_->release();
    drawer_.reset();
  }
  if (blur_) {
    blur_->release();
    blur_.reset();
  }
  canvas_.reset();
}

// ---- VxCopier ---------------------------------------------------------------------------------------------------

VxCopier::VxCopier() : frameBuffer_(std::make_shared<GLFrameBuffer>(1)) {}

// Remembers the caller's frame buffer for unbind. Pairs must not nest, because a second bind would
// overwrite the saved binding.
void VxCopier::bind() {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFrameBuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_->frameBufferId(0));
}

// Call between bind and unbind, as the source is attached to whichever frame buffer is bound. x
// and y locate the rectangle in the source, dx and dy in the destination, which must already have
// storage. The destination stays bound to GL_TEXTURE_2D afterwards.
void VxCopier::copy(int source, int destination, int width, int height, int x, int y, int dx, int dy) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(source), 0);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(destination));
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, dx, dy, x, y, width, height);
}

void VxCopier::unbind() { glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFrameBuffer_)); }

// ---- VxArith / VxRippler ----------------------------------------------------------------------------------------

VxArith::VxArith(int width, int height)
    : width_(static_cast<float>(width)), height_(static_cast<float>(height)), primitive_(GL_POINTS) {}

VxArith::~VxArith() { release(); }

// Builds a quad centred on the origin; 40 x 30 spans -20 to 20 and -15 to 15. The counts and index
// type must be set before the uploads, which derive their byte sizes from them: 4 * 12 = 48 and 6
// * 2 = 12.
void VxArith::setup() {
  VxMatrix p;
  vxmatrix_ortho(p, -width_ / 2, width_ / 2, -height_ / 2, height_ / 2, 10.0f, -10.0f);
  vxmatrix_prescale(p, 1.0f, -1.0f, 1.0f);
  projection_ = p;
  vertexCount_ = 4;
  primitive_ = GL_TRIANGLES;
  indexCount_ = 6;
  indexType_ = GL_UNSIGNED_SHORT;
  vertexBuffer_ = std::make_shared<GLBuffer>(1);
  indexBuffer_ = std::make_shared<GLBuffer>(1);
  const float w = width_, h = height_;
  const float vertices[12] = {-w / 2, h / 2, 0, w / 2, h / 2, 0, w / 2, -h / 2, 0, -w / 2, -h / 2, 0};
  // Two triangles that share the diagonal from corner 0 to corner 2.
  const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
  uploadVertices(vertices);
  uploadIndices(indices);
}

// Expects vertexCount_ tightly packed vertices of three floats, 12 bytes each.
void VxArith::uploadVertices(const float* data) {
  if (!vertexBuffer_ || !vertexBuffer_->isValid()) return;
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount_) * 12, data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VxArith::uploadIndices(const void* data) {
  if (!indexBuffer_ || !indexBuffer_->isValid()) return;
  size_t size = 0;
  if (indexType_ == GL_UNSIGNED_INT) size = 4;
  else if (indexType_ == GL_UNSIGNED_SHORT) size = 2;
  else if (indexType_ == GL_UNSIGNED_BYTE) size = 1;
  if (size == 0) return;
  // GL buffers are not tied to one target, so uploading through GL_ARRAY_BUFFER works and leaves
  // the element array binding alone.
  glBindBuffer(GL_ARRAY_BUFFER, indexBuffer_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount_ * size), data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Width and height are kept, so setup can rebuild everything.
void VxArith::release() {
  projection_ = VxMatrix();
  vertexCount_ = 0;
  primitive_ = GL_POINTS;
  indexCount_ = 0;
  indexType_ = 0;
  vertexBuffer_.reset();
  indexBuffer_.reset();
}

// Touches only the arrays, so it may run before setup. Slots past sourceCount_ keep old values,
// but doCompute never uploads them.
void VxRippler::setSources(const std::vector<VxRippleSource>& sources) {
  if (sources.size() > static_cast<size_t>(kMaxSources))
    vxlog_error(nullptr, "rippler: %zu sources, the first %d are kept", sources.size(), kMaxSources);
  sourceCount_ = static_cast<int>(std::min(sources.size(), static_cast<size_t>(kMaxSources)));
  for (int i = 0; i < sourceCount_; ++i) {
    const VxRippleSource& s = sources[static_cast<size_t>(i)];
    // Points are interleaved for glUniform2fv: source 1 fills elements 2 and 3.
    points_[i * 2] = s.x;
    points_[i * 2 + 1] = s.y;
    lengths_[i] = s.length;
    depths_[i] = s.depth;
    speeds_[i] = s.speed;
  }
}

void VxRippler::doCompute(float time) {
  if (!vertexBuffer_ || !indexBuffer_) return;  // not set up
  auto& program = VxProgramManager::instance()->program(kVxProgramRipple);
  if (!program) return;
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_Project"), 1, GL_FALSE, projection_.m);
  const int pos = program->attributeLocation("a_Position");
  if (pos >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The attribute pointer has already captured the buffer, so unbinding here does not affect the
    // draw.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  // With no sources the quad is still drawn, and the count of 0 is what tells the shader so.
  glUniform1i(program->uniformLocation("u_Count"), sourceCount_);
  if (sourceCount_ > 0) {
    glUniform2fv(program->uniformLocation("u_SrcPoint"), sourceCount_, points_);
    glUniform1fv(program->uniformLocation("u_SrcLength"), sourceCount_, lengths_);
    glUniform1fv(program->uniformLocation("u_SrcDepth"), sourceCount_, depths_);
    glUniform1fv(program->uniformLocation("u_SrcSpeed"), sourceCount_, speeds_);
  }
  glUniform1f(program->uniformLocation("u_Time"), time);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->bufferId(0));
  // The null pointer is an offset into the bound index buffer, so that buffer must stay bound
  // until after this call.
  glDrawElements(primitive_, indexCount_, indexType_, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
}

}  // namespace ky2d
