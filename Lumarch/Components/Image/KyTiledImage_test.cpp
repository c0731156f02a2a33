#include "Lumarch/Components/Image/KyTiledImage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

platform::Bitmap solid(int w, int h, std::uint8_t r) {
  platform::Bitmap b;
  b.width = w;
  b.height = h;
  b.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = b.pixel(x, y);
      p[0] = r;
      p[3] = 255;
    }
  return b;
}

// A stored (raw) picture whose pixel (x, y) holds x in red and y in green, to follow pixels through orientations.
platform::Bitmap numbered(int w, int h) {
  platform::Bitmap b = solid(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      b.pixel(x, y)[0] = static_cast<std::uint8_t>(x);
      b.pixel(x, y)[1] = static_cast<std::uint8_t>(y);
    }
  return b;
}

TEST(KyTiledImageTest, TileCountsAndRectangles) {
  struct Row {
    const char* name;
    int w, h;
    std::uint32_t columns, rows;
    std::int64_t firstTop;
  } rows[] = {
      {"1000x600", 1000, 600, 4, 3, -168}, {"512x512", 512, 512, 2, 2, 0},
      {"1x1", 1, 1, 1, 1, -255},           {"257x256", 257, 256, 2, 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto image = KyTiledImage::createWithCGImage(solid(r.w, r.h, 9));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->numberOfColumns(), r.columns);
    EXPECT_EQ(image->numberOfRows(), r.rows);
    EXPECT_EQ(image->tileRect(0, 0).top, r.firstTop);
  }
  EXPECT_EQ(KyTiledImage::tileCount(256), 1u);
  EXPECT_EQ(KyTiledImage::tileCount(257), 2u);
}

TEST(KyTiledImageTest, TilesAreClippedToTheBufferAndZeroOutside) {
  auto image = KyTiledImage::createWithCGImage(solid(1000, 600, 77));
  image->makeImage();
  // Row 2, column 3 spans columns 768..1023 and rows 344..599; beyond column 999 it is zero.
  const auto rect = image->tileRect(2, 3);
  EXPECT_EQ(rect.left, 768);
  EXPECT_EQ(rect.top, 344);
  const auto tile = image->CGImageWithRow(2, 3);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile.size(), (KySize{256, 256}));
  EXPECT_EQ(tile.get()->pixel(231, 0)[0], 77);  // column 999
  EXPECT_EQ(tile.get()->pixel(232, 0)[0], 0);   // column 1000
  EXPECT_EQ(tile.get()->pixel(232, 0)[3], 0);
  // The first row is cut at the top: its first 168 rows lie above the picture.
  const auto top = image->CGImageWithRow(0, 0);
  EXPECT_EQ(top.get()->pixel(0, 167)[3], 0);
  EXPECT_EQ(top.get()->pixel(0, 168)[0], 77);
  // Outside the tiles.
  EXPECT_FALSE(image->CGImageWithRow(3, 0));
  EXPECT_FALSE(image->CGImageWithRow(0, 4));
  // A tile keeps the buffer alive after its image is gone.
  image.reset();
  EXPECT_EQ(tile.get()->pixel(0, 0)[0], 77);
}

