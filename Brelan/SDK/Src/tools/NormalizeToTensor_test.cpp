/*
 * Checks the pixel normalisation and the channel reorder on inputs small enough to work out by
 * hand, plus one random image for the bands. Floats are compared exactly, so a change in rounding
 * or in the order of operations fails a test. The strict and lenient functions are run on the same
 * pixel and must agree for valid flags.
 */
#include "Brelan/SDK/Src/tools/NormalizeToTensor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using bsdk::NhwcToNchw;
using bsdk::NormalizeRowsToTensor;
using bsdk::NormalizeToTensor;

// One pixel with first three bytes 10, 20, 30 (and 40 as a 4th), scale 1, offsets R 1, G 2, B 3: the offset goes with
// the colour and the channels swap exactly when the orders differ.
TEST(NormalizeToTensorTest, OrderFlagsSwapChannelsAndOffsetsFollowTheColour) {
  struct Case {
    int srcOrder, dstOrder;
    std::vector<float> expected;
  };
  // In the second case the source is B, G, R, so 30 is red: it moves to position 0 and loses the
  // red offset 1. In the third the source is R, G, B and the blue 30 comes first, losing offset 3.
  const Case cases[] = {
      {0, 0, {10 - 1, 20 - 2, 30 - 3}},
      {1, 0, {30 - 1, 20 - 2, 10 - 3}},
      {0, 1, {30 - 3, 20 - 2, 10 - 1}},
      {1, 1, {10 - 3, 20 - 2, 30 - 1}},
  };
  // The same array serves both channel counts. With 3 channels the 40 lies beyond the pixel, and
  // with 4 it is skipped, so the expected values are the same.
  const unsigned char pixel[4] = {10, 20, 30, 40};
  for (const Case& c : cases) {
    for (int channels : {3, 4}) {
      SCOPED_TRACE(testing::Message() << "src " << c.srcOrder << " dst " << c.dstOrder << " channels " << channels);
      std::vector<float> out(3, 0.0f);
      ASSERT_TRUE(NormalizeToTensor(out.data(), pixel, channels, 1, 1, c.srcOrder, 1, 2, 3, 1.0f, c.dstOrder, 1));
      EXPECT_EQ(out, c.expected);
      std::vector<float> rows(3, 0.0f);
      ASSERT_TRUE(NormalizeRowsToTensor(rows.data(), pixel, channels, 1, 1, c.srcOrder, 1, 2, 3, 1.0f, c.dstOrder));
      EXPECT_EQ(rows, c.expected);
    }
  }
}

