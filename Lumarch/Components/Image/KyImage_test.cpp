#include "Lumarch/Components/Image/KyImage.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <random>

#include "Lumarch/Common/KyScreenHelper.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator replaces malloc's
#endif

namespace fx = platform::imageio::testing;

namespace {

// Bytes the process has allocated and not freed.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST(KyImageTest, FitAndScaleTable) {
  struct Row {
    const char* name;
    KySize size, display, fitted;
    double scale;
  } rows[] = {
      {"wide photo", {6000, 4000}, {1440, 900}, {1350, 900}, 4000.0 / 900},
      {"fits", {1000, 500}, {1440, 900}, {1000, 500}, 1},
      {"tie goes to the height", {1440, 900}, {1440, 900}, {1440, 900}, 1},
      {"only the width exceeds", {2880, 900}, {1440, 900}, {1440, 450}, 2},
      {"only the height exceeds", {100, 1800}, {1440, 900}, {50, 900}, 2},
      {"rounds half away", {3, 5}, {2, 2}, {1, 2}, 2.5},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KyImage::sizeThatFits(r.size, r.display), r.fitted);
    EXPECT_DOUBLE_EQ(KyImage::scaleThatFits(r.size, r.display), r.scale);
  }
}

TEST(KyImageTest, PreviewChoiceTable) {
  const auto P = [](std::uint32_t w, std::uint32_t h) {
    platform::EmbeddedPreviewInfo p;
    p.width = w;
    p.height = h;
    return p;
  };
  struct Row {
    const char* name;
    std::vector<platform::EmbeddedPreviewInfo> previews;
    double tw, th;
    std::optional<std::size_t> choice;
  } rows[] = {
      {"only a small EXIF thumbnail", {P(160, 120)}, 1350, 900, std::nullopt},
      {"camera preview large enough", {P(160, 120), P(1620, 1080)}, 1350, 900, 1},
      {"a later wider one replaces", {P(1620, 1080), P(6000, 4000)}, 1350, 900, 1},
      {"a later one neither wider nor taller stays out", {P(1620, 1080), P(1620, 1080)}, 0, 0, 0},
      {"no size filter", {P(160, 120), P(1616, 1080)}, 0, 0, 1},
      {"no previews", {}, 10, 10, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KyImage::choosePreview(r.previews, r.tw, r.th), r.choice);
  }
}

TEST(KyImageTest, MediaFileThresholdAndFileTypes) {
  platform::testing::TempDir dir;
  const auto at = dir.path() / "at.bin";
  const auto above = dir.path() / "above.bin";
  fx::writeAll(at, std::string(204800, 'x'));
  fx::writeAll(above, std::string(204801, 'x'));
  EXPECT_FALSE(KyImage::isMediaFile(at.string()));
  EXPECT_TRUE(KyImage::isMediaFile(above.string()));
  EXPECT_TRUE(KyImage::isVideoFile(above.string()));
  const auto gif = dir.path() / "a.gif";
  ASSERT_TRUE(fx::writeGif(gif, 8, 8, 2));
  EXPECT_TRUE(KyImage::isGifImageFile(gif.string()));
  EXPECT_FALSE(KyImage::isGifImageFile(above.string()));

  EXPECT_EQ(KyImageFactory::KyImageClassFromURL("/x/A.ARW"), KyImageFactory::Kind::ARW);
  EXPECT_EQ(KyImageFactory::KyImageClassFromURL("/x/a.dng"), KyImageFactory::Kind::DNG);
  EXPECT_EQ(KyImageFactory::KyImageClassFromURL("/x/a.jpeg"), KyImageFactory::Kind::Image);
  EXPECT_EQ(KyImageFactory::thumbnailImageWithContentsOfURL("/x/a.dng", {100, 100}), nullptr);
  EXPECT_TRUE(KyImage::isNeedLoadSmallThumbnilImageWithURL("/x/IMG.JPG", {6000, 4000}));
  EXPECT_FALSE(KyImage::isNeedLoadSmallThumbnilImageWithURL("/x/IMG.JPG", {6000, 3999}));
}

