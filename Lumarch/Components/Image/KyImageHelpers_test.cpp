/*
 * Checks the picture helpers on small synthetic bitmaps and on a JPEG written to a temporary
 * directory. Pointer comparisons tell a picture handed back as it is from a new copy, which sizes
 * and pixels alone cannot show.
 */
#include "Lumarch/Components/Image/KyImageHelpers.h"

#include <gtest/gtest.h>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace fx = platform::imageio::testing;

namespace {

// The alpha flag and the alpha bytes are set separately, since the decode decision reads only the
// flag while tinting reads the bytes. Red is 10 so that an unpainted pixel can be recognised.
CGImagePtr picture(int w, int h, bool alpha, std::uint8_t a = 255) {
  platform::Bitmap b;
  b.width = w;
  b.height = h;
  b.hasAlpha = alpha;
  b.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
    b.pixels[i] = 10;
    b.pixels[i + 3] = a;
  }
  return CGImagePtr::make(std::move(b));
}

// The rows lie on both sides of the 15,728,640 pixel limit: 4000 × 4000 is 16,000,000 and 3000 ×
// 4000 is 12,000,000. The last row is over the limit too, but its alpha flag wins.
TEST(KyImageHelpersTest, DecodeOrScaleDownTable) {
  struct Row {
    const char* name;
    int w, h;
    bool alpha;
    KySize result;
    bool same;
  } rows[] = {
      {"16 MP opaque is scaled down", 4000, 4000, false, {200, 200}, false},
      {"12 MP opaque is only decoded", 3000, 4000, false, {3000, 4000}, true},
      {"alpha is left as it is", 4000, 4000, true, {4000, 4000}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto in = picture(r.w, r.h, r.alpha);
    const auto out = KyImageHelpers::decodedAndScaledDownImageWithImage(in);
    EXPECT_EQ(out.size(), r.result);
    EXPECT_EQ(out.get() == in.get(), r.same);
  }
  EXPECT_EQ(KyImageHelpers::scaledDownSize(6000, 4000), (KySize{300, 200}));
  EXPECT_FALSE(KyImageHelpers::decodedAndScaledDownImageWithImage(CGImagePtr()));
}

TEST(KyImageHelpersTest, TintResizeAndEncodings) {
  const auto in = picture(4, 2, true, 128);
  const auto untinted = KyImageHelpers::imageTintedWithColor(in, std::nullopt);
  EXPECT_NE(untinted.get(), in.get());
  EXPECT_EQ(untinted.get()->pixels, in.get()->pixels);
  const auto tinted = KyImageHelpers::imageTintedWithColor(in, std::array<std::uint8_t, 4>{200, 0, 0, 255});
  EXPECT_EQ(tinted.get()->pixels[0], 200);
  EXPECT_EQ(tinted.get()->pixels[3], 128);  // the picture's alpha stays
  const auto transparent = KyImageHelpers::imageTintedWithColor(picture(1, 1, true, 0), std::array<std::uint8_t, 4>{200, 0, 0, 255});
  EXPECT_EQ(transparent.get()->pixels[0], 10);  // nothing is painted where the picture is not

  // The sides are scaled independently: 4 × 2 becomes 8 × 8 without keeping its proportions.
  EXPECT_EQ(KyImageHelpers::resize(in, {8, 8}).size(), (KySize{8, 8}));
  EXPECT_FALSE(KyImageHelpers::resize(CGImagePtr(), {8, 8}));
  const auto png = KyImageHelpers::PNGRepresentation(in);
  ASSERT_TRUE(png);
  const auto back = platform::ImageReader::createWithData(*png)->decode();
  ASSERT_TRUE(back);
  // PNG is lossless and the bitmap's alpha is straight, so 128 must survive the round trip.
  EXPECT_EQ(back->pixels[3], 128);
  EXPECT_TRUE(KyImageHelpers::JPEGRepresentation(picture(4, 4, false), 0.5));
}

// The preview's width follows from the fixed height: 400 × 180 / 200 = 360. For the missing file
// the size falls back to 1000 × 1000, yet the result must still be empty.
TEST(KyImageHelpersTest, FilePreviews) {
  platform::testing::TempDir dir;
  const auto jpg = dir.path() / "a.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpg, {400, 200, 3, 0}));
  EXPECT_EQ(KyImageHelpers::getOriginalImageForPath(jpg).size(), (KySize{400, 200}));
  EXPECT_EQ(KyImageHelpers::getPreviewImageForPath(jpg).size(), (KySize{360, 180}));
  EXPECT_FALSE(KyImageHelpers::getPreviewImageForPath({}));
  EXPECT_FALSE(KyImageHelpers::getOriginalImageForPath(dir.path() / "none.jpg"));
}

}  // namespace
