/*
 * Checks the resizers through exact byte comparisons: identity, a hand-worked upscale, flat
 * images, band splitting, row padding, channel independence and refused arguments. Random images
 * come from fixed seeds, and a prefilled destination shows whether a refused call wrote anything.
 * The death test covers row steps that are not a whole number of pixels.
 */
#include "Brelan/SDK/Src/tools/ImageResize.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Resize = void (*)(const unsigned char*, int32_t, int32_t, int32_t, unsigned char*, int32_t, int32_t, int32_t);

// The seed fixes the sequence, so a failure can be repeated with the same bytes.
std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(byte(rng));
  return v;
}

// At scale 1 each position has full weight on one source sample, so a byte v becomes 128v after
// the row pass, 4v after the column pass and (4v + 2) >> 2 = v at the end. The last row and column
// get there through their second weight.
TEST(ImageResizeTest, SameSizeReturnsTheImageUnchanged) {
  struct Case {
    const char* name;
    Resize resize;
    int channels;
  };
  for (const Case& c : {Case{"c1", &resize_bilinear_c1, 1}, Case{"c3", &resize_bilinear_c3, 3},
                        Case{"c4", &resize_bilinear_c4, 4}}) {
    SCOPED_TRACE(c.name);
    const auto src = RandomBytes(224 * 224 * c.channels, 7);
    std::vector<unsigned char> dst(src.size(), 0);
    c.resize(src.data(), 224, 224, 224 * c.channels, dst.data(), 224, 224, 1);
    EXPECT_EQ(dst, src);
  }
}

TEST(ImageResizeTest, UpscaleOfTwoByTwoMatchesTheFixedPointArithmetic) {
  // Worked by hand: column and row weights (2048, 0), (1536, 512), (512, 1536), (0, 2048); the corners keep the
  // source values and the inner values carry the fixed-point rounding.
  const std::vector<unsigned char> src = {0, 100, 200, 40};
  std::vector<unsigned char> dst(16);
  // The 59 in the second output row: the row pass gives (100 * 512) >> 4 = 3200 and (200 * 1536 +
  // 40 * 512) >> 4 = 20480. The column pass gives 3200 * 1536 >> 16 = 75 and 20480 * 512 >> 16 =
  // 160, and (75 + 160 + 2) >> 2 = 59.
  resize_bilinear_c1(src.data(), 2, 2, 2, dst.data(), 4, 4, 1);
  EXPECT_EQ(dst, (std::vector<unsigned char>{0, 25, 75, 100,    //
                                             50, 59, 76, 85,    //
                                             150, 126, 79, 55,  //
                                             200, 160, 80, 40}));
}

// Truncation in the two column products must not darken a flat image. For value 1 the row pass
// gives 128; column weights 1000 and 1048 then give 1 and 2, a quarter unit short of 4, and (3 +
// 2) >> 2 is still 1.
TEST(ImageResizeTest, UniformImagesStayUniformAtAnyScale) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  // The sizes cover shrinking both axes, enlarging both from the smallest height accepted, and
  // shrinking the width while enlarging the height.
  for (const Case& c : {Case{640, 480, 224, 224}, Case{3, 2, 224, 224}, Case{1000, 17, 31, 400}}) {
    for (int value : {0, 1, 3, 128, 254, 255}) {
      SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH << " v" << value);
      std::vector<unsigned char> src(static_cast<size_t>(c.srcW) * c.srcH * 3, static_cast<unsigned char>(value));
      std::vector<unsigned char> dst(static_cast<size_t>(c.dstW) * c.dstH * 3, 0);
      resize_bilinear_c3(src.data(), c.srcW, c.srcH, c.srcW * 3, dst.data(), c.dstW, c.dstH, 1);
      EXPECT_EQ(dst, std::vector<unsigned char>(dst.size(), static_cast<unsigned char>(value)));
    }
  }
}

