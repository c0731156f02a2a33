/*
 * Checks the processors on a real GL context by drawing small generated pictures and reading the
 * result back. Clip and fill output is compared with a reference image computed for the same
 * layout, within a small tolerance and only at pixels the reference marks as sure. Draw counters
 * show when a render was skipped, and the copy test compares texels exactly.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

using testing::Rgba;

class VxProcessorsTest : public testing::GlTest {};

TEST_F(VxProcessorsTest, CliperCropsFitsAndTurnsLikeTheDrawer) {
  const Rgba picture = testing::gradient(50, 50);
  const std::uint32_t texture = testing::makeTexture(picture);
  struct Case {
    int mode, rotation;
  };
  // The 50 x 50 picture in a 40 x 30 canvas exercises both aspect modes: fill scales by 0.8 to 40
  // x 40 and crops 10 rows, fit scales by 0.6 to 30 x 30 and leaves 5 columns free on each side.
  // Columns 2 and 37, checked below, lie in those bands.
  for (const Case& c : {Case{kVxScaleAspectFill, 0}, Case{kVxScaleAspectFit, 0}, Case{kVxScaleAspectFill, 90},
                        Case{kVxScaleStretch, 180}}) {
    VxCliper cliper;
    cliper.setup(VxVec2(40, 30), c.mode);
    cliper.setTexture(0, VxTextureInfo{c.rotation, 50, 50, texture, false});
    cliper.render(0.0f);
    const VxTextureInfo& out = cliper.textureInfo();
    EXPECT_EQ(out.width, 40);
    EXPECT_EQ(out.height, 30);
    // The turn is already in the pixels, so the output must not report it again.
    EXPECT_EQ(out.rotation, 0);
    const Rgba pixels = testing::readTexture(out.textureId, 40, 30);
    // Flipped so that the output keeps the picture's orientation (texture row 0 = the top).
    const auto expected = testing::drawerReference(picture, 40, 30, c.rotation, true, c.mode);
    EXPECT_TRUE(testing::pixelsNearWhere(expected.pixels, pixels, 2,
                                         [&](int x, int y) { return expected.isSure(x, y); }))
        << "mode " << c.mode << " rotation " << c.rotation;
    if (c.mode == kVxScaleAspectFit) {
      EXPECT_EQ(pixels.at(2, 15)[3], 0) << "transparent band on the left";
      EXPECT_EQ(pixels.at(37, 15)[3], 0) << "and on the right";
    }
    cliper.release();
    EXPECT_FALSE(cliper.isSetUp());
  }
  testing::deleteTexture(texture);
}

TEST_F(VxProcessorsTest, ProcessorsDrawAStillInputOnceAndADynamicOneEveryTime) {
  const std::uint32_t texture = testing::makeTexture(testing::noise(20, 20, 2));
  VxCliper cliper;
  cliper.setup(VxVec2(10, 10), kVxScaleStretch);
  VxFuller filler;
  filler.setup(VxVec2(10, 10));
  for (bool dynamic : {false, true}) {
    // The counters run on across passes, so each pass measures from its own starting value.
    const int c0 = cliper.renderCount(), f0 = filler.renderCount();
    cliper.setTexture(0, VxTextureInfo{0, 20, 20, texture, dynamic});
    filler.setTexture(0, VxTextureInfo{0, 20, 20, texture, dynamic});
    EXPECT_EQ(cliper.textureInfo().dynamic, dynamic);
    for (int i = 0; i < 3; ++i) {
      cliper.render(0.016f);
      filler.render(0.016f);
    }
    EXPECT_EQ(cliper.renderCount() - c0, dynamic ? 3 : 1);
    EXPECT_EQ(filler.renderCount() - f0, dynamic ? 3 : 1);
  }
  cliper.markDirty();
  cliper.setTexture(0, VxTextureInfo{0, 20, 20, texture, false});
  cliper.render(0.0f);
  // Clearing sets the input id to 0, which makes render return before it counts a draw.
  cliper.clearTexture(0);
  const int before = cliper.renderCount();
  cliper.render(0.0f);
  EXPECT_EQ(cliper.renderCount(), before) << "no input: nothing drawn";
  cliper.release();
  filler.release();
  testing::deleteTexture(texture);
}

TEST_F(VxProcessorsTest, FillerPutsTheWholePictureOverABlurredFill) {
  // A 30 x 60 portrait picture in a 40 x 30 canvas: a sharp 15 x 30 picture in the middle, blurred fill beside it.
  const Rgba picture = testing::gradient(30, 60);
  const std::uint32_t texture = testing::makeTexture(picture);
  VxFuller filler;
  filler.setup(VxVec2(40, 30));
  filler.setTexture(0, VxTextureInfo{0, 30, 60, texture, false});
  filler.render(0.0f);
  const Rgba out = testing::readTexture(filler.textureInfo().textureId, 40, 30);
  const auto sharp = testing::drawerReference(picture, 40, 30, 0, true, kVxScaleAspectFit);
  // The sharp picture covers about x = 12.5 to 27.5, so columns 14 to 25 stay clear of its edges,
  // where it meets the fill.
  EXPECT_TRUE(testing::pixelsNearWhere(sharp.pixels, out, 2, [&](int x, int y) {
    return x > 13 && x < 26 && sharp.isSure(x, y);
  }));
  // Columns 3 and 36 lie outside the sharp picture, so full alpha there can come only from the
  // blurred fill.
  for (int y = 0; y < 30; y += 4) {
    EXPECT_EQ(out.at(3, y)[3], 255) << "the fill covers the band at row " << y;
    EXPECT_EQ(out.at(36, y)[3], 255);
  }
  filler.release();
  testing::deleteTexture(texture);
}

TEST_F(VxProcessorsTest, CopierCopiesARectangleBetweenTextures) {
  const Rgba from = testing::gradient(16, 16);
  const std::uint32_t source = testing::makeTexture(from);
  const std::uint32_t destination = testing::makeTexture(testing::solid(8, 8, 0, 0, 0, 0));
  VxCopier copier;
  copier.bind();
  // Width, height and all four offsets differ, so a swapped pair of arguments would fail the
  // comparison. Source texels 5 to 8 by 6 to 8 land on 2 to 5 by 1 to 3.
  copier.copy(static_cast<int>(source), static_cast<int>(destination), 4, 3, 5, 6, 2, 1);
  copier.unbind();
  const Rgba out = testing::readTexture(destination, 8, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(out.at(2 + x, 1 + y)[c], from.at(5 + x, 6 + y)[c]);
  // Texel (0, 0) is outside the copied rectangle and must keep its initial zero alpha.
  EXPECT_EQ(out.at(0, 0)[3], 0);
  testing::deleteTexture(source);
  testing::deleteTexture(destination);
}

}  // namespace
}  // namespace ky2d
