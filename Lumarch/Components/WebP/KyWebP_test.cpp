#include "Lumarch/Components/WebP/KyWebP.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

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

}  // namespace
