#include "platform/imageio/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/imageio/internal/Pixels.h"

namespace platform {
namespace {

// A w x h picture of noise in every colour byte; alpha varies when `alpha`, else is 255.
Bitmap noisePicture(int w, int h, bool alpha) {
  Bitmap src;
  src.width = w;
  src.height = h;
  src.hasAlpha = alpha;
  src.pixels.resize(src.bytesPerRow() * h);
  for (std::size_t i = 0; i < src.pixels.size(); ++i)
    src.pixels[i] = i % 4 == 3 ? (alpha ? static_cast<std::uint8_t>(60 + i % 190) : 255)
                               : static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  return src;
}

// A picture with detail at every scale: the fast halving of large reductions must land where the exact area
// average does (to a step of rounding per halving), for odd sides too; alpha keeps the exact path.
TEST(BitmapTest, ScaledBitmapAveragesTheAreasItCovers) {
  struct Row {
    const char* name;
    int w, h;
    bool alpha;
    PixelSize to;
  };
  const Row rows[] = {
      {"opaque, halved twice", 320, 240, false, {40, 30}},
      {"opaque, halved then averaged", 600, 400, false, {130, 87}},
      {"opaque, odd sides", 333, 251, false, {50, 37}},
      {"opaque, small reduction", 100, 80, false, {70, 56}},
      {"translucent", 320, 240, true, {40, 30}},
      {"enlarged", 20, 10, false, {40, 20}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bitmap src;
    src.width = r.w;
    src.height = r.h;
    src.hasAlpha = r.alpha;
    src.pixels.resize(src.bytesPerRow() * r.h);
    for (int y = 0; y < r.h; ++y)
      for (int x = 0; x < r.w; ++x) {
        std::uint8_t* p = src.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x * 255 / r.w);
        p[1] = static_cast<std::uint8_t>(y * 255 / r.h);
        p[2] = static_cast<std::uint8_t>((x / 3 + y / 5) % 2 ? 200 : 40);
        p[3] = r.alpha ? static_cast<std::uint8_t>(128 + (x % 2) * 127) : 255;
      }
    const auto fast = scaledBitmap(src, r.to);
    const auto exact = imageio::resampleBitmap(src, r.to);
    ASSERT_TRUE(fast && exact);
    ASSERT_EQ(fast->width, r.to.width);
    ASSERT_EQ(fast->height, r.to.height);
    EXPECT_EQ(fast->hasAlpha, r.alpha);
    // The smooth channels agree pixel for pixel (halving rounds once a step; odd sides and alpha take the exact
    // path); the fine checker may blur a little differently where the last step is not a whole ratio, but its
    // mean level stays.
    int worst = 0;
    double checkerFast = 0, checkerExact = 0;
    for (std::size_t i = 0; i < fast->pixels.size(); ++i) {
      if (i % 4 == 2) {
        checkerFast += fast->pixels[i];
        checkerExact += exact->pixels[i];
      } else {
        worst = std::max(worst, std::abs(int(fast->pixels[i]) - int(exact->pixels[i])));
      }
    }
    EXPECT_LE(worst, r.alpha || r.w % 2 || r.h % 2 ? 0 : 3);
    const double pixels = static_cast<double>(fast->pixels.size() / 4);
    EXPECT_NEAR(checkerFast / pixels, checkerExact / pixels, 1.0);
  }
  EXPECT_FALSE(scaledBitmap(Bitmap{}, {4, 4}));
  Bitmap one;
  one.width = one.height = 1;
  one.pixels = {1, 2, 3, 255};
  EXPECT_FALSE(scaledBitmap(one, {0, 4}));
}

// Reductions made from the shared halved copy are those made from the picture itself, pixel for pixel.
TEST(BitmapTest, ReductionsFromTheHalvedCopyEqualThoseFromThePicture) {
  Bitmap src;
  src.width = 640;
  src.height = 424;
  src.pixels.resize(src.bytesPerRow() * src.height);
  for (std::size_t i = 0; i < src.pixels.size(); ++i)
    src.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  const auto shared = halvedToward(src, {150, 100});
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->width, 160);  // halved twice; a third halving would leave too few rows
  EXPECT_EQ(shared->height, 106);
  for (const PixelSize to : {PixelSize{150, 100}, PixelSize{120, 80}, PixelSize{33, 21}, PixelSize{160, 106}}) {
    SCOPED_TRACE(to.width);
    const auto direct = scaledBitmap(src, to);
    const auto viaShared = scaledBitmap(*shared, to);
    ASSERT_TRUE(direct && viaShared);
    EXPECT_EQ(direct->pixels, viaShared->pixels);
  }
  // Nothing to share where no halving is taken: alpha, an odd side, a floor beyond half the picture.
  Bitmap translucent = src;
  translucent.hasAlpha = true;
  EXPECT_FALSE(halvedToward(translucent, {150, 100}));
  EXPECT_FALSE(halvedToward(src, {321, 100}));
  Bitmap odd = src;
  odd.width = 639;
  odd.pixels.resize(odd.bytesPerRow() * odd.height);
  EXPECT_FALSE(halvedToward(odd, {150, 100}));
}

// Each halved pixel is the rounded mean of its 2 x 2 block, channel by channel, at every row width (the wide
// steps and the pixel-by-pixel tail alike), with the extreme values too.
TEST(BitmapTest, HalvedRowsAreTheRoundedMeansOfTheirBlocks) {
  for (const int width : {2, 4, 6, 8, 10, 16, 18, 34, 250}) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> top(static_cast<std::size_t>(width) * 4), bottom(top.size());
    for (std::size_t i = 0; i < top.size(); ++i) {
      top[i] = i % 7 == 0 ? 255 : static_cast<std::uint8_t>((i * 2654435761u) >> 24);
      bottom[i] = i % 5 == 0 ? 255 : static_cast<std::uint8_t>((i * 40503u + 17) >> 8);
    }
    std::vector<std::uint8_t> out(top.size() / 2, 0xAB);
    imageio::halveRows(top.data(), bottom.data(), width, out.data());
    for (int x = 0; x < width / 2; ++x)
      for (int c = 0; c < 4; ++c) {
        const auto at = [&](const std::vector<std::uint8_t>& row, int px) { return int(row[px * 4 + c]); };
        const int want = (at(top, 2 * x) + at(top, 2 * x + 1) + at(bottom, 2 * x) + at(bottom, 2 * x + 1) + 2) / 4;
        ASSERT_EQ(int(out[x * 4 + c]), want) << "pixel " << x << " channel " << c;
      }
  }
}