TEST(KyTiledImageTest, OrientationTransformsAndPixelPlacement) {
  // Orientation 6 on 4000 x 3000: size 3000 x 4000, translation (0, 4000), rotation -pi/2.
  auto six = KyTiledImage::createWithCGImage(solid(4, 3, 1), {4000, 3000}, 6);
  EXPECT_EQ(six->pixelSize(), (KySize{3000, 4000}));
  const auto t = KyTiledImage::orientationTransform(6, 3000, 4000, 4000);
  EXPECT_DOUBLE_EQ(t.tx, 0);
  EXPECT_DOUBLE_EQ(t.ty, 4000);
  EXPECT_NEAR(t.b, std::sin(-std::numbers::pi / 2), 1e-12);

  // Where the stored picture's top-left pixel (0, 0) lands in the upright buffer, per orientation.
  struct Row {
    std::uint32_t orientation;
    int x, y;  // in the 4 x 3 (or 3 x 4) upright buffer
  } rows[] = {{1, 0, 0}, {0, 0, 0}, {2, 3, 0}, {3, 3, 2}, {4, 0, 2}, {5, 0, 0}, {6, 2, 0}, {7, 2, 3}, {8, 0, 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.orientation);
    auto image = KyTiledImage::createWithCGImage(numbered(4, 3), {}, r.orientation);
    image->makeImage();
    const auto full = image->CGImage();
    ASSERT_TRUE(full);
    const auto* p = full.get()->pixel(r.x, r.y);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(KyTiledImageTest, DecodesOnceAndSetsTheFullImageOnce) {
  int decodes = 0;
  struct Probe : KyTiledImage {
    bool init(int* counter) {
      return initWithPicture(
          [counter] {
            ++*counter;
            return std::optional<platform::Bitmap>(solid(8, 8, 5));
          },
          8, 8, 1, {});
    }
  };
  auto image = std::make_shared<Probe>();
  ASSERT_TRUE(image->init(&decodes));
  // Before the decode the buffer is zero and that view is not kept.
  const auto before = image->CGImage();
  EXPECT_EQ(before.get()->pixel(0, 0)[0], 0);
  image->makeImage();
  image->makeImage();
  EXPECT_EQ(decodes, 1);
  const auto after = image->CGImage();
  EXPECT_EQ(after.get()->pixel(0, 0)[0], 5);
  EXPECT_EQ(after.get(), image->CGImage().get());
  image->setSize({1, 1});
  EXPECT_EQ(image->size(), (KySize{8, 8}));
}

TEST(KyTiledImageTest, CopiesShareTheBufferAndZeroSizesGiveNothing) {
  auto a = KyTiledImage::createWithCGImage(solid(4, 4, 1));
  auto b = a->copy();
  auto other = KyTiledImage::createWithCGImage(solid(4, 4, 1));
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(*other));
  EXPECT_EQ(KyTiledImage::createWithCGImage(platform::Bitmap{}), nullptr);
  // One side zero: an object without pixels, whose decode leaves no image.
  auto flat = KyTiledImage::createWithCGImage(solid(4, 4, 1), {4, 0});
  ASSERT_NE(flat, nullptr);
  flat->makeImage();
  EXPECT_FALSE(flat->CGImage());
  // A size beyond the largest bitmap is refused before allocating.
  auto huge = KyTiledImage::createWithCGImage(solid(1, 1, 1), {1e6, 1e6});
  ASSERT_NE(huge, nullptr);
  EXPECT_FALSE(huge->CGImage());
}

TEST(KyTiledImageTest, PixelsAreHeldOnlyOnceDecodedAndGoWithThePicture) {
  const std::int64_t liveBefore = KyTiledImage::liveCount();
  struct Row {
    const char* name;
    KySize size;
    std::uint32_t orientation;
  } rows[] = {{"upright, own size", {}, 1}, {"scaled", {600, 400}, 1}, {"turned", {}, 6}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto image = KyTiledImage::createWithCGImage(numbered(300, 200), r.size, r.orientation);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(KyTiledImage::liveCount(), liveBefore + 1);
    // Set up, not decoded: no buffer yet (a viewer keeps many of these for their thumbnails alone).
    EXPECT_EQ(image->memoryCostBytes(), 0u);
    image->makeImage();
    const auto full = image->CGImage();
    ASSERT_TRUE(full);
    const KySize size = image->pixelSize();
    EXPECT_EQ(image->memoryCostBytes(), static_cast<std::uint64_t>(size.width * size.height * 4));
    if (r.orientation == 1 && r.size.isZero()) {
      // Taken over from the decode, pixel for pixel.
      EXPECT_EQ(full.get()->pixel(123, 45)[0], 123);
      EXPECT_EQ(full.get()->pixel(123, 45)[1], 45);
    }
    image.reset();
    EXPECT_EQ(KyTiledImage::liveCount(), liveBefore);
  }
  EXPECT_EQ(KyTiledImage::liveCount(), liveBefore);
}

// A viewer's cache lets go of a full decode it no longer shows: the picture keeps its thumbnail and decodes again
// on the next request, while a holder of the old full image keeps its pixels.
TEST(KyTiledImageTest, APurgedFullDecodeIsDecodedAgainOnTheNextRequest) {
  for (const std::uint32_t orientation : {1u, 6u}) {
    SCOPED_TRACE(orientation);
    auto image = KyTiledImage::createWithCGImage(numbered(300, 200), {}, orientation);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->fullImageCostBytes(), 0u);
    EXPECT_FALSE(image->purgeFullImage());  // nothing decoded yet
    image->makeImage();
    const auto held = image->CGImage();
    ASSERT_TRUE(held);
    EXPECT_EQ(image->fullImageCostBytes(), 300u * 200u * 4u);
    ASSERT_TRUE(image->CGImageWithRow(0, 0));
    const std::vector<std::uint8_t> before = held.get()->pixels;

    EXPECT_TRUE(image->purgeFullImage());
    EXPECT_EQ(image->fullImageCostBytes(), 0u);
    EXPECT_EQ(image->memoryCostBytes(), 0u);
    EXPECT_FALSE(image->purgeFullImage());
    EXPECT_EQ(held.get()->pixels, before);  // the old holder's pixels are untouched

    image->makeImage();
    const auto again = image->CGImage();
    ASSERT_TRUE(again);
    EXPECT_NE(again.get(), held.get());
    EXPECT_EQ(again.get()->pixels, before);
    EXPECT_EQ(image->fullImageCostBytes(), 300u * 200u * 4u);
    const auto tile = image->CGImageWithRow(0, 0);
    ASSERT_TRUE(tile);
    const int top = (256 - again.get()->height % 256) % 256;  // rows are aligned to the bottom edge
    EXPECT_EQ(std::memcmp(tile.get()->pixel(0, top), again.get()->pixel(0, 0), 4), 0);
  }
}

