/*
 * Exercises the node tree through real GL frames: what gets drawn or updated, how alpha and
 * matrices pass from parent to child, how children are moved and sorted, and what a textured view
 * puts on screen. The node tests build small trees of probes whose overrides record what reaches
 * them, then compare the records after a render from the root. View tests call draw directly or go
 * through the engine's world and camera. Every test gets a new engine from the fixture, created
 * after the GL base class has been set up.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

// A group node that records what reached it.
class ProbeNode : public VxEmptyNode {
 public:
  // Only the latest alpha and world matrix are kept, so after a frame that skips the node they
  // still hold the older values; the counter tells whether a draw took place.
  void draw(VxContext&, const VxMatrix&, const VxMatrix& world, float alpha, float) override {
    ++draws;
    lastAlpha = alpha;
    lastWorld = world;
  }
  void onUpdate(VxContext&, float) override { ++updates; }
  // Hands the notice on to the base class, because overriding without that call would cut off the
  // node's own reaction to a changed child list.
  void onChildrenChanged() override {
    ++childrenChanged;
    VxNode::onChildrenChanged();
  }
  int draws = 0;
  int updates = 0;
  int childrenChanged = 0;
  float lastAlpha = -1.0f;
  VxMatrix lastWorld;
};

class VxNodeTest : public testing::GlTest {
 protected:
  void SetUp() override {
    testing::GlTest::SetUp();
    engine.reset(VxEngine::create());
  }
  // Both matrices are default ones, so what a probe sees in its world matrix comes from the nodes'
  // transforms alone.
  void render(VxNode& root) { root.renderRoot(*engine, VxMatrix(), VxMatrix(), 0.0f); }
  std::shared_ptr<VxEngine> engine;
};

TEST_F(VxNodeTest, EnabledAndVisibleDecideWhatIsDrawnAndUpdated) {
  struct Case {
    const char* name;
    bool enabled, visible;
    int parentDraws, childDraws, childUpdates;
  };
  // Drawing and updating exclude each other here: a shown node gets draw and no onUpdate, while
  // below a hidden parent the nodes get onUpdate and no draw. Disabling the parent stops both.
  const Case cases[] = {
      {"shown", true, true, 1, 1, 0},
      {"hidden: subtree updated, not drawn", true, false, 0, 0, 1},
      {"disabled: nothing at all", false, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto root = std::make_shared<ProbeNode>();
    auto parent = std::make_shared<ProbeNode>();
    auto child = std::make_shared<ProbeNode>();
    // Disabled in every row, so it shows that the flag on a descendant blocks drawing but does not
    // block the update that runs through a hidden subtree.
    auto disabledGrandchild = std::make_shared<ProbeNode>();
    disabledGrandchild->setEnabled(false);
    root->addChild(parent);
    parent->addChild(child);
    child->addChild(disabledGrandchild);
    parent->setEnabled(c.enabled);
    parent->setVisible(c.visible);
    render(*root);
    EXPECT_EQ(parent->draws, c.parentDraws) << c.name;
    EXPECT_EQ(child->draws, c.childDraws) << c.name;
    EXPECT_EQ(child->updates, c.childUpdates) << c.name;
    // update ignores the enabled flag of descendants
    EXPECT_EQ(disabledGrandchild->updates, c.childUpdates) << c.name;
    EXPECT_EQ(disabledGrandchild->draws, 0) << c.name;
  }
}

TEST_F(VxNodeTest, AlphaAccumulatesAndFollowsLaterChanges) {
  auto root = std::make_shared<ProbeNode>();
  auto parent = std::make_shared<ProbeNode>();
  auto child = std::make_shared<ProbeNode>();
  root->addChild(parent);
  parent->addChild(child);
  parent->setAlpha(0.5f);
  child->setAlpha(0.5f);
  render(*root);
  EXPECT_FLOAT_EQ(child->lastAlpha, 0.25f);
  // Only the parent changes, yet the child must now see 1.0 * 0.5 = 0.5 instead of 0.5 * 0.5 =
  // 0.25, so the product may not be kept from the first frame.
  parent->setAlpha(1.0f);
  render(*root);
  EXPECT_FLOAT_EQ(child->lastAlpha, 0.5f);
}

TEST_F(VxNodeTest, WorldMatrixComposesParentTranslateScaleAndRotations) {
  auto root = std::make_shared<ProbeNode>();
  auto parent = std::make_shared<ProbeNode>();
  auto child = std::make_shared<ProbeNode>();
  root->addChild(parent);
  parent->addChild(child);
  parent->setPosition(100, 0, 0);
  parent->setScale(2, 2, 1);
  child->setPosition(10, 0, 0);
  child->setRotation(0, 0, 90);
  render(*root);
  VxVec4 p;
  vxmatrix_transform(p, child->lastWorld, VxVec4(1, 0, 0, 1));
  // (1,0) turned 90 degrees -> (0,1), moved by 10 -> (10,1), scaled by 2 -> (20,2), moved by 100 -> (120,2)
  EXPECT_NEAR(p.x, 120.0f, 1e-4f);
  EXPECT_NEAR(p.y, 2.0f, 1e-4f);
  // Cached until a hook clears it: moving the parent reaches the child on the next frame.
  parent->setPosition(0, 0, 0);
  // With the parent at the origin the same point goes (1,0) -> (0,1) -> (10,1) -> (20,2), so x is
  // 20 although the child itself was not touched.
  render(*root);
  vxmatrix_transform(p, child->lastWorld, VxVec4(1, 0, 0, 1));
  EXPECT_NEAR(p.x, 20.0f, 1e-4f);
}

TEST_F(VxNodeTest, ChildrenMoveBetweenParentsAndRejectBadIndices) {
  auto a = std::make_shared<ProbeNode>();
  auto b = std::make_shared<ProbeNode>();
  auto child = std::make_shared<ProbeNode>();
  auto other = std::make_shared<ProbeNode>();
  a->addChild(child);
  b->addChild(other);
  // Adding the child may already have raised the counter, so the move is measured against this
  // value. Adding it to b takes it out of a and must notify a exactly once.
  const int aChanges = a->childrenChanged;
  b->addChild(child);
  EXPECT_EQ(a->childCount(), 0);
  EXPECT_EQ(a->childrenChanged, aChanges + 1);
  EXPECT_EQ(b->indexOfChild(child), 1);
  EXPECT_EQ(child->parent(), b.get());
  // Two children make 0 and 1 the valid indices, so 2 and -1 test both edges.
  EXPECT_THROW(b->childAt(2), std::out_of_range);
  EXPECT_THROW(b->childAt(-1), std::out_of_range);
  b->removeChild(a.get());  // not a child: nothing happens
  EXPECT_EQ(b->childCount(), 2);
  child->removeFromParent();
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(b->indexOfChild(child), -1);

  auto deep = std::make_shared<ProbeNode>();
  other->addChild(deep);
  b->addChild(child);
  std::deque<VxNode::NodePtr> all;
  b->collectDescendants(all);
  // The order is depth first with each node before its own children, and b itself is not in the
  // list: other, then deep below it, then child.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], other);
  EXPECT_EQ(all[1], deep);
  EXPECT_EQ(all[2], child);
  // With true the removal goes down the tree as well, so other also loses deep.
  b->removeAllChildren(true);
  EXPECT_EQ(other->childCount(), 0);
  EXPECT_EQ(deep->parent(), nullptr);
}

TEST_F(VxNodeTest, SortChildrenKeepsEqualOrdersStableAndRewritesZ) {
  struct Case {
    std::vector<float> z;
    std::vector<int> order;  // original positions, in sorted order
    std::vector<float> after;
  };
  // The new z is the old one cut towards zero plus 0.0001 times the original position counted from
  // 1. For {2, 1, 1} the sorted children are numbers 1, 2 and 0, giving 1 + 0.0002, 1 + 0.0003 and
  // 2 + 0.0001. For -1.5 in first place it is -1 + 0.0001 = -0.9999.
  const Case cases[] = {
      {{2, 1, 1}, {1, 2, 0}, {1.0002f, 1.0003f, 2.0001f}},
      {{-1.5f, 0}, {0, 1}, {-0.9999f, 0.0002f}},
      {{5.7f}, {0}, {5.7f}},  // a single child is left alone
  };
  for (const Case& c : cases) {
    auto parent = std::make_shared<ProbeNode>();
    std::vector<std::shared_ptr<ProbeNode>> kids;
    for (float z : c.z) {
      kids.push_back(std::make_shared<ProbeNode>());
      kids.back()->setZOrder(z);
      parent->addChild(kids.back());
    }
    parent->sortChildren();
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(parent->childAt(static_cast<int>(i)), kids[static_cast<size_t>(c.order[i])]) << i;
      EXPECT_NEAR(parent->childAt(static_cast<int>(i))->zOrder(), c.after[i], 1e-5f) << i;
    }
  }
}

// A view that counts prepare calls.
class CountingView : public VxView {
 public:
  CountingView(int cols, int rows, float w, float h) : VxView(cols, rows, w, h) {}
  void prepare(VxContext&, const VxMatrix&, const VxMatrix&, float, float) override { ++prepares; }
  void drawContent(VxContext&, const VxMatrix&, const VxMatrix&, float, float) override {}
  void onSizeChanged() override { ++sizeChanges; }
  int prepares = 0;
  int sizeChanges = 0;
};

TEST_F(VxNodeTest, ViewGridsAreBoundedAndAShapeWithoutVerticesDrawsNothing) {
  struct Case {
    int cols, rows;
    bool mesh;
  };
  // 128 x 128 is the largest grid accepted here and one more column is refused. 65536 x 65536 is
  // 2^32, which wraps to 0 in 32 bits, so the limit has to hold without relying on a wrapped
  // product.
  const Case cases[] = {{1, 1, true}, {128, 128, true}, {0, 4, false}, {4, -1, false}, {129, 128, false},
                        {65536, 65536, false}};
  for (const Case& c : cases) {
    // A new capture per row keeps a refusal logged by one case from counting for the next.
    testing::LogCapture log;
    CountingView view(c.cols, c.rows, 100, 50);
    EXPECT_EQ(view.vertexCount() > 0, c.mesh) << c.cols << "x" << c.rows;
    EXPECT_EQ(log.contains("refused"), !c.mesh);
    view.draw(*engine, VxMatrix(), VxMatrix(), 1.0f, 0.0f);
    EXPECT_EQ(view.prepares, c.mesh ? 1 : 0);
  }
  CountingView view(2, 1, 100, 50);
  view.resize(200, 10);
  EXPECT_EQ(view.width(), 200.0f);
  EXPECT_EQ(view.sizeChanges, 1);
}

TEST_F(VxNodeTest, StandardCameraShowsAFullSizeViewPixelForPixel) {
  const int W = 96, H = 64;
  const testing::Rgba picture = testing::gradient(W, H);
  const std::uint32_t texture = testing::makeTexture(picture);
  engine->setStoryCamera(W, H);
  // The view is as large as the canvas and the camera is set to the same size, so one texel should
  // land on one pixel.
  auto view = std::make_shared<VxTextureView>(static_cast<float>(W), static_cast<float>(H));
  view->setTexture(0, VxTextureInfo{0, W, H, texture, false});
  engine->world()->addChild(view);
  VxCanvas1 canvas(W, H);
  canvas.bind();
  // Clears to transparent black, so any pixel the view fails to cover differs from the picture.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  engine->renderFrame(0.0f);
  // The frame is upright on screen: GL row 0 is the bottom of the picture.
  const testing::Rgba out = testing::readPixels(W, H).flipped();
  canvas.unbind();
  EXPECT_TRUE(testing::pixelsNear(picture, out, 2));
  engine->releaseResources();
  // The test made this texture itself and so deletes it itself, after the engine has let go of its
  // resources.
  testing::deleteTexture(texture);
}

}  // namespace
}  // namespace ky2d