// A copy made blue first holds the pixels the usual copy holds, red and blue bytes swapped, whichever way it is
// made (halved, averaged, weighted by alpha, or not resized at all); the source is left as it was.
TEST(BitmapTest, CopiesMadeBlueFirstHoldTheSamePixels) {
  struct Row {
    const char* name;
    int w, h;
    bool alpha;
    PixelSize to;
  };
  const Row rows[] = {
      {"opaque, halved then averaged", 600, 400, false, {270, 180}},
      {"opaque, averaged", 301, 203, false, {250, 170}},
      {"translucent", 320, 240, true, {150, 110}},
      {"same size", 64, 48, false, {64, 48}},
      {"enlarged", 20, 10, false, {33, 17}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bitmap src = noisePicture(r.w, r.h, r.alpha);
    const Bitmap original = src;
    const auto rgba = scaledBitmap(src, r.to);
    const auto bgra = scaledBitmap(src, r.to, ByteOrder::BGRA);
    ASSERT_TRUE(rgba && bgra);
    ASSERT_EQ(bgra->width, r.to.width);
    ASSERT_EQ(bgra->height, r.to.height);
    EXPECT_EQ(bgra->hasAlpha, r.alpha);
    std::vector<std::uint8_t> swapped = rgba->pixels;
    for (std::size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
    EXPECT_EQ(bgra->pixels, swapped);
    EXPECT_EQ(src.pixels, original.pixels);
  }
}

// A reduction written over its own source buffer holds exactly the pixels of one made in a fresh buffer: each
// destination row lands only over source rows already read, whatever the ratio (rows kept one for one, a row
// fewer, a width kept), with alpha and blue first too; sizes it cannot take in place get a fresh buffer.
TEST(BitmapTest, ReductionsWrittenOverTheirSourceEqualThoseInAFreshBuffer) {
  struct Row {
    const char* name;
    int w, h;
    bool alpha;
    PixelSize to;
    ByteOrder order;
  };
  const Row rows[] = {
      {"the view's step", 300, 200, false, {270, 180}, ByteOrder::BGRA},
      {"every row kept", 257, 90, false, {200, 90}, ByteOrder::RGBA},
      {"one row fewer", 120, 101, false, {119, 100}, ByteOrder::RGBA},
      {"width kept", 64, 97, false, {64, 80}, ByteOrder::BGRA},
      {"translucent", 150, 110, true, {131, 97}, ByteOrder::RGBA},
      {"same size, blue first", 33, 21, false, {33, 21}, ByteOrder::BGRA},
      {"too small to keep the buffer", 300, 200, false, {100, 70}, ByteOrder::RGBA},
      {"wider than the source", 40, 40, false, {50, 30}, ByteOrder::RGBA},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Bitmap src = noisePicture(r.w, r.h, r.alpha);
    const auto fresh = imageio::resampleBitmap(src, r.to, r.order);
    Bitmap given = src;
    const auto over = imageio::resampleBitmap(std::move(given), r.to, r.order);
    ASSERT_TRUE(fresh && over);
    EXPECT_EQ(over->width, r.to.width);
    EXPECT_EQ(over->height, r.to.height);
    EXPECT_EQ(over->hasAlpha, r.alpha);
    EXPECT_EQ(over->pixels, fresh->pixels);
    Bitmap givenToScale = src;
    const auto scaled = scaledBitmap(std::move(givenToScale), r.to, r.order);
    const auto scaledKept = scaledBitmap(src, r.to, r.order);
    ASSERT_TRUE(scaled && scaledKept);
    EXPECT_EQ(scaled->pixels, scaledKept->pixels);
  }
  // Pictures of even sides halved first and then averaged (the last halving's rows fed straight to the average,
  // or written over when it is the result): the same pixels as averaging the halved copy kept apart.
  Bitmap big;
  big.width = 1200;
  big.height = 800;
  big.pixels.resize(big.bytesPerRow() * big.height);
  for (std::size_t i = 0; i < big.pixels.size(); ++i)
    big.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 40503u + 17) >> 8);
  const std::pair<PixelSize, ByteOrder> reductions[] = {{{540, 360}, ByteOrder::BGRA},
                                                        {{270, 180}, ByteOrder::RGBA},
                                                        {{300, 200}, ByteOrder::BGRA},
                                                        {{599, 399}, ByteOrder::RGBA}};
  for (const auto& [to, order] : reductions) {
    SCOPED_TRACE(to.width);
    const auto half = halvedToward(big, to);
    ASSERT_TRUE(half);
    const auto apart = imageio::resampleBitmap(*half, to, order);
    const auto viaScaled = scaledBitmap(big, to, order);
    ASSERT_TRUE(apart && viaScaled);
    EXPECT_EQ(viaScaled->width, to.width);
    EXPECT_EQ(viaScaled->pixels, apart->pixels);
  }
  EXPECT_FALSE(imageio::resampleBitmap(Bitmap(), {10, 10}));
}

