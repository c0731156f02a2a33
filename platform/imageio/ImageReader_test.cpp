#include "platform/imageio/ImageReader.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/imageio/DecodeGate.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/Pixels.h"
#include "platform/imageio/internal/PreviewChoice.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace imageio::testing;
using platform::testing::TempDir;

// The colour at (x, y) within `tolerance` of `want` on every channel (JPEG and resampling round off a little).
::testing::AssertionResult near(const Bitmap& b, int x, int y, Rgba want, int tolerance = 12) {
  const std::uint8_t* p = b.pixel(x, y);
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(p[c]) - int(want[c])) > tolerance) {
      return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1])
                                           << "," << int(p[2]) << "," << int(p[3]) << "; want " << int(want[0])
                                           << "," << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// Which colour each quadrant of the upright picture shows, for a stored picture whose quadrants are red (top-left),
// green (top-right), blue (bottom-left) and white (bottom-right).
struct OrientationRow {
  int orientation;
  bool swapsSides;
  Rgba topLeft, topRight, bottomLeft, bottomRight;
};
const OrientationRow kOrientations[] = {
    {1, false, kRed, kGreen, kBlue, kWhite},  {2, false, kGreen, kRed, kWhite, kBlue},
    {3, false, kWhite, kBlue, kGreen, kRed},  {4, false, kBlue, kWhite, kRed, kGreen},
    {5, true, kRed, kBlue, kGreen, kWhite},   {6, true, kBlue, kRed, kWhite, kGreen},
    {7, true, kWhite, kGreen, kBlue, kRed},   {8, true, kGreen, kWhite, kRed, kBlue},
};

void expectQuadrants(const Bitmap& b, const OrientationRow& row) {
  const int qx = b.width / 4, qy = b.height / 4;
  EXPECT_TRUE(near(b, qx, qy, row.topLeft));
  EXPECT_TRUE(near(b, b.width - 1 - qx, qy, row.topRight));
  EXPECT_TRUE(near(b, qx, b.height - 1 - qy, row.bottomLeft));
  EXPECT_TRUE(near(b, b.width - 1 - qx, b.height - 1 - qy, row.bottomRight));
}

TEST(ImageReaderTest, EveryExifOrientationComesOutUpright) {
  TempDir dir;
  for (const OrientationRow& row : kOrientations) {
    SCOPED_TRACE(row.orientation);
    const fs::path p = dir.path() / ("o" + std::to_string(row.orientation) + ".jpg");
    ASSERT_TRUE(writeJpegPixels(p, 96, 64, quadrants(96, 64)));
    ExifSpec exif;
    exif.orientation = row.orientation;
    ASSERT_TRUE(writeExif(p, exif));

    auto reader = ImageReader::createWithPath(p);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->orientation(), row.orientation);
    EXPECT_EQ(reader->width(), row.swapsSides ? 64 : 96);
    EXPECT_EQ(reader->height(), row.swapsSides ? 96 : 64);
    auto full = reader->decode();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, reader->width());
    EXPECT_EQ(full->height, reader->height());
    expectQuadrants(*full, row);
    auto thumb = reader->thumbnail({.maxPixelSize = 48});
    ASSERT_TRUE(thumb);
    EXPECT_EQ(std::max(thumb->width, thumb->height), 48);
    EXPECT_EQ(thumb->width, row.swapsSides ? 32 : 48);
    expectQuadrants(*thumb, row);
  }
}

