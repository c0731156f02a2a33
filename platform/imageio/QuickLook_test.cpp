#include "platform/imageio/QuickLook.h"

#include <gtest/gtest.h>

#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace imageio::testing;
using platform::testing::TempDir;

TEST(QuickLookTest, PicturesOfImagesMoviesAndOtherFiles) {
  TempDir dir;
  const fs::path jpeg = dir.path() / "photo.jpg";
  ASSERT_TRUE(writeJpegPixels(jpeg, 400, 300, quadrants(400, 300)));
  ExifSpec exif;
  exif.orientation = 6;
  ASSERT_TRUE(writeExif(jpeg, exif));
  const fs::path movie = dir.path() / "clip.mp4";
  ASSERT_TRUE(writeVideo(movie, 64, 48, 5, 10, 90));
  const fs::path text = dir.path() / "notes.txt";
  writeAll(text, "hello");

  struct Row {
    const char* name;
    fs::path path;
    int maxW, maxH;
    bool icon;
    std::optional<PixelSize> want;
  };
  const Row rows[] = {
      {"image in a square box", jpeg, 500, 500, false, PixelSize{300, 400}},
      {"image in a 180-high strip", jpeg, 400, 180, false, PixelSize{135, 180}},
      {"movie's first frame, rotated", movie, 24, 24, false, PixelSize{18, 24}},
      {"other file without icon", text, 64, 64, false, std::nullopt},
      {"other file with icon", text, 64, 64, true, PixelSize{64, 64}},
      {"missing file", dir.path() / "gone.jpg", 64, 64, true, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto b = QuickLook::thumbnail(r.path, r.maxW, r.maxH, {.iconForOtherFiles = r.icon});
    ASSERT_EQ(b.has_value(), r.want.has_value());
    if (!b) continue;
    EXPECT_EQ(b->width, r.want->width);
    EXPECT_EQ(b->height, r.want->height);
  }
}

TEST(QuickLookTest, EncodedPicturesReadBack) {
  TempDir dir;
  Bitmap b;
  b.width = 20;
  b.height = 10;
  b.hasAlpha = true;
  b.pixels.assign(20 * 10 * 4, 0);
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) {
    b.pixels[i] = 200;
    b.pixels[i + 3] = 77;
  }
  auto png = ImageEncoder::png(b);
  ASSERT_TRUE(png);
  auto fromPng = ImageReader::createWithData(*png)->decode();
  ASSERT_TRUE(fromPng);
  EXPECT_EQ(fromPng->pixels, b.pixels);
  auto jpeg = ImageEncoder::jpeg(b, 0.5);
  ASSERT_TRUE(jpeg);
  auto fromJpeg = ImageReader::createWithData(*jpeg)->decode();
  ASSERT_TRUE(fromJpeg);
  EXPECT_EQ(fromJpeg->width, 20);
  EXPECT_NEAR(fromJpeg->pixels[0], 200, 8);
  EXPECT_EQ(fromJpeg->pixels[3], 255);
  EXPECT_FALSE(ImageEncoder::jpeg(Bitmap{}, 0.5));
}

}  // namespace
}  // namespace platform