TEST(KyTiledImageTest, APictureNoLargerThanItsThumbnailIsHeldOnce) {
  namespace fx = platform::imageio::testing;
  const auto dir = std::filesystem::temp_directory_path() / ("tiled-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "small.jpg";
  ASSERT_TRUE(fx::writeJpegPixels(path, 64, 48, fx::quadrants(64, 48)));
  auto image = KyTiledImage::createWithContentsOfURL(path);
  ASSERT_NE(image, nullptr);
  const auto thumb = image->thumbnailImage();
  ASSERT_TRUE(thumb);
  ASSERT_EQ(thumb.size(), image->pixelSize());  // smaller than any screen: the thumbnail is the whole picture
  image->makeImage();
  EXPECT_EQ(image->CGImage().get(), thumb.get());
  EXPECT_EQ(image->memoryCostBytes(), 64u * 48u * 4u);
  // No full decode beside the thumbnail: nothing to let go.
  EXPECT_EQ(image->fullImageCostBytes(), 0u);
  EXPECT_FALSE(image->purgeFullImage());
  EXPECT_EQ(image->CGImage().get(), thumb.get());
  // Tiles and copies still see the picture.
  const auto tile = image->CGImageWithRow(0, 0);
  ASSERT_TRUE(tile);
  const int top = 256 - 48;  // rows are aligned to the bottom edge
  EXPECT_EQ(std::memcmp(tile.get()->pixel(5, top + 5), thumb.get()->pixel(5, 5), 4), 0);
  auto copy = image->copy();
  EXPECT_EQ(std::memcmp(copy->CGImage().get()->pixel(60, 40), thumb.get()->pixel(60, 40), 4), 0);
  std::filesystem::remove_all(dir);
}

TEST(CGImagePtrTest, CopiesHoldOneReferenceEach) {
  auto picture = std::make_shared<const platform::Bitmap>(solid(2, 2, 1));
  {
    CGImagePtr a(picture);
    CGImagePtr b = a;
    EXPECT_EQ(picture.use_count(), 3);
    CGImagePtr c = std::move(b);
    EXPECT_TRUE(b.isAbsent());
    EXPECT_EQ(picture.use_count(), 3);
    EXPECT_EQ(c.size(), (KySize{2, 2}));
  }
  EXPECT_EQ(picture.use_count(), 1);
}

}  // namespace

// A PNG cut short decodes no full picture: the full image stays empty (the viewer then says it cannot show the
// file) instead of a zero-filled buffer of the picture's size.
TEST(KyTiledImageTest, AFileThatFailsToDecodeInFullHasNoFullImage) {
  char dirTemplate[] = "/tmp/tiled-cut-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir(dirTemplate);
  const auto png = dir / "cut.png";
  // Noise, so the compressed file is far longer than the cut.
  ASSERT_TRUE(platform::imageio::testing::writePngPixels(png, 400, 300,
                                      [](int x, int y) {
                                        std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                                                          static_cast<std::uint32_t>(y) * 19349663u;
                                        h ^= h >> 13;
                                        h *= 0x5bd1e995u;
                                        h ^= h >> 15;
                                        return platform::imageio::testing::Rgba{static_cast<std::uint8_t>(h),
                                                                                static_cast<std::uint8_t>(h >> 8),
                                                                                static_cast<std::uint8_t>(h >> 16), 255};
                                      },
                                      false));
  ASSERT_GT(std::filesystem::file_size(png), 8192u);
  std::filesystem::resize_file(png, 2048);
  auto image = KyTiledImage::createWithContentsOfURL(png);
  ASSERT_TRUE(image) << "the rows before the cut make the screen-sized picture";
  image->makeImage();
  EXPECT_FALSE(image->CGImage()) << "no zero-filled stand-in for the picture";
  EXPECT_EQ(image->fullImageCostBytes(), 0u);
  std::filesystem::remove_all(dir);
}