// The halved copy made during the decode is the one scaledBitmap() would make from the picture, byte for byte;
// pictures it cannot serve (turned, translucent, an odd side) get none, and the picture itself is as decode() gives.
TEST(ImageReaderTest, ADecodeHalvesThePictureAsScaledBitmapWould) {
  TempDir dir;
  const auto pattern = [](int x, int y) -> Rgba {
    return {static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>((x ^ y) * 3),
            static_cast<std::uint8_t>(y * 7), 255};
  };
  struct Row {
    const char* name;
    std::function<bool(const fs::path&)> write;
    bool halves;
  };
  const Row rows[] = {
      {"even.jpg", [&](const fs::path& p) { return writeJpegPixels(p, 96, 64, pattern); }, true},
      {"opaque.png", [&](const fs::path& p) { return writePngPixels(p, 96, 64, pattern, false); }, true},
      {"odd.jpg", [&](const fs::path& p) { return writeJpegPixels(p, 95, 64, pattern); }, false},
      {"alpha.png", [&](const fs::path& p) { return writePngPixels(p, 96, 64, pattern, true); }, false},
      {"turned.jpg",
       [&](const fs::path& p) {
         ExifSpec exif;
         exif.orientation = 6;
         return writeJpegPixels(p, 96, 64, pattern) && writeExif(p, exif);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path p = dir.path() / row.name;
    ASSERT_TRUE(row.write(p));
    auto reader = ImageReader::createWithPath(p);
    ASSERT_TRUE(reader);
    Bitmap halved;  // whatever it held before goes
    halved.width = halved.height = 1;
    halved.pixels = {1, 2, 3, 255};
    const auto picture = reader->decodeWithHalf(halved);
    const auto plain = reader->decode();
    ASSERT_TRUE(picture && plain);
    EXPECT_EQ(picture->pixels, plain->pixels);
    if (!row.halves) {
      EXPECT_TRUE(halved.isNull());
      continue;
    }
    const auto expected = halvedToward(*plain, {plain->width / 2, plain->height / 2});
    ASSERT_TRUE(expected);
    EXPECT_EQ(halved.width, plain->width / 2);
    EXPECT_EQ(halved.height, plain->height / 2);
    EXPECT_EQ(halved.pixels, expected->pixels);
  }
}

// A large picture's halved copy may take the pixels of one let go before (recyclePixels) instead of fresh ones: it
// then holds exactly the halved picture, none of the bytes left there, and a decode that stops short leaves no copy.
TEST(ImageReaderTest, AHalvedCopyInARecycledBufferHoldsOnlyItsOwnPixels) {
  TempDir dir;
  const fs::path path = dir.path() / "large.jpg";
  // Halved to 2048 x 1024, 8 MiB: large enough to take a recycled buffer.
  ASSERT_TRUE(writeJpegPixels(path, 4096, 2048, [](int x, int y) -> Rgba {
    return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y),
            255};
  }));
  auto reader = ImageReader::createWithPath(path);
  ASSERT_TRUE(reader);
  const auto plain = reader->decode();
  ASSERT_TRUE(plain);
  const auto expected = halvedToward(*plain, {2048, 1024});
  ASSERT_TRUE(expected);
  const std::size_t bytes = expected->pixels.size();
  struct Case {
    const char* name;
    std::size_t size, capacity;
    bool taken;
  } cases[] = {
      {"the same size", bytes, bytes, true},
      {"a smaller picture's in a buffer of the size", bytes * 4 / 5, bytes, true},
      {"a little larger", bytes + 4096, bytes + 4096, true},
      {"far larger", bytes * 2, bytes * 2, false},
      {"smaller", bytes - 4096, bytes - 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> left(c.capacity, 0xAB);
    left.resize(c.size);
    const std::uint8_t* where = left.data();
    recyclePixels(std::move(left));
    Bitmap halved;
    const auto picture = reader->decodeWithHalf(halved);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixels, plain->pixels);
    ASSERT_EQ(halved.pixels.size(), bytes);
    if (c.taken) EXPECT_EQ(halved.pixels.data(), where);
    EXPECT_EQ(halved.pixels, expected->pixels);
    recyclePixels(std::move(halved.pixels));  // not taken above: the next case's buffer replaces it
  }

  int passes = 0;
  DecodeGate::setForThisThread([&] { return ++passes != 5; });  // stops a few rows in
  std::vector<std::uint8_t> left(bytes, 0xAB);
  recyclePixels(std::move(left));
  Bitmap halved;
  EXPECT_FALSE(reader->decodeWithHalf(halved));
  EXPECT_TRUE(halved.isNull());
  DecodeGate::setForThisThread(nullptr);
}

