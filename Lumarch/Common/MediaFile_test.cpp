#include "Lumarch/Common/MediaFile.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <filesystem>
#include <string>

#include "Lumarch/Common/KyImageFileTypes.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

namespace {

std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string(4, '\0');  // CRC (not checked here)
  return s;
}

std::string webpImage() {
  const std::uint8_t rgba[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba, 2, 2, 2 * 4, &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return s;
}

}  // namespace

TEST(MediaFileTest, ImageAndVideoTestsByExtension) {
  const struct {
    const char* path;
    bool image;
    bool video;
  } cases[] = {
      {"/p/a.jpg", true, false},
      {"/p/a.JPG", true, false},  // its own cache entry, same answer
      {"/p/a.heic", true, false},
      {"/p/a.cr3", false, false},  // pre-set: never an image
      {"/p/a.CR3", true, false},   // other letter cases go through the type test
      {"/p/noextension", false, false},
      {"/p/.hidden", false, false},
      {"/p/a.mov", false, true},
      {"/p/a.mp4", false, true},
      {"/p/a.MP4", false, true},
      {"/p/a.webm", false, false},
      {"/p/a.ogv", false, false},
      {"/p/a.swf", false, false},
      {"/p/a.xwebmx", false, false},  // containing an excluded name is enough
      {"/p/a.txt", false, false},
  };
  for (int round = 0; round < 2; ++round) {  // the second round answers from the caches
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(MediaFile::isImageFile(c.path), c.image);
      EXPECT_EQ(MediaFile::isSupportedImageFile(c.path), c.image);
      EXPECT_EQ(MediaFile::isVideoFile(c.path), c.video);
      EXPECT_EQ(MediaFile::isSupportedVideoFile(c.path), c.video);
    }
  }
}

TEST(MediaFileTest, TransportStreamsAreToldApartBySize) {
  kytest::TempDir dir;
  const struct {
    const char* name;
    std::size_t size;
    bool video;
  } cases[] = {{"small.ts", 1000, false}, {"edge.ts", 204800, false}, {"large.ts", 204801, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kytest::writeFile(dir.path() / c.name, std::string(c.size, 'x'));
    EXPECT_EQ(MediaFile::isVideoFile((dir.path() / c.name).string()), c.video);
  }
  EXPECT_FALSE(MediaFile::isVideoFile((dir.path() / "missing.ts").string()));
  // Not remembered: the same name grows into a video.
  kytest::writeFile(dir.path() / "small.ts", std::string(300000, 'x'));
  EXPECT_TRUE(MediaFile::isVideoFile((dir.path() / "small.ts").string()));
  EXPECT_FALSE(KyImageFileTypes::isMediaFile({}));
}

TEST(MediaFileTest, ImageContentTests) {
  kytest::TempDir dir;
  const std::string webp = webpImage();
  const struct {
    const char* name;
    std::string bytes;
    bool image;
  } cases[] = {
      {"photo.webp", webp, true},
      {"PHOTO.WEBP", webp, true},
      {"fake.webp", "not a picture at all", false},
      {"webp-renamed.jpg", webp, true},  // found by its contents
      {"header.png", pngHeader(640, 480), true},
      {"zero.png", pngHeader(0, 480), false},
      {"signature-only.png", std::string("\x89PNG\r\n\x1a\n", 8), false},
      {"camera.dng", "anything", true},  // trusted by name
      {"camera.ARW", "", true},
      {"baseline.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), true},
      {"soi-only.jpg", std::string("\xFF\xD8", 2), false},
      {"tiff-bad-offset.tif", std::string("II*\0\xFF\xFF\0\0", 8), false},
      {"tiff.tif", std::string("II*\0\x08\0\0\0", 8) + std::string(16, '\0'), true},
      {"notes.txt", "plain text", false},
      {"empty.jpg", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kytest::writeFile(dir.path() / c.name, c.bytes);
    EXPECT_EQ(KyImageFileTypes::isImageFile((dir.path() / c.name).string()), c.image);
  }
  EXPECT_FALSE(KyImageFileTypes::isImageFile((dir.path() / "missing.png").string()));
  EXPECT_FALSE(KyImageFileTypes::isImageFile(dir.path().string())) << "a folder";

  kytest::writeFile(dir.path() / "layers.psd", std::string("8BPS\0\x01", 6) + std::string(40, '\0'));
  EXPECT_TRUE(MediaFile::isPSDImageFile((dir.path() / "layers.psd").string()));
  EXPECT_FALSE(MediaFile::isPSDImageFile((dir.path() / "header.png").string()));
  EXPECT_FALSE(MediaFile::isPSDImageFile((dir.path() / "missing.psd").string()));
}
