/*
 * Converts 8-bit pixels to three scaled and offset floats each, and reorders arrays from
 * channels-last to channels-first. Both normalising functions pair offsets with colours in
 * OffsetsFor and share the arithmetic of ConvertPixels, so they agree wherever both accept the
 * flags. NormalizeToTensor validates strictly and can split the rows into bands;
 * NormalizeRowsToTensor goes row by row and reads any flag value as one of the two orders.
 */
#include "Brelan/SDK/Src/tools/NormalizeToTensor.h"

#include <cstddef>

// Built with floating-point contraction off (see CMakeLists.txt): sample x scale - offset must round twice, so that
// 0 and 255 map to exactly -1 and 1 with the label network's scale and offsets.

namespace bsdk {
namespace {

// Converts `pixels` pixels; `swap` reverses the channels. `meanFirst` and `meanLast` are the offsets of the colours
// written at positions 0 and 2.
void ConvertPixels(float* dst, const unsigned char* src, int32_t channels, size_t pixels, bool swap, float meanFirst,
                   float meanG, float meanLast, float scale) {
  // Green is in the middle of both orders, so a swap only exchanges positions 0 and 2: bytes 10,
  // 20, 30 are read as 30, 20, 10.
  const int first = swap ? 2 : 0;
  const int last = swap ? 0 : 2;
  for (size_t i = 0; i < pixels; ++i) {
    // The source advances by `channels` bytes and the destination by 3 floats, which is how a 4th
    // byte is skipped.
    const unsigned char* p = src + i * static_cast<size_t>(channels);
    float* d = dst + i * 3;
    d[0] = static_cast<float>(p[first]) * scale - meanFirst;
    d[1] = static_cast<float>(p[1]) * scale - meanG;
    d[2] = static_cast<float>(p[last]) * scale - meanLast;
  }
}

// Offsets of destination positions 0 and 2: the colour there decides, not the position.
void OffsetsFor(bool dstIsBgr, float meanR, float meanB, float& meanFirst, float& meanLast) {
  meanFirst = dstIsBgr ? meanB : meanR;
  meanLast = dstIsBgr ? meanR : meanB;
}

// `rows` is 64-bit because the banded caller passes its 64-bit row count.
bool NormalizeOnePass(float* dst, const unsigned char* src, int32_t channels, int64_t rows, int32_t width,
                      int32_t srcOrder, float meanR, float meanG, float meanB, float scale, int32_t dstOrder) {
  if (dst == nullptr || src == nullptr) return false;
  if (channels != 3 && channels != 4) return false;
  if ((srcOrder != 0 && srcOrder != 1) || (dstOrder != 0 && dstOrder != 1)) return false;
  // Tested after the flags, so a bad flag gives false here even when there are no pixels.
  if (rows <= 0 || width <= 0) return true;
  float meanFirst = 0.0f;
  float meanLast = 0.0f;
  OffsetsFor(dstOrder == 1, meanR, meanB, meanFirst, meanLast);
  ConvertPixels(dst, src, channels, static_cast<size_t>(rows) * static_cast<size_t>(width), srcOrder != dstOrder,
                meanFirst, meanG, meanLast, scale);
  return true;
}

// Element k of pixel p moves from p * c + k to k * plane + p within its item. With w = 2, h = 1
// and c = 3, channel 0 of pixel 1 moves from index 3 to index 1. The buffers should not overlap,
// since a write could then replace an element still to be read.
template <typename T>
bool NhwcToNchwImpl(T* dst, const T* src, int32_t n, int32_t h, int32_t w, int32_t c) {
  if (dst == nullptr || src == nullptr || n < 1 || h < 1 || w < 1 || c < 1) return false;
  const size_t plane = static_cast<size_t>(h) * static_cast<size_t>(w);
  const size_t item = plane * static_cast<size_t>(c);
  for (size_t b = 0; b < static_cast<size_t>(n); ++b) {
    const T* s = src + b * item;
    T* d = dst + b * item;
    for (size_t p = 0; p < plane; ++p) {
      for (size_t k = 0; k < static_cast<size_t>(c); ++k) d[k * plane + p] = s[p * static_cast<size_t>(c) + k];
    }
  }
  return true;
}

}  // namespace

bool NormalizeToTensor(float* dst, const unsigned char* src, int32_t channels, int32_t rows, int32_t width,
                       int32_t srcOrder, float meanR, float meanG, float meanB, float scale, int32_t dstOrder,
                       int32_t bandCount) {
  if (bandCount <= 1) {
    return NormalizeOnePass(dst, src, channels, rows, width, srcOrder, meanR, meanG, meanB, scale, dstOrder);
  }
  // With more than one band, an empty row range succeeds before buffers and flags are looked at,
  // so null pointers are accepted here.
  if (rows <= 0) return true;
  if (dst == nullptr || src == nullptr || width <= 0 || channels <= 0) {
    // Nothing to split: the single pass gives the answer for every band.
    return NormalizeOnePass(dst, src, channels, rows, width, srcOrder, meanR, meanG, meanB, scale, dstOrder);
  }
  // Rounded up without a sum that could overflow: 224 rows in 3 bands give 74 + 1 = 75, and the
  // last band takes the remaining 74.
  const int64_t bandRows = rows / bandCount + (rows % bandCount != 0 ? 1 : 0);
  // 64-bit counters let first + bandRows pass the int32 maximum when the row count is close to it.
  for (int64_t first = 0; first < rows; first += bandRows) {
    const int64_t count = first + bandRows <= rows ? bandRows : rows - first;
    const size_t pixelsBefore = static_cast<size_t>(first) * static_cast<size_t>(width);
    // Every band gets the same flags and channel count, so a refusal comes from the first band,
    // before anything is written.
    if (!NormalizeOnePass(dst + pixelsBefore * 3, src + pixelsBefore * static_cast<size_t>(channels), channels, count,
                          width, srcOrder, meanR, meanG, meanB, scale, dstOrder)) {
      return false;
    }
  }
  return true;
}

bool NormalizeRowsToTensor(float* dst, const unsigned char* src, int32_t channels, int32_t rows, int32_t width,
                           int32_t srcOrder, float meanR, float meanG, float meanB, float scale, int32_t dstOrder) {
  if (dst == nullptr || src == nullptr) return false;
  if (channels != 3 && channels != 4) return false;
  if (rows <= 0 || width <= 0) return true;
  // The flags become booleans before they are compared. Source 5 and destination 1 both mean B, G,
  // R, so no swap happens although the numbers differ.
  const bool srcIsBgr = srcOrder != 0;
  const bool dstIsBgr = dstOrder == 1;
  float meanFirst = 0.0f;
  float meanLast = 0.0f;
  OffsetsFor(dstIsBgr, meanR, meanB, meanFirst, meanLast);
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (size_t y = 0; y < static_cast<size_t>(rows); ++y) {
    ConvertPixels(dst + y * static_cast<size_t>(width) * 3, src + y * rowBytes, channels, static_cast<size_t>(width),
                  srcIsBgr != dstIsBgr, meanFirst, meanG, meanLast, scale);
  }
  return true;
}

// The two overloads are the element types offered to callers; the template itself is local to this
// file.
bool NhwcToNchw(float* dst, const float* src, int32_t n, int32_t h, int32_t w, int32_t c) {
  return NhwcToNchwImpl(dst, src, n, h, w, c);
}

bool NhwcToNchw(int32_t* dst, const int32_t* src, int32_t n, int32_t h, int32_t w, int32_t c) {
  return NhwcToNchwImpl(dst, src, n, h, w, c);
}

}  // namespace bsdk