// Fills the kept buffers with ones no picture here fits (far larger, never touched), so that a decode before the
// case's own recycling gets a fresh buffer.
void keepOnlyUnfittingBuffers() {
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> huge;
    huge.reserve(std::size_t{256} << 20);
    recyclePixels(std::move(huge));
  }
}

// A full picture of 8 MiB or more may take a buffer let go before: it then holds exactly its decoded pixels (upright,
// turned or with alpha), none of the bytes left there; a decode that stops short gives nothing.
TEST(ImageReaderTest, AFullPictureInARecycledBufferHoldsOnlyItsOwnPixels) {
  TempDir dir;
  const PixelFn detail = [](int x, int y) -> Rgba {
    return {static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y),
            static_cast<std::uint8_t>(255 - (x + y) % 5)};
  };
  const PixelFn opaque = [detail](int x, int y) {
    Rgba p = detail(x, y);
    p[3] = 255;
    return p;
  };
  // 2048 x 1024 pixels upright: 8 MiB.
  struct Row {
    const char* name;
    fs::path file;
    bool written;
  } rows[] = {
      {"jpeg", dir.path() / "a.jpg", writeJpegPixels(dir.path() / "a.jpg", 2048, 1024, opaque)},
      {"tiff stored turned", dir.path() / "t.tif", writeTiffPixels(dir.path() / "t.tif", 1024, 2048, opaque, 6)},
      {"png with alpha", dir.path() / "a.png", writePngPixels(dir.path() / "a.png", 2048, 1024, detail, true)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.written);
    auto reader = ImageReader::createWithPath(r.file);
    ASSERT_TRUE(reader);
    keepOnlyUnfittingBuffers();
    const auto plain = reader->decode();
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->width, 2048);
    std::vector<std::uint8_t> left(plain->pixels.size(), 0xAB);
    const std::uint8_t* where = left.data();
    recyclePixels(std::move(left));
    const auto again = reader->decode();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels.data(), where);
    EXPECT_EQ(again->pixels, plain->pixels);
    EXPECT_EQ(again->hasAlpha, plain->hasAlpha);

    int passes = 0;
    DecodeGate::setForThisThread([&] { return ++passes != 5; });  // stops a few rows in
    recyclePixels(std::vector<std::uint8_t>(plain->pixels.size(), 0xAB));
    EXPECT_FALSE(reader->decode());
    DecodeGate::setForThisThread(nullptr);
  }
}

// A full picture and its halved copy let go together (a photo's full picture and its view's copy while paging) are
// both kept, and the next photo's full picture and halved copy take them.
TEST(ImageReaderTest, AFullPictureAndItsHalvedCopyTakeTheTwoBuffersLetGo) {
  TempDir dir;
  const fs::path path = dir.path() / "large.jpg";
  ASSERT_TRUE(writeJpegPixels(path, 4096, 2048, [](int x, int y) -> Rgba {
    return {static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y), 255};
  }));
  auto reader = ImageReader::createWithPath(path);
  ASSERT_TRUE(reader);
  keepOnlyUnfittingBuffers();
  Bitmap firstHalf;
  auto first = reader->decodeWithHalf(firstHalf);
  ASSERT_TRUE(first);
  ASSERT_FALSE(firstHalf.isNull());
  const auto plain = first->pixels;
  const auto plainHalf = firstHalf.pixels;
  const std::uint8_t* full = first->pixels.data();
  const std::uint8_t* half = firstHalf.pixels.data();
  recyclePixels(std::move(first->pixels));
  recyclePixels(std::move(firstHalf.pixels));
  Bitmap halved;
  const auto picture = reader->decodeWithHalf(halved);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels.data(), full);
  EXPECT_EQ(halved.pixels.data(), half);
  EXPECT_EQ(picture->pixels, plain);
  EXPECT_EQ(halved.pixels, plainHalf);
}

