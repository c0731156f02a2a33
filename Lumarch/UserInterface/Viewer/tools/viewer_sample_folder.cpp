// Writes a small folder of mixed images (JPEG, PNG, animated GIF, WebP, one file that is no picture) for trying the
// viewer by hand: viewer_sample_folder <folder>.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/imageio/testsupport/ImageFixtures.h"

int main(int argc, char** argv) {
  namespace fx = platform::imageio::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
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
