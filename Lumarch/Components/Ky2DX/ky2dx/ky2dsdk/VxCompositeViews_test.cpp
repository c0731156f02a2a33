/*
 * Draws composite views through a scene and compares the frame's pixels with pictures worked out
 * on the CPU. The tests set up a camera and a texture, hang a view in the scene with add, then
 * call frame, which draws and hands back the pixels. The test holds its views by shared pointer,
 * so it can change one between two frames and see the effect of that change alone. View positions
 * count from the centre, pixel lookups from the top left corner.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/SceneTest.h"

namespace ky2d {
namespace {

using testing::Rgba;

class VxCompositeViewsTest : public testing::SceneTest {};

TEST_F(VxCompositeViewsTest, ComplexViewEqualsItsChildUpright) {
  const int W = 80, H = 60;
  useCamera(W, H);
  const Rgba picture = testing::gradient(W, H);
  const std::uint32_t texture = testing::makeTexture(picture);
  auto complex = std::make_shared<VxComplexView>(W, H);
  auto child = std::make_shared<VxTextureView>(W, H);
  child->setTexture(0, VxTextureInfo{0, W, H, texture, false});
  complex->addChild(child);
  add(complex);
  const Rgba out = frame();
  // The picture passes through two draws, child into canvas and canvas into frame. Two flips would
  // cancel out here, so the canvas texture is read back separately below.
  EXPECT_TRUE(testing::pixelsNear(picture, out, 2));
  // Its texture keeps the picture's orientation (texture row 0 = the top row), and is marked dynamic.
  const VxTextureInfo& made = complex->texture();
  EXPECT_TRUE(made.dynamic);
  EXPECT_TRUE(testing::pixelsNear(picture, testing::readTexture(made.textureId, W, H), 2));

  // A child centred outside the middle is cut off by the canvas edge.
  auto sideways = std::make_shared<VxTextureView>(40, H);
  sideways->setTexture(0, VxTextureInfo{0, W, H, texture, false});
  // The 40 wide child centred at x = 40 spans 20 to 60; the canvas ends at 40, so only 20 to 40
  // remains.
  sideways->setPosition(W / 2.0f, 0, 0);
  // The full-size child would otherwise fill the column expected to be empty.
  child->setVisible(false);
  complex->addChild(sideways);
  const Rgba cut = frame();
  // 22 left of the centre is column 18, outside the child; 22 right is column 62, just inside its
  // left edge.
  EXPECT_EQ(cut.at(W / 2 - 22, H / 2)[3], 0);
  EXPECT_EQ(cut.at(W / 2 + 22, H / 2)[3], 255);
  testing::deleteTexture(texture);
}

TEST_F(VxCompositeViewsTest, ComplexViewRendersOffscreenOnlyWhenDirty) {
  useCamera(32, 32);
  const std::uint32_t texture = testing::makeTexture(testing::noise(32, 32, 4));
  auto complex = std::make_shared<VxComplexView>(32, 32);
  complex->setAlwaysRender(false);
  auto child = std::make_shared<VxTextureView>(32, 32);
  child->setTexture(0, VxTextureInfo{0, 32, 32, texture, false});
  complex->addChild(child);
  add(complex);
  frame();
  EXPECT_EQ(complex->offscreenPasses(), 1);
  struct Step {
    const char* name;
    std::function<void()> change;
    // The running total after the step, not what the step adds, so inserting or moving a step
    // shifts the numbers after it.
    int passes;
  };
  // The steps build on each other: the filter set in the fourth is what makes the sixth a
  // replacement.
  const Step steps[] = {
      {"nothing changed", [] {}, 1},
      {"a child's texture", [&] { child->setTexture(0, VxTextureInfo{0, 32, 32, texture, false}); }, 2},
      {"a child moved: not a content change", [&] { child->setPosition(3, 0, 0); }, 2},
      {"the first filter on a clean view", [&] { complex->setFilter(std::make_shared<VxGrayFilter>(32, 32, 32, 32)); },
       2},
      {"markDirty", [&] { complex->markDirty(); }, 3},
      {"a replaced filter", [&] { complex->setFilter(std::make_shared<VxGrayFilter>(32, 32, 32, 32)); }, 4},
      {"a resize", [&] { complex->resize(32, 32); }, 5},
      {"hidden and shown", [&] {
         // Hiding, a frame and showing cost one pass together, 5 to 6. The inner frame makes the
         // hidden state go through a draw.
         complex->setVisible(false);
         frame();
         complex->setVisible(true);
       }, 6},
  };
  for (const Step& s : steps) {
    s.change();
    frame();
    EXPECT_EQ(complex->offscreenPasses(), s.passes) << s.name;
  }
  // The filter runs over the canvas: the output is grey.
  const Rgba out = frame();
  const std::uint8_t* p = out.at(16, 16);
  EXPECT_NEAR(p[0], p[1], 1);
  EXPECT_NEAR(p[1], p[2], 1);
  // Takes the views out of the scene before the texture they use is deleted.
  engine->releaseResources();
  testing::deleteTexture(texture);
}

TEST_F(VxCompositeViewsTest, RegionCellsShowFragmentsWithTheirOwnTransform) {
  const int W = 64, H = 48;
  useCamera(W, H, false);
  const Rgba picture = testing::gradient(W, H);
  const std::uint32_t texture = testing::makeTexture(picture);
  auto regions = std::make_shared<VxRegionsView>(W, H);
  auto child = std::make_shared<VxTextureView>(W, H);
  child->setTexture(0, VxTextureInfo{0, W, H, texture, false});
  regions->addChild(child);
  // Six x, y pairs in units of the view's size: two triangles sharing the diagonal from (-0.5,
  // 0.5) to (0.5, -0.5), which together cover the view.
  const float whole[12] = {-0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f};
  auto cell = std::make_shared<VxRegionCell>(regions.get(), 6, whole);
  regions->addCell(cell);
  add(regions);
  // The regions view renders its children with the story camera into its canvas; drawn through an orthographic
  // frame of the same size, the whole cell gives the picture back.
  EXPECT_TRUE(testing::pixelsNear(picture, frame(), 2));
  // Only the cell moves, not the child: pixel x now shows picture column x - 16, and columns 0 to
  // 15 stay empty.
  cell->setPosition(16, 0, 0);
  const Rgba shifted = frame();
  EXPECT_EQ(shifted.at(8, H / 2)[3], 0);
  for (int x = 20; x < W; x += 9)
    EXPECT_NEAR(shifted.at(x, H / 2)[0], picture.at(x - 16, H / 2)[0], 2) << x;
  testing::deleteTexture(texture);
}

TEST_F(VxCompositeViewsTest, NinePatchKeepsCornersAndStretchesTheRest) {
  // A 90 x 90 texture of nine 30 x 30 blocks, each its own colour, into a 300 x 100 view.
  Rgba patch(90, 90);
  // Red gives the column and green the row, each 40, 120 or 200, so a swapped or mirrored block
  // cannot match.
  auto colourOf = [](int row, int column) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 + 80 * column),
                                       static_cast<std::uint8_t>(40 + 80 * row),
                                       static_cast<std::uint8_t>(row * 3 + column == 4 ? 255 : 0)};
  };
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 90; ++x) {
      const auto c = colourOf(y / 30, x / 30);
      patch.set(x, y, c[0], c[1], c[2], 255);
    }
  const std::uint32_t texture = testing::makeTexture(patch);
  useCamera(300, 100, false);
  auto view = std::make_shared<VxExpandView>(300, 100);
  view->setTexture(0, VxTextureInfo{0, 90, 90, texture, false});
  add(view);
  const Rgba out = frame();
  // Block borders in the view: corners keep their 30 pixels, while the middle grows from 30 to 240
  // across and from 30 to 40 down.
  const int xs[4] = {0, 30, 270, 300}, ys[4] = {0, 30, 70, 100};
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) {
      int column = x < 30 ? 0 : x < 270 ? 1 : 2, row = y < 30 ? 0 : y < 70 ? 1 : 2;
      // Linear filtering blends neighbouring blocks over half a texel of the stretched middle (8x wide, 1.3x tall).
      bool nearEdge = false;
      // Only the two inner borders per axis matter; columns 25 to 35 and rows 28 to 32, for
      // example, are skipped.
      for (int k = 1; k < 3; ++k) nearEdge |= std::abs(x - xs[k]) <= 5 || std::abs(y - ys[k]) <= 2;
      if (nearEdge) continue;
      const auto c = colourOf(row, column);
      // ASSERT stops at the first wrong pixel instead of reporting thousands.
      ASSERT_NEAR(out.at(x, y)[0], c[0], 2) << x << "," << y;
      ASSERT_NEAR(out.at(x, y)[1], c[1], 2) << x << "," << y;
      ASSERT_NEAR(out.at(x, y)[2], c[2], 2) << x << "," << y;
    }

  // Edge placement for a texture larger than the canvas: the corners shrink with it.
  VxExpander expander;
  expander.setup(VxVec2(1.0f / 3, 1.0f / 3), VxVec2(1.0f / 3, 1.0f / 3), VxVec2(300, 100));
  float x[4], y[4];
  expander.edges(600, 600, x, y);
  // The tighter ratio, 100 / 600, scales both axes: a corner is 200 / 6 = 33.33 wide as well as
  // high, not 300 / 3 = 100 wide.
  EXPECT_NEAR(x[1] - x[0], 33.33f, 0.01f);
  EXPECT_NEAR(y[0] - y[1], 33.33f, 0.01f);
  expander.edges(90, 90, x, y);
  // A texture that fits keeps its 30 pixel corners: -150 + 30 = -120, and from the bottom -50 + 30
  // = -20.
  EXPECT_FLOAT_EQ(x[1], -120.0f);
  EXPECT_FLOAT_EQ(y[2], -20.0f);
  expander.release();
  testing::deleteTexture(texture);
}

}  // namespace
}  // namespace ky2d