TEST(KyImageTest, ThumbnailLoadsAreUprightFittedAndBadFilesGiveNothing) {
  platform::testing::TempDir dir;
  const auto jpg = dir.path() / "rotated.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpg, {400, 300, 3, 0}));
  fx::ExifSpec exif;
  exif.orientation = 6;
  ASSERT_TRUE(fx::writeExif(jpg, exif));
  const auto data = fx::readAll(jpg);
  EXPECT_EQ(KyImage::sizeWithImageData(platform::Data(data.begin(), data.end())), (KySize{300, 400}));

  auto thumb = KyImage::thumbnailImageWithContentsOfURL(jpg, {1440, 900});
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->pixelSize(), (KySize{300, 400}));
  EXPECT_FALSE(thumb->isThumbnilImage());
  thumb->makeImage();
  EXPECT_TRUE(thumb->CGImage());

  auto gifPath = dir.path() / "anim.gif";
  ASSERT_TRUE(fx::writeGif(gifPath, 16, 16, 3));
  auto gif = KyImage::thumbnailImageWithContentsOfURL(gifPath, {100, 100});
  ASSERT_NE(gif, nullptr);
  ASSERT_TRUE(gif->isGifImage());
  EXPECT_EQ(gif->gifImage()->frameCount, 3u);

  auto webp = dir.path() / "a.WEBP";
  ASSERT_TRUE(fx::writeWebp(webp, 20, 10));
  auto fromWebp = KyImage::thumbnailImageWithContentsOfURL(webp, {100, 100});
  ASSERT_NE(fromWebp, nullptr);
  EXPECT_EQ(fromWebp->pixelSize(), (KySize{20, 10}));

  auto broken = dir.path() / "broken.jpg";
  fx::writeAll(broken, data.substr(0, 20));
  EXPECT_EQ(KyImage::thumbnailImageWithContentsOfURL(broken, {100, 100}), nullptr);
  EXPECT_EQ(KyImage::thumbnailImageWithContentsOfURL(dir.path() / "missing.jpg", {100, 100}), nullptr);
  EXPECT_EQ(KyImageFactory::originalImageWithContentsOfURL(broken), nullptr);
  // A RAW without EXIF has no Exiv2 size.
  EXPECT_EQ(KyRAWImage::initWithData(platform::Data(100, 0), dir.path() / "x.arw"), nullptr);

  auto small = KyImage::thumbnailSmallImageWithContentsOfURL(jpg, {100, 100});
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(small->isThumbnilImage());
  auto io = KyImage::initThumbnailImageWithImageIO(jpg, {200, 200});
  ASSERT_NE(io, nullptr);
  EXPECT_TRUE(io->isThumbnilImage());
}

// For a view that shows the picture in full at once, one decode makes both pictures: the full one is there at
// once, and the screen-sized one is the size (and the look) of the reduced decode's.
TEST(KyImageTest, APictureDecodedInFullMakesItsScreenSizedOneFromThatDecode) {
  platform::testing::TempDir dir;
  const auto jpg = dir.path() / "quadrants.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpg, {1600, 1200, 3, 0}));
  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    return KyScreenHelper::ScreenInfo{2, KyScreenRect{0, 0, 400, 300}};
  });
  auto reduced = KyImage::thumbnailImageWithContentsOfURL(jpg, {1440, 900});
  auto decoded = KyImageFactory::decodedImageWithContentsOfURL(jpg, {1440, 900});
  KyScreenHelper::setMainScreenProvider(nullptr);
  ASSERT_NE(reduced, nullptr);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(reduced->fullImageCostBytes(), 0u);
  EXPECT_EQ(decoded->fullImageCostBytes(), 1600u * 1200u * 4u);  // decoded already
  const auto a = reduced->thumbnailImage(), b = decoded->thumbnailImage();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b.get()->width, a.get()->width);
  ASSERT_EQ(b.get()->height, a.get()->height);
  EXPECT_EQ(b.get()->width, 400);
  for (const auto& [x, y] : {std::pair{100, 75}, {300, 75}, {100, 225}, {300, 225}})
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(b.get()->pixel(x, y)[c], a.get()->pixel(x, y)[c], 16) << x << "," << y;  // JPEG rounding
  EXPECT_FALSE(decoded->isThumbnilImage());

  auto broken = dir.path() / "broken.jpg";
  fx::writeAll(broken, fx::readAll(jpg).substr(0, 20));
  EXPECT_EQ(KyImage::decodedImageWithContentsOfURL(broken, {1440, 900}), nullptr);
}

