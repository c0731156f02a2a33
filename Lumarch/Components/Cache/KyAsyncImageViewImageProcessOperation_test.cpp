#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"

#include <gtest/gtest.h>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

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

// A picture is read for its square at the size the square needs: a small file holding a large picture (a PNG of
// one flat colour compresses to a few KB at any size) is reduced until its shorter side is the square's; a picture
// whose shorter side the square already needs whole is read whole.
TEST(KyAsyncImageViewImageProcessOperationTest, PicturesAreReadAtTheSizeTheirSquareNeeds) {
  namespace fx = platform::imageio::testing;
  platform::testing::TempDir dir;
  struct Row {
    int width, height, wantWidth, wantHeight;
  } rows[] = {
      {3000, 2000, 900, 600},  // landscape: the height fills the square
      {1500, 4000, 600, 1600},  // portrait
      {700, 700, 600, 600},
      {1200, 500, 1200, 500},  // the shorter side is below the square's: whole
      {400, 300, 400, 300},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    const auto path = dir.path() / ("p" + std::to_string(r.width) + "x" + std::to_string(r.height) + ".png");
    ASSERT_TRUE(fx::writePngPixels(path, r.width, r.height, fx::quadrants(r.width, r.height), false));
    const auto picture = Op::readPictureForSquare(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.size(), (KySize{double(r.wantWidth), double(r.wantHeight)}));
    const auto* bitmap = picture.get();
    EXPECT_GT(bitmap->pixel(2, 2)[0], 200);                                    // red at the top left
    EXPECT_GT(bitmap->pixel(bitmap->width - 3, bitmap->height - 3)[2], 200);  // white at the bottom right
  }
  EXPECT_FALSE(Op::readPictureForSquare(dir.path() / "missing.png"));
}

}  // namespace
