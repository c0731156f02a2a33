#include "platform/imageio/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

TEST(BitmapTest, FrameAndFitArithmetic) {
  struct Row {
    const char* name;
    int w, h, maxW, maxH;
    PixelSize fit;
  };
  const Row fits[] = {
      {"width-limited", 6000, 4000, 1440, 900, {1350, 900}},
      {"fits already", 1000, 500, 1440, 900, {1000, 500}},
      {"exact tie stays", 1440, 900, 1440, 900, {1440, 900}},
      {"square box, portrait", 3000, 4000, 500, 500, {375, 500}},
      {"free height", 4000, 3000, 400, 0, {400, 300}},
      {"thin line keeps a pixel", 10000, 3, 100, 100, {100, 1}},
  };
  for (const Row& r : fits) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fitPixelSize(r.w, r.h, r.maxW, r.maxH), r.fit);
  }
  EXPECT_EQ(thumbnailFrameSize(4000, 3000, 500), (PixelSize{500, 375}));
  EXPECT_EQ(thumbnailFrameSize(3000, 4000, 500), (PixelSize{375, 500}));
  EXPECT_EQ(thumbnailFrameSize(400, 300, 500), (PixelSize{400, 300}));
  EXPECT_EQ(thumbnailFrameSize(333, 200, 100), (PixelSize{100, 60}));
  EXPECT_EQ(thumbnailFrameSize(400, 300, 0), (PixelSize{400, 300}));
  EXPECT_EQ(thumbnailFrameSize(0, 300, 50), (PixelSize{}));
}

TEST(BitmapTest, CropsAreClippedToTheSource) {
  Bitmap b;
  b.width = 400;
  b.height = 300;
  b.pixels.resize(400 * 300 * 4);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      b.pixel(x, y)[0] = static_cast<std::uint8_t>(x);
      b.pixel(x, y)[1] = static_cast<std::uint8_t>(y);
    }
  }
  struct Row {
    const char* name;
    std::int64_t x, y, w, h;
    std::optional<PixelSize> want;
    int firstX, firstY;
  };
  const Row rows[] = {
      {"inside", 10, 20, 30, 40, PixelSize{30, 40}, 10, 20},
      {"face near the corner, grown by 100 on each side", -90, -90, 250, 250, PixelSize{160, 160}, 0, 0},
      {"past the far edges", 380, 290, 100, 100, PixelSize{20, 10}, 380, 290},
      {"wholly outside", 500, 0, 10, 10, std::nullopt, 0, 0},
      {"empty", 0, 0, 0, 10, std::nullopt, 0, 0},
      {"huge values do not overflow", INT64_MAX - 5, 0, INT64_MAX, 10, std::nullopt, 0, 0},
      {"from far before the source", INT64_MIN / 2, 0, INT64_MAX, 10, PixelSize{400, 10}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = cropBitmap(b, r.x, r.y, r.w, r.h);
    ASSERT_EQ(c.has_value(), r.want.has_value());
    if (!c) continue;
    EXPECT_EQ(c->width, r.want->width);
    EXPECT_EQ(c->height, r.want->height);
    EXPECT_EQ(c->pixel(0, 0)[0], static_cast<std::uint8_t>(r.firstX));
    EXPECT_EQ(c->pixel(0, 0)[1], static_cast<std::uint8_t>(r.firstY));
  }
}

}  // namespace
}  // namespace platform
