/*
 * Gives GL tests a current context, builds small RGBA pictures on the CPU, moves pixels to and
 * from textures, and compares pictures channel by channel. One static context outlives the
 * individual tests: GlTest::SetUp makes it current, and the texture and read-back functions depend
 * on that. Generated pictures go up through makeTexture, what was drawn comes back through
 * readPixels or readTexture, and pixelsNear gives the verdict. drawerReference works out an
 * expected picture without GL, and its mask of sure pixels can feed the filter of pixelsNearWhere.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/gl/GlContext.h"

namespace ky2d::testing {
namespace {

// Returned by reference so that SetUp can fill the empty pointer on first use; the static then
// keeps the context alive for later tests.
std::unique_ptr<platform::gl::Context>& sharedContext() {
  static std::unique_ptr<platform::gl::Context> context;
  return context;
}

}  // namespace

void Rgba::set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::uint8_t* p = at(x, y);
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

// Row y goes to row height - 1 - y, which turns GL's bottom-first read-back into a top-first
// picture, as SceneTest::frame needs.
Rgba Rgba::flipped() const {
  Rgba out(width, height);
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(data.data() + static_cast<size_t>(y) * row, row, out.data.data() + static_cast<size_t>(height - 1 - y) * row);
  return out;
}

void GlTest::SetUp() {
  auto& context = sharedContext();
  if (!context) context = platform::gl::eglContextProvider()->createSharedContext(nullptr);
  // A fatal assertion leaves SetUp at once, and gtest then does not run the test body.
  ASSERT_NE(context, nullptr) << "no EGL context (LIBGL_ALWAYS_SOFTWARE=1 with Mesa is required)";
  ASSERT_TRUE(context->makeCurrent());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // GL keeps errors until they are read, so leftovers are drained here; what TearDown finds then
  // belongs to this test.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  GLenum error = glGetError();
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "a GL error was left pending: 0x" << std::hex << error;
  // Only the first error is reported; the rest are dropped so that they do not reach the next
  // test.
  while (glGetError() != GL_NO_ERROR) {
  }
}

Rgba readPixels(int width, int height) {
  Rgba out(width, height);
  // Rgba has no padding between rows. With an alignment of 8 left by other code, a row of 3 pixels
  // (12 bytes) would be padded to 16 and the read would overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data.data());
  return out;
}

Rgba readTexture(std::uint32_t texture, int width, int height) {
  GLint saved = 0;
  // The caller's frame buffer binding is put back at the end, so a texture can be read in the
  // middle of other drawing.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  Rgba out = readPixels(width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
  glDeleteFramebuffers(1, &fb);
  return out;
}

std::uint32_t makeTexture(const Rgba& picture) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture has a single level, and GL's default minifying filter expects mipmaps; without
  // this line the texture would be incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture.data.data());
  return texture;
}

void deleteTexture(std::uint32_t texture) {
  GLuint t = texture;
  glDeleteTextures(1, &t);
}

// Dividing by size - 1 makes the last column and row reach 255: for width 5, red runs 0, 63, 127,
// 191, 255. The max(1, ...) avoids a division by zero when a side is one pixel.
Rgba gradient(int width, int height) {
  Rgba out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.set(x, y, static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
              static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)),
              static_cast<std::uint8_t>((x + y) * 255 / std::max(1, width + height - 2)), 255);
  return out;
}

Rgba noise(int width, int height, std::uint32_t seed) {
  Rgba out(width, height);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : out.data) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform. The
    // top byte is used because the low bits of such a generator repeat quickly.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.at(x, y)[3] = 255;
  return out;
}

Rgba quadrants(int width, int height) {
  Rgba out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Odd sizes give the extra column or row to the right or bottom: width 5 splits into columns
      // 0-1 and 2-4.
      const bool right = x >= width / 2, bottom = y >= height / 2;
      if (!right && !bottom) out.set(x, y, 255, 0, 0, 255);
      else if (right && !bottom) out.set(x, y, 0, 255, 0, 255);
      else if (!right && bottom) out.set(x, y, 0, 0, 255, 255);
      else out.set(x, y, 255, 255, 255, 255);
    }
  return out;
}

Rgba solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Rgba out(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.set(x, y, r, g, b, a);
  return out;
}

int maxDifference(const Rgba& expected, const Rgba& actual, std::string* where) {
  if (expected.width != actual.width || expected.height != actual.height) {
    if (where) *where = "sizes differ";
    // Channels differ by at most 255, so 256 exceeds any tolerance in that range.
    return 256;
  }
  int worst = 0;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const int d = std::abs(int(expected.at(x, y)[c]) - int(actual.at(x, y)[c]));
        // The strict comparison keeps the first of equally bad pixels. For identical pictures
        // `where` is left untouched.
        if (d > worst) {
          worst = d;
          if (where) {
            std::ostringstream s;
            s << x << "," << y << " channel " << c << " expected " << int(expected.at(x, y)[c]) << " actual "
              << int(actual.at(x, y)[c]);
            *where = s.str();
          }
        }
      }
  return worst;
}

::testing::AssertionResult pixelsNear(const Rgba& expected, const Rgba& actual, int tolerance) {
  return pixelsNearWhere(expected, actual, tolerance, [](int, int) { return true; });
}

::testing::AssertionResult pixelsNearWhere(const Rgba& expected, const Rgba& actual, int tolerance,
                                           const std::function<bool(int, int)>& include) {
  if (expected.width != actual.width || expected.height != actual.height)
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << " instead of "
                                         << expected.width << "x" << expected.height;
  int worst = 0;
  std::string where;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      // Skipped pixels never count, so a filter that accepts nothing leaves worst at 0 and the
      // comparison succeeds for any tolerance of 0 or more.
      if (!include(x, y)) continue;
      for (int c = 0; c < 4; ++c) {
        const int d = std::abs(int(expected.at(x, y)[c]) - int(actual.at(x, y)[c]));
        if (d > worst) {
          worst = d;
          std::ostringstream s;
          s << "pixel " << x << "," << y << " channel " << c << ": expected " << int(expected.at(x, y)[c])
            << ", got " << int(actual.at(x, y)[c]);
          where = s.str();
        }
      }
    }
  if (worst <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "difference " << worst << " over " << tolerance << " at " << where;
}

LogCapture::LogCapture() {
  // The sink holds a bare `this`, so the destructor must replace it before the members go away.
  // The mutex lets lines arrive from other threads while a test reads them.
  vxset_log_sink([this](VxLogLevel, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  });
}

LogCapture::~LogCapture() { vxset_log_sink(nullptr); }

bool LogCapture::contains(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

// Returns a copy, so the caller can walk it without the lock while logging goes on.
std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

std::string makeTempFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("ky2d-" + name + "-XXXXXX")).string();
  // mkdtemp writes the unique suffix over the X characters, so the pattern must be a writable
  // string. A failure is returned as an empty string.
  char* made = ::mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

}  // namespace ky2d::testing

namespace ky2d::testing {

void sampleBilinear(const Rgba& picture, float s, float t, float out[4]) {
  // The half-texel shift puts texel centres on whole numbers: for width 4, s = 0.5 gives fx = 1.5,
  // an equal mix of texels 1 and 2.
  const float fx = s * static_cast<float>(picture.width) - 0.5f;
  const float fy = t * static_cast<float>(picture.height) - 0.5f;
  // floor rather than a plain cast, which rounds towards zero: at s = 0, fx is -0.5, and x0 must
  // be -1 to keep the weight within 0 to 1. The clamp then maps both neighbours to texel 0.
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, picture.width - 1);
    y = std::clamp(y, 0, picture.height - 1);
    return static_cast<float>(picture.at(x, y)[c]);
  };
  for (int c = 0; c < 4; ++c) {
    const float top = texel(x0, y0, c) * (1 - ax) + texel(x0 + 1, y0, c) * ax;
    const float bottom = texel(x0, y0 + 1, c) * (1 - ax) + texel(x0 + 1, y0 + 1, c) * ax;
    out[c] = top * (1 - ay) + bottom * ay;
  }
}

// Works backwards: each target pixel centre is mapped into the quad and the picture is sampled
// there. Pixels outside the quad stay all zero, like the cleared target.
Expected drawerReference(const Rgba& picture, int cw, int ch, int rotation, bool flip, int scaleMode) {
  Expected e{Rgba(cw, ch), std::vector<bool>(static_cast<size_t>(cw) * ch, false)};
  const float tw = static_cast<float>(picture.width), th = static_cast<float>(picture.height);
  float dw = tw, dh = th;
  // A quarter turn exchanges the sides the picture takes up on the target, so the fitting below
  // must use the turned size.
  if (rotation == 90 || rotation == 270) std::swap(dw, dh);
  float kx = 1, ky = 1;
  if (scaleMode == 2 || scaleMode == 3) {
    const float rx = static_cast<float>(cw) / dw, ry = static_cast<float>(ch) / dh;
    // Mode 2 fills the target and may crop, mode 3 shows the whole picture. A 100x50 picture in a
    // 100x100 target has ratios 1 and 2: mode 2 draws it at 200x100, mode 3 at 100x50.
    kx = ky = scaleMode == 2 ? std::max(rx, ry) : std::min(rx, ry);
  } else if (scaleMode == 1) {
    kx = static_cast<float>(cw) / dw;
    ky = static_cast<float>(ch) / dh;
  }  // any other mode: the texture's own size, no fitting
  const double r = rotation * M_PI / 180.0;
  // Quad coordinates of a point of the target (origin at the centre, y up).
  auto quadOf = [&](float X, float Y, float& qx, float& qy) {
    if (flip) Y = -Y;
    const float ux = X / (kx * dw), uy = Y / (ky * dh);
    // The drawer turns the quad by -r; undo it by turning the point by +r.
    qx = static_cast<float>(ux * std::cos(r) - uy * std::sin(r));
    qy = static_cast<float>(ux * std::sin(r) + uy * std::cos(r));
  };
  auto inside = [](float qx, float qy) { return std::fabs(qx) <= 0.5f && std::fabs(qy) <= 0.5f; };
  for (int py = 0; py < ch; ++py)
    for (int px = 0; px < cw; ++px) {
      // Pixel centres relative to the middle of the target: for cw = 4 they are -1.5, -0.5, 0.5
      // and 1.5.
      const float X = static_cast<float>(px) + 0.5f - static_cast<float>(cw) / 2;
      const float Y = static_cast<float>(py) + 0.5f - static_cast<float>(ch) / 2;
      float qx, qy;
      quadOf(X, Y, qx, qy);
      const bool in = inside(qx, qy);
      bool sure = true;
      // If a step of one pixel left, right, up or down changes between inside and outside, the
      // edge is too close for rasterisers to be sure to agree.
      for (float d : {-1.0f, 1.0f}) {
        float ax, ay, bx, by;
        quadOf(X + d, Y, ax, ay);
        quadOf(X, Y + d, bx, by);
        if (inside(ax, ay) != in || inside(bx, by) != in) sure = false;
      }
      e.sure[static_cast<size_t>(py) * cw + px] = sure;
      if (!in) continue;
      float c[4];
      // Quad y points up while picture row 0 is the top, hence the reversed t: qy = 0.5 samples t
      // = 0.
      sampleBilinear(picture, qx + 0.5f, 0.5f - qy, c);
      e.pixels.set(px, py, static_cast<std::uint8_t>(std::lround(c[0])), static_cast<std::uint8_t>(std::lround(c[1])),
                   static_cast<std::uint8_t>(std::lround(c[2])), static_cast<std::uint8_t>(std::lround(c[3])));
    }
  return e;
}

}  // namespace ky2d::testing