// The copies a view makes of a picture decoded in full (its screen-sized one, the view's own) start from the halved
// copy made during the decode, and are the very pixels platform::scaledBitmap makes from the full picture, for
// sizes within the screen's pixels and beyond, before and after the full decode was let go.
TEST(KyImageTest, ReductionsOfAPictureDecodedInFullAreThoseOfItsFullPicture) {
  platform::testing::TempDir dir;
  const auto jpg = dir.path() / "detail.jpg";
  ASSERT_TRUE(fx::writeJpegPixels(jpg, 1600, 1200, [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x ^ y),
            static_cast<std::uint8_t>(x * y >> 4), 255};
  }));
  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    return KyScreenHelper::ScreenInfo{2, KyScreenRect{0, 0, 400, 300}};  // 800 x 600 pixels
  });
  auto decoded = KyImageFactory::decodedImageWithContentsOfURL(jpg, {1440, 900});
  KyScreenHelper::setMainScreenProvider(nullptr);
  ASSERT_NE(decoded, nullptr);
  const auto full = decoded->CGImage();
  ASSERT_TRUE(full);
  const auto screenSized = platform::scaledBitmap(*full.get(), {400, 300});
  ASSERT_TRUE(screenSized && decoded->thumbnailImage());
  EXPECT_EQ(decoded->thumbnailImage().get()->pixels, screenSized->pixels);
  for (const platform::PixelSize to : {platform::PixelSize{700, 525}, platform::PixelSize{700, 525},
                                       platform::PixelSize{1000, 750}}) {
    SCOPED_TRACE(to.width);
    const auto view = decoded->scaledFullImage(to);
    const auto expected = platform::scaledBitmap(*full.get(), to);
    ASSERT_TRUE(view && expected);
    EXPECT_EQ(view->pixels, expected->pixels);
  }
  ASSERT_TRUE(decoded->purgeFullImage());
  const auto again = decoded->scaledFullImage({700, 525});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pixels, platform::scaledBitmap(*full.get(), {700, 525})->pixels);
}

// A picture held as a file's screen-sized preview and decoded in full only when a view shows it is halved while
// its rows arrive where that helps; the view's copy is still the very pixels platform::scaledBitmap makes from the
// full picture, in either byte order, for sizes that halve once, twice or not at all, for pictures that cannot be
// halved while decoding (stored turned, alpha, odd sides), and again after the full decode was let go.
TEST(KyImageTest, AHeldPreviewsReductionsDecodedForAViewAreThoseOfItsFullPicture) {
  platform::testing::TempDir dir;
  const fx::PixelFn detail = [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x ^ y),
            static_cast<std::uint8_t>(x * y >> 4), static_cast<std::uint8_t>(255 - (x + y) % 7)};
  };
  const auto opaque = [detail](int x, int y) {
    fx::Rgba p = detail(x, y);
    p[3] = 255;
    return p;
  };
  struct Row {
    const char* name;
    std::filesystem::path file;
    bool written;
  } rows[] = {
      {"jpeg", dir.path() / "detail.jpg", fx::writeJpegPixels(dir.path() / "detail.jpg", 1600, 1200, opaque)},
      {"turned tiff", dir.path() / "turned.tif",
       fx::writeTiffPixels(dir.path() / "turned.tif", 1200, 1600, opaque, /*orientation=*/6)},
      {"odd sides", dir.path() / "odd.png", fx::writePngPixels(dir.path() / "odd.png", 1601, 1199, opaque, false)},
      {"alpha", dir.path() / "alpha.png", fx::writePngPixels(dir.path() / "alpha.png", 1600, 1200, detail, true)},
  };
  const platform::PixelSize sizes[] = {{700, 525}, {390, 290}, {1000, 750}};
  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    return KyScreenHelper::ScreenInfo{2, KyScreenRect{0, 0, 400, 300}};  // previews of 400 x 300
  });
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.written);
    for (const platform::PixelSize to : sizes) {
      for (const auto order : {platform::ByteOrder::RGBA, platform::ByteOrder::BGRA}) {
        SCOPED_TRACE(to.width);
        auto held = KyImage::thumbnailImageWithContentsOfURL(r.file, {400, 300});
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(held->fullImageCostBytes(), 0u);  // only its preview so far
        ASSERT_EQ(held->thumbnailImage().get()->width, 400);
        held->makeImageReducedToward(to);
        const auto full = held->CGImage();
        ASSERT_TRUE(full);
        const auto expected = platform::scaledBitmap(*full.get(), to, order);
        const auto view = held->scaledFullImage(to, order);
        ASSERT_TRUE(view && expected);
        EXPECT_EQ(view->pixels, expected->pixels);
        EXPECT_EQ(held->scaledFullImage(to, order)->pixels, expected->pixels);  // asked again
        ASSERT_TRUE(held->purgeFullImage());
        held->makeImageReducedToward(to);
        EXPECT_EQ(held->scaledFullImage(to, order)->pixels, expected->pixels);
      }
    }
  }
  KyScreenHelper::setMainScreenProvider(nullptr);
}

