#include "kelvo/layer/conv_direct.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELVO_DIRECT_CONV_X86 1
#endif

#include "kelvo/layer/cpu_features.h"

namespace kelvo {

namespace {

constexpr int32_t kBlock = 4;  // outputs computed together

// Input offset of every tap (c, i, j), in the order the sums run.
std::vector<int64_t> tap_offsets(const direct_conv_shape& s) {
  std::vector<int64_t> off;
  off.reserve(static_cast<size_t>(s.channels) * s.kernel_h * s.kernel_w);
  for (int32_t c = 0; c < s.channels; ++c)
    for (int32_t i = 0; i < s.kernel_h; ++i)
      for (int32_t j = 0; j < s.kernel_w; ++j) off.push_back((int64_t{c} * s.height + i) * s.width + j);
  return off;
}

// One output of a block: the chain of fused multiply-adds over the taps, from the input element at `at`.
inline float chain(const float* at, const std::vector<int64_t>& off, const float* wb, int32_t k) {
  float acc = 0.0f;
  const size_t taps = off.size();
  for (size_t t = 0; t < taps; ++t) acc = std::fma(wb[t * kBlock + static_cast<size_t>(k)], at[off[t]], acc);
  return acc;
}

inline float with_bias(float acc, const float* bias, int32_t o) { return bias ? acc + bias[o] : acc; }

constexpr float kPreluBand = 1e-7f;  // the PReLU layer's band around zero

inline float with_prelu(float v, const direct_conv_prelu* prelu, int32_t o) {
  if (!prelu) return v;
  const float s = prelu->shared ? prelu->slopes[0] : prelu->slopes[o];
  return v > kPreluBand ? v : (v < -kPreluBand ? v * s : 0.0f);
}

#if defined(KELVO_DIRECT_CONV_X86)

// The pieces of the vector form stay inline in it: as calls of their own they made the detection slower.
#define KELVO_CHUNK __attribute__((target("avx2,fma"), always_inline)) inline

// What output k of a block stores: the sum plus its bias, then the PReLU when `slope` (the block's slopes) is set,
// lane by lane as the scalar rule.
KELVO_CHUNK __m256 finish(__m256 acc, const float* bias, const float* slope, int k) {
  if (bias) acc = _mm256_add_ps(acc, _mm256_set1_ps(bias[k]));
  if (!slope) return acc;
  const __m256 pos = _mm256_and_ps(_mm256_cmp_ps(acc, _mm256_set1_ps(kPreluBand), _CMP_GT_OS), acc);
  const __m256 neg = _mm256_and_ps(_mm256_cmp_ps(acc, _mm256_set1_ps(-kPreluBand), _CMP_LT_OS),
                                   _mm256_mul_ps(acc, _mm256_set1_ps(slope[k])));
  return _mm256_or_ps(pos, neg);
}

// Four outputs of R rows by up to 8 columns from `at` (the rows' first input element), lanes past row r's `mask[r]`
// neither read nor written (all eight when not Masked); `dst` is the first output's first element, `bias` the
// block's biases or null, `slope` its PReLU slopes or null.
template <int R, bool Masked = true>
KELVO_CHUNK void rows_chunk(const float* at, int64_t width, const std::vector<int64_t>& off, const float* wb,
                            const __m256i* mask, float* dst, int64_t out_w, int64_t oplane, int32_t valid,
                            const float* bias, const float* slope) {
  __m256 a[R][kBlock];
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
    for (int k = 0; k < kBlock; ++k) a[r][k] = _mm256_setzero_ps();
  const size_t taps = off.size();
  for (size_t t = 0; t < taps; ++t) {
    const float* p = at + off[t];
    const float* w = wb + t * kBlock;
    __m256 src[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      if (Masked && R == 3) {
        // The masks are read again at every tap: held in a register, one leaves the twelve sums a register short
        // and the compiler keeps a sum in memory, whose chain then waits on a store and a load at every tap.
        __m256i m;
        asm volatile("vmovdqu %1, %0" : "=x"(m) : "m"(mask[r]));
        src[r] = _mm256_maskload_ps(p + r * width, m);
      } else if (Masked) {
        src[r] = _mm256_maskload_ps(p + r * width, mask[r]);
      } else {
        src[r] = _mm256_loadu_ps(p + r * width);
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k < kBlock; ++k) {
      const __m256 wk = _mm256_broadcast_ss(w + k);
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) a[r][k] = _mm256_fmadd_ps(wk, src[r], a[r][k]);
    }
  }
#pragma GCC unroll 4
  for (int k = 0; k < kBlock; ++k) {
    if (k >= valid) continue;
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
      if (Masked)
        _mm256_maskstore_ps(dst + k * oplane + r * out_w, mask[r], finish(a[r][k], bias, slope, k));
      else
        _mm256_storeu_ps(dst + k * oplane + r * out_w, finish(a[r][k], bias, slope, k));
  }
}

// Four outputs by 24 consecutive elements from `at`; output k's go to dst + k * oplane.
KELVO_CHUNK void wide_chunk(const float* at, const std::vector<int64_t>& off, const float* wb, float* dst,
                            int64_t oplane, int32_t valid, const float* bias, const float* slope) {
  __m256 a00 = _mm256_setzero_ps(), a01 = a00, a02 = a00, a10 = a00, a11 = a00, a12 = a00;
  __m256 a20 = a00, a21 = a00, a22 = a00, a30 = a00, a31 = a00, a32 = a00;
  const size_t taps = off.size();
  for (size_t t = 0; t < taps; ++t) {
    const float* p = at + off[t];
    const __m256 s0 = _mm256_loadu_ps(p), s1 = _mm256_loadu_ps(p + 8), s2 = _mm256_loadu_ps(p + 16);
    const float* w = wb + t * kBlock;
    __m256 wk = _mm256_broadcast_ss(w);
    a00 = _mm256_fmadd_ps(wk, s0, a00);
    a01 = _mm256_fmadd_ps(wk, s1, a01);
    a02 = _mm256_fmadd_ps(wk, s2, a02);
    wk = _mm256_broadcast_ss(w + 1);
    a10 = _mm256_fmadd_ps(wk, s0, a10);
    a11 = _mm256_fmadd_ps(wk, s1, a11);
    a12 = _mm256_fmadd_ps(wk, s2, a12);
    wk = _mm256_broadcast_ss(w + 2);
    a20 = _mm256_fmadd_ps(wk, s0, a20);
    a21 = _mm256_fmadd_ps(wk, s1, a21);
    a22 = _mm256_fmadd_ps(wk, s2, a22);
    wk = _mm256_broadcast_ss(w + 3);
    a30 = _mm256_fmadd_ps(wk, s0, a30);
    a31 = _mm256_fmadd_ps(wk, s1, a31);
    a32 = _mm256_fmadd_ps(wk, s2, a32);
  }
#define put(k, x, acc)                                                                                             \
  do {                                                                                                             \
    if ((k) < valid)                                                                                               \
      _mm256_storeu_ps(dst + (k) * oplane + (x), finish(acc, bias, slope, k));                                     \
  } while (0)
  put(0, 0, a00);
  put(0, 8, a01);
  put(0, 16, a02);
  put(1, 0, a10);
  put(1, 8, a11);
  put(1, 16, a12);
  put(2, 0, a20);
  put(2, 8, a21);
  put(2, 16, a22);
  put(3, 0, a30);
  put(3, 8, a31);
  put(3, 16, a32);
#undef put
}

// The first min(n, 8) lanes.
KELVO_CHUNK __m256i mask_of(int64_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(8, n))),
                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Four outputs at the V * 8 flattened positions from `at`, the first n (> 8 * (V - 1)) of them read and stored.
template <int V>
KELVO_CHUNK void flat_chunk(const float* at, const std::vector<int64_t>& off, const float* wb, int64_t n, float* dst,
                            int64_t oplane, int32_t valid, const float* bias, const float* slope) {
  __m256i mask[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; ++v) mask[v] = mask_of(n - 8 * v);
  rows_chunk<V>(at, 8, off, wb, mask, dst, 8, oplane, valid, bias, slope);
}

// Four outputs at the 16 flattened positions from `at`, all read and stored.
KELVO_CHUNK void duo_chunk(const float* at, const std::vector<int64_t>& off, const float* wb, float* dst,
                           int64_t oplane, int32_t valid, const float* bias, const float* slope) {
  rows_chunk<2, false>(at, 8, off, wb, nullptr, dst, 8, oplane, valid, bias, slope);
}

// Narrow outputs run over the flattened rows: position y * width + x reads the input at the same offsets whatever
// its row, so one vector spans row ends; the positions past each row's end (x >= out_w) are computed and dropped.
constexpr int32_t kFlatBelowWidth = 64;

// Four outputs at a time: rows of at least kFlatBelowWidth by 24 columns, the columns left three rows by 8 columns;
// narrower outputs over the flattened rows into a buffer, then copied out. Each lane is the chain of `chain`.
__attribute__((target("avx2,fma"))) void vector_form(const float* in, const direct_conv_shape& s,
                                                     const float* packed, const float* bias, float* out,
                                                     const direct_conv_prelu* prelu) {
  const int32_t OH = s.out_h(), OW = s.out_w();
  const std::vector<int64_t> off = tap_offsets(s);
  const size_t taps = off.size();
  const int64_t oplane = int64_t{OH} * OW;
  const int32_t blocks = (s.outputs + kBlock - 1) / kBlock;
  const bool flat = OW < kFlatBelowWidth;
  const int64_t flat_len = int64_t{OH - 1} * s.width + OW;
  thread_local std::vector<float> flat_out;
  if (flat) flat_out.resize(static_cast<size_t>(kBlock * flat_len));
  for (int32_t b = 0; b < blocks; ++b) {
    const float* wb = packed + static_cast<int64_t>(b) * static_cast<int64_t>(taps) * kBlock;
    const int32_t first = b * kBlock, valid = std::min(kBlock, s.outputs - first);
    const float* block_bias = bias ? bias + first : nullptr;
    float slopes[kBlock] = {};
    for (int32_t k = 0; prelu && k < valid; ++k)
      slopes[k] = prelu->shared ? prelu->slopes[0] : prelu->slopes[first + k];
    const float* block_slope = prelu ? slopes : nullptr;
    float* block_out = out + first * oplane;
    if (flat) {
      float* tmp = flat_out.data();
      int64_t q = 0;
      for (; q + 24 <= flat_len; q += 24)
        wide_chunk(in + q, off, wb, tmp + q, flat_len, valid, block_bias, block_slope);
      // The rest: a whole chunk ending at flat_len where the rows hold one (positions computed twice get the same
      // bits twice), else vectors cut at flat_len; two vectors' eight chains per tap keep both multiply-add units
      // busy where two lone vectors would each wait on their four.
      const int64_t rest = flat_len - q;
      if (rest > 16 && q > 0)
        wide_chunk(in + flat_len - 24, off, wb, tmp + flat_len - 24, flat_len, valid, block_bias, block_slope);
      else if (rest > 16)
        flat_chunk<3>(in + q, off, wb, rest, tmp + q, flat_len, valid, block_bias, block_slope);
      else if (rest > 8 && flat_len >= 16)
        duo_chunk(in + flat_len - 16, off, wb, tmp + flat_len - 16, flat_len, valid, block_bias, block_slope);
      else if (rest > 8)
        flat_chunk<2>(in + q, off, wb, rest, tmp + q, flat_len, valid, block_bias, block_slope);
      else if (rest > 0)
        flat_chunk<1>(in + q, off, wb, rest, tmp + q, flat_len, valid, block_bias, block_slope);
      // Rows are short here: eight at a time in registers rather than a library copy per row.
      for (int32_t k = 0; k < valid; ++k)
        for (int32_t y = 0; y < OH; ++y) {
          const float* from = tmp + k * flat_len + int64_t{y} * s.width;
          float* to = block_out + k * oplane + int64_t{y} * OW;
          int32_t x = 0;
          for (; x + 8 <= OW; x += 8) _mm256_storeu_ps(to + x, _mm256_loadu_ps(from + x));
          for (; x < OW; ++x) to[x] = from[x];
        }
      continue;
    }
    const int32_t wide = OW / 24 * 24;
    for (int32_t y = 0; y < OH; ++y)
      for (int32_t x = 0; x < wide; x += 24)
        wide_chunk(in + int64_t{y} * s.width + x, off, wb, block_out + int64_t{y} * OW + x, oplane, valid,
                   block_bias, block_slope);
    for (int32_t x = wide; x < OW; x += 8) {
      const __m256i column = mask_of(OW - x), mask[3] = {column, column, column};
      int32_t y = 0;
      for (; y + 3 <= OH; y += 3)
        rows_chunk<3>(in + int64_t{y} * s.width + x, s.width, off, wb, mask, block_out + int64_t{y} * OW + x, OW,
                      oplane, valid, block_bias, block_slope);
      if (OH - y == 2)
        rows_chunk<2>(in + int64_t{y} * s.width + x, s.width, off, wb, mask, block_out + int64_t{y} * OW + x, OW,
                      oplane, valid, block_bias, block_slope);
      else if (OH - y == 1)
        rows_chunk<1>(in + int64_t{y} * s.width + x, s.width, off, wb, mask, block_out + int64_t{y} * OW + x, OW,
                      oplane, valid, block_bias, block_slope);
    }
  }
}

#undef KELVO_CHUNK

#endif

}  // namespace

