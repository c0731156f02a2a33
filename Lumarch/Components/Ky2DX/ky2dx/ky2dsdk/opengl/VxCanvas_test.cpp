/*
 * Runs VxCanvas3 and checks its padded sizes and the bytes of its Y, U and V planes. A consumer
 * copies the planes while process() runs, and the test then recomputes the expected bytes on the
 * CPU from the same noise frame. A difference of up to 2 levels per byte is accepted, which leaves
 * room for rounding in the GL passes.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

using testing::Rgba;

// Holds copies of the planes so that the checks can run after process() has returned; frames shows
// whether a hand-over took place at all.
class PlaneCopy : public VxYuvConsumer {
 public:
  void consume(VxCanvas3*, const std::uint8_t* const planes[3], int w, int h) override {
    width = w;
    height = h;
    y.assign(planes[0], planes[0] + static_cast<size_t>(w) * h);
    u.assign(planes[1], planes[1] + static_cast<size_t>(w / 2) * (h / 2));
    v.assign(planes[2], planes[2] + static_cast<size_t>(w / 2) * (h / 2));
    ++frames;
  }
  int width = 0, height = 0, frames = 0;
  std::vector<std::uint8_t> y, u, v;
};

class VxCanvas3Test : public testing::GlTest {};

TEST_F(VxCanvas3Test, PadsEachSideUpToAMultipleOf16) {
  struct Case {
    int w, h, pw, ph;
  };
  // 1090 is 68 x 16 + 2 and goes up to 69 x 16 = 1104, and 20 goes up to 32; 1280, 720 and 1920
  // are multiples already and must not grow.
  for (const Case& c : {Case{1280, 720, 1280, 720}, Case{1920, 1080, 1920, 1088}, Case{1090, 20, 1104, 32}}) {
    VxCanvas3 converter(c.w, c.h);
    EXPECT_EQ(converter.width(), c.pw);
    EXPECT_EQ(converter.height(), c.ph);
  }
}

TEST_F(VxCanvas3Test, PlanesFollowTheConverterMatrix) {
  // Both sides are multiples of 16, so no padding enters the planes and W and H can index them
  // directly.
  const int W = 64, H = 48;
  VxCanvas3 converter(W, H);
  // The frame as drawn (GL row 0 = the bottom of the picture on screen).
  const Rgba frame = testing::noise(W, H, 21);
  // The noise goes straight into the input texture and nothing is drawn after begin(), so the test
  // relies on begin() keeping that content.
  glBindTexture(GL_TEXTURE_2D, converter.inputCanvas()->textureId());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, frame.data.data());
  PlaneCopy planes;
  converter.begin();
  converter.process(&planes);
  ASSERT_EQ(planes.frames, 1) << "the first frame hands back its own planes";
  ASSERT_EQ(planes.width, W);
  ASSERT_EQ(planes.height, H);

  // The converter's coefficients (limited range): Y = 0.183 R + 0.614 G + 0.062 B + 16.5/255, and so on; stored
  // as bytes by the intermediate pass, chroma averaged over 2 x 2 pixels. Plane row 0 is the top of the picture.
  auto stored = [&](int x, int row, int k) {
    // Turns a plane row into a GL row: plane row 0 comes from frame row 47.
    const std::uint8_t* p = frame.at(x, H - 1 - row);
    const float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
    const float yuv[3] = {0.183f * r + 0.614f * g + 0.062f * b + 0.0647058785f,
                          -0.101f * r - 0.339f * g + 0.439f * b + 0.5039215684f,
                          0.439f * r - 0.399f * g - 0.040f * b + 0.5039215684f};
    return static_cast<float>(std::lround(std::clamp(yuv[k], 0.0f, 1.0f) * 255.0f));
  };
  int worst = 0;
  for (int row = 0; row < H; ++row)
    for (int x = 0; x < W; ++x)
      worst = std::max(worst, std::abs(int(planes.y[static_cast<size_t>(row * W + x)]) - int(stored(x, row, 0))));
  EXPECT_LE(worst, 2) << "Y plane";
  for (int k = 1; k <= 2; ++k) {
    const std::vector<std::uint8_t>& plane = k == 1 ? planes.u : planes.v;
    worst = 0;
    for (int row = 0; row < H / 2; ++row)
      for (int x = 0; x < W / 2; ++x) {
        // Chroma sample (3, 5) averages columns 6 and 7 of rows 10 and 11, using values already
        // rounded to bytes.
        const float mean = (stored(2 * x, 2 * row, k) + stored(2 * x + 1, 2 * row, k) +
                            stored(2 * x, 2 * row + 1, k) + stored(2 * x + 1, 2 * row + 1, k)) / 4.0f;
        worst = std::max(worst, std::abs(int(plane[static_cast<size_t>(row * W / 2 + x)]) - int(std::lround(mean))));
      }
    EXPECT_LE(worst, 2) << (k == 1 ? "U plane" : "V plane");
  }
}

}  // namespace
}  // namespace ky2d