// A decoder that gives a row twice and leaves another out has not written the whole picture: a full sink whose
// buffer may hold another picture's bytes gives nothing.
TEST(ImageReaderTest, AFullSinkMissingARowGivesNothingEvenWhenARowCameTwice) {
  recyclePixels(std::vector<std::uint8_t>(std::size_t{2048} * 1024 * 4, 0xAB));
  auto sink = imageio::makeFullSink(1);
  ASSERT_TRUE(sink->begin(2048, 1024, false));
  const std::vector<std::uint8_t> row(2048 * 4, 0x10);
  for (int y = 0; y < 1023; ++y) sink->row(y, row.data());
  sink->row(1022, row.data());  // the last row never comes
  EXPECT_FALSE(sink->finish());

  auto whole = imageio::makeFullSink(1);
  ASSERT_TRUE(whole->begin(2048, 1024, false));
  for (int y = 0; y < 1024; ++y) whole->row(y, row.data());
  const auto picture = whole->finish();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, std::vector<std::uint8_t>(std::size_t{2048} * 1024 * 4, 0x10));
}

// A reduced JPEG decode takes the smallest of 1/8, 1/4 and 1/2 that covers what the caller needs, else the full
// size: never 3/8 or 5/8 to 7/8, which cost more than the next of these.
TEST(ImageReaderTest, AReducedJpegDecodeIsAtAnEighthAQuarterAHalfOrFull) {
  class SizeSink : public imageio::RowSink {
   public:
    bool begin(int w, int h, bool) override {
      width = w;
      height = h;
      return true;
    }
    void row(int, const std::uint8_t*) override { ++rows; }
    std::optional<Bitmap> finish() override { return std::nullopt; }
    int width = 0, height = 0, rows = 0;
  };
  const std::string jpeg = encodeJpeg(800, 600, solid({90, 140, 200, 255}));
  const imageio::Bytes in{reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()};
  struct Case {
    PixelSize minimum;
    int width, height;
  } const cases[] = {
      {{0, 0}, 800, 600},      {{100, 75}, 100, 75},   {{101, 10}, 200, 150},  {{10, 151}, 400, 300},
      {{201, 150}, 400, 300},  // 3/8 (300 x 225) would cover it
      {{300, 225}, 400, 300},  {{401, 300}, 800, 600}, // 5/8 (500 x 375) would
      {{700, 525}, 800, 600},  // 7/8 would
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minimum.width << " x " << c.minimum.height);
    SizeSink sink;
    std::string failure;
    imageio::decodeJpeg(in, c.minimum, sink, failure);
    EXPECT_EQ(sink.width, c.width);
    EXPECT_EQ(sink.height, c.height);
    EXPECT_EQ(sink.rows, c.height);
  }
}

// One frame rule for every format: longest side exactly min(M, longest side), the other side rounded.
// A worker's gate holds its decodes between rows and can stop them: a stopped decode gives nothing, and the
// thread's other decodes and other threads are as without a gate.
TEST(ImageReaderTest, ADecodeGateHoldsAndCanStopTheDecodesOfItsThread) {
  TempDir dir;
  const fs::path path = dir.path() / "gated.jpg";
  ASSERT_TRUE(writeJpeg(path, {640, 480, 3, 0}));
  auto reader = ImageReader::createWithPath(path);
  ASSERT_TRUE(reader);
  const auto plain = reader->decode();
  ASSERT_TRUE(plain);

  int passes = 0;
  int stopAfter = -1;  // never
  DecodeGate::setForThisThread([&] { return ++passes != stopAfter; });
  const auto gated = reader->decode();
  ASSERT_TRUE(gated);
  EXPECT_EQ(gated->pixels, plain->pixels);
  EXPECT_GE(passes, 480 / 32);  // passed every few rows, not only once

  passes = 0;
  stopAfter = 3;
  EXPECT_FALSE(reader->decode());
  EXPECT_EQ(passes, 3);  // it stopped there rather than decoding on
  passes = 0;
  EXPECT_FALSE(reader->thumbnail({.maxPixelSize = 100}));

  std::optional<Bitmap> elsewhere;
  std::thread([&] { elsewhere = reader->decode(); }).join();
  EXPECT_TRUE(elsewhere);
  DecodeGate::setForThisThread(nullptr);
  EXPECT_TRUE(reader->decode());
}