// The area average written plainly, one channel and one source pixel at a time: source pixel x spans
// [x * dw, (x + 1) * dw) and destination pixel X spans [X * sw, (X + 1) * sw) on a common grid; each source row is
// summed across (weights overlap / sw), each destination row sums those rows (weights overlap / sh), in single
// precision and in that order; colours of translucent pixels are weighted by their alpha.
Bitmap plainAreaAverage(const Bitmap& src, PixelSize to) {
  const std::int64_t sw = src.width, sh = src.height, dw = to.width, dh = to.height;
  auto overlap = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
  };
  Bitmap out;
  out.width = to.width;
  out.height = to.height;
  out.hasAlpha = src.hasAlpha;
  out.pixels.resize(out.bytesPerRow() * out.height);
  auto clamp8 = [](float v) {
    return static_cast<std::uint8_t>(v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<int>(v + 0.5f));
  };
  for (std::int64_t Y = 0; Y < dh; ++Y)
    for (std::int64_t X = 0; X < dw; ++X) {
      float acc[4] = {0, 0, 0, 0};
      for (std::int64_t y = 0; y < sh; ++y) {
        const std::int64_t vy = overlap(y * dh, (y + 1) * dh, Y * sh, (Y + 1) * sh);
        if (vy == 0) continue;
        float h[4] = {0, 0, 0, 0};
        for (std::int64_t x = 0; x < sw; ++x) {
          const std::int64_t vx = overlap(x * dw, (x + 1) * dw, X * sw, (X + 1) * sw);
          if (vx == 0) continue;
          const float w = static_cast<float>(vx) / static_cast<float>(sw);
          const std::uint8_t* p = src.pixel(static_cast<int>(x), static_cast<int>(y));
          if (src.hasAlpha) {
            const float wa = w * static_cast<float>(p[3]);
            for (int c = 0; c < 3; ++c) h[c] += wa * static_cast<float>(p[c]);
            h[3] += wa;
          } else {
            for (int c = 0; c < 3; ++c) h[c] += w * static_cast<float>(p[c]);
          }
        }
        const float w = static_cast<float>(vy) / static_cast<float>(sh);
        for (int c = 0; c < 4; ++c) acc[c] += h[c] * w;
      }
      std::uint8_t* o = out.pixel(static_cast<int>(X), static_cast<int>(Y));
      if (!src.hasAlpha) {
        for (int c = 0; c < 3; ++c) o[c] = clamp8(acc[c]);
        o[3] = 255;
      } else {
        for (int c = 0; c < 3; ++c) o[c] = acc[3] > 0.0f ? clamp8(acc[c] / acc[3]) : 0;
        o[3] = clamp8(acc[3]);
      }
    }
  return out;
}

