#pragma once
// Colour conversions of dense 8-bit pixel buffers (no row padding). Pure functions; safe from any thread. None
// checks its buffers beyond null: the caller passes buffers of the stated sizes.
#include <cstdint>

namespace bsdk {

// Grey value of every pixel, (77 R + 150 G + 29 B) >> 8, as float; `dst` holds width x height floats. The name says
// the byte layout of the source pixels (3 or 4 bytes each). The Minus forms subtract `offset` from every value.
void RgbToGray(const unsigned char* src, int32_t width, int32_t height, float* dst);
void BgrToGray(const unsigned char* src, int32_t width, int32_t height, float* dst);
void RgbaToGray(const unsigned char* src, int32_t width, int32_t height, float* dst);
void BgraToGray(const unsigned char* src, int32_t width, int32_t height, float* dst);
void RgbToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset);
void BgrToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset);
void RgbaToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset);
void BgraToGrayMinus(const unsigned char* src, int32_t width, int32_t height, float* dst, float offset);

// NV21 (a Y plane of width x height bytes, then interleaved V, U pairs, one pair per 2 x 2 block, (width + 1) / 2
// pairs per chroma row) to R, G, B triples in `dst` (width x height x 3 bytes).
void Nv21ToRgb(const unsigned char* src, int32_t width, int32_t height, unsigned char* dst);

}  // namespace bsdk
