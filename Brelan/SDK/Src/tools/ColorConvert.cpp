/*
 * Converts pixels with integer arithmetic: the grey functions share one template that differs by
 * pixel size and channel positions, and the NV21 function expands a luma plane and its shared
 * chroma pairs to three bytes per pixel. No state is kept between calls, and null buffers or sizes
 * below 1 return without writing.
 */
#include "Brelan/SDK/Src/tools/ColorConvert.h"

#include <algorithm>
#include <cstddef>

namespace bsdk {
namespace {

// C is the bytes per pixel; R, G and B are byte positions inside it. A fourth byte is skipped by
// the stride and has no effect.
template <int C, int R, int G, int B>
void ToGray(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = src + i * C;
    // The weights add up to 256, so white stays 255 after the shift. The fraction is dropped
    // before `offset` is subtracted in float.
    dst[i] = static_cast<float>((77 * p[R] + 150 * p[G] + 29 * p[B]) >> 8) - offset;
  }
}

unsigned char Clamp255(int32_t v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

}  // namespace

void RgbToGray(const unsigned char* src, int32_t width, int32_t height, float* dst) {
  ToGray<3, 0, 1, 2>(src, width, height, dst, 0.0f);
}
void BgrToGray(const unsigned char* src, int32_t width, int32_t height, float* dst) {
  ToGray<3, 2, 1, 0>(src, width, height, dst, 0.0f);
}
void RgbaToGray(const unsigned char* src, int32_t width, int32_t height, float* dst) {
  ToGray<4, 0, 1, 2>(src, width, height, dst, 0.0f);
}
void BgraToGray(const unsigned char* src, int32_t width, int32_t height, float* dst) {
  ToGray<4, 2, 1, 0>(src, width, height, dst, 0.0f);
}
void RgbToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset) {
  ToGray<3, 0, 1, 2>(src, width, height, dst, offset);
}
void BgrToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset) {
  ToGray<3, 2, 1, 0>(src, width, height, dst, offset);
}
void RgbaToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset) {
  ToGray<4, 0, 1, 2>(src, width, height, dst, offset);
}
void BgraToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset) {
  ToGray<4, 2, 1, 0>(src, width, height, dst, offset);
}

void Nv21ToRgb(const unsigned char* src, int32_t width, int32_t height, unsigned char* dst) {
  if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  // An odd width still needs a full last pair: width 5 gives 3 pairs, or 6 bytes per chroma row.
  const size_t chromaStride = 2 * ((w + 1) / 2);
  const unsigned char* vu = src + w * static_cast<size_t>(height);
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const unsigned char* yRow = src + y * w;
    // Two luma rows share one chroma row, so rows 0 and 1 read the first and rows 2 and 3 the
    // second.
    const unsigned char* vuRow = vu + (y / 2) * chromaStride;
    unsigned char* out = dst + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      const int32_t v = vuRow[(x / 2) * 2] - 128;
      const int32_t u = vuRow[(x / 2) * 2 + 1] - 128;
      const int32_t luma = 64 * yRow[x];
      // The factors are in 64ths, hence the shift by 6. Results can leave the byte range: luma 255
      // with v 127 gives 433, which is clamped to 255.
      out[x * 3] = Clamp255((luma + 90 * v) >> 6);
      out[x * 3 + 1] = Clamp255((luma - 46 * v - 22 * u) >> 6);
      out[x * 3 + 2] = Clamp255((luma + 113 * u) >> 6);
    }
  }
}

}  // namespace bsdk
