/*
 * Feeds textures and effect values to filters, and draws a page roll directly with a GL program.
 * The filter views split the work in two: createFilter builds the filter from the current sizes,
 * and applyEffect copies the view's stored values and the effect texture's id into it. The roller
 * uses no filter; it draws a mesh and passes start, end and roll height to the program as
 * uniforms.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEffectViews.h"

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

// A slot other than 1 or 2 stores nothing but still counts as a content change. Slot 2 also
// decides isEffectActive, which tests its texture id.
void VxFilterEffectView::setTexture(int slot, const VxTextureInfo& texture) {
  if (slot == 1) source_ = texture;
  else if (slot == 2) effectTexture_ = texture;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxFilterEffectView::clearTexture(int slot) {
  // A default texture info has id 0, so clearing slot 2 makes the effect inactive without
  // disabling it.
  if (slot == 1) source_ = VxTextureInfo();
  else if (slot == 2) effectTexture_ = VxTextureInfo();
  modelMatrixValid_ = false;
  onContentChanged();
}

namespace {
// The filter of an effect: the source's size as output, the view's size (truncated) as input.
template <typename Filter, typename... Extra>
std::shared_ptr<VxFilter> makeEffectFilter(const VxTextureInfo& source, float w, float h, Extra... extra) {
  // A 1080 x 720 source in a view of 540.9 x 360 gives output 1080 x 720 and input 540 x 360.
  return std::make_shared<Filter>(source.width, source.height, static_cast<int>(w), static_cast<int>(h), extra...);
}
}  // namespace

std::shared_ptr<VxFilter> VxHazeView::createFilter() {
  return makeEffectFilter<VxHazeFilter>(source_, width_, height_);
}

void VxHazeView::applyEffect(VxFilter& filter) {
  // The cast is unchecked: it holds only for a filter from this class's createFilter, so both
  // methods must name the same type. The other filter views follow the same rule.
  auto& haze = static_cast<VxHazeFilter&>(filter);
  // The view's setter only stores the radius; this call hands it to the filter.
  haze.setMaxRadius(maxRadius_);
  haze.setRadiusTexture(static_cast<int>(effectTexture_.textureId));
}

std::shared_ptr<VxFilter> VxInciseView::createFilter() {
  return makeEffectFilter<VxInciseFilter>(source_, width_, height_);
}

void VxInciseView::applyEffect(VxFilter& filter) {
  auto& incise = static_cast<VxInciseFilter&>(filter);
  incise.setSepaRate(sepaRate_);
  incise.setHoriRate(horiRate_);
  incise.setVertRate(vertRate_);
  incise.setInciseTexture(static_cast<int>(effectTexture_.textureId));
}

std::shared_ptr<VxFilter> VxTwistView::createFilter() {
  return makeEffectFilter<VxTwistFilter>(source_, width_, height_);
}

void VxTwistView::applyEffect(VxFilter& filter) {
  auto& twist = static_cast<VxTwistFilter&>(filter);
  twist.setIntensity(intensity_);
  twist.setTwistTexture(static_cast<int>(effectTexture_.textureId));
}

std::shared_ptr<VxFilter> VxVariousView::createFilter() {
  auto filter = std::make_shared<VxVariousFilter>(source_.width, source_.height, static_cast<int>(width_),
                                                  static_cast<int>(height_), shader_.c_str());
  // The flag is handed over once, here. A later setShaderTrusted changes only the view's copy, not
  // a filter already made.
  filter->setTrusted(trusted_);
  return filter;
}

void VxVariousView::applyEffect(VxFilter& filter) {
  auto& various = static_cast<VxVariousFilter&>(filter);
  various.setIntensity(intensity_);
  various.setVariousTexture(static_cast<int>(effectTexture_.textureId));
}

// ---- VxRollerView ---------------------------------------------------------------------------------------------

VxRollerView::VxRollerView(int columns, int rows, float width, float height) : VxView(columns, rows, width, height) {}

void VxRollerView::setScaleMode(int mode) {
  scaleMode_ = mode;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxRollerView::setTexture(int slot, const VxTextureInfo& texture) {
  if (slot == 1) texture_ = texture;
  else if (slot == 2) backTexture_ = texture;
  // drawContent fits the page by the front texture's size, so a new texture makes the cached
  // matrix stale.
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxRollerView::clearTexture(int slot) {
  if (slot == 1) texture_ = VxTextureInfo();
  else if (slot == 2) backTexture_ = VxTextureInfo();
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxRollerView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                               float) {
  // Without a front texture nothing is drawn, even if a back texture is set.
  if (texture_.textureId == 0) return;
  // Fitted at the first draw after a change of texture, scale mode or view size, then reused.
  if (!modelMatrixValid_) {
    modelMatrix_ = vxfit_model_matrix(width_, height_, static_cast<float>(texture_.width),
                                      static_cast<float>(texture_.height), scaleMode_);
    modelMatrixValid_ = true;
  }
  if (!effectEnabled_) {
    drawTextured(context, projection, world, modelMatrix_, texture_.textureId, alpha);
    return;
  }
  auto& program = context.programManager()->program(kVxProgramPageRoll);
  // This return needs no restoreState because saveState has not run yet; a return added further
  // down would need one.
  if (!program) return;
  glState_.saveState();
  // A rolled page overlaps itself, so depth has to decide which part is in front. The engine's
  // frame setup leaves depth testing off.
  glEnable(GL_DEPTH_TEST);
  // Depth left by something drawn earlier in the frame could hide parts of this page.
  glClear(GL_DEPTH_BUFFER_BIT);
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjtMat"), 1, GL_FALSE, projection.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, world.m);
  glUniformMatrix4fv(program->uniformLocation("u_ModelMat"), 1, GL_FALSE, modelMatrix_.m);
  glUniform1f(program->uniformLocation("u_RHeight"), rollHeight_);
  glUniform2f(program->uniformLocation("u_TPosStart"), startPosition_.x, startPosition_.y);
  glUniform2f(program->uniformLocation("u_TPosEnd"), endPosition_.x, endPosition_.y);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_.textureId);
  glUniform1i(program->uniformLocation("SamplerImage"), 0);
  // Both sides are sampled in one draw, so the back needs its own unit; the sampler uniforms take
  // unit numbers, not texture ids.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, backTexture_.textureId);
  glUniform1i(program->uniformLocation("SamplerBack"), 1);
  // Later binds would land on unit 1 if it stayed active.
  glActiveTexture(GL_TEXTURE0);
  glUniform1f(program->uniformLocation("u_Alpha"), alpha);
  drawMesh(program->attributeLocation("a_Position"), program->attributeLocation("a_Texcoord"));
  glState_.restoreState();
}

}  // namespace ky2d
