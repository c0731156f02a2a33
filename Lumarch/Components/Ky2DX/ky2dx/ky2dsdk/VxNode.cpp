/*
 * Implements the scene tree from element state down to GL draw calls. Setters store local values
 * and lower cache flags down through the subtree, while child and content changes are reported
 * upwards through the parents. Rendering walks from the root, recomputes the world matrix and
 * alpha where their flags are down, draws a node and then its children. Shapes add a GL mesh,
 * which needs setupBuffers before any upload, and grid views fill that mesh with a subdivided
 * rectangle. A vertex count of 0 marks a shape without a mesh and stops its drawing.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace ky2d {

// ---- VxElement ------------------------------------------------------------------------------------------------

VxElement::VxElement() { resetBlend(); }

// In VxNode the hook does nothing, because render reads the flag on each pass and no cached value
// depends on it.
void VxElement::setVisible(bool visible) {
  visible_ = visible;
  onVisibleChanged();
}

void VxElement::setAlpha(float alpha) {
  alpha_ = alpha;
  onAlphaChanged();
}

void VxElement::setScale(float x, float y, float z) {
  scale_ = {x, y, z};
  onTransformChanged();
}

void VxElement::setRotation(float x, float y, float z) {
  rotation_ = {x, y, z};
  onTransformChanged();
}

void VxElement::setPosition(float x, float y, float z) {
  position_ = {x, y, z};
  onTransformChanged();
}

void VxElement::resetBlend() {
  blendColor_ = {0, 0, 0, 0};
  blendEquationRGB_ = GL_FUNC_ADD;
  blendEquationAlpha_ = GL_FUNC_ADD;
  blendSrcRGB_ = GL_SRC_ALPHA;
  blendDstRGB_ = GL_ONE_MINUS_SRC_ALPHA;
  // The alpha channel uses a source factor of one so that coverage adds up properly: alpha 0.5
  // drawn over an opaque 1.0 gives 0.5 + 1.0 x 0.5 = 1.0. Using the source alpha here would give
  // 0.75 and leave the target partly transparent.
  blendSrcAlpha_ = GL_ONE;
  blendDstAlpha_ = GL_ONE_MINUS_SRC_ALPHA;
}

namespace {
// Degrees to radians as the engine has always converted them: the quotient in single precision, the product with pi
// in double precision.
float radiansOf(float degrees) {
  float q = degrees / 180.0f;
  return static_cast<float>(static_cast<double>(q) * M_PI);
}
}  // namespace

// Read from the point's side, the rotations come first, then the scale, then the move. The scale
// therefore works along the parent's axes: with scale (2, 1, 1) and a quarter turn about z, the
// point (1, 0, 0) turns to (0, 1, 0) and is not stretched.
void VxElement::computeWorldMatrix(VxMatrix& out, const VxMatrix& parent) const {
  out = parent;
  vxmatrix_translate(out, position_.x, position_.y, position_.z);
  vxmatrix_scale(out, scale_.x, scale_.y, scale_.z);
  vxmatrix_postrotate_z(out, radiansOf(rotation_.z));
  vxmatrix_postrotate_y(out, radiansOf(rotation_.y));
  vxmatrix_postrotate_x(out, radiansOf(rotation_.x));
}

// These are settings of the whole GL context and stay in force after the draw. GL_BLEND itself is
// not switched on here.
void VxElement::applyBlend() const {
  glBlendColor(blendColor_.x, blendColor_.y, blendColor_.z, blendColor_.w);
  glBlendEquationSeparate(blendEquationRGB_, blendEquationAlpha_);
  glBlendFuncSeparate(blendSrcRGB_, blendDstRGB_, blendSrcAlpha_, blendDstAlpha_);
}

// ---- VxNode ---------------------------------------------------------------------------------------------------

void VxNode::setParent(VxNode* parent) {
  // Sets only the back pointer; no child list changes and no ownership is taken, unlike addChild.
  // The cached matrix was built under the former parent, so its flag is lowered.
  parent_ = parent;
  worldValid_ = false;
}

VxNode::NodePtr& VxNode::childAt(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. The result refers
  // to the slot in the list itself, so removing or sorting children can leave it stale or holding
  // another node.
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) throw std::out_of_range("deque");
  return children_[static_cast<size_t>(index)];
}

// Compares pointers, not content, and returns -1 when the node is not a direct child.
int VxNode::indexOfChild(const NodePtr& child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i] == child) return static_cast<int>(i);
  return -1;
}

// A node has one place in the tree, so adding it detaches it from its current parent first. Adding
// it again to the same parent moves it to the end of the list. Null and the node itself are
// ignored.
void VxNode::addChild(const NodePtr& child) {
  if (!child || child.get() == this) return;
  NodePtr keep = child;  // the old parent's removeChild may drop the last other reference
  // The argument may refer to a slot in the old parent's list, for example one from childAt, and
  // that slot is erased here. From this point only the local copy may be used.
  if (keep->parent_) keep->parent_->removeChild(keep.get());
  children_.push_back(keep);
  keep->parent_ = this;
  keep->worldValid_ = false;
  onChildrenChanged();
}

void VxNode::removeChild(VxNode* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const NodePtr& c) { return c.get() == child; });
  // An unknown child changes nothing and raises no notification.
  if (it == children_.end()) return;
  NodePtr keep = *it;  // stays alive until the hook below has run
  keep->parent_ = nullptr;
  keep->worldValid_ = false;
  children_.erase(it);
  onChildrenChanged();
}

void VxNode::removeFromParent() {
  // The parent may hold the last reference, so this node can be destroyed by the time the call
  // returns. Nothing may touch its members after it.
  if (parent_) parent_->removeChild(this);
}

// With recursive set, each subtree is taken apart from the bottom up; otherwise the removed
// children keep their own descendants. The parent links are cut before the list is cleared, since
// a child still referenced elsewhere would go on pointing at this node. In the recursive case the
// children are still linked while they empty themselves, so their notifications also climb through
// here.
void VxNode::removeAllChildren(bool recursive) {
  for (auto& child : children_) {
    if (recursive) child->removeAllChildren(true);
    child->parent_ = nullptr;
    child->worldValid_ = false;
  }
  children_.clear();
  onChildrenChanged();
}

// The node's own flag is left alone. Without recursive only the direct children change.
void VxNode::setChildrenVisible(bool visible, bool recursive) {
  for (auto& child : children_) {
    child->setVisible(visible);
    if (recursive) child->setChildrenVisible(visible, true);
  }
}

// Appends without clearing the list first, and the entries share ownership, so the nodes stay
// alive as long as the caller keeps them.
void VxNode::collectDescendants(std::deque<NodePtr>& out) const {
  for (const auto& child : children_) {
    out.push_back(child);
    child->collectDescendants(out);
  }
}

void VxNode::sortChildren() {
  if (children_.size() < 2) return;
  int i = 1;
  for (auto& child : children_) {
    // The cast drops the fraction left by an earlier sort, so fractions do not pile up, and the
    // new one records the current position. That breaks ties, which std::sort would otherwise
    // leave in arbitrary order. Orders 2, 1, 2 become 2.0001, 1.0002, 2.0003, so the second child
    // comes first and the other two keep their sequence. The changed values are what zOrder()
    // returns afterwards, and 1.2 and 1.9 count as the same order.
    child->zOrder_ = static_cast<float>(static_cast<int>(child->zOrder_)) + static_cast<float>(i / 10000.0);
    ++i;
  }
  std::vector<NodePtr> sorted(children_.begin(), children_.end());
  std::sort(sorted.begin(), sorted.end(), [](const NodePtr& a, const NodePtr& b) { return a->zOrder_ < b->zOrder_; });
  children_.assign(sorted.begin(), sorted.end());
  onChildrenChanged();
}

void VxNode::renderRoot(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld, float dt) {
  // Alpha starts at 1, the neutral factor for the products formed on the way down.
  render(context, projection, parentWorld, 1.0f, dt);
}

// Passes the notice up until a node without a parent ends the chain. An override that does not
// call this version stops it from climbing further.
void VxNode::onChildrenChanged() {
  if (parent_) parent_->onChildrenChanged();
}

void VxNode::onContentChanged() {
  if (parent_) parent_->onContentChanged();
}

// World alpha is a product along the path from the root, so a change affects the whole subtree.
// Only flags are lowered here; the product is formed at the next render.
void VxNode::onAlphaChanged() {
  alphaValid_ = false;
  for (auto& child : children_) child->onAlphaChanged();
}

void VxNode::onTransformChanged() {
  worldValid_ = false;
  for (auto& child : children_) child->onTransformChanged();
}

void VxNode::refreshCaches(const VxMatrix& parentWorld, float parentAlpha) {
  // While the flag is up, the matrix passed in is ignored. A caller that starts rendering with a
  // different parent matrix must call invalidateMatrixTree first, or the old placement stays in
  // use.
  if (!worldValid_) {
    computeWorldMatrix(worldMatrix_, parentWorld);
    worldValid_ = true;
  }
  if (!alphaValid_) {
    // For example, a node at 0.5 under a parent at 0.5 is drawn at 0.25.
    worldAlpha_ = parentAlpha * alpha_;
    alphaValid_ = true;
  }
}

void VxNode::render(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld, float parentAlpha,
                    float dt) {
  // A disabled node cuts off its whole branch: nothing below it is drawn or updated from here.
  if (!enabled_) return;
  // A hidden branch is not drawn, but its time goes on through update. The caches are not
  // refreshed, so lowered flags wait until the node is shown again.
  if (!visible_) {
    update(context, dt);
    return;
  }
  // Has to come before draw and the child loop, since both take the cached matrix and alpha.
  // Children are drawn after their parent, in list order.
  refreshCaches(parentWorld, parentAlpha);
  draw(context, projection, worldMatrix_, worldAlpha_, dt);
  // By index and with a held reference, so that a child that rearranges its siblings while drawing cannot
  // invalidate the walk; no allocation per frame.
  for (size_t i = 0; i < children_.size(); ++i) {
    NodePtr child = children_[i];
    child->render(context, projection, worldMatrix_, worldAlpha_, dt);
  }
}

// Visits the node before its children and goes down the subtree whatever visible or enabled flags
// the descendants carry.
void VxNode::update(VxContext& context, float dt) {
  onUpdate(context, dt);
  for (size_t i = 0; i < children_.size(); ++i) {
    NodePtr child = children_[i];
    child->update(context, dt);
  }
}

// ---- VxShape --------------------------------------------------------------------------------------------------

void VxShape::setupBuffers(int vertexCount, std::uint32_t primitive) {
  setupBuffers(vertexCount, primitive, false, 0, 0);
}

// Creates new buffers on each call, so positions, texture coordinates and indices must be uploaded
// again afterwards. Blend settings made earlier are also reset to the defaults.
void VxShape::setupBuffers(int vertexCount, std::uint32_t primitive, bool useIndices, int indexCount,
                           std::uint32_t indexType) {
  vertexCount_ = vertexCount;
  primitive_ = primitive;
  useIndices_ = useIndices;
  indexCount_ = useIndices ? indexCount : 0;
  indexType_ = useIndices ? indexType : 0;
  positionBuffer_ = std::make_shared<GLBuffer>(1);
  texcoordBuffer_ = std::make_shared<GLBuffer>(1);
  indexBuffer_.reset();
  if (useIndices) indexBuffer_ = std::make_shared<GLBuffer>(1);
  if (!positionBuffer_->isValid() || !texcoordBuffer_->isValid() || (indexBuffer_ && !indexBuffer_->isValid())) {
    vertexCount_ = 0;  // no mesh to draw with
  }
  resetBlend();
}

namespace {
// Does nothing without a valid buffer or data. glBufferData copies the bytes, so the caller may
// release its array right after the call.
void uploadArray(const std::shared_ptr<GLBuffer>& buffer, const void* data, size_t bytes) {
  if (!buffer || !buffer->isValid() || !data) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer->bufferId(0));
  // Index data goes through this target too. The stored bytes do not depend on the target, and
  // drawMesh later binds that buffer as the element array.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

size_t indexBytes(std::uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_INT: return 4;
    case GL_UNSIGNED_SHORT: return 2;
    case GL_UNSIGNED_BYTE: return 1;
    // Size 0 marks an unsupported type and makes uploadIndices skip the upload.
    default: return 0;
  }
}
}  // namespace

void VxShape::uploadPositions(const float* positions) {
  // Three 4-byte floats per vertex make 12 bytes. The size comes from the count given to
  // setupBuffers, so the array must cover all those vertices.
  uploadArray(positionBuffer_, positions, static_cast<size_t>(vertexCount_) * 12);
}

void VxShape::uploadTexcoords(const float* texcoords) {
  uploadArray(texcoordBuffer_, texcoords, static_cast<size_t>(vertexCount_) * 8);
}

void VxShape::uploadIndices(const void* indices) {
  if (!useIndices_) return;
  size_t size = indexBytes(indexType_);
  if (size == 0) return;
  uploadArray(indexBuffer_, indices, static_cast<size_t>(indexCount_) * size);
}

void VxShape::draw(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) {
  if (vertexCount_ == 0) return;
  prepare(context, projection, world, alpha, dt);
  // Set after prepare, so drawContent starts with this element's blending even if prepare changed
  // the GL state.
  applyBlend();
  drawContent(context, projection, world, alpha, dt);
}

void VxShape::drawMesh(int positionLocation, int texcoordLocation) const {
  if (vertexCount_ == 0) return;
  if (positionLocation >= 0 && positionBuffer_) {
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(positionLocation));
    // GL records the buffer bound at this call as the attribute's source, which is why it can be
    // unbound straight away.
    glVertexAttribPointer(static_cast<GLuint>(positionLocation), 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  if (texcoordLocation >= 0 && texcoordBuffer_) {
    glBindBuffer(GL_ARRAY_BUFFER, texcoordBuffer_->bufferId(0));
    glEnableVertexAttribArray(static_cast<GLuint>(texcoordLocation));
    glVertexAttribPointer(static_cast<GLuint>(texcoordLocation), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  if (indexBuffer_ && useIndices_) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->bufferId(0));
    // The null pointer means offset 0 in the bound element buffer, so unlike the vertex buffers
    // this one must stay bound until the draw call has been made.
    glDrawElements(primitive_, indexCount_, indexType_, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(primitive_, 0, vertexCount_);
  }
  // A deleted buffer leaves an enabled array pointing at client address 0; never leave one enabled.
  if (positionLocation >= 0) glDisableVertexAttribArray(static_cast<GLuint>(positionLocation));
  if (texcoordLocation >= 0) glDisableVertexAttribArray(static_cast<GLuint>(texcoordLocation));
}

void VxShape::drawTextured(VxContext& context, const VxMatrix& projection, const VxMatrix& world,
                           const VxMatrix& model, std::uint32_t textureId, float alpha) const {
  auto& program = context.programManager()->program(kVxProgramTexture);
  if (!program) return;
  // The uniform calls below act on the current program, so this has to come first.
  program->use();
  glUniformMatrix4fv(program->uniformLocation("u_ProjMat"), 1, GL_FALSE, projection.m);
  glUniformMatrix4fv(program->uniformLocation("u_WorldMat"), 1, GL_FALSE, world.m);
  glUniformMatrix4fv(program->uniformLocation("u_ModelMat"), 1, GL_FALSE, model.m);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textureId);
  // The sampler takes the number of the texture unit, 0 for GL_TEXTURE0, and not the texture's id.
  glUniform1i(program->uniformLocation("SamplerRGBA"), 0);
  glUniform1f(program->uniformLocation("u_Alpha"), alpha);
  drawMesh(program->attributeLocation("a_Position"), program->attributeLocation("a_Texcoord"));
}

// ---- VxView ---------------------------------------------------------------------------------------------------

bool vxgrid_fits(long long cols, long long rows, const char* who) {
  // Each cell has 4 vertices of its own, so 16384 cells use 65536 vertices, numbered 0 to 65535,
  // exactly the 16-bit range. Testing the signs first keeps two negative counts from passing as a
  // positive product, and the wide type holds products such as 100000 x 100000.
  if (cols < 1 || rows < 1 || cols * rows > VxView::kMaxCells) {
    vxlog_error(nullptr, "%s: grid of %lld x %lld cells refused (1 to %lld cells)", who, cols, rows,
                VxView::kMaxCells);
    return false;
  }
  return true;
}

// A refused grid leaves the vertex count at 0 and creates no buffers, though the requested size
// and counts remain readable. The positions are uploaded directly rather than through resize,
// which would call the pure virtual onSizeChanged during construction.
VxView::VxView(int cols, int rows, float width, float height)
    : width_(width), height_(height), cols_(cols), rows_(rows) {
  if (!vxgrid_fits(cols, rows, "VxView")) return;
  const int cells = cols * rows;
  setupBuffers(cells * 4, GL_TRIANGLES, true, cells * 6, GL_UNSIGNED_SHORT);
  if (vertexCount_ == 0) return;
  std::vector<float> texcoords(static_cast<size_t>(cells) * 8);
  std::vector<std::uint16_t> indices(static_cast<size_t>(cells) * 6);
  size_t t = 0, k = 0;
  float t0 = 0.0f;
  for (int r = 0; r < rows; ++r) {
    float s0 = 0.0f;
    const float t1 = t0 + 1.0f / static_cast<float>(rows);
    for (int c = 0; c < cols; ++c) {
      const float s1 = s0 + 1.0f / static_cast<float>(cols);
      // Corners run top left, top right, bottom right, bottom left. uploadGridPositions must write
      // them in the same order, or the image would be attached to the wrong corners.
      const float tc[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
      for (float v : tc) texcoords[t++] = v;
      const auto b = static_cast<std::uint16_t>((r * cols + c) * 4);
      // Two triangles share the diagonal from top left to bottom right, both counter-clockwise for
      // a positive size. In a grid of 3 columns, row 1, column 2 gives b = (3 + 2) x 4 = 20 and
      // the indices 20, 22, 21 and 20, 23, 22.
      const std::uint16_t idx[6] = {b, static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1), b,
                                    static_cast<std::uint16_t>(b + 3), static_cast<std::uint16_t>(b + 2)};
      for (auto v : idx) indices[k++] = v;
      s0 = s1;
    }
    t0 = t1;
  }
  uploadGridPositions();
  uploadTexcoords(texcoords.data());
  uploadIndices(indices.data());
}

void VxView::uploadGridPositions() {
  // Also protects the divisions below, since a refused grid may have 0 columns or rows.
  if (vertexCount_ == 0) return;
  std::vector<float> positions(static_cast<size_t>(cols_) * static_cast<size_t>(rows_) * 12);
  const float dx = width_ / static_cast<float>(cols_);
  const float dy = height_ / static_cast<float>(rows_);
  size_t p = 0;
  // Rows go downwards from the top edge while t grows from 0, so t = 0 lies at the top. A height
  // of 60 in 3 rows gives the edges 30, 10, -10 and -30.
  float y0 = height_ / 2.0f;
  for (int r = 0; r < rows_; ++r) {
    const float y1 = y0 - dy;
    float x0 = -width_ / 2.0f;
    for (int c = 0; c < cols_; ++c) {
      const float x1 = x0 + dx;
      const float v[12] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
      for (float f : v) positions[p++] = f;
      // Neighbouring cells reuse the same computed edge, so rounding cannot open a gap between
      // them.
      x0 = x1;
    }
    y0 = y1;
  }
  uploadPositions(positions.data());
}

void VxView::resize(float width, float height) {
  width_ = width;
  height_ = height;
  // Runs before the hooks, so an override finds size and mesh in agreement. A view without a mesh
  // skips the upload but still raises both hooks.
  uploadGridPositions();
  onContentChanged();
  onSizeChanged();
}

}  // namespace ky2d
