/*
 * Runs a filter as one off-screen pass over a textured quad. Setup makes the canvas, the three
 * buffers and the output descriptor; process then draws the input into the canvas through the
 * subclass's render or a plain copy. A cleared processed flag asks for a new pass, and resizing,
 * new input or a changed enabled state clears it. The GL calls need the context current, and
 * release returns the object to a state from which setup can run again.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace ky2d {

namespace {
// Corners run top left, top right, bottom right, bottom left on a unit quad; the two triangles
// share the diagonal 0-2.
const float kQuadPositions[12] = {-0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0, -0.5f, -0.5f, 0};
const float kQuadTexcoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
const std::uint16_t kQuadIndices[6] = {0, 2, 1, 0, 3, 2};
}  // namespace

VxFilterBase::VxFilterBase(const VxVec2& outputSize, const VxVec2& inputSize)
    : outputSize_(outputSize), inputSize_(inputSize), primitive_(GL_TRIANGLES) {
  buildProjection();
}

VxFilterBase::~VxFilterBase() = default;

// The unit quad is scaled to fill the canvas: at width 200 a corner at 0.5 becomes 100, which the
// projection maps to 1. The y flip sends corner 0 with texcoord (0, 0) to the bottom of the
// canvas, its own v = 0 row, so the picture keeps its orientation.
void VxFilterBase::buildProjection() {
  const float w = outputSize_.x, h = outputSize_.y;
  VxMatrix p;
  vxmatrix_ortho(p, -w / 2, w / 2, -h / 2, h / 2, 10.0f, -10.0f);
  vxmatrix_scale(p, w, h, 1.0f);
  vxmatrix_prescale(p, 1.0f, -1.0f, 1.0f);
  projection_ = p;
}

void VxFilterBase::setupWithTexture(const std::shared_ptr<GLTexture>& target) {
  if (canvas_) return;
  const int w = static_cast<int>(outputSize_.x), h = static_cast<int>(outputSize_.y);
  if (target && target->isValid()) canvas_ = std::make_shared<VxCanvas1>(w, h, target->textureId(0));
  else canvas_ = std::make_shared<VxCanvas1>(w, h);
  output_.rotation = 0;
  output_.textureId = canvas_->textureId();
  output_.width = canvas_->width();
  output_.height = canvas_->height();
  // Counts and index type come before the uploads, which compute their byte sizes from them: 4 *
  // 12 = 48, 4 * 8 = 32 and 6 * 2 = 12.
  vertexCount_ = 4;
  primitive_ = GL_TRIANGLES;
  indexCount_ = 6;
  indexType_ = GL_UNSIGNED_SHORT;
  positionBuffer_ = std::make_shared<GLBuffer>(1);
  texcoordBuffer_ = std::make_shared<GLBuffer>(1);
  indexBuffer_ = std::make_shared<GLBuffer>(1);
  uploadPositions(kQuadPositions);
  uploadTexcoords(kQuadTexcoords);
  uploadIndices(kQuadIndices);
  onSetup();
}

namespace {
void upload(const std::shared_ptr<GLBuffer>& buffer, const void* data, size_t bytes) {
  if (!buffer || !buffer->isValid() || bytes == 0) return;
  // Index data goes through this target too: a buffer object can later be bound as an element
  // array, and the current element binding stays untouched.
  glBindBuffer(GL_ARRAY_BUFFER, buffer->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
}  // namespace

void VxFilterBase::uploadPositions(const float* data) { upload(positionBuffer_, data, vertexCount_ * 12u); }
void VxFilterBase::uploadTexcoords(const float* data) { upload(texcoordBuffer_, data, vertexCount_ * 8u); }

void VxFilterBase::uploadIndices(const void* data) {
  size_t size = 0;
  if (indexType_ == GL_UNSIGNED_INT) size = 4;
  else if (indexType_ == GL_UNSIGNED_SHORT) size = 2;
  else if (indexType_ == GL_UNSIGNED_BYTE) size = 1;
  upload(indexBuffer_, data, indexCount_ * size);
}

void VxFilterBase::beginPass(VxCanvas1& canvas) {
  canvas.bind();
  glState_.saveState();
  glViewport(0, 0, static_cast<int>(outputSize_.x), static_cast<int>(outputSize_.y));
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
}

// Reverses beginPass: the state was saved with the canvas bound, so it is restored before the
// unbind.
void VxFilterBase::endPass(VxCanvas1& canvas) {
  glState_.restoreState();
  canvas.unbind();
}

void VxFilterBase::copyThrough() {
  if (!copyDrawer_) {
    copyDrawer_ = std::make_shared<VxDrawerNormal>();
    copyDrawer_->setup(&outputSize_, &outputSize_, 0, true, kVxScaleStretch);
  }
  copyDrawer_->draw(static_cast<std::uint32_t>(input_.textureId));
}

bool VxFilterBase::process(float) {
  if (processed_ && !input_.dynamic) return true;
  if (static_cast<int>(input_.textureId) <= 0) return true;
  if (!canvas_) return true;  // not set up (or released): nothing to draw into
  // Set before drawing, so an invalidate from inside render still holds for the next call.
  processed_ = true;
  beginPass(*canvas_);
  ++renderCount_;
  if (enabled_ && !fallback_) render(static_cast<int>(input_.textureId));
  else copyThrough();
  endPass(*canvas_);
  return true;
}

void VxFilterBase::resizeWithTexture(const std::shared_ptr<GLTexture>& target, const VxVec2& outputSize,
                                     const VxVec2& inputSize) {
  outputSize_ = outputSize;
  inputSize_ = inputSize;
  buildProjection();
  if (canvas_) {
    const int w = static_cast<int>(outputSize.x), h = static_cast<int>(outputSize.y);
    if (target && target->isValid()) canvas_->attachTexture(target->textureId(0), w, h);
    else canvas_->resize(w, h);
    // The output descriptor follows the canvas, so consumers never read a stale size or name.
    output_.textureId = canvas_->textureId();
    output_.width = canvas_->width();
    output_.height = canvas_->height();
  }
  if (copyDrawer_) copyDrawer_->layout(&outputSize_, &outputSize_, 0, true, kVxScaleStretch);
  processed_ = false;
  onResize();
}

void VxFilterBase::release() {
  if (!canvas_) return;
  positionBuffer_.reset();
  texcoordBuffer_.reset();
  indexBuffer_.reset();
  canvas_.reset();
  if (copyDrawer_) {
    copyDrawer_->release();
    copyDrawer_.reset();
  }
  vertexCount_ = indexCount_ = indexType_ = 0;
  input_ = VxTextureInfo();
  onRelease();
}

void VxFilterBase::setDynamic(bool dynamic) {
  forceDynamic_ = dynamic;
  processed_ = false;
}

void VxFilterBase::setEnabled(bool enabled) {
  // Setting the same value again, as an animation does, costs no new pass.
  if (enabled != enabled_) processed_ = false;
  enabled_ = enabled;
}

void VxFilterBase::setTexture(int, const VxTextureInfo& input) {
  input_ = input;
  // A forced flag marks the output as changing even over a still input, so a consumer that honours
  // it redraws.
  output_.dynamic = forceDynamic_ ? true : input.dynamic;
  processed_ = false;
}

void VxFilterBase::clearTexture(int) {
  input_.textureId = 0;
  processed_ = false;
}

}  // namespace ky2d