// A viewer keeps several pictures of a folder ready; each must cost its thumbnail, not a copy of its file, and
// still decode in full when asked.
TEST(KyImageTest, AFilesPictureKeepsItsThumbnailButNotTheFilesBytes) {
  platform::testing::TempDir dir;
  platform::Bitmap noise;  // noise compresses badly: the file is large beside the picture's own records
  noise.width = 1600;
  noise.height = 1200;
  noise.pixels.resize(static_cast<std::size_t>(noise.width) * noise.height * 4);
  std::mt19937 g(3);
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>(g());
  const auto jpeg = KyImage::dataWithImage(noise);
  ASSERT_TRUE(jpeg);
  const auto path = dir.path() / "noise.jpg";
  fx::writeAll(path, std::string(jpeg->begin(), jpeg->end()));
  ASSERT_GT(jpeg->size(), 500000u);

  const std::size_t before = allocatedBytes();
  auto image = KyImage::thumbnailImageWithContentsOfURL(path, {800, 600});
  ASSERT_NE(image, nullptr);
  const std::size_t held = allocatedBytes() - before - static_cast<std::size_t>(image->memoryCostBytes());
  EXPECT_LT(held, jpeg->size() / 4) << "file " << jpeg->size() << " bytes";

  image->makeImage();
  const auto full = image->CGImage();
  ASSERT_TRUE(full);
  EXPECT_EQ(full.get()->width, 1600);
  EXPECT_EQ(full.get()->height, 1200);
}