// The resampler's bytes are those of the plain average at every kind of step: a slight reduction (the view's),
// one by less than half, rows or columns kept, a source row falling into two destination rows, enlargements,
// single rows and columns, alpha.
TEST(BitmapTest, ResampledPixelsAreThoseOfThePlainAreaAverage) {
  struct Row {
    const char* name;
    int w, h;
    bool alpha;
    PixelSize to;
  };
  const Row rows[] = {
      {"slight reduction", 100, 60, false, {90, 54}},
      {"slight reduction to odd sides", 100, 61, false, {91, 55}},
      {"by less than half", 97, 71, false, {40, 30}},
      {"columns kept", 37, 50, false, {37, 23}},
      {"rows kept", 50, 29, false, {31, 29}},
      {"a row fewer", 41, 40, false, {40, 39}},
      {"enlarged", 13, 9, false, {40, 31}},
      {"to one pixel", 23, 17, false, {1, 1}},
      {"one column to many", 1, 12, false, {5, 7}},
      {"translucent reduction", 64, 48, true, {57, 29}},
      {"translucent enlargement", 7, 5, true, {16, 11}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bitmap src = noisePicture(r.w, r.h, r.alpha);
    if (r.alpha)  // some pixels fully transparent too
      for (std::size_t i = 3; i < src.pixels.size(); i += 28) src.pixels[i] = 0;
    const auto resampled = imageio::resampleBitmap(src, r.to);
    ASSERT_TRUE(resampled);
    EXPECT_EQ(resampled->pixels, plainAreaAverage(src, r.to).pixels);
  }
}

TEST(BitmapTest, FrameAndFitArithmetic) {
  struct Row {
    const char* name;
    int w, h, maxW, maxH;
    PixelSize fit;
  };
  const Row fits[] = {
      {"width-limited", 6000, 4000, 1440, 900, {1350, 900}},
      {"fits already", 1000, 500, 1440, 900, {1000, 500}},
      {"exact tie stays", 1440, 900, 1440, 900, {1440, 900}},
      {"square box, portrait", 3000, 4000, 500, 500, {375, 500}},
      {"free height", 4000, 3000, 400, 0, {400, 300}},
      {"thin line keeps a pixel", 10000, 3, 100, 100, {100, 1}},
  };
  for (const Row& r : fits) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fitPixelSize(r.w, r.h, r.maxW, r.maxH), r.fit);
  }
  EXPECT_EQ(thumbnailFrameSize(4000, 3000, 500), (PixelSize{500, 375}));
  EXPECT_EQ(thumbnailFrameSize(3000, 4000, 500), (PixelSize{375, 500}));
  EXPECT_EQ(thumbnailFrameSize(400, 300, 500), (PixelSize{400, 300}));
  EXPECT_EQ(thumbnailFrameSize(333, 200, 100), (PixelSize{100, 60}));
  EXPECT_EQ(thumbnailFrameSize(400, 300, 0), (PixelSize{400, 300}));
  EXPECT_EQ(thumbnailFrameSize(0, 300, 50), (PixelSize{}));
}

TEST(BitmapTest, CropsAreClippedToTheSource) {
  Bitmap b;
  b.width = 400;
  b.height = 300;
  b.pixels.resize(400 * 300 * 4);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      b.pixel(x, y)[0] = static_cast<std::uint8_t>(x);
      b.pixel(x, y)[1] = static_cast<std::uint8_t>(y);
    }
  }
  struct Row {
    const char* name;
    std::int64_t x, y, w, h;
    std::optional<PixelSize> want;
    int firstX, firstY;
  };
  const Row rows[] = {
      {"inside", 10, 20, 30, 40, PixelSize{30, 40}, 10, 20},
      {"face near the corner, grown by 100 on each side", -90, -90, 250, 250, PixelSize{160, 160}, 0, 0},
      {"past the far edges", 380, 290, 100, 100, PixelSize{20, 10}, 380, 290},
      {"wholly outside", 500, 0, 10, 10, std::nullopt, 0, 0},
      {"empty", 0, 0, 0, 10, std::nullopt, 0, 0},
      {"huge values do not overflow", INT64_MAX - 5, 0, INT64_MAX, 10, std::nullopt, 0, 0},
      {"from far before the source", INT64_MIN / 2, 0, INT64_MAX, 10, PixelSize{400, 10}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto c = cropBitmap(b, r.x, r.y, r.w, r.h);
    ASSERT_EQ(c.has_value(), r.want.has_value());
    if (!c) continue;
    EXPECT_EQ(c->width, r.want->width);
    EXPECT_EQ(c->height, r.want->height);
    EXPECT_EQ(c->pixel(0, 0)[0], static_cast<std::uint8_t>(r.firstX));
    EXPECT_EQ(c->pixel(0, 0)[1], static_cast<std::uint8_t>(r.firstY));
  }
}

}  // namespace
}  // namespace platform
