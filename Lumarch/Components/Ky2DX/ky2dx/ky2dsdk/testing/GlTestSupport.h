#pragma once
// Test support of the render core: one surfaceless EGL context for the whole test program (software GL in tests and
// CI; no context is a failure, never a skip), pixel read-back, small RGBA pictures and a log capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"

namespace ky2d::testing {

// RGBA8 pixels, row 0 first. Pictures made for upload keep the top row first; read-backs keep GL's row order
// (row 0 = the bottom of what was drawn on screen, = texture row 0 of a canvas texture).
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;

  Rgba() = default;
  Rgba(int w, int h) : width(w), height(h), data(static_cast<size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return data.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const std::uint8_t* at(int x, int y) const { return data.data() + (static_cast<size_t>(y) * width + x) * 4; }
  void set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  Rgba flipped() const;
};

// The test program's GL context; fails the test (fatally) when there is none.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Reads the bound frame buffer.
Rgba readPixels(int width, int height);
// Reads a texture through a temporary frame buffer (texture row 0 first).
Rgba readTexture(std::uint32_t texture, int width, int height);
// A texture holding `picture` (row 0 of the picture = texture row 0), linear, clamped. The caller deletes it.
std::uint32_t makeTexture(const Rgba& picture);
void deleteTexture(std::uint32_t texture);
// A smooth opaque picture: r grows with x, g with y, b with both.
Rgba gradient(int width, int height);
// Opaque pseudo-random colours (the same for the same seed).
Rgba noise(int width, int height, std::uint32_t seed);
// Four opaque quadrants: red (top-left), green (top-right), blue (bottom-left), white (bottom-right).
Rgba quadrants(int width, int height);
Rgba solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// Largest channel difference; `where` receives "x,y channel expected/actual" of the first worst pixel.
int maxDifference(const Rgba& expected, const Rgba& actual, std::string* where = nullptr);
::testing::AssertionResult pixelsNear(const Rgba& expected, const Rgba& actual, int tolerance);
// Compares only the pixels for which `include(x, y)` holds.
::testing::AssertionResult pixelsNearWhere(const Rgba& expected, const Rgba& actual, int tolerance,
                                           const std::function<bool(int, int)>& include);

// Records the engine's log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  bool contains(const std::string& fragment) const;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A new empty folder under the test temp dir, removed by the caller's fixture (or left in the temp dir).
std::string makeTempFolder(const std::string& name);

}  // namespace ky2d::testing

namespace ky2d::testing {

// GL's bilinear sample of `picture` at texture coordinates (s, t) (texel centres at (i + 0.5) / size, clamped to
// the edge, texture row 0 = picture row 0).
void sampleBilinear(const Rgba& picture, float s, float t, float out[4]);

// What a drawer should leave in a cleared cw x ch target (GL row order) for `picture` with the given rotation, flip
// and scale mode, with a mask of the pixels whose coverage is unambiguous (not within a pixel of the quad's edge).
struct Expected {
  Rgba pixels;
  std::vector<bool> sure;
  bool isSure(int x, int y) const { return sure[static_cast<size_t>(y) * pixels.width + x]; }
};
Expected drawerReference(const Rgba& picture, int cw, int ch, int rotation, bool flip, int scaleMode);

}  // namespace ky2d::testing
