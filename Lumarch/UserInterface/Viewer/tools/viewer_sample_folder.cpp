// Writes a small folder of mixed images (JPEG, PNG, animated GIF, WebP, one file that is no picture) for trying the
// viewer by hand: viewer_sample_folder <folder>.
// With --photos COUNT WIDTH HEIGHT it writes COUNT detailed JPEG photos of that size instead (photo_0001.jpg, ...),
// for measuring what opening many photos costs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

int writePhotos(const std::filesystem::path& dir, int count, int width, int height) {
  namespace fx = platform::imageio::testing;
  std::filesystem::create_directories(dir);
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo_%04d.jpg", i);
    // Detail everywhere, so the codec works as on a photo; each file differs.
    auto pixel = [i](int x, int y) {
      return fx::Rgba{static_cast<std::uint8_t>((x * 7 + y * 3 + i * 29) & 255),
                      static_cast<std::uint8_t>((x ^ y) & 255),
                      static_cast<std::uint8_t>((((x * y) >> 5) + i) & 255), 255};
    };
    const bool ok = fx::writeJpegPixels(dir / name, width, height, pixel, 90);
    if (!ok) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fx = platform::imageio::testing;
  if (argc == 6 && std::string(argv[2]) == "--photos")
    return writePhotos(argv[1], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder> [--photos COUNT WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  bool ok = fx::writeJpegPixels(dir / "01-quadrants.jpg", 1600, 1200, fx::quadrants(1600, 1200));
  ok &= fx::writeJpegPixels(dir / "02-portrait.jpg", 900, 1600, [](int x, int y) {
    return fx::Rgba{static_cast<std::uint8_t>(x * 255 / 900), static_cast<std::uint8_t>(y * 255 / 1600), 160, 255};
  });
  ok &= fx::writePngPixels(dir / "03-small.png", 320, 200, fx::quadrants(320, 200), false);
  ok &= fx::writeTwoFrameGif(dir / "04-blink.gif", 240, 160, {255, 200, 0, 255}, {0, 120, 255, 255});
  ok &= fx::writeWebpPixels(dir / "05-wide.webp", 2400, 800, fx::quadrants(2400, 800));
  std::ofstream(dir / "06-broken.jpg") << "\xff\xd8 not a picture";
  return ok ? 0 : 1;
}