TEST(ImageReaderTest, ThumbnailFrameIsTheSameRuleForEveryFormat) {
  TempDir dir;
  const auto pattern = quadrants(150, 100);
  struct Case {
    std::string name;
    std::function<bool(const fs::path&)> write;
    int width, height;  // upright
  };
  const std::string previewJpeg = encodeJpeg(150, 100, pattern);
  std::vector<Case> cases = {
      {"a.jpg", [&](const fs::path& p) { return writeJpegPixels(p, 150, 100, pattern); }, 150, 100},
      {"a.png", [&](const fs::path& p) { return writePngPixels(p, 150, 100, pattern, false); }, 150, 100},
      {"a.bmp", [&](const fs::path& p) { return writeBmpPixels(p, 150, 100, pattern); }, 150, 100},
      {"a.tif", [&](const fs::path& p) { return writeTiffPixels(p, 150, 100, pattern, 6); }, 100, 150},
      {"a.webp", [&](const fs::path& p) { return writeWebpPixels(p, 150, 100, pattern); }, 150, 100},
      {"a.gif", [&](const fs::path& p) { return writeTwoFrameGif(p, 150, 100, kRed, kGreen); }, 150, 100},
      {"a.dng", [&](const fs::path& p) { return writeDng(p, 150, 100, previewJpeg, 150, 100, 1); }, 150, 100},
      {"a.ARW", [&](const fs::path& p) { return writeDng(p, 150, 100, previewJpeg, 150, 100, 8); }, 100, 150},
  };
  if (writeHeic(dir.path() / "probe.heic", 16, 16, pattern)) {
    cases.push_back({"a.heic", [&](const fs::path& p) { return writeHeic(p, 150, 100, pattern); }, 150, 100});
  } else {
    ADD_FAILURE() << "libheif has no HEVC encoder here: no HEIC fixture";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / c.name;
    ASSERT_TRUE(c.write(p));
    Error error;
    auto reader = ImageReader::createWithPath(p, &error);
    ASSERT_TRUE(reader) << error.description();
    EXPECT_EQ(reader->width(), c.width);
    EXPECT_EQ(reader->height(), c.height);
    for (int m : {1, 7, 50, 99, 149, 150, 400, 0}) {
      SCOPED_TRACE(m);
      auto thumb = reader->thumbnail({.maxPixelSize = m});
      ASSERT_TRUE(thumb);
      const PixelSize want = thumbnailFrameSize(c.width, c.height, m);
      EXPECT_EQ(thumb->width, want.width);
      EXPECT_EQ(thumb->height, want.height);
    }
  }
}

