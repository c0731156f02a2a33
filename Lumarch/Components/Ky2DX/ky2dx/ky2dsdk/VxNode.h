#pragma once
// The scene tree of a story frame: the animatable element (VxElement), the node with its cached world matrix,
// cached alpha and z-ordered children (VxNode), the group nodes (VxEmptyNode, VxWorld), and the nodes with a GL
// vertex mesh (VxShape, VxView). Concrete views derive from VxView or VxShape.
//
// Not locked: the owner calls one operation at a time, with the engine's GL context current whenever GL objects are
// created or drawn. Parents own their children (shared pointers); `parent` is a plain, non-owning pointer.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxContext;
class GLBuffer;

class VxElement : public VxBase, public VxAnimableTarget {
 public:
  VxElement();

  // Each setter stores the value and raises its hook, even when the value did not change.
  void setVisible(bool visible) override;
  void setAlpha(float alpha) override;
  void setScale(float x, float y, float z) override;
  void setRotation(float x, float y, float z) override;
  void setPosition(float x, float y, float z) override;
  bool isVisible() const override { return visible_; }
  float alpha() const override { return alpha_; }
  const VxVec3& scale() const override { return scale_; }
  const VxVec3& rotation() const override { return rotation_; }
  const VxVec3& position() const override { return position_; }

  void setName(const char* name) { name_ = name ? name : ""; }
  const char* name() const { return name_.c_str(); }

  void setBlendColor(const VxVec4& color) { blendColor_ = color; }
  void setBlendEquationRGB(std::uint32_t e) { blendEquationRGB_ = e; }
  void setBlendEquationAlpha(std::uint32_t e) { blendEquationAlpha_ = e; }
  void setBlendSrcRGB(std::uint32_t f) { blendSrcRGB_ = f; }
  void setBlendDstRGB(std::uint32_t f) { blendDstRGB_ = f; }
  void setBlendSrcAlpha(std::uint32_t f) { blendSrcAlpha_ = f; }
  void setBlendDstAlpha(std::uint32_t f) { blendDstAlpha_ = f; }
  void resetBlend();

  // world = parent x T(position) x S(scale) x Rz x Ry x Rx
  void computeWorldMatrix(VxMatrix& out, const VxMatrix& parent) const;

 protected:
  virtual void onVisibleChanged() = 0;
  virtual void onAlphaChanged() = 0;
  virtual void onTransformChanged() = 0;
  virtual void reserved() = 0;

  // Applies the blend colour, equations and factors of this element (shapes, before they draw).
  void applyBlend() const;

  bool visible_ = true;
  float alpha_ = 1.0f;
  VxVec3 scale_{1, 1, 1};
  VxVec3 rotation_{0, 0, 0};
  VxVec3 position_{0, 0, 0};
  std::string name_;
  VxVec4 blendColor_{0, 0, 0, 0};
  std::uint32_t blendEquationRGB_;
  std::uint32_t blendEquationAlpha_;
  std::uint32_t blendSrcRGB_;
  std::uint32_t blendDstRGB_;
  std::uint32_t blendSrcAlpha_;
  std::uint32_t blendDstAlpha_;
};

class VxNode : public VxElement {
 public:
  using NodePtr = std::shared_ptr<VxNode>;

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  void setTag(int tag) { tag_ = tag; }
  int tag() const { return tag_; }
  void setZOrder(float z) { zOrder_ = z; }
  float zOrder() const { return zOrder_; }

  void setParent(VxNode* parent);
  VxNode* parent() const { return parent_; }

  int childCount() const { return static_cast<int>(children_.size()); }
  // Throws std::out_of_range ("deque") for an index outside the children: the engine's only exception.
  NodePtr& childAt(int index);
  int indexOfChild(const NodePtr& child) const;
  void addChild(const NodePtr& child);
  void removeChild(VxNode* child);
  void removeFromParent();
  void removeAllChildren(bool recursive);
  void setChildrenVisible(bool visible, bool recursive);
  // Appends every descendant, depth-first pre-order.
  void collectDescendants(std::deque<NodePtr>& out) const;
  // Stable z ordering: each z order becomes (int)z + position / 10000, then the children are sorted by it.
  void sortChildren();

  void renderRoot(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld, float dt);
  void invalidateMatrixTree() { onTransformChanged(); }

