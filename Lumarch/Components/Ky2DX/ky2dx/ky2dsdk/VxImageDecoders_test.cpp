/*
 * Writes small pictures to a temporary folder, loads them back and compares size, format, pixels
 * or a null result with expected values. Two routes are covered: vxload_picture, whose pixels are
 * expected as premultiplied RGBA, and the portable loaders, which keep straight colours and return
 * pointers that the tests hand to unique_ptr. The fixture supplies the folder, so a test has to
 * write its inputs there before loading them. The twelve-pixel sample feeds two of the tests, and
 * changing it moves the numbers they expect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"

namespace ky2d {
namespace {

using testing::Rgba;

// GoogleTest builds a new fixture object for each test and still runs TearDown after a failed
// ASSERT, so the folder is removed even when a test body stops early.
class VxImageDecodersTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testing::makeTempFolder("images"); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string path(const std::string& name) { return folder + "/" + name; }
  std::string folder;
};

// A small picture with transparency: opaque colours, a half-transparent pixel and a transparent one.
Rgba sample() {
  Rgba p(4, 3);
  const std::uint8_t colours[12][4] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},  {255, 255, 255, 255},
                                       {200, 100, 50, 128}, {0, 0, 0, 0},      {10, 20, 30, 255}, {90, 80, 70, 255},
                                       {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}, {128, 128, 128, 255}};
  // Entries run row by row, four to a row: i = 4 lands at (0, 1), the half-transparent pixel, and
  // i = 5 at (1, 1), the transparent one.
  for (int i = 0; i < 12; ++i) p.set(i % 4, i / 4, colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
  return p;
}

// Adding 127 before dividing rounds to the nearest integer instead of down. For c = 200 and a =
// 128 this is (25600 + 127) / 255 = 100.
std::uint8_t premul(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

TEST_F(VxImageDecodersTest, PicturesDecodeToPremultipliedRgbaTopRowFirst) {
  const Rgba picture = sample();
  // Expected values for the formats written without transparency come from this copy. Only alpha
  // changes, so the transparent black pixel is expected as opaque black.
  Rgba opaque = picture;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) opaque.at(x, y)[3] = 255;
  // Pairs a function that writes one kind of file with one that gives the expected pixel at (x,
  // y), plus the allowed difference per channel.
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    std::function<void(int x, int y, std::uint8_t out[4])> expect;
    int tolerance;
  };
  auto premultiplied = [&](int x, int y, std::uint8_t out[4]) {
    const std::uint8_t* p = picture.at(x, y);
    out[0] = premul(p[0], p[3]);
    out[1] = premul(p[1], p[3]);
    out[2] = premul(p[2], p[3]);
    out[3] = p[3];
  };
  auto opaqueColour = [&](int x, int y, std::uint8_t out[4]) {
    std::copy_n(opaque.at(x, y), 4, out);
  };
  // Grey is expected to equal the red channel alone, not a mix of the three: (200, 100, 50)
  // becomes 200, 200, 200.
  auto grey = [&](int x, int y, std::uint8_t out[4]) {
    out[0] = out[1] = out[2] = opaque.at(x, y)[0];
    out[3] = 255;
  };
  // PNG is lossless, so its cases allow no difference. JPEG loses precision even at quality 100,
  // hence the tolerances of 12 for colour and 3 for grey.
  const Case cases[] = {
      {"png rgba", [&](const std::string& f) { return testing::writePng(f, picture, testing::PngKind::RGBA); },
       premultiplied, 0},
      {"png rgb", [&](const std::string& f) { return testing::writePng(f, opaque, testing::PngKind::RGB); },
       opaqueColour, 0},
      {"png palette with transparency",
       [&](const std::string& f) { return testing::writePng(f, picture, testing::PngKind::Palette); }, premultiplied,
       0},
      {"png grey", [&](const std::string& f) { return testing::writePng(f, opaque, testing::PngKind::Grey); }, grey, 0},
      {"png 16-bit grey", [&](const std::string& f) { return testing::writePng(f, opaque, testing::PngKind::Grey16); },
       grey, 0},
      {"jpeg", [&](const std::string& f) { return testing::writeJpeg(f, opaque, testing::JpegKind::RGB, 100); },
       opaqueColour, 12},
      {"jpeg grey", [&](const std::string& f) { return testing::writeJpeg(f, opaque, testing::JpegKind::Grey, 100); },
       grey, 3},
      {"jpeg cmyk", [&](const std::string& f) { return testing::writeJpeg(f, opaque, testing::JpegKind::CMYK, 100); },
       opaqueColour, 12},
  };
  for (const Case& c : cases) {
    // Every file ends in .bin, so the extension says nothing about the format and the loader has
    // to recognise it from the contents.
    const std::string file = path(std::string(c.name) + ".bin");
    ASSERT_TRUE(c.write(file)) << c.name;
    auto size = vxload_picture(file, kVxLoadSizeOnly);
    ASSERT_NE(size, nullptr) << c.name;
    EXPECT_EQ(size->width(), 4u);
    EXPECT_EQ(size->pixels(), nullptr) << "size only";
    auto image = vxload_picture(file, kVxLoadTexture);
    ASSERT_NE(image, nullptr) << c.name;
    // The format and height are asserted, not just expected, because the loop below indexes the
    // buffer as 3 rows of 4 four-byte pixels.
    ASSERT_EQ(image->format(), kVxImageRGBA);
    ASSERT_EQ(image->height(), 3u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        std::uint8_t want[4];
        c.expect(x, y, want);
        // Rows are packed without padding, top row first: pixel (2, 1) starts at byte (1 * 4 + 2)
        // * 4 = 24.
        const std::uint8_t* got = image->pixels() + (y * 4 + x) * 4;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], c.tolerance) << c.name << " " << x << "," << y;
      }
  }
}

TEST_F(VxImageDecodersTest, GifFirstFrameOnItsLogicalScreen) {
  // A 2 x 2 frame at (1, 1) on a 4 x 3 screen; palette index 3 (white) is transparent.
  const unsigned char indices[4] = {0, 1, 2, 3};
  const std::string file = path("a.gif");
  ASSERT_TRUE(testing::writeGif(file, 2, 2, indices, 3, 4, 3, 1, 1));
  auto image = vxload_picture(file, kVxLoadTexture);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width(), 4u);
  ASSERT_EQ(image->height(), 3u);
  // Uses a fixed row length of 4 pixels, which holds because the width was asserted above.
  auto at = [&](int x, int y) { return image->pixels() + (y * 4 + x) * 4; };
  EXPECT_EQ(at(0, 0)[3], 0) << "outside the frame";
  // The frame's indices run row by row from (1, 1), so entries 0, 1 and 2 must appear as red,
  // green and blue at (1, 1), (2, 1) and (1, 2).
  EXPECT_EQ(at(1, 1)[0], 255);
  EXPECT_EQ(at(2, 1)[1], 255);
  EXPECT_EQ(at(1, 2)[2], 255);
  EXPECT_EQ(at(2, 2)[3], 0) << "the transparent index";
}

TEST_F(VxImageDecodersTest, DamagedAndOversizedFilesFailCleanly) {
  const Rgba picture = testing::noise(64, 64, 3);
  ASSERT_TRUE(testing::writePng(path("good.png"), picture));
  ASSERT_TRUE(testing::writeJpeg(path("good.jpg"), picture));
  const unsigned char indices[16] = {};
  ASSERT_TRUE(testing::writeGif(path("good.gif"), 4, 4, indices, -1, 4, 4, 0, 0));
  const std::string png = testing::readBytes(path("good.png"));
  const std::string jpg = testing::readBytes(path("good.jpg"));
  const std::string gif = testing::readBytes(path("good.gif"));

  // Headers that claim huge pictures: PNG IHDR width/height, JPEG SOF0 dimensions, GIF logical screen.
  std::string hugePng = png;
  // The IHDR width starts at byte 16 and the height at byte 20, after the 8-byte signature, chunk
  // length and type. Both are big-endian: 0x000186A0 = 100000.
  for (int i : {16, 20}) {
    hugePng[static_cast<size_t>(i)] = 0;
    hugePng[static_cast<size_t>(i + 1)] = 0x01;
    hugePng[static_cast<size_t>(i + 2)] = static_cast<char>(0x86);
    hugePng[static_cast<size_t>(i + 3)] = static_cast<char>(0xA0);  // 100000
  }
  std::string hugeJpg = jpg;
  const size_t sof = hugeJpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come a 2-byte length and a 1-byte precision, so the height sits at
  // sof + 5 and the width at sof + 7, high byte first.
  hugeJpg[sof + 5] = hugeJpg[sof + 7] = static_cast<char>(0xFF);
  hugeJpg[sof + 6] = hugeJpg[sof + 8] = static_cast<char>(0xF0);  // 65520 x 65520
  std::string hugeGif = gif;
  // The logical screen width and height follow the 6-byte GIF signature, two bytes each.
  hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = static_cast<char>(0xFF);

  struct Case {
    const char* name;
    std::string bytes;
    bool mayDecode;  // a truncated JPEG decodes what it has (libjpeg pads it); the others fail
  };
  const Case cases[] = {
      {"png cut in half", png.substr(0, png.size() / 2), false},
      {"png cut after the header", png.substr(0, 40), false},
      {"png of 100000 x 100000", hugePng, false},
      {"jpeg cut in half", jpg.substr(0, jpg.size() / 2), true},
      {"jpeg cut in the header", jpg.substr(0, 30), false},
      {"jpeg of 65520 x 65520", hugeJpg, false},
      {"gif cut in half", gif.substr(0, gif.size() / 2), true},
      {"gif of 65535 x 65535", hugeGif, false},
      {"not a picture", "hello, this is text", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // The same name serves every case, so JPEG, GIF and plain text also arrive under a .png
    // extension.
    const std::string file = path("damaged.png");
    ASSERT_TRUE(testing::writeBytes(file, c.bytes));
    auto image = vxload_picture(file, kVxLoadTexture);
    // With mayDecode set, both outcomes pass: a null result, or an image that really has a pixel
    // buffer. Otherwise only null is accepted.
    if (!c.mayDecode) {
      EXPECT_EQ(image, nullptr) << c.name;
    } else if (image) {
      EXPECT_NE(image->pixels(), nullptr) << c.name;
    }
    // None of them is a whole PNG; only the half JPEG may still decode through the portable loader.
    std::unique_ptr<VxImage> portable(vxload_png(file.c_str(), kVxLoadTexture));
    EXPECT_EQ(portable, nullptr) << c.name;
    portable.reset(vxload_jpeg(file.c_str(), kVxLoadTexture));
    // For the half JPEG nothing is asserted about this result; unique_ptr frees an image if one
    // came back.
    if (std::string(c.name) != "jpeg cut in half") {
      EXPECT_EQ(portable, nullptr) << c.name;
    }
  }
  EXPECT_EQ(vxload_picture(path("missing.png"), kVxLoadTexture), nullptr);
  // 32768 * 32768 pixels of 4 bytes make 2^32 bytes, one more than a 32-bit unsigned value can
  // hold. The image object must still be constructed, but without a buffer.
  VxImage tooLarge(1u << 15, 1u << 15, kVxImageRGBA);
  EXPECT_EQ(tooLarge.pixels(), nullptr);
}

TEST_F(VxImageDecodersTest, PortableLoadersKeepStraightColoursAndChooseByExtension) {
  const Rgba picture = sample();
  ASSERT_TRUE(testing::writePng(path("a.tar.png"), picture, testing::PngKind::RGBA));
  ASSERT_TRUE(testing::writePng(path("rgb.PNG"), picture, testing::PngKind::RGB));
  ASSERT_TRUE(testing::writeJpeg(path("photo.JPEG"), picture));
  ASSERT_TRUE(testing::writeBytes(path("README"), "text"));

  std::unique_ptr<VxImage> rgba(vxload_image_file(path("a.tar.png").c_str(), kVxLoadTexture));
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->format(), kVxImageRGBA);
  // Byte 16 is the red value of pixel (0, 1). A premultiplied result would be 100 here, so 200
  // shows that alpha was not applied.
  EXPECT_EQ(rgba->pixels()[4 * 4 + 0], 200) << "straight colour of the half-transparent pixel";
  std::unique_ptr<VxImage> rgb(vxload_image_file(path("rgb.PNG").c_str(), kVxLoadTexture));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->format(), kVxImageRGB);
  // Four pixels of three bytes, with no padding at the end of the row.
  EXPECT_EQ(rgb->rowBytes(), 12u);
  std::unique_ptr<VxImage> jpeg(vxload_image_file(("file://" + path("photo.JPEG")).c_str(), kVxLoadTexture));
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->format(), kVxImageRGB);
  std::unique_ptr<VxImage> sizeOnly(vxload_image_file(path("photo.JPEG").c_str(), kVxLoadSizeOnly));
  ASSERT_NE(sizeOnly, nullptr);
  EXPECT_EQ(sizeOnly->pixels(), nullptr);
  EXPECT_EQ(sizeOnly->width(), 4u);
  EXPECT_EQ(vxload_image_file(path("README").c_str(), kVxLoadTexture), nullptr);
  EXPECT_EQ(vxload_image_file("relative.png", kVxLoadTexture), nullptr);

  struct Size {
    unsigned w, h;
    int format;
    unsigned rowBytes;
    bool buffer;
  };
  // At width 3, format 1 takes 3 bytes per pixel and format 2 takes 4. Format 7 must give a row
  // size of 0 and no buffer.
  for (const Size& s : {Size{3, 2, 1, 9, true}, Size{3, 2, 2, 12, true}, Size{3, 2, 7, 0, false}}) {
    VxImage image(s.w, s.h, s.format);
    EXPECT_EQ(image.rowBytes(), s.rowBytes);
    EXPECT_EQ(image.pixels() != nullptr, s.buffer);
  }
}

}  // namespace
}  // namespace ky2d
