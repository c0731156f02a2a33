#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

using testing::Rgba;

class VxDrawerTest : public testing::GlTest {
 protected:
  // Draws `texture` (picture size tw x th) into a cleared cw x ch canvas with blending off and reads it back.
  Rgba drawInto(VxDrawer& drawer, std::uint32_t texture, int cw, int ch, float tw, float th, int rotation, bool flip,
                int mode) {
    VxCanvas1 canvas(cw, ch);
    EXPECT_TRUE(canvas.isComplete());
    const VxVec2 cs(static_cast<float>(cw), static_cast<float>(ch)), ts(tw, th);
    if (!drawer.isSetUp()) drawer.setup(&cs, &ts, rotation, flip, mode);
    else drawer.layout(&cs, &ts, rotation, flip, mode);
    canvas.bind();
    glViewport(0, 0, cw, ch);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    drawer.draw(texture);
    Rgba out = testing::readPixels(cw, ch);
    canvas.unbind();
    return out;
  }
};

TEST_F(VxDrawerTest, FitsRotatesAndFlipsTheTextureLikeTheReference) {
  const Rgba picture = testing::gradient(40, 24);
  const std::uint32_t texture = testing::makeTexture(picture);
  struct Case {
    int cw, ch, rotation;
    bool flip;
    int mode;
  };
  const Case cases[] = {
      {100, 50, 0, false, 1},  {100, 50, 0, false, 2}, {100, 50, 0, false, 3},  {100, 50, 0, true, 3},
      {100, 50, 90, false, 3}, {100, 50, 270, true, 2}, {100, 50, 180, false, 1}, {60, 90, 90, true, 1},
      {60, 90, 0, false, 7},  // an unknown mode draws the texture at its own size
  };
  VxDrawerNormal drawer;
  for (const Case& c : cases) {
    const Rgba out = drawInto(drawer, texture, c.cw, c.ch, 40, 24, c.rotation, c.flip, c.mode);
    const auto expected = testing::drawerReference(picture, c.cw, c.ch, c.rotation, c.flip, c.mode);
    EXPECT_TRUE(testing::pixelsNearWhere(expected.pixels, out, 2,
                                         [&](int x, int y) { return expected.isSure(x, y); }))
        << "canvas " << c.cw << "x" << c.ch << " rotation " << c.rotation << " flip " << c.flip << " mode " << c.mode;
  }
  drawer.release();
  EXPECT_FALSE(drawer.isSetUp());
  testing::deleteTexture(texture);
}

TEST_F(VxDrawerTest, AspectModesOfAWideCanvasScaleBySpecifiedFactors) {
  // Canvas 1000 x 500, texture 400 x 400: fill scales by 2.5 (cropped), fit by 1.25 (borders left and right).
  const VxVec2 cs(1000, 500), ts(400, 400);
  struct Case {
    int mode;
    float sx, sy;  // expected quad size in clip units per quad unit
  } cases[] = {{1, 2.0f, 2.0f}, {2, 2.0f * 1000 / 1000, 2.0f * 1000 / 500}, {3, 2.0f * 500 / 1000, 2.0f}};
  for (const auto& c : cases) {
    VxMatrix m = vxdrawer_projection(cs.x, cs.y, ts.x, ts.y, 0, false, c.mode);
    EXPECT_NEAR(m[0], c.sx, 1e-5f) << "mode " << c.mode;
    EXPECT_NEAR(m[5], c.sy, 1e-5f) << "mode " << c.mode;
  }
}

TEST_F(VxDrawerTest, RecolouringDrawersChangeAlphaAsDescribed) {
  Rgba picture(4, 1);
  picture.set(0, 0, 48, 48, 48, 255);     // mean 0.188: hollow makes it transparent
  picture.set(1, 0, 54, 54, 54, 255);     // mean 0.212: kept
  picture.set(2, 0, 255, 255, 255, 255);  // white: opaque in RGB2A
  picture.set(3, 0, 0, 0, 0, 255);        // black: transparent in RGB2A
  const std::uint32_t texture = testing::makeTexture(picture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  VxDrawerHollow hollow;
  Rgba out = drawInto(hollow, texture, 4, 1, 4, 1, 0, true, 1);
  EXPECT_EQ(out.at(0, 0)[3], 0);
  EXPECT_EQ(out.at(1, 0)[3], 255);
  EXPECT_EQ(out.at(2, 0)[3], 255);

  VxDrawerRGB2A rgb2a;
  out = drawInto(rgb2a, texture, 4, 1, 4, 1, 0, true, 1);
  EXPECT_EQ(out.at(2, 0)[3], 255);
  EXPECT_EQ(out.at(3, 0)[3], 0);
  EXPECT_NEAR(out.at(1, 0)[3], 54, 1);
  testing::deleteTexture(texture);
}

TEST_F(VxDrawerTest, SplitDrawerTakesColourFromTheLeftAndAlphaFromTheRight) {
  // 1280 x 720 side-by-side texture: a 640 x 720 picture fits a 64 x 72 canvas exactly under aspect fit.
  Rgba picture(8, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x)
      picture.set(x, y, x < 4 ? 200 : 128, x < 4 ? 10 : 128, x < 4 ? 20 : 128, 255);
  const std::uint32_t texture = testing::makeTexture(picture);
  VxDrawerSplit split;
  const Rgba out = drawInto(split, texture, 4, 2, 8, 2, 0, true, 3);
  for (int x = 1; x < 3; ++x) {
    EXPECT_NEAR(out.at(x, 0)[0], 200, 2);
    EXPECT_NEAR(out.at(x, 0)[3], 128, 2);
  }
  testing::deleteTexture(texture);

  // A 1280 x 720 side-by-side texture is laid out as its 640 x 720 half.
  VxDrawerSplit wide;
  const VxVec2 cs(64, 72), ts(1280, 720);
  wide.setup(&cs, &ts, 0, false, 3);
  const VxMatrix expected = vxdrawer_projection(64, 72, 640, 720, 0, false, 3);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(wide.projection()[i], expected[i]) << i;
  wide.release();
}

TEST_F(VxDrawerTest, Y420DrawerTurnsPlanesBackIntoColours) {
  // 4 x 2 picture: Y plane with stride 6 (two padding samples per row that must not show), chroma 2 x 1.
  const std::uint8_t y[12] = {16, 235, 126, 126, 0, 0, 16, 235, 126, 126, 0, 0};
  const std::uint8_t u[2] = {128, 128};
  const std::uint8_t v[2] = {128, 128};
  const std::uint8_t* planes[3] = {y, u, v};
  VxDrawerY420 drawer;
  const VxVec2 cs(4, 2), ts(4, 2);
  drawer.setup(&cs, &ts, 0, true, 1);
  VxCanvas1 canvas(4, 2);
  canvas.bind();
  glViewport(0, 0, 4, 2);
  glDisable(GL_BLEND);
  glClear(GL_COLOR_BUFFER_BIT);
  drawer.drawPlanes(planes, VxPlaneStrides{6, 2, 2});
  const Rgba out = testing::readPixels(4, 2);
  canvas.unbind();
  drawer.release();
  // Neutral chroma: grey levels 16 -> 0 and 235 -> 255 (limited range), exactly at the texel centres.
  EXPECT_NEAR(out.at(0, 0)[0], 0, 3);
  EXPECT_NEAR(out.at(3, 0)[1], 128, 3);
  EXPECT_EQ(out.at(0, 0)[3], 255);
}

}  // namespace
}  // namespace ky2d
