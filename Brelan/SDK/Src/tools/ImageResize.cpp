/*
 * Resamples interleaved 8-bit images with integer bilinear weights. ResizeBilinear checks its
 * arguments, tabulates offsets and weights for columns and rows, then builds each output row from
 * two horizontally interpolated source rows that it keeps between iterations. The exported
 * functions fix the bytes per pixel at compile time, and the 3- and 4-byte ones check the row step
 * first.
 */
#include "Brelan/SDK/Src/tools/ImageResize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"

namespace {

constexpr int kWeightOne = 2048;  // 11-bit fixed point

// Nearest integer, halves away from zero, clamped to the int16 range.
int16_t SaturateShort(float v) {
  // Adding half and truncating rounds away from zero: 2.5 gives 3 and -2.5 gives -3. The negated
  // comparison below also sends NaN to -32768.
  const float r = v + (v >= 0.0f ? 0.5f : -0.5f);
  if (!(r > -32768.0f)) return -32768;
  if (r >= 32767.0f) return 32767;
  return static_cast<int16_t>(r);
}

// Source index and the two weights of each destination position along one axis.
void ComputeCoefficients(int32_t srcSize, int32_t dstSize, int32_t* offsets, int16_t* weights) {
  // Pixel centres are mapped: shrinking 4 to 2 puts position 0 at 0.5 * 2 - 0.5 = 0.5, an even mix
  // of source 0 and 1 with weights 1024 and 1024.
  const double scale = static_cast<double>(srcSize) / dstSize;
  for (int32_t d = 0; d < dstSize; ++d) {
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    int32_t s = static_cast<int32_t>(std::floor(f));
    f -= static_cast<float>(s);
    if (s < 0) {
      s = 0;
      f = 0.0f;
    }
    // The offset stops at srcSize - 2 because the reader also takes the next sample. The last
    // sample is therefore reached through the second weight, 0 and 2048.
    if (s >= srcSize - 1) {
      s = srcSize - 2;
      f = 1.0f;
    }
    offsets[d] = s;
    weights[2 * d] = SaturateShort((1.0f - f) * kWeightOne);
    weights[2 * d + 1] = SaturateShort(f * kWeightOne);
  }
}

template <int C>
void InterpolateRow(const unsigned char* srcRow, const int32_t* xofs, const int16_t* alpha, int32_t dstWidth,
                    int32_t* out) {
  for (int32_t dx = 0; dx < dstWidth; ++dx) {
    const unsigned char* s = srcRow + static_cast<ptrdiff_t>(xofs[dx]) * C;
    const int32_t a0 = alpha[2 * dx];
    const int32_t a1 = alpha[2 * dx + 1];
    // The shift keeps the result within 16 bits: 255 at full weight is 255 * 2048 >> 4 = 32640.
    for (int k = 0; k < C; ++k) out[dx * C + k] = (s[k] * a0 + s[C + k] * a1) >> 4;
  }
}

template <int C>
void ResizeBilinear(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                    unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount) {
  if (src == nullptr || dst == nullptr || srcWidth < 2 || srcHeight < 2 || dstWidth < 1 || dstHeight < 1) return;
  // Compared in 64 bits, since width times channels can exceed int32.
  if (static_cast<int64_t>(srcStep) < static_cast<int64_t>(srcWidth) * C) return;
  if (bandCount < 1) bandCount = 1;

  // Computed once per call: offsets of the columns and the rows, and their 16-bit weight pairs.
  const size_t positions = static_cast<size_t>(dstWidth) + static_cast<size_t>(dstHeight);
  // One allocation serves both axes: the dstWidth column entries come first and the row entries
  // follow, with two weights per entry.
  std::vector<int32_t> offsets(positions);
  std::vector<int16_t> weights(2 * positions);
  int32_t* xofs = offsets.data();
  int32_t* yofs = xofs + dstWidth;
  int16_t* alpha = weights.data();
  int16_t* beta = alpha + 2 * static_cast<size_t>(dstWidth);
  ComputeCoefficients(srcWidth, dstWidth, xofs, alpha);
  ComputeCoefficients(srcHeight, dstHeight, yofs, beta);

  const int32_t bandRows = dstHeight / bandCount + (dstHeight % bandCount != 0 ? 1 : 0);
  const size_t rowValues = static_cast<size_t>(dstWidth) * C;
  std::vector<int32_t> rowsA(rowValues);
  std::vector<int32_t> rowsB(rowValues);
  for (int32_t band = 0; band < bandCount; ++band) {
    // Rounding bandRows up can leave trailing bands empty: 5 rows in 4 bands take 2, 2, 1 and 0
    // rows. An empty band has first >= last and skips the loop.
    const int64_t first = static_cast<int64_t>(band) * bandRows;
    const int64_t last = std::min<int64_t>(dstHeight, first + bandRows);
    int32_t* rows0 = rowsA.data();
    int32_t* rows1 = rowsB.data();
    // The value has to be -2: with -1, row 0 would pass the test for the following row and swap in
    // a buffer not yet filled.
    int32_t cachedSy = -2;  // each band starts without interpolated rows, as if it ran on its own
    for (int64_t dy = first; dy < last; ++dy) {
      const int32_t sy = yofs[dy];
      const unsigned char* s0 = src + static_cast<ptrdiff_t>(sy) * srcStep;
      // Moving down one source row makes the old lower row the new upper one, so one row is
      // interpolated instead of two. An unchanged sy reuses both.
      if (sy == cachedSy + 1) {
        std::swap(rows0, rows1);
        InterpolateRow<C>(s0 + srcStep, xofs, alpha, dstWidth, rows1);
      } else if (sy != cachedSy) {
        InterpolateRow<C>(s0, xofs, alpha, dstWidth, rows0);
        InterpolateRow<C>(s0 + srcStep, xofs, alpha, dstWidth, rows1);
      }
      cachedSy = sy;

      const int32_t b0 = beta[2 * dy];
      const int32_t b1 = beta[2 * dy + 1];
      unsigned char* d = dst + static_cast<ptrdiff_t>(dy) * static_cast<ptrdiff_t>(rowValues);
      for (size_t i = 0; i < rowValues; ++i) {
        // The mix is in quarter units. For 255 at full weight, 32640 * 2048 >> 16 = 1020, and
        // (1020 + 2) >> 2 = 255.
        d[i] = static_cast<unsigned char>((((rows0[i] * b0) >> 16) + ((rows1[i] * b1) >> 16) + 2) >> 2);
      }
    }
  }
}

}  // namespace

void resize_bilinear_c1(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount) {
  ResizeBilinear<1>(src, srcWidth, srcHeight, srcStep, dst, dstWidth, dstHeight, bandCount);
}

void resize_bilinear_c3(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount) {
  // Runs before the argument checks in ResizeBilinear, so a bad step is reported even when another
  // argument would have made the call return quietly.
  if (srcStep % 3 != 0) bsdk::detail::HeaderCheckFailed("srcstep % 3 == 0", __FILE__, __LINE__);
  ResizeBilinear<3>(src, srcWidth, srcHeight, srcStep, dst, dstWidth, dstHeight, bandCount);
}

void resize_bilinear_c4(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount) {
  if (srcStep % 4 != 0) bsdk::detail::HeaderCheckFailed("srcstep % 4 == 0", __FILE__, __LINE__);
  ResizeBilinear<4>(src, srcWidth, srcHeight, srcStep, dst, dstWidth, dstHeight, bandCount);
}
