/*
 * Implements views that first make a texture off screen and then draw it as their own picture. A
 * complex view renders its children into a canvas, passes the result through an optional filter
 * and leaves it in texture_, which the regions view cuts into separately placed cells. The expand
 * view builds a nine-patch into its canvas on the first draw after a change, and the effect view
 * chooses in prepare between its source and the filter's output. Hiding a view frees its canvas or
 * filter, and these are made or set up again on demand, so flags such as dirty_ and built_ must be
 * reset along with them.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

// ---- VxComplexView --------------------------------------------------------------------------------------------

VxComplexView::VxComplexView(float width, float height) : VxTextureView(width, height) { setupCamera(); }

// Places the eye at half the height divided by tan 30°, where a 60° field of view spans exactly
// the view's height at z = 0; a height of 100 puts it about 86.6 away. Children at z = 0 therefore
// map one unit to one canvas pixel. The y flip puts the top of the picture at v = 0, which the
// texture coordinates of the region cells expect.
void VxComplexView::setupCamera() {
  VxMatrix view;
  vxmatrix_look_at(view, 0.0f, 0.0f, height_ * 0.5f / 0.57735026f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  VxMatrix projection;
  vxmatrix_perspective(projection, 1.0471976f, width_ / height_, 0.01f, 10000.0f);
  VxMatrix camera;
  vxmatrix_product(camera, projection, view);
  vxmatrix_prescale(camera, 1.0f, -1.0f, 1.0f);
  camera_ = camera;
}

void VxComplexView::setFilter(const std::shared_ptr<VxFilter>& filter) {
  if (filter_) {
    filter_->release();
    filter_.reset();
    dirty_ = true;
  }
  filter_ = filter;
}

void VxComplexView::render(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld,
                           float parentAlpha, float dt) {
  if (!enabled_) return;
  // A hidden view still passes time on through update but renders nothing. A disabled one, above,
  // does not even do that.
  if (!visible_) {
    update(context, dt);
    return;
  }
  refreshCaches(parentWorld, parentAlpha);
  // Has to come before draw, which shows the texture_ this pass leaves behind.
  renderOffscreen(context, camera_, dt);
  draw(context, projection, worldMatrix_, worldAlpha_, dt);
}

void VxComplexView::renderOffscreen(VxContext& context, const VxMatrix& camera, float dt) {
  if (!dirty_ && !alwaysRender_) return;
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  if (!canvas_) canvas_ = std::make_shared<VxCanvas1>(w, h);
  VxTextureInfo result{0, w, h, canvas_->textureId(), true};
  canvas_->bind();
  glState_.saveState();
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (size_t i = 0; i < children_.size(); ++i) {
    // Reading the size on each turn keeps the loop in range if a child's render changes the list,
    // and the copied pointer does not depend on the list's storage.
    NodePtr child = children_[i];
    // Children start from an identity world and full alpha because the view's own transform is
    // applied later, when the finished picture is drawn; passing it here would apply it twice.
    child->render(context, camera, vxmatrix_identity_constant(), 1.0f, dt);
  }
  glState_.restoreState();
  canvas_->unbind();
  ++offscreenPasses_;
  if (filter_) {
    // A resize or hiding releases the filter but keeps the object, so it may need setting up again
    // here.
    if (!filter_->isSetUp()) filter_->setup();
    filter_->setTexture(0, result);
    result = filter_->textureInfo();
    filter_->process(dt);
  }
  texture_ = result;
  dirty_ = false;
  // The filter may hand back a texture of another size, so the fit is worked out again.
  modelMatrixValid_ = false;
}

void VxComplexView::onContentChanged() {
  VxNode::onContentChanged();
  dirty_ = true;
}

// The camera depends on height and aspect ratio, so it is rebuilt with the canvas. The filter is
// only released; the next off-screen pass sets it up again.
void VxComplexView::onSizeChanged() {
  modelMatrixValid_ = false;
  setupCamera();
  if (canvas_) canvas_->resize(static_cast<int>(width_), static_cast<int>(height_));
  if (filter_) filter_->release();
  dirty_ = true;
}

// Hiding gives up the canvas and the filter's resources. Marking the view dirty makes the next
// visible render create them again, even with alwaysRender_ off.
void VxComplexView::onVisibleChanged() {
  if (visible_) return;
  if (filter_) filter_->release();
  canvas_.reset();
  dirty_ = true;
}

// ---- VxRegionCell / VxRegionsView -----------------------------------------------------------------------------

VxRegionCell::VxRegionCell(VxRegionsView* owner, int pointCount, const float* points)
    : owner_(owner), pointCount_(points && pointCount > 0 ? pointCount : 0) {
  // A null array or a count of zero or less ends up as 0: no buffers are made, and draw returns
  // before it would touch them.
  if (pointCount_ == 0) return;
  std::vector<float> positions, texcoords;
  positions.reserve(static_cast<size_t>(pointCount_) * 3);
  texcoords.reserve(static_cast<size_t>(pointCount_) * 2);
  for (int i = 0; i < pointCount_; ++i) {
    const float x = points[i * 2], y = points[i * 2 + 1];
    positions.insert(positions.end(), {x, y, 0.0f});
    // Moves centred, y-up points into texture space with v = 0 at the top: (-0.5, 0.5) becomes (0,
    // 0) and (0.5, -0.5) becomes (1, 1).
    texcoords.insert(texcoords.end(), {x + 0.5f, 0.5f - y});
  }
  positions_ = std::make_shared<GLBuffer>(1);
  texcoords_ = std::make_shared<GLBuffer>(1);
  glBindBuffer(GL_ARRAY_BUFFER, positions_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, texcoords_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(texcoords.size() * sizeof(float)), texcoords.data(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VxRegionCell::draw(VxContext& context, const VxMatrix& projection, const VxMatrix& world,
                        std::uint32_t textureId, float) {
  if (textureId == 0 || pointCount_ == 0 || !owner_) return;
  if (!modelMatrixValid_) {
    // An identity parent keeps this matrix relative to the owner, whose world matrix goes to the
    // shader separately. The scale turns unit points into the owner's units: in an owner 200 wide,
    // x = 0.5 of an untransformed cell lies 100 from the centre.
    computeWorldMatrix(modelMatrix_, vxmatrix_identity_constant());
    vxmatrix_scale(modelMatrix_, owner_->width(), owner_->height(), 1.0f);
    modelMatrixValid_ = true;
  }
  auto& program = context.programManager()->program(kVxProgramTexture);
  if (!program) return;
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjMat"), 1, GL_FALSE, projection.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, world.m);
  glUniformMatrix4fv(program->uniformLocation("u_ModelMat"), 1, GL_FALSE, modelMatrix_.m);
  const int pos = program->attributeLocation("a_Position");
  const int tex = program->attributeLocation("a_Texcoord");
  // The location is -1 when the linked program has no such active attribute; it is then skipped
  // here and when disabling below.
  if (pos >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, positions_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  if (tex >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, texcoords_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(tex));
    glVertexAttribPointer(static_cast<GLuint>(tex), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  // Unbinding does no harm to the draw, since each attribute pointer has already recorded the
  // buffer that was bound when it was set.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureId);
  glUniform1i(program->uniformLocation("SamplerRGBA"), 0);
  // The cell's own alpha; the owner's is not applied.
  glUniform1f(program->uniformLocation("u_Alpha"), alpha_);
  glDrawArrays(GL_TRIANGLES, 0, pointCount_);
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  if (tex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(tex));
}

VxRegionsView::VxRegionsView(float width, float height) : VxComplexView(width, height) {}

void VxRegionsView::addCell(const std::shared_ptr<VxRegionCell>& cell) {
  if (cell) cells_.push_back(cell);
}

void VxRegionsView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                                float) {
  if (texture_.textureId == 0) return;
  // Cells are drawn in the order they were added, all from the same picture.
  for (auto& cell : cells_) cell->draw(context, projection, world, texture_.textureId, alpha);
}

// ---- VxExpander / VxExpandView --------------------------------------------------------------------------------

void VxExpander::setup(const VxVec2& horizontal, const VxVec2& vertical, const VxVec2& canvasSize) {
  horizontal_ = horizontal;
  vertical_ = vertical;
  canvasSize_ = canvasSize;
  // Nine patches with four corners of their own give 36 vertices, and two triangles per patch give
  // 54 indices.
  vertexCount_ = 36;
  indexCount_ = 54;
  positions_ = std::make_shared<GLBuffer>(1);
  texcoords_ = std::make_shared<GLBuffer>(1);
  indices_ = std::make_shared<GLBuffer>(1);
  const float w = canvasSize.x, h = canvasSize.y;
  VxMatrix p;
  // One unit is one canvas pixel with the origin in the centre, matching the coordinates that
  // edges returns. The flip again puts the top row at v = 0 of the canvas texture.
  vxmatrix_ortho(p, -w / 2, w / 2, -h / 2, h / 2, -10.0f, 10.0f);
  vxmatrix_prescale(p, 1.0f, -1.0f, 1.0f);
  projection_ = p;
  const float us[4] = {0.0f, horizontal.x, 1.0f - horizontal.y, 1.0f};
  // Rows run from the top, so the top inset (y) comes first and the bottom one (x) is taken from
  // the far end: bottom 0.1 and top 0.3 give 0, 0.3, 0.9, 1.
  const float vs[4] = {0.0f, vertical.y, 1.0f - vertical.x, 1.0f};
  std::vector<float> texcoords;
  std::vector<std::uint16_t> indices;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      texcoords.insert(texcoords.end(), {us[j], vs[i], us[j + 1], vs[i], us[j + 1], vs[i + 1], us[j], vs[i + 1]});
      // Index of the patch's first corner; row 1, column 2 gives (3 + 2) * 4 = 20. Corners go top
      // left, top right, bottom right, bottom left, and draw must emit positions in the same
      // order.
      const auto b = static_cast<std::uint16_t>((i * 3 + j) * 4);
      for (int d : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<std::uint16_t>(b + d));
    }
  glBindBuffer(GL_ARRAY_BUFFER, texcoords_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(texcoords.size() * sizeof(float)), texcoords.data(),
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, indices_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Border patches keep the texture's pixel size, and the middle takes up the rest. If the texture
// exceeds the canvas in either direction, both insets shrink by one common factor so the corners
// keep their proportions. A 200 x 100 texture on a 100 x 100 canvas gives f = 0.5 and W = 100, so
// left and right insets of a third put the columns at -50, -16.7, 16.7 and 50.
void VxExpander::edges(float tw, float th, float x[4], float y[4]) const {
  const float w = canvasSize_.x, h = canvasSize_.y;
  const float rx = w / tw, ry = h / th;
  // std::min returns its first argument when either one is NaN, so only a NaN rx (0/0) needs its
  // own test.
  const float f = std::isnan(rx) ? ry : std::min(rx, ry);
  float W = tw, H = th;
  if (f < 1.0f) {
    W = tw * f;
    H = th * f;
  }
  x[0] = -w / 2;
  x[1] = -w / 2 + horizontal_.x * W;
  x[2] = w / 2 - horizontal_.y * W;
  x[3] = w / 2;
  y[0] = h / 2;
  y[1] = h / 2 - vertical_.y * H;
  y[2] = -h / 2 + vertical_.x * H;
  y[3] = -h / 2;
}

void VxExpander::draw(std::uint32_t textureId, float tw, float th) {
  if (!positions_ || !texcoords_ || !indices_) return;
  float x[4], y[4];
  edges(tw, th, x, y);
  // Positions depend on the texture's size and are uploaded on each draw; texture coordinates and
  // indices stay as setup made them.
  std::vector<float> positions;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      positions.insert(positions.end(),
                       {x[j], y[i], 0.0f, x[j + 1], y[i], 0.0f, x[j + 1], y[i + 1], 0.0f, x[j], y[i + 1], 0.0f});
  glBindBuffer(GL_ARRAY_BUFFER, positions_->bufferId(0));
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * sizeof(float)), positions.data(),
               GL_DYNAMIC_DRAW);
  auto& program = VxProgramManager::instance()->program(kVxProgramTexture);
  if (!program) return;
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjMat"), 1, GL_FALSE, projection_.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, vxmatrix_identity_constant().m);
  glUniformMatrix4fv(program->uniformLocation("u_ModelMat"), 1, GL_FALSE, vxmatrix_identity_constant().m);
  const int pos = program->attributeLocation("a_Position");
  const int tex = program->attributeLocation("a_Texcoord");
  // The position buffer is still bound from the upload above, so the pointer refers to it without
  // another bind.
  if (pos >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  if (tex >= 0) {
    glBindBuffer(GL_ARRAY_BUFFER, texcoords_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(tex));
    glVertexAttribPointer(static_cast<GLuint>(tex), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureId);
  glUniform1i(program->uniformLocation("SamplerRGBA"), 0);
  // Full alpha here; the view's alpha is applied once, when the finished canvas is drawn.
  glUniform1f(program->uniformLocation("u_Alpha"), 1.0f);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->bufferId(0));
  // With an index buffer bound, the null pointer means offset 0 into that buffer.
  glDrawElements(GL_TRIANGLES, indexCount_, GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (pos >= 0) glDisableVertexAttribArray(static_cast<GLuint>(pos));
  if (tex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(tex));
}

void VxExpander::release() {
  positions_.reset();
  texcoords_.reset();
  indices_.reset();
}

VxExpandView::VxExpandView(float width, float height) : VxView(1, 1, width, height) {}

void VxExpandView::setFromSize(const VxVec2& leftRight) {
  fromSize_ = leftRight;
  built_ = false;
}

void VxExpandView::setToSize(const VxVec2& bottomTop) {
  toSize_ = bottomTop;
  built_ = false;
}

// Takes any slot as the single source. Besides scheduling a rebuild, it reports the change, so
// that an enclosing view that re-renders only when dirty can pick it up.
void VxExpandView::setTexture(int, const VxTextureInfo& texture) {
  texture_ = texture;
  built_ = false;
  onContentChanged();
}

void VxExpandView::clearTexture(int) {
  texture_ = VxTextureInfo();
  built_ = false;
  onContentChanged();
}

void VxExpandView::buildTexture() {
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  if (!canvas_) canvas_ = std::make_shared<VxCanvas1>(w, h);
  canvas_->bind();
  glState_.saveState();
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Copies texels instead of blending them. With ordinary alpha blending onto the cleared canvas,
  // an alpha of 0.5 would be stored as 0.25 and the picture would come out too faint.
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  auto expander = std::make_shared<VxExpander>();
  expander->setup(fromSize_, toSize_, VxVec2(width_, height_));
  expander->draw(texture_.textureId, static_cast<float>(texture_.width), static_cast<float>(texture_.height));
  expander->release();
  glState_.restoreState();
  canvas_->unbind();
  output_.width = w;
  output_.height = h;
  output_.textureId = canvas_->textureId();
}

void VxExpandView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                               float) {
  if (texture_.textureId == 0) return;
  // Setters only clear the flag, so several changes between two frames cost a single build.
  if (!built_) {
    buildTexture();
    built_ = true;
  }
  // The output already has the view's size, so no fitting matrix is needed.
  drawTextured(context, projection, world, vxmatrix_identity_constant(), output_.textureId, alpha);
}

void VxExpandView::onSizeChanged() {
  // The canvas is made again at the new size by the next build.
  canvas_.reset();
  // The old output names the texture of the canvas just dropped, so it is cleared too.
  output_ = VxTextureInfo();
  built_ = false;
}

void VxExpandView::onVisibleChanged() {
  // Only hiding frees anything. The source texture is kept, so the first draw after showing the
  // view again can rebuild the output.
  if (visible_) return;
  canvas_.reset();
  output_ = VxTextureInfo();
  built_ = false;
}

// ---- VxEffectView ---------------------------------------------------------------------------------------------

VxEffectView::VxEffectView(float width, float height) : VxView(1, 1, width, height) {}

void VxEffectView::dropFilter() {
  if (!filter_) return;
  filter_->release();
  filter_.reset();
}

void VxEffectView::setEffectEnabled(bool enabled) {
  effectEnabled_ = enabled;
  if (!enabled) {
    dropFilter();
    // The shown texture may belong to the filter just released. While the effect stays off,
    // prepare puts the plain source here.
    texture_ = VxTextureInfo();
  }
}

void VxEffectView::setScaleMode(int mode) {
  scaleMode_ = mode;
  modelMatrixValid_ = false;
  onContentChanged();
}

void VxEffectView::prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float dt) {
  if (source_.textureId == 0) return;
  // The fit depends on the view's size, the source's size and the scale mode, so code that changes
  // any of them must clear the flag.
  if (!modelMatrixValid_) {
    modelMatrix_ = vxfit_model_matrix(width_, height_, static_cast<float>(source_.width),
                                      static_cast<float>(source_.height), scaleMode_);
    modelMatrixValid_ = true;
  }
  // An inactive effect shows the source unchanged but keeps an existing filter for when it becomes
  // active again.
  if (!effectEnabled_ || !isEffectActive()) {
    texture_ = source_;
    return;
  }
  if (!filter_) {
    filter_ = createFilter();
    // With no filter available the source is shown, and creation is tried again on the next
    // prepare because filter_ stays empty.
    if (!filter_) {
      texture_ = source_;
      return;
    }
    filter_->setup();
  }
  // Parameters and input must be in place before process runs, and the output is read only
  // afterwards.
  applyEffect(*filter_);
  filter_->setTexture(0, source_);
  filter_->process(dt);
  texture_ = filter_->textureInfo();
}

void VxEffectView::drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                               float) {
  if (texture_.textureId == 0) return;
  drawTextured(context, projection, world, modelMatrix_, texture_.textureId, alpha);
}

void VxEffectView::onVisibleChanged() {
  if (visible_) return;
  // The shown texture may be the filter's output, so both are dropped together; source_ stays, and
  // prepare can start again from it.
  dropFilter();
  texture_ = VxTextureInfo();
}

}  // namespace ky2d