TEST(ImageResizeTest, BandCountAndRowPaddingDoNotChangeTheResult) {
  const int w = 301, h = 197, c = 4;
  const auto dense = RandomBytes(static_cast<size_t>(w) * h * c, 11);
  std::vector<unsigned char> expected(224 * 224 * c);
  resize_bilinear_c4(dense.data(), w, h, w * c, expected.data(), 224, 224, 1);

  // 0 counts as one band, 3 splits 224 rows unevenly into 75, 75 and 74, and 1000 leaves the bands
  // after the first 224 empty.
  for (int bands : {0, 2, 3, 7, 224, 1000}) {
    SCOPED_TRACE(bands);
    std::vector<unsigned char> dst(expected.size(), 0);
    resize_bilinear_c4(dense.data(), w, h, w * c, dst.data(), 224, 224, bands);
    EXPECT_EQ(dst, expected);
  }

  // The 12 extra bytes keep the step a multiple of 4, 1216 in all, as the 4-byte resizer demands.
  // The 0xAB filler would alter the result if padding were read as pixels.
  const int paddedStep = w * c + 12;
  std::vector<unsigned char> padded(static_cast<size_t>(paddedStep) * h, 0xAB);
  for (int y = 0; y < h; ++y) {
    std::copy_n(&dense[static_cast<size_t>(y) * w * c], w * c, &padded[static_cast<size_t>(y) * paddedStep]);
  }
  std::vector<unsigned char> dst(expected.size(), 0);
  resize_bilinear_c4(padded.data(), w, h, paddedStep, dst.data(), 224, 224, 3);
  EXPECT_EQ(dst, expected);
}

TEST(ImageResizeTest, EveryChannelIsInterpolatedLikeASingleChannelImage) {
  const int w = 50, h = 40;
  const auto grey = RandomBytes(static_cast<size_t>(w) * h, 3);
  std::vector<unsigned char> rgb(grey.size() * 3);
  for (size_t i = 0; i < grey.size(); ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = grey[i];
  // 50 x 40 to 33 x 71 shrinks one axis and enlarges the other, so both kinds of row reuse are
  // exercised.
  std::vector<unsigned char> single(33 * 71);
  std::vector<unsigned char> triple(33 * 71 * 3);
  resize_bilinear_c1(grey.data(), w, h, w, single.data(), 33, 71, 1);
  resize_bilinear_c3(rgb.data(), w, h, w * 3, triple.data(), 33, 71, 1);
  for (size_t i = 0; i < single.size(); ++i) {
    ASSERT_EQ(triple[i * 3], single[i]) << i;
    ASSERT_EQ(triple[i * 3 + 2], single[i]) << i;
  }
}

TEST(ImageResizeTest, ArgumentsItCannotTakeLeaveTheDestinationAlone) {
  const std::vector<unsigned char> src(30 * 3, 9);
  struct Case {
    const char* name;
    const unsigned char* src;
    int srcW, srcH, srcStep, dstW, dstH;
  };
  // Each step is a multiple of 3, so these cases reach the quiet return and do not stop the
  // process. The short step of 12 is below the 15 bytes that five pixels need.
  for (const Case& c : {Case{"null source", nullptr, 5, 6, 15, 4, 4}, Case{"one column", src.data(), 1, 30, 3, 4, 4},
                        Case{"one row", src.data(), 30, 1, 90, 4, 4}, Case{"short step", src.data(), 5, 6, 12, 4, 4},
                        Case{"no destination rows", src.data(), 5, 6, 15, 4, 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> dst(4 * 4 * 3, 0x5A);
    resize_bilinear_c3(c.src, c.srcW, c.srcH, c.srcStep, dst.data(), c.dstW, c.dstH, 1);
    EXPECT_EQ(dst, std::vector<unsigned char>(dst.size(), 0x5A));
  }
}

TEST(ImageResizeDeathTest, RowStepNotAWholeNumberOfPixelsStopsTheProcess) {
  std::vector<unsigned char> src(100, 0);
  std::vector<unsigned char> dst(64, 0);
  // Steps 13 and 18 are long enough for four pixels (12 and 16 bytes), so the remainder alone
  // triggers the stop. The text is matched against what the dying process writes to stderr.
  EXPECT_DEATH(resize_bilinear_c3(src.data(), 4, 4, 13, dst.data(), 2, 2, 1), "srcstep % 3 == 0");
  EXPECT_DEATH(resize_bilinear_c4(src.data(), 4, 4, 18, dst.data(), 2, 2, 1), "srcstep % 4 == 0");
}

}  // namespace