std::vector<float> pack_direct_conv_weights(const float* weights, const direct_conv_shape& s) {
  const int64_t taps = int64_t{s.channels} * s.kernel_h * s.kernel_w;
  const int32_t blocks = (s.outputs + kBlock - 1) / kBlock;
  std::vector<float> packed(static_cast<size_t>(blocks * taps * kBlock), 0.0f);
  for (int32_t o = 0; o < s.outputs; ++o)
    for (int64_t t = 0; t < taps; ++t)
      packed[static_cast<size_t>(((o / kBlock) * taps + t) * kBlock + o % kBlock)] = weights[o * taps + t];
  return packed;
}

void direct_conv_portable(const float* in, const direct_conv_shape& s, const float* packed, const float* bias,
                          float* out, const direct_conv_prelu* prelu) {
  const int32_t OH = s.out_h(), OW = s.out_w();
  const std::vector<int64_t> off = tap_offsets(s);
  const int64_t taps = static_cast<int64_t>(off.size());
  const int64_t oplane = int64_t{OH} * OW;
  for (int32_t o = 0; o < s.outputs; ++o) {
    const float* wb = packed + (o / kBlock) * taps * kBlock;
    float* plane = out + o * oplane;
    for (int32_t y = 0; y < OH; ++y)
      for (int32_t x = 0; x < OW; ++x)
        plane[int64_t{y} * OW + x] =
            with_prelu(with_bias(chain(in + int64_t{y} * s.width + x, off, wb, o % kBlock), bias, o), prelu, o);
  }
}

void direct_conv(const float* in, const direct_conv_shape& s, const float* packed, const float* bias, float* out,
                 const direct_conv_prelu* prelu) {
#if defined(KELVO_DIRECT_CONV_X86)
  if (cpu_has_avx2_fma()) return vector_form(in, s, packed, bias, out, prelu);
#endif
  direct_conv_portable(in, s, packed, bias, out, prelu);
}

}  // namespace kelvo
