/*
 * Runs the image filters on small generated pictures through OpenGL and compares the pixels read
 * back with references computed on the CPU, within a tolerance of a few byte levels. The fixture's
 * run uploads a picture, gives it to a filter, processes once and reads the output texture;
 * blurPass and perPixel build the matching expectation from the same formula. Both sides sample
 * with bilinear filtering at pixel centres, so a formula can be written in texture coordinates on
 * either side. Further tests check setter thresholds, render counts and what a filter puts out
 * when an input or a program is absent.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

using testing::Rgba;

// Rounds to the nearest integer and then clamps, so 254.6 becomes 255 and -3 becomes 0 instead of
// wrapping in the cast. The bounds are long because std::clamp needs the type that lround returns.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The triangular blur of the programs along one axis, sampled as GL samples (bilinear, clamped).
Rgba blurPass(const Rgba& in, float radius, float spacing, bool horizontal) {
  // One call blurs one axis; callers chain a horizontal and a vertical pass. The result is rounded
  // to bytes between the passes, which is one reason the comparisons allow a difference of 2.
  Rgba out(in.width, in.height);
  const int r = static_cast<int>(std::ceil(radius));
  const float R = static_cast<float>(r);
  // Makes the weights add up to 1. The centre weighs max(1, R) and the pairs add R * (R + 1): for
  // R = 3 that is 3 + 2 * (3 + 2 + 1) = 15, so w is 1/15. For R = 0 the max keeps the centre at
  // weight 1 and the pass returns its input.
  const float w = 1.0f / (std::max(1.0f, R) + R * (R + 1.0f));
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) {
      const float s = (x + 0.5f) / in.width, t = (y + 0.5f) / in.height;
      float centre[4];
      testing::sampleBilinear(in, s, t, centre);
      float acc[3] = {centre[0] * w * std::max(1.0f, R), centre[1] * w * std::max(1.0f, R),
                      centre[2] * w * std::max(1.0f, R)};
      for (int i = 1; i <= r; ++i) {
        // A fractional radius is rounded up to R taps, and the last tap is pulled back to the
        // radius itself: radius 3.5 samples at 1, 2, 3 and 3.5, each times spacing.
        const float o = std::min(static_cast<float>(i), radius) * spacing;
        const float ds = horizontal ? o / in.width : 0.0f, dt = horizontal ? 0.0f : o / in.height;
        float a[4], b[4];
        testing::sampleBilinear(in, s + ds, t + dt, a);
        testing::sampleBilinear(in, s - ds, t - dt, b);
        for (int c = 0; c < 3; ++c) acc[c] += (a[c] + b[c]) * w * (R - i + 1);
      }
      // Alpha is taken from the centre sample and is not blurred.
      out.set(x, y, toByte(acc[0]), toByte(acc[1]), toByte(acc[2]), toByte(centre[3]));
    }
  return out;
}

// Applies a per-pixel function of the texture coordinate to make a CPU reference.
Rgba perPixel(int w, int h, const std::function<void(float s, float t, float out[4])>& f) {
  // Calls f once per pixel with the coordinate of the pixel's centre. f fills four channels on the
  // 0 to 255 scale, not 0 to 1, and toByte rounds and clamps them.
  Rgba out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float c[4];
      f((x + 0.5f) / w, (y + 0.5f) / h, c);
      out.set(x, y, toByte(c[0]), toByte(c[1]), toByte(c[2]), toByte(c[3]));
    }
  return out;
}

// Shared base of the tests below, with one helper that drives a filter through a full pass.
class VxFiltersTest : public testing::GlTest {
 protected:
  // Runs a set-up filter over `picture` and reads its output (texture row 0 first).
  Rgba run(VxFilterBase& filter, const Rgba& picture, bool dynamic = false) {
    const std::uint32_t texture = testing::makeTexture(picture);
    // The filter may come in already set up and may be run several times; its state carries over
    // between runs, which the colour lookup test relies on.
    if (!filter.isSetUp()) filter.setup();
    filter.setTexture(0, VxTextureInfo{0, picture.width, picture.height, texture, dynamic});
    filter.process(0.0f);
    const VxTextureInfo& out = filter.textureInfo();
    Rgba pixels = testing::readTexture(out.textureId, out.width, out.height);
    // The input texture lives only for this call, so a filter that is used again must first get a
    // new one, as the next run does. The output belongs to the filter and is read before anything
    // is released.
    testing::deleteTexture(texture);
    return pixels;
  }
};

TEST_F(VxFiltersTest, BlurMatchesTheTriangleKernelAtEveryRadius) {
  const Rgba picture = testing::noise(48, 32, 7);
  // The radii cover no blur, the smallest kernel, the default value and one above 10, where the
  // taps are spread out instead of growing in number.
  for (float radius : {0.0f, 1.0f, 3.0f, 25.0f}) {
    VxBlurFilter blur(48, 32, 48, 32);
    blur.setRadius(radius);  // 3 is the default: the call is ignored and the radius stays 3
    float kernel, spacing;
    if (radius > 10) {
      // Radius 25 gives spacing 2.5 and kernel 10: ten taps on each side, 2.5 texels apart, the
      // farthest still 25 texels out.
      spacing = radius / 10.0f;
      kernel = radius / spacing;
    } else {
      spacing = 1.0f;
      kernel = radius;
    }
    EXPECT_FLOAT_EQ(blur.kernelRadius(), kernel);
    const Rgba out = run(blur, picture);
    const Rgba expected = blurPass(blurPass(picture, kernel, spacing, true), kernel, spacing, false);
    EXPECT_TRUE(testing::pixelsNear(expected, out, 2)) << "radius " << radius;
    if (radius == 0.0f) {
      EXPECT_TRUE(testing::pixelsNear(picture, out, 1)) << "radius 0 leaves the input";
    }
    blur.release();
  }
}

TEST_F(VxFiltersTest, SetterThresholdsAndDerivedValues) {
  VxBlurFilter blur(8, 8, 8, 8);
  // A step of 0.4 from the default 3 is dropped, while a step of 0.5 is taken.
  blur.setRadius(3.4f);
  EXPECT_EQ(blur.radius(), 3.0f);
  blur.setRadius(3.5f);
  EXPECT_EQ(blur.radius(), 3.5f);
  blur.setRadius(25.0f);
  EXPECT_FLOAT_EQ(blur.spacing(), 2.5f);
  EXPECT_NEAR(blur.kernelRadius(), 10.0f, 1e-5f);
  // Going back below the limit must reset the spacing to 1; a value left over from radius 25 would
  // stretch the kernel.
  blur.setRadius(8.0f);
  EXPECT_EQ(blur.spacing(), 1.0f);
  EXPECT_EQ(blur.kernelRadius(), 8.0f);

  VxGrayFilter grey(8, 8, 8, 8);
  // The starting strength is 1: a change of 0.01 is dropped and one of 0.03 is taken.
  grey.setStrength(0.99f);
  EXPECT_EQ(grey.strength(), 1.0f);
  grey.setStrength(0.97f);
  EXPECT_EQ(grey.strength(), 0.97f);

  VxTrackFilter track(8, 8, 8, 8);
  // The starting length is 9, and a change of 0.05 is too small to be stored.
  track.setLength(9.05f);
  EXPECT_EQ(track.length(), 9.0f);
  track.setSections(0);
  EXPECT_EQ(track.sections(), 0);
  // setDirection takes an angle in radians and stores its cosine and sine: 0 gives (1, 0) and a
  // quarter turn gives (0, 1), up to float error.
  track.setDirection(0.0f);
  EXPECT_FLOAT_EQ(track.direction().x, 1.0f);
  EXPECT_FLOAT_EQ(track.direction().y, 0.0f);
  track.setDirection(static_cast<float>(M_PI / 2));
  EXPECT_NEAR(track.direction().x, 0.0f, 1e-6f);
  EXPECT_NEAR(track.direction().y, 1.0f, 1e-6f);

  VxGrayFilter fresh(8, 8, 8, 8);
  EXPECT_FALSE(fresh.isSetUp());
  EXPECT_TRUE(fresh.isEnabled());
  EXPECT_EQ(fresh.scaleMode(), 1);
  EXPECT_EQ(fresh.targetKind(), 3);
}

TEST_F(VxFiltersTest, GreyAndTrackMatchTheirFormulas) {
  const Rgba picture = testing::noise(32, 24, 3);
  {
    VxGrayFilter grey(32, 24, 32, 24);
    grey.setStrength(0.6f);
    const Rgba out = run(grey, picture);
    const Rgba expected = perPixel(32, 24, [&](float s, float t, float c[4]) {
      float p[4];
      testing::sampleBilinear(picture, s, t, p);
      // Strength 0.6 mixes 60 percent of the weighted grey with 40 percent of the original colour;
      // alpha passes through.
      const float g = (p[0] * 0.299f + p[1] * 0.587f + p[2] * 0.114f) * 0.6f;
      for (int k = 0; k < 3; ++k) c[k] = p[k] * 0.4f + g;
      c[3] = p[3];
    });
    EXPECT_TRUE(testing::pixelsNear(expected, out, 2));
  }
  for (int sections : {1, 4}) {
    VxTrackFilter track(32, 24, 32, 24);
    // The vector is normalised by the filter: (3, 4) has length 5 and becomes (0.6, 0.8), the
    // factors used in the expected offsets.
    track.setDirectionVector(3.0f, 4.0f);
    track.setLength(6.0f);
    track.setSections(sections);
    const Rgba out = run(track, picture);
    const Rgba expected = perPixel(32, 24, [&](float s, float t, float c[4]) {
      // The pixel and its trail samples share equal weight. With 4 sections q is 1/5 and step is
      // 1.5 texels, so the last sample lies 6 texels away, the full length.
      const float q = 1.0f / (sections + 1.0f), step = 6.0f / sections;
      float p[4];
      testing::sampleBilinear(picture, s, t, p);
      for (int k = 0; k < 3; ++k) c[k] = p[k] * q;
      c[3] = p[3];
      for (int i = 1; i <= sections; ++i) {
        float o[4];
        // The trail is sampled against the direction, hence the minus signs. Dividing by 32 and 24
        // turns texels into texture coordinates for each axis.
        testing::sampleBilinear(picture, s - i * 0.6f * step / 32, t - i * 0.8f * step / 24, o);
        for (int k = 0; k < 3; ++k) c[k] += o[k] * q;
      }
    });
    EXPECT_TRUE(testing::pixelsNear(expected, out, 2)) << sections << " sections";
  }
}

// A 512 x 512 colour table of 8 x 8 tiles: blue picks the tile, red and green the place in it. This one maps
// (r, g, b) to (255 - r, g, b / 2) on its grid.
Rgba makeColourTable() {
  Rgba table(512, 512);
  for (int tile = 0; tile < 64; ++tile) {
    const int row = tile / 8, column = tile % 8;
    for (int py = 0; py < 64; ++py)
      for (int px = 0; px < 64; ++px) {
        // Integer scaling takes the 64 grid positions to the byte range: position 0 gives 0, 21
        // gives 85 and 63 gives 255.
        const int r = px * 255 / 63, g = py * 255 / 63, b = tile * 255 / 63;
        table.set(column * 64 + px, row * 64 + py, static_cast<std::uint8_t>(255 - r), static_cast<std::uint8_t>(g),
                  static_cast<std::uint8_t>(b / 2), 255);
      }
  }
  return table;
}

TEST_F(VxFiltersTest, ColourLookupMapsThroughTheTableAndWaitsForIt) {
  const Rgba picture = testing::gradient(32, 32);
  const Rgba table = makeColourTable();
  const std::uint32_t tableTexture = testing::makeTexture(table);
  VxColourFilter colour(32, 32, 32, 32);
  colour.setIntensity(0.75f);

  // Without its table: a transparent output once, then the input unchanged.
  const Rgba first = run(colour, picture);
  EXPECT_TRUE(testing::pixelsNear(testing::solid(32, 32, 0, 0, 0, 0), first, 0));
  EXPECT_TRUE(colour.isFallback());
  const Rgba second = run(colour, picture);
  EXPECT_TRUE(testing::pixelsNear(picture, second, 1));

  colour.setColourTexture(static_cast<int>(tableTexture));
  const Rgba out = run(colour, picture);
  const Rgba expected = perPixel(32, 32, [&](float s, float t, float c[4]) {
    float p[4];
    testing::sampleBilinear(picture, s, t, p);
    // Blue is scaled to the 64 tiles. Blue 128 gives about 31.62, so tiles 31 and 32 are read and
    // mixed with f of about 0.62.
    const float b = p[2] / 255.0f * 63.0f;
    auto lookup = [&](float tile, float m[4]) {
      const float row = std::floor(tile / 8), column = tile - 8 * row;
      // Starts half a texel into the tile and spans 63 texels, so red 0 and 255 land on the
      // centres of the first and last texel. Bilinear sampling then takes nothing from the
      // neighbouring tile. Tile 31 is row 3, column 7; tile 32 is row 4, column 0.
      const float x = column / 8 + 0.5f / 512 + (0.125f - 1.0f / 512) * p[0] / 255.0f;
      const float y = row / 8 + 0.5f / 512 + (0.125f - 1.0f / 512) * p[1] / 255.0f;
      testing::sampleBilinear(table, x, y, m);
    };
    float m1[4], m2[4];
    lookup(std::floor(b), m1);
    lookup(std::ceil(b), m2);
    const float f = b - std::floor(b);
    // Intensity 0.75 moves the colour three quarters of the way from the input to the looked-up
    // value.
    for (int k = 0; k < 3; ++k) c[k] = p[k] + ((m1[k] * (1 - f) + m2[k] * f) - p[k]) * 0.75f;
    c[3] = p[3];
  });
  EXPECT_TRUE(testing::pixelsNear(expected, out, 2));
  colour.release();
  testing::deleteTexture(tableTexture);
}

TEST_F(VxFiltersTest, TwistAndInciseDisplaceByTheirMaps) {
  const Rgba picture = testing::gradient(40, 40);
  // A smooth normal map and a two-level incise map.
  Rgba normals(40, 40), incise(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Red and green change by one level per pixel, so the displacement varies slowly and small
      // sampling differences stay within the tolerance. The constant blue of 220 keeps the
      // vector's length well above zero for the division.
      normals.set(x, y, static_cast<std::uint8_t>(100 + x), static_cast<std::uint8_t>(150 - y), 220, 255);
      const std::uint8_t level = x < 20 ? 40 : 220;
      incise.set(x, y, level, level, level, 255);
    }
  const std::uint32_t normalTexture = testing::makeTexture(normals);
  const std::uint32_t inciseTexture = testing::makeTexture(incise);

  VxTwistFilter twist(40, 40, 40, 40);
  twist.setIntensity(3.0f);
  twist.setTwistTexture(static_cast<int>(normalTexture));
  const Rgba twisted = run(twist, picture);
  const Rgba twistExpected = perPixel(40, 40, [&](float s, float t, float c[4]) {
    float n[4];
    testing::sampleBilinear(normals, s, t, n);
    float v[3] = {n[0] / 255 - 0.5f + 0.002f, n[1] / 255 - 0.5f - 0.03f, n[2] / 255 - 0.5f};
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The vector is scaled to unit length first, so intensity 3 bounds the shift to 3 texels;
    // dividing by 40 converts it to texture coordinates.
    testing::sampleBilinear(picture, s + 3.0f * v[0] / len / 40, t + 3.0f * v[1] / len / 40, c);
  });
  EXPECT_TRUE(testing::pixelsNear(twistExpected, twisted, 2));

  VxInciseFilter cut(40, 40, 40, 40);
  cut.setInciseTexture(static_cast<int>(inciseTexture));
  cut.setSepaRate(0.5f);
  cut.setHoriRate(4.0f);
  cut.setVertRate(2.0f);
  const Rgba cutOut = run(cut, picture);
  const Rgba cutExpected = perPixel(40, 40, [&](float s, float t, float c[4]) {
    float m[4];
    testing::sampleBilinear(incise, s, t, m);
    // Maps the mean brightness to -1..1. Level 40 gives about -0.69, a shift of -2.7 texels across
    // and -1.4 down; level 220 gives about 0.73, a shift of 2.9 and 1.5.
    const float k = 2.0f * ((m[0] + m[1] + m[2]) / 3 / 255 - 0.5f);
    testing::sampleBilinear(picture, s + 4.0f * k / 40, t + 2.0f * k / 40, c);
  });
  // The map's step between columns 19 and 20 is interpolated on the GPU: skip those columns.
  EXPECT_TRUE(testing::pixelsNearWhere(cutExpected, cutOut, 2, [](int x, int) { return x < 19 || x > 20; }));
  testing::deleteTexture(normalTexture);
  testing::deleteTexture(inciseTexture);
}

TEST_F(VxFiltersTest, DirtyCycleRendersOnlyWhatChanged) {
  const Rgba picture = testing::noise(16, 16, 1);
  const std::uint32_t texture = testing::makeTexture(picture);
  VxGrayFilter grey(16, 16, 16, 16);
  EXPECT_TRUE(grey.process(0.0f));  // before setup and any texture: nothing
  grey.setup();
  grey.process(0.0f);
  EXPECT_EQ(grey.renderCount(), 0);
  const VxTextureInfo still{0, 16, 16, texture, false};
  // Each step applies its change, processes once and checks the running total of renders. The
  // steps build on one another, so their order is part of the test.
  struct Step {
    const char* name;
    std::function<void()> change;
    int renders;
  };
  const Step steps[] = {
      {"first input", [&] { grey.setTexture(0, still); }, 1},
      {"same input again", [] {}, 1},
      {"markDirty", [&] { grey.markDirty(); }, 2},
      {"invalidate", [&] { grey.invalidate(); }, 3},
      {"new texture", [&] { grey.setTexture(0, still); }, 4},
      {"disable: copy through", [&] { grey.setEnabled(false); }, 5},
      {"disable again: nothing", [&] { grey.setEnabled(false); }, 5},
      {"strength below threshold", [&] { grey.setStrength(0.99f); }, 5},
      {"dynamic input", [&] { grey.setTexture(0, VxTextureInfo{0, 16, 16, texture, true}); }, 6},
      {"dynamic input renders every time", [] {}, 7},
  };
  for (const Step& s : steps) {
    s.change();
    grey.process(0.0f);
    EXPECT_EQ(grey.renderCount(), s.renders) << s.name;
  }
  // Disabled: the input is copied through unchanged.
  Rgba copied = testing::readTexture(grey.textureInfo().textureId, 16, 16);
  EXPECT_TRUE(testing::pixelsNear(picture, copied, 1));

  // Forced dynamic output, and release then set up again.
  grey.setDynamic(true);
  grey.setTexture(0, still);
  EXPECT_TRUE(grey.textureInfo().dynamic);
  // After release, process renders nothing until setup has run and the input has been given again.
  grey.release();
  const int before = grey.renderCount();
  grey.process(0.0f);
  EXPECT_EQ(grey.renderCount(), before);
  grey.setup();
  grey.setTexture(0, still);
  grey.process(0.0f);
  EXPECT_EQ(grey.renderCount(), before + 1);
  grey.release();
  testing::deleteTexture(texture);
}

TEST_F(VxFiltersTest, HazeBlursOnlyWhereTheRadiusMapIsBright) {
  const Rgba picture = testing::noise(32, 32, 11);
  Rgba radius(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Black means radius 0 and white the full maximum of 3, so each half has a plain expected
      // picture: the input itself or an ordinary radius 3 blur.
      const std::uint8_t v = x < 16 ? 0 : 255;
      radius.set(x, y, v, v, v, 255);
    }
  const std::uint32_t radiusTexture = testing::makeTexture(radius);
  VxHazeFilter haze(32, 32, 32, 32);
  haze.setMaxRadius(3.0f);
  haze.setup();
  const std::uint32_t input = testing::makeTexture(picture);
  haze.setTexture(0, VxTextureInfo{0, 32, 32, input, false});
  haze.process(0.0f);
  EXPECT_EQ(haze.renderCount(), 0);  // no radius map yet: nothing rendered
  haze.setRadiusTexture(static_cast<int>(radiusTexture));
  haze.process(0.0f);
  const Rgba out = testing::readTexture(haze.textureInfo().textureId, 32, 32);
  const Rgba blurred = blurPass(blurPass(picture, 3.0f, 1.0f, true), 3.0f, 1.0f, false);
  // Dark half sharp, bright half blurred (away from the boundary, where the kernel mixes both).
  EXPECT_TRUE(testing::pixelsNearWhere(picture, out, 2, [](int x, int) { return x < 12; }));
  EXPECT_TRUE(testing::pixelsNearWhere(blurred, out, 2, [](int x, int) { return x > 20; }));
  haze.release();
  testing::deleteTexture(input);
  testing::deleteTexture(radiusTexture);
}

TEST_F(VxFiltersTest, VariousShaderRunsOnlyForTrustedTemplates) {
  // The program inverts colour at intensity 1 and keeps alpha, so a picture that was run through
  // it is easy to tell from one that was copied.
  const char* shader = R"(#version 120
uniform sampler2D SamplerRGBA;
uniform sampler2D SamplerVarious;
uniform float u_Intensity;
varying vec2 v_Texcoord;
void main() {
  vec4 c = texture2D(SamplerRGBA, v_Texcoord);
  gl_FragColor = vec4(vec3(1.0) - c.rgb * u_Intensity, c.a);
}
)";
  const Rgba picture = testing::gradient(16, 16);
  const Rgba map = testing::solid(4, 4, 255, 255, 255, 255);
  const std::uint32_t mapTexture = testing::makeTexture(map);
  for (bool trusted : {false, true}) {
    // A fresh log capture per pass, so the message expected in the first pass is not found again
    // in the second, where it must be absent.
    testing::LogCapture log;
    VxVariousFilter various(16, 16, 16, 16, shader);
    various.setTrusted(trusted);
    various.setVariousTexture(static_cast<int>(mapTexture));
    various.setIntensity(1.0f);
    various.setup();
    // Without the flag the shader is not built, the refusal is logged and the picture comes out
    // unchanged.
    EXPECT_EQ(various.hasProgram(), trusted);
    EXPECT_EQ(log.contains("untrusted"), !trusted);
    const Rgba out = run(various, picture);
    const Rgba inverted = perPixel(16, 16, [&](float s, float t, float c[4]) {
      testing::sampleBilinear(picture, s, t, c);
      for (int k = 0; k < 3; ++k) c[k] = 255 - c[k];
    });
    EXPECT_TRUE(testing::pixelsNear(trusted ? inverted : picture, out, 2)) << "trusted " << trusted;
    various.release();
  }
  testing::deleteTexture(mapTexture);
}

}  // namespace
}  // namespace ky2d
