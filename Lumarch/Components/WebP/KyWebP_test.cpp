#include "Lumarch/Components/WebP/KyWebP.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <filesystem>
#include <string>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace fx = platform::imageio::testing;

namespace {

TEST(KyWebPTest, DecodesKeepsStraightAlphaAndReencodesAsPng) {
  platform::testing::TempDir dir;
  // One translucent pixel: its colour must survive (straight alpha), lossless so the values are exact.
  const std::uint8_t rgba[4] = {200, 100, 50, 128};
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba, 1, 1, 4, &out);
  ASSERT_GT(n, 0u);
  const auto path = dir.path() / "dot.WEBP";
  fx::writeAll(path, std::string(reinterpret_cast<char*>(out), n));
  WebPFree(out);

  const auto bitmap = CGImageFromWebPURL(path);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 1);
  EXPECT_EQ(bitmap->pixels[0], 200);
  EXPECT_EQ(bitmap->pixels[3], 128);

  const auto png = CreateWebPImageDataRef(path);
  ASSERT_TRUE(png && !png->empty());
  const auto back = platform::ImageReader::createWithData(*png)->decode();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels[0], 200);
  EXPECT_EQ(back->pixels[3], 128);
  EXPECT_TRUE(CreateNSImageFromURL(path));
}

TEST(KyWebPTest, MissingOrDamagedFilesGiveNothing) {
  platform::testing::TempDir dir;
  EXPECT_FALSE(CGImageFromWebPURL(dir.path() / "none.webp"));
  EXPECT_FALSE(CreateWebPImageDataRef(dir.path() / "none.webp"));
  EXPECT_FALSE(CreateNSImageFromURL(dir.path() / "none.webp"));
  fx::writeAll(dir.path() / "bad.webp", "RIFF\x10\0\0\0WEBPVP8 garbage");
  EXPECT_FALSE(CGImageFromWebPURL(dir.path() / "bad.webp"));
  const auto png = dir.path() / "a.png";
  ASSERT_TRUE(fx::writePng(png, 3, 2, true));
  EXPECT_FALSE(CGImageFromWebPURL(png));
  EXPECT_FALSE(KyHasWebPName(png));
  EXPECT_TRUE(KyHasWebPName("/x/y.WebP"));
}

// The RIFF header is read first: only the chunk it declares is read, so a picture followed by more bytes than any
// WebP may hold still decodes, and a file shorter than it declares is refused.
TEST(KyWebPTest, ReadsOnlyTheChunkItsHeaderDeclares) {
  platform::testing::TempDir dir;
  const std::uint8_t rgba[4] = {10, 20, 30, 255};
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba, 1, 1, 4, &out);
  ASSERT_GT(n, 12u);
  const std::string picture(reinterpret_cast<char*>(out), n);
  WebPFree(out);

  const auto tailed = dir.path() / "tailed.webp";
  fx::writeAll(tailed, picture);
  std::filesystem::resize_file(tailed, (std::uintmax_t{5} << 30));  // a hole: no disk used, never read
  const auto bitmap = CGImageFromWebPURL(tailed);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->pixels[0], 10);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut short", picture.substr(0, picture.size() - 1)},
      {"declares more than it has", picture.substr(0, 4) + std::string("\xff\xff\xff\x7f", 4) + picture.substr(8)},
      {"not RIFF", "RIFX" + picture.substr(4)},
      {"header only", picture.substr(0, 11)},
  };
  for (const Case& c : cases) {
    const auto path = dir.path() / (std::string(c.name) + ".webp");
    fx::writeAll(path, c.bytes);
    EXPECT_FALSE(CGImageFromWebPURL(path)) << c.name;
  }
}

}  // namespace
