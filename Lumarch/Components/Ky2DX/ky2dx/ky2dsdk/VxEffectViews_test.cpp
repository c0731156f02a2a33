/*
 * Checks effect views and the ripple pass by drawing them and comparing pixels. Views go through
 * the scene with add and frame, while the rippler draws into a canvas of its own and is read back
 * from there. Inputs are chosen so that the result can be foreseen: solid colours that tell front
 * from back, noise that a blur disturbs, a single wave recomputed on the CPU. Where a change
 * leaves nothing to see, offscreen passes are counted instead.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEffectViews.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/SceneTest.h"

namespace ky2d {
namespace {

using testing::Rgba;

class VxEffectViewsTest : public testing::SceneTest {};

TEST_F(VxEffectViewsTest, FilterViewsShowTheSourceUntilTheEffectTextureArrives) {
  const int W = 32, H = 32;
  useCamera(W, H, false);
  const Rgba picture = testing::noise(W, H, 5);
  const std::uint32_t source = testing::makeTexture(picture);
  const std::uint32_t white = testing::makeTexture(testing::solid(W, H, 255, 255, 255, 255));
  auto haze = std::make_shared<VxHazeView>(W, H);
  haze->setTexture(1, VxTextureInfo{0, W, H, source, false});
  haze->setEffectEnabled(true);
  haze->setMaxRadius(3.0f);
  add(haze);

  EXPECT_TRUE(testing::pixelsNear(picture, frame(), 2)) << "no radius map: the source unchanged";
  // The effect is enabled but has no map, so isEffectActive is false and no filter has been built.
  EXPECT_EQ(haze->filter(), nullptr);

  haze->setTexture(2, VxTextureInfo{0, W, H, white, false});
  const Rgba hazed = frame();
  ASSERT_NE(haze->filter(), nullptr);
  EXPECT_GT(testing::maxDifference(picture, hazed), 20) << "a white radius map blurs everywhere";

  haze->clearTexture(2);
  EXPECT_TRUE(testing::pixelsNear(picture, frame(), 2)) << "map cleared: the source again";
  EXPECT_NE(haze->filter(), nullptr) << "the filter is kept";

  haze->setEffectEnabled(false);
  // Checked before another frame: disabling drops the filter at once, unlike clearing the map.
  EXPECT_EQ(haze->filter(), nullptr);
  EXPECT_TRUE(testing::pixelsNear(picture, frame(), 2));
  testing::deleteTexture(source);
  testing::deleteTexture(white);
}

TEST_F(VxEffectViewsTest, OtherSlotsStoreNothingButMarkTheContentChanged) {
  useCamera(16, 16);
  auto complex = std::make_shared<VxComplexView>(16, 16);
  // Lets the pass count rise only on a content change, the one outward sign of a slot that stores
  // nothing.
  complex->setAlwaysRender(false);
  auto twist = std::make_shared<VxTwistView>(16, 16);
  complex->addChild(twist);
  add(complex);
  frame();
  const int passes = complex->offscreenPasses();
  for (int slot : {0, 3}) {
    twist->setTexture(slot, VxTextureInfo{0, 4, 4, 77, false});
    EXPECT_EQ(twist->source().textureId, 0u);
    EXPECT_EQ(twist->effectTexture().textureId, 0u);
    // Each slot needs its own frame; two changes before a single frame would share one pass.
    frame();
  }
  EXPECT_EQ(complex->offscreenPasses(), passes + 2);
}

TEST_F(VxEffectViewsTest, VariousViewBuildsTheTemplateShaderOnlyWhenTrusted) {
  // Paints magenta whatever the source holds: red and green read 255, 0 if this shader ran and 0,
  // 255 if the green source came through.
  const char* shader = R"(#version 120
uniform sampler2D SamplerRGBA;
varying vec2 v_Texcoord;
void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }
)";
  useCamera(8, 8, false);
  const std::uint32_t source = testing::makeTexture(testing::solid(8, 8, 0, 255, 0, 255));
  // The shader never samples this map; it only gives slot 2 an id, without which the effect stays
  // inactive.
  const std::uint32_t map = testing::makeTexture(testing::solid(2, 2, 255, 255, 255, 255));
  for (bool trusted : {false, true}) {
    // A fresh view each round, because the flag reaches a filter only when the filter is made.
    auto various = std::make_shared<VxVariousView>(8, 8);
    various->setShader(shader);
    various->setShaderTrusted(trusted);
    various->setTexture(1, VxTextureInfo{0, 8, 8, source, false});
    various->setTexture(2, VxTextureInfo{0, 2, 2, map, false});
    various->setEffectEnabled(true);
    add(various);
    frame();
    const Rgba out = frame();
    EXPECT_EQ(out.at(4, 4)[0], trusted ? 255 : 0) << "trusted " << trusted;
    EXPECT_EQ(out.at(4, 4)[1], trusted ? 0 : 255) << "trusted " << trusted;
    engine->world()->removeAllChildren(true);
  }
  testing::deleteTexture(source);
  testing::deleteTexture(map);
}

TEST_F(VxEffectViewsTest, RipplerDrawsTheNormalMapOfItsSources) {
  const int W = 64, H = 64;
  VxRippler rippler(W, H);
  rippler.setup();
  VxCanvas1 canvas(W, H);
  auto draw = [&](float time) {
    canvas.bind();
    glViewport(0, 0, W, H);
    // Blending would mix the normals with the cleared canvas; they have to arrive unchanged.
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    rippler.compute(time);
    // Read before unbind, while the canvas is still the framebuffer being read.
    Rgba out = testing::readPixels(W, H);
    canvas.unbind();
    return out;
  };
  rippler.setSources({});
  // With no waves the normal is (0, 0, 1) everywhere; (n + 1) / 2 * 255 gives 127.5, 127.5, 255,
  // which rounds to 128, 128, 255.
  EXPECT_TRUE(testing::pixelsNear(testing::solid(W, H, 128, 128, 255, 255), draw(0.0f), 1)) << "a flat surface";

  // Centre (0, 0), wavelength 40, amplitude 4, speed 100, as the height formula below uses them.
  // At time 0.1 the wave has moved out by 10.
  const VxRippleSource source{0, 0, 40, 4, 100};
  rippler.setSources({source});
  const Rgba out = draw(0.1f);
  // The shader's formula on the CPU: three points per pixel (texture rows run with y down from the top, the pass
  // is flipped so y = +h/2 is row 0).
  Rgba expected(W, H);
  for (int row = 0; row < H; ++row)
    for (int col = 0; col < W; ++col) {
      // Pixel centres measured from the middle: column 0 is x = -31.5 and row 0 is y = 31.5.
      const float px = col + 0.5f - W / 2.0f, py = H / 2.0f - (row + 0.5f);
      auto height = [&](float x, float y) {
        // At the very centre d is -10, a quarter wavelength, so the sine is -1 and the height -4 *
        // pi / 40 = -0.314.
        const float d = std::sqrt(x * x + y * y) - 100.0f * 0.1f;
        return std::sin(d / 40.0f * 6.2831852f) * 4.0f * 3.1415926f / 40.0f;
      };
      // The 0.1 offsets here and the 0.1 in ax and by are the same step and must change together,
      // or the slope comes out wrong.
      const float z1 = height(px, py), z2 = height(px + 0.1f, py), z3 = height(px, py + 0.1f);
      const float ax = 0.1f, az = z2 - z1, by = 0.1f, bz = z3 - z1;
      float n[3] = {-az * by, -ax * bz, ax * by};  // (0.1, 0, az) x (0, 0.1, bz)
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      expected.set(col, row, static_cast<std::uint8_t>(std::lround((n[0] / len + 1) / 2 * 255)),
                   static_cast<std::uint8_t>(std::lround((n[1] / len + 1) / 2 * 255)),
                   static_cast<std::uint8_t>(std::lround((n[2] / len + 1) / 2 * 255)), 255);
    }
  // GL row 0 of the pass is the top (the projection flips y).
  EXPECT_TRUE(testing::pixelsNear(expected, out, 3));

  std::vector<VxRippleSource> many(11, source);
  // Has to exist before setSources runs to catch its message. Eleven sources are cut to 8 and
  // logged, not refused.
  testing::LogCapture log;
  rippler.setSources(many);
  EXPECT_EQ(rippler.sourceCount(), 8);
  EXPECT_TRUE(log.contains("first 8"));
}

TEST_F(VxEffectViewsTest, RollerFoldsThePageOverTheAxis) {
  // Orthographic frame, 64 x 64 view. Start (-9, 0), end (-7, 0): the roll axis is the vertical line x = -8; the
  // right side stays flat, the left side wraps round a roller of radius 4 and, beyond half its circumference, lies
  // mirrored on the right side showing the back image.
  const int W = 64;
  useCamera(W, W, false);
  const Rgba front = testing::solid(W, W, 255, 0, 0, 255);
  const Rgba back = testing::solid(W, W, 0, 0, 255, 255);
  const std::uint32_t frontTexture = testing::makeTexture(front);
  const std::uint32_t backTexture = testing::makeTexture(back);
  auto roller = std::make_shared<VxRollerView>(64, 64, W, W);
  roller->setTexture(1, VxTextureInfo{0, W, W, frontTexture, false});
  roller->setTexture(2, VxTextureInfo{0, W, W, backTexture, false});
  add(roller);
  // The default start and end lie near (-10000, -10000) with the end nearer the page, so the whole
  // page is on the flat side.
  EXPECT_EQ(frame().at(10, 32)[0], 255) << "default positions roll nothing";

  roller->setRollHeight(4.0f);
  // Equal y values keep the axis vertical, whatever that y is.
  roller->setStartPosition(-9.0f, 0.3f);
  roller->setEndPosition(-7.0f, 0.3f);
  // The roll lifts the page off the plane z = 0 by up to its diameter, 8; this depth range reaches
  // 100 to either side.
  engine->setOrtho(W, W, -100.0f, 100.0f);
  const Rgba out = frame();
  // H is half the circumference, 12.57. The page has 32 - 8 = 24 units left of the axis, so its
  // left edge lands 24 - 12.57 = 11.43 right of it, at x = 3.43.
  const float axis = -8.0f, H = 3.14159265f * 4.0f;
  for (int col = 0; col < W; col += 3) {
    const float x = col + 0.5f - W / 2.0f;
    const std::uint8_t* p = out.at(col, 32);
    // The roller itself reaches x = -12. The margins in these conditions leave columns near the
    // roll and the folded edge unchecked.
    if (x < axis - 5.0f) {
      EXPECT_EQ(p[3], 0) << "rolled away at x " << x;
    } else if (x > axis + 1.0f && x < axis + (W / 2.0f + axis) - H - 1.0f) {
      // a point at distance L left of the axis lands at distance L - H right of it: the back shows
      EXPECT_EQ(p[2], 255) << "folded back at x " << x;
    } else if (x > axis + (W / 2.0f + axis) - H + 1.0f) {
      EXPECT_EQ(p[0], 255) << "flat front at x " << x;
    }
  }
  roller->setEffectEnabled(false);
  // Column 2 is x = -29.5, in the part that was empty while rolled.
  EXPECT_EQ(frame().at(2, 32)[0], 255) << "disabled: the flat picture";
  testing::deleteTexture(frontTexture);
  testing::deleteTexture(backTexture);
}

}  // namespace
}  // namespace ky2d