TEST(ImageReaderTest, PreviewChoiceTable) {
  using imageio::choosePreview;
  const std::vector<EmbeddedPreviewInfo> previews = {
      {160, 120, "image/jpeg", 0}, {1620, 1080, "image/jpeg", 0}, {1616, 1080, "image/jpeg", 0},
      {4000, 3000, "image/jpeg", 0}};
  struct Row {
    const char* name;
    int storedW, storedH;
    PixelSize minimum;
    std::optional<std::size_t> want;
  };
  const Row rows[] = {
      {"smallest that covers", 4000, 3000, {150, 113}, 0},
      {"thumbnail too small", 4000, 3000, {500, 375}, 3},
      {"3:2 image skips 4:3 previews, takes the smaller", 6000, 4000, {600, 400}, 2},
      {"1% aspect slack keeps 1616x1080", 6000, 4000, {1616, 1077}, 2},
      {"wider than 1616", 6000, 4000, {1618, 1079}, 1},
      {"none large enough", 6000, 4000, {2000, 1333}, std::nullopt},
      {"portrait minimum of landscape previews", 4000, 3000, {3000, 4000}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(choosePreview(previews, r.storedW, r.storedH, r.minimum), r.want);
  }
}

TEST(ImageReaderTest, CameraJpegPreviewStandsInOnlyWhenLargeEnoughAndWhole) {
  TempDir dir;
  constexpr Rgba kGray{128, 128, 128, 255}, kMagenta{255, 0, 255, 255};
  struct Row {
    const char* name;
    int previewW, previewH;
    int maxPixelSize;
    bool allowPreview;
    Rgba want;
  };
  const Row rows[] = {
      {"preview used", 200, 150, 100, true, kMagenta},
      {"thumbnail larger than half the reduced decode", 200, 150, 150, true, kGray},
      {"preview of another shape", 200, 100, 100, true, kGray},
      {"previews not allowed", 200, 150, 100, false, kGray},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path p = dir.path() / (std::string(r.name) + ".jpg");
    ASSERT_TRUE(writeJpegPixels(p, 1600, 1200, solid(kGray)));
    ExifSpec exif;
    exif.orientation = 6;
    ASSERT_TRUE(writeExif(p, exif));
    ASSERT_TRUE(writeExifThumbnail(p, encodeJpeg(r.previewW, r.previewH, solid(kMagenta))));
    auto reader = ImageReader::createWithPath(p);
    ASSERT_TRUE(reader);
    auto thumb = reader->thumbnail({.maxPixelSize = r.maxPixelSize, .allowEmbeddedPreview = r.allowPreview});
    ASSERT_TRUE(thumb);
    const PixelSize want = thumbnailFrameSize(1200, 1600, r.maxPixelSize);
    EXPECT_EQ(thumb->width, want.width);
    EXPECT_EQ(thumb->height, want.height);
    EXPECT_TRUE(near(*thumb, thumb->width / 2, thumb->height / 2, r.want));
  }
}

TEST(ImageReaderTest, ColourIsManagedIntoSrgb) {
  TempDir dir;
  // CMYK with Adobe's inverted values: full magenta and yellow ink make red.
  const fs::path cmyk = dir.path() / "cmyk.jpg";
  ASSERT_TRUE(writeCmykJpeg(cmyk, 32, 32, {0, 255, 255, 0}));
  auto b = decodeImageAtPath(cmyk);
  ASSERT_TRUE(b);
  EXPECT_TRUE(near(*b, 16, 16, kRed, 16));

  // A wide-gamut profile: the stored values are converted, not shown as they stand.
  const std::string icc = wideGamutProfile();
  const Rgba stored{40, 200, 60, 255};
  const fs::path wide = dir.path() / "wide.jpg";
  ASSERT_TRUE(writeJpegPixels(wide, 32, 32, solid(stored), 100, icc));
  cmsHPROFILE src = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::uint8_t in[3] = {stored[0], stored[1], stored[2]}, out[3] = {};
  cmsDoTransform(t, in, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(srgb);
  ASSERT_GT(std::abs(int(out[0]) - int(stored[0])), 15);  // the fixture means something
  auto w = decodeImageAtPath(wide);
  ASSERT_TRUE(w);
  EXPECT_TRUE(near(*w, 16, 16, {out[0], out[1], out[2], 255}, 6));
}

TEST(ImageReaderTest, TranslucentWebpKeepsStraightColoursAndAlpha) {
  TempDir dir;
  const fs::path p = dir.path() / "t.webp";
  ASSERT_TRUE(writeWebpPixels(p, 40, 20, [](int x, int) -> Rgba {
    return x < 20 ? Rgba{200, 100, 50, 64} : Rgba{0, 0, 0, 0};
  }));
  auto reader = ImageReader::createWithPath(p);
  ASSERT_TRUE(reader);
  auto full = reader->decode();
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->hasAlpha);
  EXPECT_TRUE(near(*full, 5, 5, {200, 100, 50, 64}, 0));
  auto thumb = reader->thumbnail({.maxPixelSize = 20});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 20);
  // Averaging weighs colours by alpha: the transparent black half does not darken the translucent one.
  EXPECT_TRUE(near(*thumb, 2, 5, {200, 100, 50, 64}, 3));
}

