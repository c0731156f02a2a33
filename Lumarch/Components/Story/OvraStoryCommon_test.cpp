#include "Lumarch/Components/Story/OvraStoryCommon.h"

#include <gtest/gtest.h>

namespace {

OvraImage solidImage(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::Bitmap bitmap;
  bitmap.width = w;
  bitmap.height = h;
  bitmap.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = bitmap.pixel(x, y);
      // A marker column at x == 0 tells where a crop started.
      p[0] = x == 0 ? 0 : r;
      p[1] = g;
      p[2] = static_cast<std::uint8_t>(x % 256);
      p[3] = 255;
      (void)b;
    }
  }
  return std::make_shared<const platform::Bitmap>(std::move(bitmap));
}

TEST(OvraStoryCommonTest, FitsSizesIntoBoxesOnOneSide) {
  struct Case {
    OvraSize in;
    OvraSize out;
  } cases[] = {{{400, 300}, {200, 150}}, {{300, 400}, {150, 200}}, {{100, 50}, {200, 100}}, {{400, 100}, {200, 50}}};
  for (const Case& c : cases) {
    EXPECT_EQ(OvraStoryCommon::scaleImageSize(c.in, 200, 200), c.out) << c.in.width << "x" << c.in.height;
  }
}

TEST(OvraStoryCommonTest, CanvasFrameStartsEmptyAndKeepsTheLastFrame) {
  OvraStoryCommon common;
  EXPECT_EQ(common.canvasFrame(), OvraRect{});
  common.initialStoryOutputFrame(1600, 900);
  EXPECT_EQ(common.canvasFrame(), (OvraRect{0, 0, 1600, 900}));
}

TEST(OvraStoryCommonTest, CropsTheCentredSquareAndTheCanvasShape) {
  const OvraImage wide = solidImage(400, 300, 200, 10, 0);
  const OvraImage square = OvraStoryCommon::cropSquareImage(wide);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width, 300);
  EXPECT_EQ(square->height, 300);
  EXPECT_EQ(square->pixel(0, 0)[2], 50);  // cut from x = 50

  OvraStoryCommon common;
  common.initialStoryOutputFrame(1600, 900);
  const OvraImage tall = solidImage(100, 200, 200, 10, 0);
  const OvraImage cut = common.cropScreenSizeImage(tall);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->width, 100);
  EXPECT_EQ(cut->height, 56);  // 56.25 rows from y = 71.875

  const OvraImage same = solidImage(160, 90, 1, 2, 3);
  EXPECT_EQ(common.cropScreenSizeImage(same), same);
}

TEST(OvraStoryCommonTest, ResizeDrawsTheWholePictureAndRefusesEmptyPictures) {
  const OvraImage image = solidImage(40, 20, 200, 100, 0);
  const OvraImage half = OvraStoryCommon::resizeImage(image, 20.7, 10.2);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->width, 20);
  EXPECT_EQ(half->height, 10);
  const std::uint8_t* mid = half->pixel(10, 5);
  EXPECT_NEAR(mid[0], 200, 2);
  EXPECT_NEAR(mid[1], 100, 2);
  EXPECT_EQ(mid[3], 255);
  EXPECT_FALSE(OvraStoryCommon::resizeImage(nullptr, 10, 10));
  EXPECT_FALSE(OvraStoryCommon::resizeImage(std::make_shared<const platform::Bitmap>(), 10, 10));
}

TEST(OvraStoryCommonTest, MasksAreTransparentOutsideTheirShape) {
  const OvraImage image = solidImage(64, 32, 250, 40, 0);
  const OvraImage round = OvraStoryCommon::circleImageWithImage(image);
  ASSERT_TRUE(round);
  ASSERT_EQ(round->width, 64);
  EXPECT_EQ(round->pixel(1, 1)[3], 0);    // corner: outside the ellipse
  EXPECT_EQ(round->pixel(32, 16)[3], 255);  // centre
  EXPECT_NEAR(round->pixel(32, 16)[1], 40, 1);
  EXPECT_EQ(round->pixel(62, 16)[3], 255);  // inside near the right end of the wide ellipse

  const OvraImage rounded = OvraStoryCommon::circleRectImageWithImage(image, 8);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->pixel(0, 0)[3], 0);
  EXPECT_EQ(rounded->pixel(63, 31)[3], 0);
  EXPECT_EQ(rounded->pixel(10, 0)[3], 255);  // the straight edge keeps its pixels
  EXPECT_EQ(rounded->pixel(32, 16)[3], 255);
}

}  // namespace