  const VxMatrix& worldMatrix() const { return worldMatrix_; }
  bool isWorldValid() const { return worldValid_; }
  float worldAlpha() const { return worldAlpha_; }
  bool isAlphaValid() const { return alphaValid_; }

  virtual void onChildrenChanged();
  virtual void onContentChanged();
  virtual void render(VxContext& context, const VxMatrix& projection, const VxMatrix& parentWorld, float parentAlpha,
                      float dt);
  virtual void update(VxContext& context, float dt);
  virtual void draw(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                    float dt) = 0;
  virtual void onUpdate(VxContext& context, float dt) = 0;

 protected:
  void onVisibleChanged() override {}
  void onAlphaChanged() override;
  void onTransformChanged() override;
  void reserved() override {}

  // Brings the cached world matrix and alpha up to date (steps shared by every render override).
  void refreshCaches(const VxMatrix& parentWorld, float parentAlpha);

  bool enabled_ = true;
  VxNode* parent_ = nullptr;
  std::deque<NodePtr> children_;
  bool worldValid_ = false;
  VxMatrix worldMatrix_;
  bool alphaValid_ = false;
  float worldAlpha_ = 1.0f;
  int tag_ = 0;
  float zOrder_ = 0.0f;
};

// A node that draws nothing: a group.
class VxEmptyNode : public VxNode {
 public:
  void draw(VxContext&, const VxMatrix&, const VxMatrix&, float, float) override {}
  void onUpdate(VxContext&, float) override {}
};

// The root node of an engine.
class VxWorld : public VxEmptyNode {};

// A node with GL vertex, texture-coordinate and (optionally) index buffers.
class VxShape : public VxNode {
 public:
  void setupBuffers(int vertexCount, std::uint32_t primitive);
  void setupBuffers(int vertexCount, std::uint32_t primitive, bool useIndices, int indexCount, std::uint32_t indexType);
  void uploadPositions(const float* positions);  // vertexCount x 3 floats
  void uploadTexcoords(const float* texcoords);  // vertexCount x 2 floats
  void uploadIndices(const void* indices);       // indexCount indices of the index type

  int vertexCount() const { return vertexCount_; }
  int indexCount() const { return indexCount_; }

  void draw(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha, float dt) override;
  void onUpdate(VxContext&, float) override {}
  virtual void prepare(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                       float dt) = 0;
  virtual void drawContent(VxContext& context, const VxMatrix& projection, const VxMatrix& world, float alpha,
                           float dt) = 0;

 protected:
  // Binds the mesh to the given attribute locations of the current program (-1: not used) and draws it, indexed
  // when the shape has indices. The attribute arrays are disabled again afterwards.
  void drawMesh(int positionLocation, int texcoordLocation) const;
  // Draws the mesh with the texture program (2): projection, world and model matrices, the texture on unit 0 and
  // `alpha` multiplied into the texel's alpha.
  void drawTextured(VxContext& context, const VxMatrix& projection, const VxMatrix& world, const VxMatrix& model,
                    std::uint32_t textureId, float alpha) const;

  int vertexCount_ = 0;
  std::shared_ptr<GLBuffer> positionBuffer_;
  std::shared_ptr<GLBuffer> texcoordBuffer_;
  bool useIndices_ = false;
  std::shared_ptr<GLBuffer> indexBuffer_;
  int indexCount_ = 0;
  std::uint32_t indexType_ = 0;
  std::uint32_t primitive_ = 0;
};

// A shape built as a grid of cols x rows cells over width x height, centred on the origin, +y up. A grid needs at
// least one column and row and at most 16384 cells (16-bit indices); otherwise the view logs and has no mesh (it
// then draws nothing).
class VxView : public VxShape {
 public:
  static constexpr long long kMaxCells = 16384;

  VxView(int cols, int rows, float width, float height);

  float width() const { return width_; }
  float height() const { return height_; }
  int columns() const { return cols_; }
  int rows() const { return rows_; }

  void prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float) override {}
  // Stores the size, rebuilds the positions (texture coordinates and indices stay), then raises
  // onContentChanged and onSizeChanged.
  virtual void resize(float width, float height);
  virtual void onSizeChanged() = 0;

 protected:
  void uploadGridPositions();

  float width_;
  float height_;
  int cols_;
  int rows_;
};

// Tells whether a cols x rows grid fits 16-bit indices; logs the refusal under `who`.
bool vxgrid_fits(long long cols, long long rows, const char* who);

}  // namespace ky2d
