#pragma once
// Turning 8-bit pixels into the float values the label network reads, and plain tensor reorders. Pure functions over
// the buffers they are given; safe from any thread.
#include <cstdint>

namespace bsdk {

// Writes three floats per pixel of `src` (dense rows of `channels` = 3 or 4 bytes per pixel; a 4th byte is ignored):
// sample x scale - offset, where the offsets are given in R, G, B order and always go with their colour. `srcOrder`
// and `dstOrder` are 0 (R, G, B) or 1 (B, G, R); the channels are swapped exactly when they differ. The rows are
// converted in `bandCount` bands of ceil(rows / bandCount) rows (below 1 counts as 1), with the same result for any
// band count. False for a null buffer, a channel count other than 3 or 4 or an order flag other than 0 or 1; then
// nothing is written. True at once when there are no pixels.
bool NormalizeToTensor(float* dst, const unsigned char* src, int32_t channels, int32_t rows, int32_t width,
                       int32_t srcOrder, float meanR, float meanG, float meanB, float scale, int32_t dstOrder,
                       int32_t bandCount);

// The same values converted row by row, lenient about the flags: any non-zero `srcOrder` means B, G, R and any
// `dstOrder` other than 1 means R, G, B. False only for a null buffer or a channel count other than 3 or 4.
bool NormalizeRowsToTensor(float* dst, const unsigned char* src, int32_t channels, int32_t rows, int32_t width,
                           int32_t srcOrder, float meanR, float meanG, float meanB, float scale, int32_t dstOrder);

// Copies an N x H x W x C array into N x C x H x W order. False for a null buffer or a size below 1.
bool NhwcToNchw(float* dst, const float* src, int32_t n, int32_t h, int32_t w, int32_t c);
bool NhwcToNchw(int32_t* dst, const int32_t* src, int32_t n, int32_t h, int32_t w, int32_t c);

}  // namespace bsdk
