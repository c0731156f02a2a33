/*
 * Checks the grey functions with one colour stored in four layouts, and the NV21 function with
 * small hand-computed images. Expected values follow from the integer formulas, so the comparisons
 * are exact.
 */
#include "Brelan/SDK/Src/tools/ColorConvert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ColorConvertTest, GreyWeightsReadTheLayoutTheNameGives) {
  // R 200, G 100, B 50: (77 x 200 + 150 x 100 + 29 x 50) >> 8 = 124.
  const unsigned char rgb[3] = {200, 100, 50};
  // The same colour with red and blue exchanged. Reading it with the wrong layout would give (77 *
  // 50 + 150 * 100 + 29 * 200) >> 8 = 96, so a mix-up shows.
  const unsigned char bgr[3] = {50, 100, 200};
  const unsigned char rgba[4] = {200, 100, 50, 255};
  const unsigned char bgra[4] = {50, 100, 200, 255};
  struct Case {
    const char* name;
    void (*convert)(const unsigned char*, int32_t, int32_t, float*);
    void (*minus)(const unsigned char*, int32_t, int32_t, float*, float);
    const unsigned char* pixel;
  };
  const Case cases[] = {{"rgb", bsdk::RgbToGray, bsdk::RgbToGrayMinus, rgb},
                        {"bgr", bsdk::BgrToGray, bsdk::BgrToGrayMinus, bgr},
                        {"rgba", bsdk::RgbaToGray, bsdk::RgbaToGrayMinus, rgba},
                        {"bgra", bsdk::BgraToGray, bsdk::BgraToGrayMinus, bgra}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float grey = 0.0f;
    c.convert(c.pixel, 1, 1, &grey);
    EXPECT_EQ(grey, 124.0f);
    // Both 127.5 and -3.5 are exact in float, so equality can be tested without a tolerance.
    c.minus(c.pixel, 1, 1, &grey, 127.5f);
    EXPECT_EQ(grey, -3.5f);
  }
}

TEST(ColorConvertTest, Nv21UsesOneChromaPairPerTwoByTwoBlock) {
  // 4 x 2 pixels: Y all 100; block 0 neutral (V 128, U 128), block 1 V 200, U 50.
  const std::vector<unsigned char> nv21 = {100, 100, 100, 100, 100, 100, 100, 100, 128, 128, 200, 50};
  std::vector<unsigned char> rgb(4 * 2 * 3, 0);
  bsdk::Nv21ToRgb(nv21.data(), 4, 2, rgb.data());
  // Neutral chroma keeps the luma; v 72, u -78 gives R (6400 + 6480) >> 6 = 201, G (6400 - 3312 + 1716) >> 6 = 75,
  // B (6400 - 8814) >> 6 = -38, clamped to 0.
  const std::vector<unsigned char> grey = {100, 100, 100};
  const std::vector<unsigned char> tinted = {201, 75, 0};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const unsigned char* p = &rgb[(y * 4 + x) * 3];
      // Columns 0 and 1 belong to the neutral block, 2 and 3 to the tinted one. Both rows must
      // agree because they share the single chroma row.
      EXPECT_EQ(std::vector<unsigned char>(p, p + 3), x < 2 ? grey : tinted) << x << "," << y;
    }
  }

  // Four luma bytes and one V, U pair, all 128: neutral chroma must leave every output byte at
  // 128.
  std::vector<unsigned char> mid(2 * 2 + 2, 128);
  std::vector<unsigned char> out(12, 0);
  bsdk::Nv21ToRgb(mid.data(), 2, 2, out.data());
  EXPECT_EQ(out, std::vector<unsigned char>(12, 128));
}

}  // namespace
