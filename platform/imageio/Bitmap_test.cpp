#include "platform/imageio/Bitmap.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