TEST(ImageReaderTest, AnimatedGifFramesAreComposited) {
  TempDir dir;
  const fs::path p = dir.path() / "anim.gif";
  ASSERT_TRUE(writeTwoFrameGif(p, 40, 20, kRed, kGreen));
  auto reader = ImageReader::createWithPath(p);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->frameCount(), 2u);
  EXPECT_DOUBLE_EQ(reader->frameDuration(0), 0.1);
  auto first = reader->decodeFrame(0);
  auto second = reader->decodeFrame(1);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(near(*first, 5, 10, kRed, 0));
  EXPECT_TRUE(near(*second, 5, 10, kGreen, 0));   // the second frame covers the left half
  EXPECT_TRUE(near(*second, 35, 10, kRed, 0));    // and leaves the first frame's right half in place
  EXPECT_FALSE(reader->decodeFrame(2));
  // Played in one pass: the same frames, composited alike; the caller can stop early.
  std::vector<Bitmap> played;
  EXPECT_TRUE(reader->decodeFrames([&](std::size_t index, Bitmap frame) {
    EXPECT_EQ(index, played.size());
    played.push_back(std::move(frame));
    return true;
  }));
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].pixels, first->pixels);
  EXPECT_EQ(played[1].pixels, second->pixels);
  int calls = 0;
  EXPECT_TRUE(reader->decodeFrames([&](std::size_t, Bitmap) { return ++calls < 1; }));
  EXPECT_EQ(calls, 1);
}

TEST(ImageReaderTest, CameraRawShowsItsPreviewAndDecodesInFull) {
  TempDir dir;
  const fs::path p = dir.path() / "IMG_0001.dng";
  ASSERT_TRUE(writeDng(p, 120, 80, encodeJpeg(120, 80, quadrants(120, 80)), 120, 80, 6));
  auto reader = ImageReader::createWithPath(p);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->isCameraRaw());
  EXPECT_EQ(reader->orientation(), 6);
  EXPECT_EQ(reader->width(), 80);
  EXPECT_EQ(reader->height(), 120);
  auto thumb = reader->thumbnail({.maxPixelSize = 60});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 40);
  EXPECT_EQ(thumb->height, 60);
  expectQuadrants(*thumb, kOrientations[5]);
  auto full = reader->decode();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 80);
  EXPECT_EQ(full->height, 120);
}

