#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"

#include <gtest/gtest.h>

namespace {

using Op = KyAsyncImageViewImageProcessOperation;

TEST(KyAsyncImageViewImageProcessOperationTest, QueueWidthAndPlaceholders) {
  const std::pair<unsigned, int> widths[] = {{0, 1}, {1, 1}, {4, 3}, {8, 6}, {12, 9}};
  for (const auto& [processors, width] : widths) EXPECT_EQ(Op::queueWidth(processors), width) << processors;
  EXPECT_EQ(Op::videoPlaceholderName(1), "video_default_middle");
  EXPECT_EQ(Op::videoPlaceholderName(2), "video_default_big");
  EXPECT_EQ(Op::videoPlaceholderName(3), "video_default_big");
  EXPECT_EQ(Op::videoPlaceholderName(0), "video_default_small");
}

TEST(KyAsyncImageViewImageProcessOperationTest, SquareDrawingTable) {
  struct Row {
    const char* name;
    double w, h;
    unsigned mode;
    double scale;
    Op::Rect rect;
  } rows[] = {
      {"landscape fills and is cut at the sides", 4000, 3000, 0, 1, {-100, 0, 800, 600}},
      {"portrait is cut at top and bottom", 3000, 4000, 0, 1, {0, -100, 600, 800}},
      {"stretch", 4000, 3000, 1, 1, {0, 0, 600, 600}},
      {"2x screen: 600 pixels in 300 points", 4000, 3000, 0, 2, {-100, 0, 800, 600}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = Op::squareDrawingRect(r.w, r.h, r.mode, Op::kThumbnailPixels / r.scale, r.scale);
    EXPECT_DOUBLE_EQ(got.x, r.rect.x);
    EXPECT_DOUBLE_EQ(got.y, r.rect.y);
    EXPECT_DOUBLE_EQ(got.width, r.rect.width);
    EXPECT_DOUBLE_EQ(got.height, r.rect.height);
  }
}

TEST(KyAsyncImageViewImageProcessOperationTest, SquaresAreSixHundredPixelsCroppedAndRounded) {
  // Left half red, right half blue, 40 x 20: in mode 0 the middle of the picture fills the square.
  platform::Bitmap picture;
  picture.width = 40;
  picture.height = 20;
  picture.pixels.assign(40 * 20 * 4, 255);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      auto* p = picture.pixel(x, y);
      p[0] = x < 20 ? 255 : 0;
      p[1] = 0;
      p[2] = x < 20 ? 0 : 255;
    }
  const auto square = Op::drawSquare(&picture, {0, 0}, 1);
  ASSERT_TRUE(square);
  EXPECT_EQ(square.size(), (KySize{600, 600}));
  EXPECT_EQ(square.get()->pixel(10, 300)[0], 255);   // red on the left
  EXPECT_EQ(square.get()->pixel(590, 300)[2], 255);  // blue on the right
  const auto rounded = Op::drawSquare(&picture, {0, 20}, 1);
  EXPECT_EQ(rounded.get()->pixel(0, 0)[3], 0);        // the corner is cut away
  EXPECT_EQ(rounded.get()->pixel(300, 300)[3], 255);  // the middle stays
  const auto empty = Op::drawSquare(nullptr, {0, 0}, 1);
  EXPECT_EQ(empty.get()->pixel(300, 300)[3], 0);
}

}  // namespace