// The small thumbnail takes its size from the embedded preview that suits the display, but its picture from the
// file: an EXIF thumbnail may be letterboxed or stale after an edit.
TEST(KyImageTest, SmallThumbnailIsTheFilesPictureAtThePreviewsSize) {
  platform::testing::TempDir dir;
  const auto path = dir.path() / "IMG_0001.jpg";
  ASSERT_TRUE(fx::writeJpegPixels(path, 400, 300, fx::quadrants(400, 300)));
  ASSERT_TRUE(fx::writeExifThumbnail(path, fx::encodeJpeg(160, 120, fx::solid({0, 255, 0, 255}))));
  struct Row {
    const char* name;
    KySize display, picture;
  } rows[] = {
      {"the EXIF thumbnail suits the display", {100, 100}, {160, 120}},
      {"no preview large enough: the file's size", {200, 200}, {400, 300}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto small = KyImage::thumbnailSmallImageWithContentsOfURL(path, r.display);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(small->isThumbnilImage());
    EXPECT_EQ(small->pixelSize(), r.picture);
    small->makeImage();
    const auto picture = small->CGImage();
    ASSERT_TRUE(picture);
    const auto& bitmap = *picture.get();
    ASSERT_EQ((KySize{double(bitmap.width), double(bitmap.height)}), r.picture);
    // Top-left red, bottom-right white: the file's quadrants, not the green thumbnail.
    EXPECT_GT(bitmap.pixel(4, 4)[0], 200);
    EXPECT_LT(bitmap.pixel(4, 4)[1], 60);
    EXPECT_GT(bitmap.pixel(bitmap.width - 4, bitmap.height - 4)[2], 200);
  }
}

// Camera RAW files made the way cameras write them (a DNG: a JPEG preview in IFD0, the sensor mosaic in a
// SubIFD), named .arw so that the factory takes the RAW class.
TEST(KyImageTest, RawFilesShowTheirEmbeddedPreviewAndDecodeInFullOnRequest) {
  platform::testing::TempDir dir;
  struct Row {
    const char* name;
    int previewW, previewH, orientation;
    KySize rawSize;
    bool thumbnail;
  } rows[] = {
      {"preview smaller than the RAW", 150, 100, 1, {300, 200}, true},
      {"preview as large as the RAW", 300, 200, 1, {300, 200}, false},
      {"turned a quarter: sides swapped", 150, 100, 6, {200, 300}, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = dir.path() / (std::string(r.name) + ".ARW");
    ASSERT_TRUE(fx::writeDng(path, 300, 200, fx::encodeJpeg(r.previewW, r.previewH, fx::quadrants(r.previewW, r.previewH)),
                             r.previewW, r.previewH, r.orientation));
    const auto bytes = fx::readAll(path);
    const platform::Data data(bytes.begin(), bytes.end());
    EXPECT_EQ(KyImage::sizeWithExivFromImageData(data), r.rawSize);

    auto thumb = KyImageFactory::thumbnailImageWithContentsOfURL(path, {1440, 900});
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(dynamic_cast<KyARWImage*>(thumb.get()), nullptr);
    EXPECT_EQ(thumb->pixelSize(), r.rawSize);
    EXPECT_EQ(thumb->isThumbnilImage(), r.thumbnail);
    // The preview is the camera's JPEG, upright, never the mosaic.
    const auto preview = thumb->thumbnailImage();
    ASSERT_TRUE(preview);
    const bool turned = r.orientation > 4;
    EXPECT_EQ(preview.get()->width, turned ? r.previewH : r.previewW);
    EXPECT_EQ(preview.get()->height, turned ? r.previewW : r.previewH);

    if (r.thumbnail) {
      // A thumbnail object never decodes in full: the viewer asks for the original.
      EXPECT_EQ(thumb->CGImage().get(), preview.get());
      EXPECT_EQ(thumb->fullImageCostBytes(), 0u);
    }
    auto original = KyImageFactory::originalImageWithContentsOfURL(path);
    ASSERT_NE(original, nullptr);
    EXPECT_FALSE(original->isThumbnilImage());
    const auto full = original->CGImage();
    ASSERT_TRUE(full);
    EXPECT_EQ((KySize{double(full.get()->width), double(full.get()->height)}), r.rawSize);
    EXPECT_GT(original->fullImageCostBytes(), 0u);
  }
  // Damaged RAW bytes: no size, no object.
  const auto cut = dir.path() / "cut.arw";
  fx::writeAll(cut, fx::readAll(dir.path() / "preview smaller than the RAW.ARW").substr(0, 64));
  EXPECT_EQ(KyImageFactory::thumbnailImageWithContentsOfURL(cut, {1440, 900}), nullptr);
}

// A photo's full picture let go lends its pixels to the next photo of its size (paging on through one camera's
// photos takes no fresh pages), which then holds exactly its own pixels.
TEST(KyImageTest, AFullPictureLetGoLendsItsPixelsToTheNextOfItsSize) {
  platform::testing::TempDir dir;
  const auto first = dir.path() / "first.jpg", second = dir.path() / "second.jpg";
  ASSERT_TRUE(fx::writeJpegPixels(first, 2048, 1024, [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 40, 255};
  }));
  ASSERT_TRUE(fx::writeJpegPixels(second, 2048, 1024, [](int x, int y) -> fx::Rgba {
    return {static_cast<std::uint8_t>(x * 3 + y), static_cast<std::uint8_t>(x ^ y), 200, 255};
  }));
  // Kept buffers no picture here fits (far larger, never touched), so that the reference decode is a fresh one.
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> huge;
    huge.reserve(std::size_t{256} << 20);
    platform::recyclePixels(std::move(huge));
  }
  auto reader = platform::ImageReader::createWithPath(second);
  ASSERT_TRUE(reader);
  const auto expected = reader->decode();
  ASSERT_TRUE(expected);

  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    return KyScreenHelper::ScreenInfo{2, KyScreenRect{0, 0, 400, 300}};  // previews far smaller than the photos
  });
  auto shown = KyImageFactory::originalImageWithContentsOfURL(first);
  ASSERT_NE(shown, nullptr);
  shown->makeImage();
  const std::uint8_t* lent = nullptr;
  {
    const auto picture = shown->CGImage();
    ASSERT_TRUE(picture);
    lent = picture.get()->pixels.data();
  }
  shown.reset();  // the viewer moves on

  auto next = KyImageFactory::originalImageWithContentsOfURL(second);
  ASSERT_NE(next, nullptr);
  next->makeImage();
  const auto picture = next->CGImage();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture.get()->pixels.data(), lent);
  EXPECT_EQ(picture.get()->pixels, expected->pixels);
  KyScreenHelper::setMainScreenProvider(nullptr);
}

}  // namespace