// Damaged files: truncations and flipped bytes of every format, and headers that claim huge sizes, give nothing or
// a picture, never a crash (the sanitizer build checks reads past the buffers).
TEST(ImageReaderTest, DamagedFilesGiveNothingOrAPictureNeverACrash) {
  TempDir dir;
  const auto pattern = quadrants(24, 16);
  std::vector<std::string> originals;
  const fs::path tmp = dir.path() / "x";
  auto keep = [&](bool ok) {
    ASSERT_TRUE(ok);
    originals.push_back(readAll(tmp));
  };
  keep(writeJpegPixels(tmp, 24, 16, pattern));
  keep(writePngPixels(tmp, 24, 16, pattern, true));
  keep(writeBmpPixels(tmp, 24, 16, pattern));
  keep(writeTiffPixels(tmp, 24, 16, pattern));
  keep(writeWebpPixels(tmp, 24, 16, pattern));
  keep(writeTwoFrameGif(tmp, 24, 16, kRed, kBlue));
  keep(writeDng(tmp, 24, 16, encodeJpeg(24, 16, pattern), 24, 16, 1));
  std::uint32_t seed = 99;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const std::string& original : originals) {
    for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 61) {
      if (auto r = ImageReader::createWithData(dataFromString(original.substr(0, cut)))) {
        r->thumbnail({.maxPixelSize = 8});
      }
    }
    for (int i = 0; i < 120; ++i) {
      std::string damaged = original;
      for (int k = 0; k < 3; ++k) damaged[next() % damaged.size()] = static_cast<char>(next() & 0xff);
      auto r = ImageReader::createWithData(dataFromString(damaged));
      if (!r) continue;
      r->thumbnail({.maxPixelSize = 8});
      r->decode();
    }
  }
  // Headers claiming 100000 x 100000 pixels.
  std::string png = originals[1];
  png[16] = 0; png[17] = 1; png[18] = static_cast<char>(0x86); png[19] = static_cast<char>(0xA0);
  png[20] = 0; png[21] = 1; png[22] = static_cast<char>(0x86); png[23] = static_cast<char>(0xA0);
  auto huge = ImageReader::createWithData(dataFromString(png));
  if (huge) {
    EXPECT_FALSE(huge->decode());
  }
  std::string bmp = originals[2];
  bmp[18] = static_cast<char>(0xA0); bmp[19] = static_cast<char>(0x86); bmp[20] = 1; bmp[21] = 0;
  bmp[22] = static_cast<char>(0xA0); bmp[23] = static_cast<char>(0x86); bmp[24] = 1; bmp[25] = 0;
  if (auto r = ImageReader::createWithData(dataFromString(bmp))) {
    EXPECT_FALSE(r->decode());
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Small files kept under testdata/ because they once cost far more than their size (see testdata/README.md).
TEST(ImageReaderTest, HostileInputs) {
  const fs::path dir = IMAGEIO_TESTDATA_DIR;
  struct Row {
    const char* file;
    int width, height;  // 0 x 0: refused with an error
    const char* error;  // part of the error text of a refused file
  };
  const Row rows[] = {
      {"gif-huge-screen-1x1-frame.gif", 1, 1, ""},
      {"gif-huge-screen-far-frame.gif", 2, 3, ""},
      {"gif-no-screen-size.gif", 1, 1, ""},
      {"gif-no-screen-far-frame.gif", 0, 0, "cannot come from a file of"},
      {"gif-frame-without-data.gif", 0, 0, "cannot come from a file of"},
      {"gif-huge-frame.gif", 0, 0, "over the limit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Error error;
    auto reader = ImageReader::createWithPath(dir / row.file, &error);
    ASSERT_TRUE(reader) << error.message;
    const auto properties = imagePropertiesAtPath(dir / row.file);
    auto thumb = reader->thumbnail({.maxPixelSize = 600}, &error);
    auto full = reader->decode(&error);
    if (row.width == 0) {
      EXPECT_FALSE(thumb);
      EXPECT_FALSE(full);
      EXPECT_NE(error.message.find(row.error), std::string::npos) << error.message;
      continue;
    }
    EXPECT_EQ(reader->width(), row.width);
    EXPECT_EQ(reader->height(), row.height);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->at(imageprop::kPixelWidth).int64Value(), row.width);
    EXPECT_EQ(properties->at(imageprop::kPixelHeight).int64Value(), row.height);
    ASSERT_TRUE(thumb) << error.message;
    ASSERT_TRUE(full) << error.message;
    EXPECT_EQ(thumb->width, row.width);
    EXPECT_EQ(thumb->height, row.height);
    EXPECT_EQ(full->width, row.width);
    EXPECT_EQ(full->height, row.height);
  }
}

// Ordinary GIFs keep their logical screen as the canvas: a small or well-used screen is drawn whole.
TEST(ImageReaderTest, GifCanvasIsTheScreenUnlessHugeAndNearlyEmpty) {
  struct Row {
    const char* what;
    int sw, sh, l, t, r, b;
    int left, top, width, height;
  };
  const Row rows[] = {
      {"small screen, small frame", 500, 500, 10, 10, 20, 20, 0, 0, 500, 500},
      {"huge screen, a quarter used", 8192, 8192, 0, 0, 4096, 4096, 0, 0, 8192, 8192},
      {"huge screen, one corner frame", 16384, 16384, 100, 200, 110, 230, 100, 200, 10, 30},
      {"frame reaching past the screen", 16384, 16384, 16380, 0, 16400, 4, 16380, 0, 4, 4},
      {"no screen size", 0, 0, 3, 2, 4, 3, 3, 2, 1, 1},
      {"no screen size, frames far from the origin", 0, 0, 65535, 0, 65600, 512, 65535, 0, 65, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto c = imageio::chooseGifCanvas(row.sw, row.sh, row.l, row.t, row.r, row.b);
    EXPECT_EQ(c.left, row.left);
    EXPECT_EQ(c.top, row.top);
    EXPECT_EQ(c.width, row.width);
    EXPECT_EQ(c.height, row.height);
  }
}

}  // namespace
}  // namespace platform
