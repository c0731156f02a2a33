/*
 * Runs QuickLook, the encoders and the readers on files written into a temporary folder, so real
 * decoding is exercised end to end. The first test checks thumbnail sizes case by case, the second
 * sends pixels through PNG and JPEG and back, and the third walks a mixed folder in which some
 * files are damaged.
 */
#include "platform/imageio/QuickLook.h"

#include <gtest/gtest.h>

#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/VideoInfo.h"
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
  // Orientation 6 is a quarter turn, so the stored 400 x 300 picture counts as 300 x 400 in the
  // expected sizes below.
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
    // Empty means that no picture may come back.
    std::optional<PixelSize> want;
  };
  // The square box is larger than the picture, which must not be enlarged. In the strip the height
  // limits: 180 / 400 = 0.45, and 300 x 0.45 = 135. The movie is 48 x 64 upright, so 24 / 64 gives
  // 18 x 24. The missing file asks for an icon and must still give nothing.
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
    // Red 200 with alpha 77 could not exist in premultiplied pixels, so the exact PNG comparison
    // also shows that colours are kept unmultiplied.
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
  // JPEG has no alpha, and the colour must survive as it is: blending over white would give about
  // 238 and over black about 60, both far outside the tolerance of 8.
  EXPECT_NEAR(fromJpeg->pixels[0], 200, 8);
  EXPECT_EQ(fromJpeg->pixels[3], 255);
  // A bitmap without pixels must be refused instead of giving an empty file.
  EXPECT_FALSE(ImageEncoder::jpeg(Bitmap{}, 0.5));
}

// A photo folder as a phone and a camera leave it, with a few damaged files among the good ones: every picture and
// movie gives an upright thumbnail of the one frame size and its facts; the damaged files give nothing, quickly.
TEST(QuickLookTest, EveryFileOfAPhotoFolder) {
  TempDir dir;
  const fs::path& d = dir.path();
  const auto q = quadrants(120, 80);
  ASSERT_TRUE(writeJpegPixels(d / "IMG_0001.JPG", 120, 80, q));
  ExifSpec exif;
  exif.orientation = 6;
  exif.dateTimeOriginal = "2024:05:01 12:00:00";
  ASSERT_TRUE(writeExif(d / "IMG_0001.JPG", exif));
  ASSERT_TRUE(writePngPixels(d / "Screenshot.png", 120, 80, q, true));
  ASSERT_TRUE(writeWebpPixels(d / "sticker.webp", 120, 80, q));
  ASSERT_TRUE(writeTwoFrameGif(d / "loop.gif", 120, 80, {255, 0, 0, 255}, {0, 0, 255, 255}));
  // HEIC writing may be unavailable on a machine; the result only changes the expected count at
  // the end.
  const bool heic = writeHeic(d / "IMG_0002.HEIC", 120, 80, q);
  ASSERT_TRUE(writeDng(d / "DSC_0003.DNG", 120, 80, encodeJpeg(120, 80, q), 120, 80, 8));
  ASSERT_TRUE(writeDng(d / "DSC_0004.ARW", 120, 80, encodeJpeg(120, 80, q), 120, 80, 1));
  ASSERT_TRUE(writeVideo(d / "VID_0005.mp4", 64, 48, 5, 10, 90));
  // Damaged: cut short, and zeroed past the header.
  const std::string jpeg = readAll(d / "IMG_0001.JPG");
  writeAll(d / "cut.jpg", jpeg.substr(0, jpeg.size() / 3));
  std::string zeroed = readAll(d / "DSC_0003.DNG");
  // The first 16 bytes stay, so the file still begins like the good one but has nothing usable
  // behind them.
  std::fill(zeroed.begin() + 16, zeroed.end(), '\0');
  writeAll(d / "zeroed.dng", zeroed);
  writeAll(d / "empty.png", "");

  int pictures = 0;
  // Directory order is unspecified, so each check depends on the file's name and not on its
  // position.
  for (const auto& entry : fs::directory_iterator(d)) {
    const fs::path& p = entry.path();
    const std::string name = p.filename().string();
    SCOPED_TRACE(name);
    const bool damaged = name == "zeroed.dng" || name == "empty.png";
    // The icon option stays off; otherwise a damaged file would return a drawn icon and hide the
    // failure to decode.
    auto thumb = QuickLook::thumbnail(p, 60, 60);
    if (damaged) {
      EXPECT_FALSE(thumb);
      continue;
    }
    if (name == "cut.jpg") continue;  // a cut JPEG decodes what it has (grey below): either answer is fine
    ASSERT_TRUE(thumb);
    ++pictures;
    if (name == "VID_0005.mp4") {
      EXPECT_EQ(thumb->width, 45);  // 64 x 48 turned a quarter: 48 x 64 fitted into 60 x 60
      EXPECT_EQ(thumb->height, 60);
      EXPECT_TRUE(readVideoInfo(p));
      continue;
    }
    auto reader = ImageReader::createWithPath(p);
    ASSERT_TRUE(reader);
    // The image sources are 120 x 80, so the longest side is reduced to exactly 60: 60 x 40, or 40
    // x 60 for the photo with orientation 6. The width check against the reader's own size catches
    // a thumbnail that was not turned.
    EXPECT_EQ(std::max(thumb->width, thumb->height), 60);
    EXPECT_EQ(thumb->width, thumbnailFrameSize(reader->width(), reader->height(), 60).width);
    EXPECT_TRUE(imagePropertiesAtPath(p));
  }
  // Seven files always count: JPEG, PNG, WebP, GIF, DNG, ARW and the movie. The HEIC makes eight,
  // and cut.jpg is left out because it may go either way.
  EXPECT_EQ(pictures, heic ? 8 : 7);
}

}  // namespace
}  // namespace platform
