#pragma once
// Fixed-point bilinear resizes of 8-bit interleaved images (1, 3 or 4 bytes per pixel), the first step of turning a
// photo into the label network's input. Pure functions over the buffers they are given; safe from any thread.
//
// Arithmetic (the results are defined by it, so any vectorised form must match bit for bit): source positions use
// pixel centres, weights are 11-bit (2048 = 1.0), each source row is first interpolated horizontally into 16-bit
// values (>> 4) and the two rows are then mixed with ((h0 * b0) >> 16) + ((h1 * b1) >> 16), rounded by + 2 >> 2.
#include <cstdint>

// Requires: src and dst not null; srcWidth, srcHeight >= 2; dstWidth, dstHeight >= 1; srcStep >= srcWidth x bytes
// per pixel; dst holds dstWidth x dstHeight dense pixels. With anything else the call does nothing, except that a
// source step that is not a multiple of the pixel size (3 or 4 bytes) stops the process. A band count below 1
// counts as 1: the destination rows are worked in that many bands of ceil(dstHeight / bandCount) rows, with the
// same result for every band count.
void resize_bilinear_c1(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount);
void resize_bilinear_c3(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount);
void resize_bilinear_c4(const unsigned char* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                        unsigned char* dst, int32_t dstWidth, int32_t dstHeight, int32_t bandCount);