TEST(NormalizeToTensorTest, LabelScaleMapsTheByteRangeExactlyOntoMinusOneToOne) {
  const unsigned char pixels[6] = {0, 0, 0, 255, 255, 255};
  std::vector<float> out(6);
  // 0 * scale - 1 is exactly -1. For 255 the product must round to exactly 2 before the
  // subtraction, which a fused multiply-subtract would not guarantee.
  ASSERT_TRUE(NormalizeToTensor(out.data(), pixels, 3, 1, 2, 0, 1.0f, 1.0f, 1.0f, 2.0f / 255.0f, 0, 1));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(NormalizeToTensorTest, BandsGiveTheSameResultAsOnePass) {
  const int rows = 224, width = 224, channels = 4;
  std::vector<unsigned char> src(static_cast<size_t>(rows) * width * channels);
  std::mt19937 rng(5);
  // The cast keeps the low 8 bits of each generator value.
  for (auto& b : src) b = static_cast<unsigned char>(rng());
  std::vector<float> expected(static_cast<size_t>(rows) * width * 3);
  // Source order 1 and destination order 0 differ, so the bands are compared with the channel swap
  // active.
  ASSERT_TRUE(NormalizeToTensor(expected.data(), src.data(), channels, rows, width, 1, 1, 1, 1, 2.0f / 255, 0, 1));
  // 500 bands round up to one row each, and the loop ends after 224 of them.
  for (int bands : {2, 3, 224, 500}) {  // 3 bands of 224 rows are 75, 75 and 74 rows
    SCOPED_TRACE(bands);
    std::vector<float> out(expected.size(), 0.0f);
    ASSERT_TRUE(NormalizeToTensor(out.data(), src.data(), channels, rows, width, 1, 1, 1, 1, 2.0f / 255, 0, bands));
    EXPECT_EQ(out, expected);
  }
}

TEST(NormalizeToTensorTest, RefusedArgumentsWriteNothing) {
  const unsigned char pixel[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    bool nullDst, nullSrc;
    int channels, srcOrder, dstOrder, bands;
  };
  // Cases with more than one band take the other route: the null source goes back to the single
  // pass before any pointer arithmetic, and five channels are refused by the first band.
  const Case cases[] = {
      {"null destination", true, false, 3, 0, 0, 1}, {"null source", false, true, 3, 0, 0, 3},
      {"two channels", false, false, 2, 0, 0, 1},     {"five channels", false, false, 5, 0, 0, 2},
      {"source order 2", false, false, 3, 2, 0, 1},  {"destination order -1", false, false, 3, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(3, 7.0f);
    EXPECT_FALSE(NormalizeToTensor(c.nullDst ? nullptr : out.data(), c.nullSrc ? nullptr : pixel, c.channels, 1, 1,
                                   c.srcOrder, 0, 0, 0, 1.0f, c.dstOrder, c.bands));
    // The filler 7 has to survive, which shows that the arguments are checked before the first
    // write.
    EXPECT_EQ(out, std::vector<float>(3, 7.0f));
  }
  // Two null buffers still give true because, with several bands, the row count is tested first.
  EXPECT_TRUE(NormalizeToTensor(nullptr, nullptr, 3, 0, 10, 0, 0, 0, 0, 1.0f, 0, 3)) << "no rows in bands";
}

TEST(NormalizeRowsToTensorTest, AnyNonZeroSourceFlagIsBgrAndOnlyOneIsBgrForTheDestination) {
  const unsigned char pixel[3] = {10, 20, 30};
  std::vector<float> out(3);
  // Source flag 5 counts as B, G, R and destination flag 2 as R, G, B. The orders differ, so the
  // bytes come out reversed, with zero offsets leaving their values visible.
  ASSERT_TRUE(NormalizeRowsToTensor(out.data(), pixel, 3, 1, 1, 5, 0, 0, 0, 1.0f, 2));
  EXPECT_EQ(out, (std::vector<float>{30, 20, 10}));
  EXPECT_FALSE(NormalizeRowsToTensor(out.data(), nullptr, 3, 1, 1, 0, 0, 0, 0, 1.0f, 0));
  EXPECT_FALSE(NormalizeRowsToTensor(out.data(), pixel, 1, 1, 1, 0, 0, 0, 0, 1.0f, 0));
}

TEST(NhwcToNchwTest, MovesChannelsInFrontOfRows) {
  // N 1, H 1, W 2, C 3: pixels (0 1 2) (3 4 5) become planes (0 3) (1 4) (2 5).
  const std::vector<float> src = {0, 1, 2, 3, 4, 5};
  std::vector<float> dst(6);
  ASSERT_TRUE(NhwcToNchw(dst.data(), src.data(), 1, 1, 2, 3));
  EXPECT_EQ(dst, (std::vector<float>{0, 3, 1, 4, 2, 5}));

  // Two items stay in their own blocks; one channel copies the array unchanged.
  const std::vector<int32_t> ints = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<int32_t> out(8);
  ASSERT_TRUE(NhwcToNchw(out.data(), ints.data(), 2, 2, 2, 1));
  EXPECT_EQ(out, ints);
  // Each item holds the pixels (1 2) (3 4) or (5 6) (7 8), and its planes are written before the
  // next item starts.
  ASSERT_TRUE(NhwcToNchw(out.data(), ints.data(), 2, 1, 2, 2));
  EXPECT_EQ(out, (std::vector<int32_t>{1, 3, 2, 4, 5, 7, 6, 8}));

  // A zero height is refused here, whereas the normalising functions accept an image without rows.
  EXPECT_FALSE(NhwcToNchw(dst.data(), src.data(), 1, 0, 2, 3));
  EXPECT_FALSE(NhwcToNchw(static_cast<float*>(nullptr), src.data(), 1, 1, 2, 3));
}

}  // namespace
