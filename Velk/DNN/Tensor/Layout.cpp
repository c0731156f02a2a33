/*
 * Describes tensor layouts through tables indexed by layout kind, and moves elements between
 * layouts. The tables feed the shape conversion and GetLayoutPermutation, whose result is the axis
 * order the permuting copies take. Those copies walk the source with per-axis counters and write
 * the destination without gaps, while the NCHW converters step through the plain side in order and
 * compute the index on the other. The Bytes variants choose an unsigned type by element width and
 * reuse the typed converters, or move raw bytes for wider elements. Callers of the raw-pointer
 * functions provide destinations with room for block padding.
 */
#include "Velk/DNN/Tensor/Layout.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace velk::NTensor {
namespace {

const char* const kLayoutNames[TensorLayoutKindCount] = {
    "Empty",  "1D",     "2D",     "3D",     "4D",      "5D",      "6D",      "7D",     "8D",
    "NCHW",   "NHWC",   "NTHW4",  "NHxWCc4", "NHxCWc4", "NCHWcB", "NCHWc4",  "NCHWc8", "NCHWc16",
    "NCHWn4", "NHWCn4", "NHWCn8", "NCDHW",  "NDHWC",   "NCHWc4n4", "NCHWc8n8"};

// A uint16_t paired with float is treated as a half and converted by value. Other pairs copy the
// bits, so uint16_t to uint16_t moves halves unchanged, and a pair of different widths fails to
// compile.
template <class D, class S>
inline D ConvertElement(S s) {
  if constexpr (std::is_same_v<D, uint16_t> && std::is_same_v<S, float>) {
    return FloatToHalf(s);
  } else if constexpr (std::is_same_v<D, float> && std::is_same_v<S, uint16_t>) {
    return HalfToFloat(s);
  } else {
    static_assert(sizeof(D) == sizeof(S), "raw copies keep the element width");
    D d;
    std::memcpy(&d, &s, sizeof d);
    return d;
  }
}

template <class D>
inline D ZeroElement() {
  return D{};  // zero in every variant: 0.0f, half 0x0000, integer 0
}

// Expects a >= 0 and b >= 1; CeilDiv(5, 4) is 8 / 4 = 2. The 64-bit type keeps the sum from
// overflowing for 32-bit arguments.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

bool PositiveDims(std::initializer_list<int32_t> dims) {
  for (int32_t d : dims)
    if (d < 1) return false;
  return true;
}

// Total element count of a layout-conversion target must fit the engine's 32-bit element indexing.
bool FitsInt32(int64_t v) { return v >= 0 && v <= std::numeric_limits<int32_t>::max(); }

}  // namespace

// Parallel tables with one entry per kind; -1 marks an axis without a position of its own. NHWC
// has N, H, W, C at 0, 1, 2, 3 and no D. In the blocked kinds of rank 5 and 6 these axis entries
// are -1, which is how the functions below refuse them as a source.
const int32_t TensorLayoutInfo::Dimension[TensorLayoutKindCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 4, 4, 4, 4,
                                                                     4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6};
const int32_t TensorLayoutInfo::AxisN[TensorLayoutKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
                                                                 0,  -1, -1, -1, -1, -1, -1, -1, 0,  0, -1, -1};
const int32_t TensorLayoutInfo::AxisC[TensorLayoutKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 3, 1, 1,
                                                                 1,  -1, -1, -1, -1, -1, -1, -1, 1,  4, -1, -1};
const int32_t TensorLayoutInfo::AxisD[TensorLayoutKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                 -1, -1, -1, -1, -1, -1, -1, -1, 2,  1,  -1, -1};
const int32_t TensorLayoutInfo::AxisH[TensorLayoutKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 1, 2, 2,
                                                                 2,  -1, -1, -1, -1, -1, -1, -1, 3,  2, -1, -1};
const int32_t TensorLayoutInfo::AxisW[TensorLayoutKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 2, 3, 3,
                                                                 3,  -1, -1, -1, -1, -1, -1, -1, 4,  3, -1, -1};

const char* GetTensorLayoutName(int32_t kind) {
  return kind >= 0 && kind < TensorLayoutKindCount ? kLayoutNames[kind] : "Invalid";
}

std::string GetTensorLayoutNames(const std::vector<int32_t>& kinds) {
  if (kinds.empty()) return GetTensorLayoutName(TensorLayoutKindEmpty);
  std::string names;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i) names += ",";
    names += GetTensorLayoutName(kinds[i]);
  }
  return names;
}

bool IsValidLayoutKind(int32_t kind) { return kind >= 0 && kind < TensorLayoutKindCount; }

// This getter and the three after it require a kind from the tables. They return -1 where the axis
// has no position, so test the result before using it as an index.
int32_t GetNAxis(int32_t tensorLayoutKind) {
  VELK_ASSERT(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  return TensorLayoutInfo::AxisN[tensorLayoutKind];
}
int32_t GetCAxis(int32_t tensorLayoutKind) {
  VELK_ASSERT(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  return TensorLayoutInfo::AxisC[tensorLayoutKind];
}
int32_t GetHAxis(int32_t tensorLayoutKind) {
  VELK_ASSERT(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  return TensorLayoutInfo::AxisH[tensorLayoutKind];
}
int32_t GetWAxis(int32_t tensorLayoutKind) {
  VELK_ASSERT(tensorLayoutKind >= 0 && tensorLayoutKind < TensorLayoutKindCount);
  return TensorLayoutInfo::AxisW[tensorLayoutKind];
}

// Reduces a blocked kind to its plain axis order: NCHWc8 becomes NCHW, NHWCn4 becomes NHWC. Other
// values, even ones outside the tables, come back unchanged, so this does not validate a kind.
int32_t GetBaseLayout(int32_t kind) {
  if ((kind >= 11 && kind <= 18) || kind == 23 || kind == 24) return TensorLayoutKindNCHW;
  if (kind == 19 || kind == 20) return TensorLayoutKindNHWC;
  return kind;
}

// Computes the shape alone; no data moves. Unless the kinds are equal or one is 0, the source must
// have four dimensions with known N, C, H and W positions, and the target must be one of kinds 9
// to 17. On false, out may already have the target's rank.
bool TensorParamsInLayout(TensorShape& out, const TensorShape& in, int32_t toLayout, int32_t fromLayout,
                          int32_t blockSize) {
  // This comes before the range checks, so two equal kinds outside the tables also count as a
  // plain copy.
  if (fromLayout == 0 || toLayout == 0 || fromLayout == toLayout) {
    if (in.mSize < 0 || in.mSize > MaxTensorDim) return false;
    out = in;
    return true;
  }
  if (toLayout < 0 || toLayout >= TensorLayoutKindCount) return false;
  if (toLayout == TensorLayoutKindNCHWcB && blockSize < 1) return false;
  // A source layout outside the tables is refused rather than asserted: shapes can come from a caller.
  if (fromLayout < 0 || fromLayout >= TensorLayoutKindCount) return false;
  const int32_t an = TensorLayoutInfo::AxisN[fromLayout], ac = TensorLayoutInfo::AxisC[fromLayout];
  const int32_t ah = TensorLayoutInfo::AxisH[fromLayout], aw = TensorLayoutInfo::AxisW[fromLayout];
  out.SetDim(TensorLayoutInfo::Dimension[toLayout]);
  if (in.mSize != 4 || an < 0 || ac < 0 || ah < 0 || aw < 0) return false;
  if (toLayout < 9 || toLayout > 17) return false;
  const int32_t N = in.mData[an], C = in.mData[ac], H = in.mData[ah], W = in.mData[aw];
  // The block count is rounded up: C=10 with b=4 gives {N, 3, H, W, 4}. The shape no longer tells
  // 10 from 12 channels, so NCHWcBToNCHW has to be given C.
  auto blocked = [&](int32_t b) {
    out.mData[0] = N;
    out.mData[1] = static_cast<int32_t>(CeilDiv(C, b));
    out.mData[2] = H;
    out.mData[3] = W;
    out.mData[4] = b;
  };
  switch (toLayout) {
    case TensorLayoutKindNHWC:
      out.mData[0] = N, out.mData[1] = H, out.mData[2] = W, out.mData[3] = C;
      return true;
    case TensorLayoutKindNCHWcB:
      blocked(blockSize);
      return true;
    case TensorLayoutKindNCHWc4:
      blocked(4);
      return true;
    case TensorLayoutKindNCHWc8:
      blocked(8);
      return true;
    case TensorLayoutKindNCHWc16:
      blocked(16);
      return true;
    default:  // NCHW, NTHW4, NHxWCc4, NHxCWc4
      out.mData[0] = N, out.mData[1] = C, out.mData[2] = H, out.mData[3] = W;
      return true;
  }
}

// perm[i] is the position in from of the axis at position i in to, the order PermuteCopy expects
// for a source in from. NCHW to NHWC gives {0, 2, 3, 1}; swapping the arguments gives the inverse,
// {0, 3, 1, 2}. perm is untouched on false.
bool GetLayoutPermutation(std::vector<int32_t>& perm, int32_t from, int32_t to) {
  if (from < 1 || from > 24 || to < 1 || to > 24) return false;
  // NTHW4 has positions in the tables and would pass the checks below, so it has to be excluded by
  // name.
  if (from == TensorLayoutKindNTHW4 || to == TensorLayoutKindNTHW4) return false;
  const int32_t r = TensorLayoutInfo::Dimension[from];
  if (r != TensorLayoutInfo::Dimension[to] || (r != 4 && r != 5)) return false;
  const int32_t* tables4[] = {TensorLayoutInfo::AxisN, TensorLayoutInfo::AxisC, TensorLayoutInfo::AxisH,
                              TensorLayoutInfo::AxisW};
  const int32_t* tables5[] = {TensorLayoutInfo::AxisN, TensorLayoutInfo::AxisC, TensorLayoutInfo::AxisD,
                              TensorLayoutInfo::AxisH, TensorLayoutInfo::AxisW};
  const int32_t* const* tables = r == 4 ? tables4 : tables5;
  int32_t A[5], B[5];
  for (int32_t i = 0; i < r; ++i) {
    A[i] = tables[i][from];
    B[i] = tables[i][to];
    // Blocked kinds of rank 5 stop here on their -1 entries. The range check also keeps the writes
    // to perm within its r entries.
    if (A[i] < 0 || A[i] >= r || B[i] < 0 || B[i] >= r) return false;
  }
  perm.assign(r, 0);
  for (int32_t i = 0; i < r; ++i) perm[B[i]] = A[i];
  return true;
}

// Sets one bit per value seen; rank distinct values below rank must cover the whole range. The
// limit of 32 is the width of the mask.
bool IsPermutation(const int32_t* perm, int32_t rank) {
  if (!perm || rank < 1 || rank > 32) return false;
  uint32_t seen = 0;
  for (int32_t i = 0; i < rank; ++i) {
    if (perm[i] < 0 || perm[i] >= rank || (seen & (1u << perm[i]))) return false;
    seen |= 1u << perm[i];
  }
  return true;
}

// perm[k] names the source axis that feeds destination axis k; strides are in elements. The
// counters advance like an odometer, last axis fastest: sizes {2, 3}, strides {3, 1} and perm {1,
// 0} read source offsets 0, 3, 1, 4, 2, 5 into consecutive destination elements.
template <class D, class S>
bool PermuteCopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* strides,
                        const int32_t* perm) {
  if (!dst || !src || !sizes || !strides || !perm || rank < 1) return false;
  if (rank > MaxTensorDim || !IsPermutation(perm, rank)) return false;
  // The loop writes an element before it tests a counter, so an empty axis has to be refused up
  // front.
  for (int32_t k = 0; k < rank; ++k)
    if (sizes[k] <= 0) return false;
  int32_t counters[MaxTensorDim] = {};
  // offsets[k] is the source offset given by the counters of axes 0 to k, with the deeper axes at
  // zero.
  int64_t offsets[MaxTensorDim] = {};
  D* out = dst;
  for (;;) {
    *out++ = ConvertElement<D, S>(src[offsets[rank - 1]]);
    int32_t k = rank - 1;
    for (;;) {
      if (++counters[k] < sizes[perm[k]]) break;
      counters[k] = 0;
      if (k == 0) return true;
      --k;
    }
    const int32_t s = strides[perm[k]];
    // A zero stride fails only when its axis advances, so an axis of size 1 may have one. Elements
    // before that point are already written.
    if (s == 0) return false;
    offsets[k] += s;
    // The deeper axes have wrapped to zero, so they restart from the new offset of axis k.
    for (int32_t j = k + 1; j < rank; ++j) offsets[j] = offsets[k];
  }
}

// Builds row-major strides for a source without gaps: sizes {2, 3, 4} give {12, 4, 1}.
template <class D, class S>
bool PermuteCopy(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* perm) {
  if (!sizes || rank < 1 || rank > MaxTensorDim) return false;
  int32_t strides[MaxTensorDim];
  int64_t s = 1;
  for (int32_t k = rank - 1; k >= 0; --k) {
    strides[k] = static_cast<int32_t>(s);
    // A size below 1 counts as 1 here and is refused later by PermuteCopyStrided. The limit check
    // keeps the next stride within int32_t.
    s *= sizes[k] > 0 ? sizes[k] : 1;
    if (s > std::numeric_limits<int32_t>::max()) return false;
  }
  return PermuteCopyStrided(dst, src, rank, sizes, strides, perm);
}

// Rank has no upper limit because no per-axis state is kept. The same-type path uses memcpy, so
// source and destination must not overlap.
template <class D, class S>
bool CopyDense(D* dst, const S* src, int32_t rank, const int32_t* sizes) {
  if (!dst || !src || !sizes || rank < 1) return false;
  int64_t n = 1;
  for (int32_t k = 0; k < rank; ++k) {
    if (sizes[k] <= 0) return false;
    n *= sizes[k];
    if (n > std::numeric_limits<int32_t>::max()) return false;
  }
  if constexpr (std::is_same_v<D, S>) {
    std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(D));
  } else {
    for (int64_t i = 0; i < n; ++i) dst[i] = ConvertElement<D, S>(src[i]);
  }
  return true;
}

// Keeps the axis order but skips gaps in the source: sizes {2, 3} with strides {4, 1} read offsets
// 0, 1, 2, 4, 5, 6. The last axis is copied as a row, and the counters run over the axes before
// it.
template <class D, class S>
bool CopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* srcStrides) {
  if (!dst || !src || !sizes || !srcStrides || rank < 1 || rank > MaxTensorDim) return false;
  for (int32_t k = 0; k < rank; ++k)
    if (sizes[k] <= 0) return false;
  const int32_t inner = srcStrides[rank - 1];
  // Unlike an outer stride, a zero here is refused even for a row of one element.
  if (inner == 0) return false;
  const int32_t rowLen = sizes[rank - 1];
  int32_t counters[MaxTensorDim] = {};
  int64_t offsets[MaxTensorDim] = {};
  D* out = dst;
  for (;;) {
    const S* row = src + offsets[rank > 1 ? rank - 2 : 0];
    if (rank == 1) row = src;
    if (inner == 1 && std::is_same_v<D, S>) {
      std::memcpy(out, row, static_cast<size_t>(rowLen) * sizeof(D));
    } else {
      for (int32_t i = 0; i < rowLen; ++i) out[i] = ConvertElement<D, S>(row[static_cast<int64_t>(i) * inner]);
    }
    out += rowLen;
    if (rank == 1) return true;
    int32_t k = rank - 2;
    for (;;) {
      if (++counters[k] < sizes[k]) break;
      counters[k] = 0;
      if (k == 0) return true;
      --k;
    }
    const int32_t s = srcStrides[k];
    if (s == 0) return false;
    offsets[k] += s;
    for (int32_t j = k + 1; j < rank - 1; ++j) offsets[j] = offsets[k];
  }
}

// Computes where each source element lands: with C=3, H=2, W=2, channel 1 at h=1, w=0 goes from
// offset 6 to (1*2+0)*3+1 = 7.
template <class D, class S>
bool NCHWToNHWC(D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({N, C, H, W})) return false;
  if (!FitsInt32(int64_t{N} * C * H * W)) return false;
  const S* p = src;
  for (int32_t n = 0; n < N; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w)
          dst[((static_cast<int64_t>(n) * H + h) * W + w) * C + c] = ConvertElement<D, S>(*p++);
  return true;
}

// The sizes come in source order, N, H, W, C, unlike in NCHWToNHWC.
template <class D, class S>
bool NHWCToNCHW(D* dst, const S* src, int32_t N, int32_t H, int32_t W, int32_t C) {
  if (!dst || !src || !PositiveDims({N, C, H, W})) return false;
  if (!FitsInt32(int64_t{N} * C * H * W)) return false;
  const S* p = src;
  for (int32_t n = 0; n < N; ++n)
    for (int32_t h = 0; h < H; ++h)
      for (int32_t w = 0; w < W; ++w)
        for (int32_t c = 0; c < C; ++c)
          dst[((static_cast<int64_t>(n) * C + c) * H + h) * W + w] = ConvertElement<D, S>(*p++);
  return true;
}

// Channels are grouped in blocks of B that sit together at a pixel: c / B picks the block, c % B
// the slot. With B=4, N=1, C=5, H=1, W=2, channel 4 at w=1 lands at (1*2+1)*4 = 12. dst must hold
// the rounded-up channel count, here 16 elements in all.
template <class D, class S>
bool NCHWToNCHWcB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
  const int64_t CB = CeilDiv(C, B);
  if (!FitsInt32(int64_t{N} * CB * B * H * W)) return false;
  const S* p = src;
  for (int32_t n = 0; n < N; ++n) {
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w)
          dst[((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B] = ConvertElement<D, S>(*p++);
    // Slots past the last real channel are zeroed, so the whole of dst is defined; with C=5 and
    // B=4 these are channels 5 to 7.
    for (int64_t c = C; c < CB * B; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w)
          dst[((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B] = ZeroElement<D>();
  }
  return true;
}

// C is the true channel count: padding slots are not read, and dst receives N*C*H*W elements.
template <class D, class S>
bool NCHWcBToNCHW(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
  const int64_t CB = CeilDiv(C, B);
  if (!FitsInt32(int64_t{N} * CB * B * H * W)) return false;
  D* p = dst;
  for (int32_t n = 0; n < N; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w)
          *p++ = ConvertElement<D, S>(src[((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B]);
  return true;
}

// Batches, not channels, share a block, and the batch slot varies fastest. With B=4, C=3, H=W=1,
// batch 4, channel 1 lands at (3+1)*4+0 = 16. N is rounded up to a multiple of B and the added
// batches are zeroed.
template <class D, class S>
bool NCHWToNCHWnB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
  const int64_t NB = CeilDiv(N, B);
  const int64_t CHW = int64_t{C} * H * W;
  if (!FitsInt32(NB * B * CHW)) return false;
  const S* p = src;
  auto index = [&](int64_t n, int64_t c, int64_t h, int64_t w) {
    return ((n / B) * CHW + c * H * W + h * W + w) * B + n % B;
  };
  for (int32_t n = 0; n < N; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ConvertElement<D, S>(*p++);
  for (int64_t n = N; n < NB * B; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ZeroElement<D>();
  return true;
}

// Blocks batches like NCHWToNCHWnB but keeps the channels of a pixel together: with B=4, C=3, H=1,
// W=2, batch 1, channel 2 at w=1 lands at 1*12+2*4+1 = 21.
template <class D, class S>
bool NCHWToNHWCnB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
  const int64_t NB = CeilDiv(N, B);
  if (!FitsInt32(NB * B * C * H * W)) return false;
  const S* p = src;
  auto index = [&](int64_t n, int64_t c, int64_t h, int64_t w) {
    return (n / B) * B * H * W * C + (h * W + w) * C * B + c * B + n % B;
  };
  for (int32_t n = 0; n < N; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ConvertElement<D, S>(*p++);
  for (int64_t n = N; n < NB * B; ++n)
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ZeroElement<D>();
  return true;
}

// Blocks channels by cB and batches by nB; within a pixel the batch slot varies fastest, then the
// channel slot. With cB=nB=4, N=C=5, H=W=1, batch 4, channel 4 lands at 32+16 = 48 of 64 elements.
template <class D, class S>
bool NCHWToNCHWcXnY(int32_t cB, int32_t nB, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W) {
  if (!dst || !src || !PositiveDims({cB, nB, N, C, H, W})) return false;
  const int64_t NB = CeilDiv(N, nB), CB = CeilDiv(C, cB);
  if (!FitsInt32(NB * nB * CB * cB * H * W)) return false;
  auto index = [&](int64_t n, int64_t c, int64_t h, int64_t w) {
    return (n / nB) * (CB * cB * nB * H * W) + (c / cB) * (cB * nB * H * W) + (h * W + w) * cB * nB +
           (c % cB) * nB + n % nB;
  };
  const S* p = src;
  for (int32_t n = 0; n < N; ++n) {
    for (int32_t c = 0; c < C; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ConvertElement<D, S>(*p++);
    // Padding is zeroed in two parts: the spare channels of real batches here, then whole spare
    // batches, including their spare channels, after this loop.
    for (int64_t c = C; c < CB * cB; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ZeroElement<D>();
  }
  for (int64_t n = N; n < NB * nB; ++n)
    for (int64_t c = 0; c < CB * cB; ++c)
      for (int32_t h = 0; h < H; ++h)
        for (int32_t w = 0; w < W; ++w) dst[index(n, c, h, w)] = ZeroElement<D>();
  return true;
}

namespace {

struct Bytes3 {};  // marker: widths other than 1, 2, 4 move byte-wise

bool IsPow2(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Calls fn with a value whose type selects the element type. Width 3 is refused despite the
// marker's name, like other widths that are not powers of two, so the default case receives 8, 16
// and so on.
template <class Fn>
bool ByWidth(int32_t width, Fn&& fn) {
  if (!IsPow2(width)) return false;
  switch (width) {
    case 1:
      return fn(uint8_t{});
    case 2:
      return fn(uint16_t{});
    case 4:
      return fn(uint32_t{});
    default:
      return fn(Bytes3{});
  }
}

// Moves element `si` of src to element `di` of dst, `width` bytes each.
inline void MoveBytes(void* dst, int64_t di, const void* src, int64_t si, int32_t width) {
  std::memcpy(static_cast<uint8_t*>(dst) + di * width, static_cast<const uint8_t*>(src) + si * width, width);
}

}  // namespace

// Elements of 1, 2 and 4 bytes go through unsigned types, so their bits move unchanged; the casts
// need pointers aligned for that type. Wider elements take the byte loop, which makes its own
// argument checks because it bypasses the typed converter.
bool NCHWToNHWCBytes(void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W, int32_t elemBytes) {
  return ByWidth(elemBytes, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_same_v<T, Bytes3>) {
      if (!dst || !src || !PositiveDims({N, C, H, W})) return false;
      int64_t si = 0;
      for (int32_t n = 0; n < N; ++n)
        for (int32_t c = 0; c < C; ++c)
          for (int32_t h = 0; h < H; ++h)
            for (int32_t w = 0; w < W; ++w)
              MoveBytes(dst, ((static_cast<int64_t>(n) * H + h) * W + w) * C + c, src, si++, elemBytes);
      return true;
    } else {
      return NCHWToNHWC<T, T>(static_cast<T*>(dst), static_cast<const T*>(src), N, C, H, W);
    }
  });
}

bool NHWCToNCHWBytes(void* dst, const void* src, int32_t N, int32_t H, int32_t W, int32_t C, int32_t elemBytes) {
  return ByWidth(elemBytes, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_same_v<T, Bytes3>) {
      if (!dst || !src || !PositiveDims({N, C, H, W})) return false;
      int64_t si = 0;
      for (int32_t n = 0; n < N; ++n)
        for (int32_t h = 0; h < H; ++h)
          for (int32_t w = 0; w < W; ++w)
            for (int32_t c = 0; c < C; ++c)
              MoveBytes(dst, ((static_cast<int64_t>(n) * C + c) * H + h) * W + w, src, si++, elemBytes);
      return true;
    } else {
      return NHWCToNCHW<T, T>(static_cast<T*>(dst), static_cast<const T*>(src), N, H, W, C);
    }
  });
}

bool NCHWToNCHWcBBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes) {
  return ByWidth(elemBytes, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_same_v<T, Bytes3>) {
      if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
      const int64_t CB = CeilDiv(C, B);
      int64_t si = 0;
      for (int32_t n = 0; n < N; ++n) {
        for (int32_t c = 0; c < C; ++c)
          for (int32_t h = 0; h < H; ++h)
            for (int32_t w = 0; w < W; ++w)
              MoveBytes(dst, ((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B, src, si++,
                        elemBytes);
        // Matches the zero padding of the typed version. The index counts elements and is scaled
        // to bytes here: slot 13 of 8-byte elements starts at byte 104.
        for (int64_t c = C; c < CB * B; ++c)
          for (int32_t h = 0; h < H; ++h)
            for (int32_t w = 0; w < W; ++w)
              std::memset(static_cast<uint8_t*>(dst) +
                              (((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B) * elemBytes,
                          0, elemBytes);
      }
      return true;
    } else {
      return NCHWToNCHWcB<T, T>(B, static_cast<T*>(dst), static_cast<const T*>(src), N, C, H, W);
    }
  });
}

bool NCHWcBToNCHWBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes) {
  return ByWidth(elemBytes, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_same_v<T, Bytes3>) {
      if (!dst || !src || !PositiveDims({B, N, C, H, W})) return false;
      const int64_t CB = CeilDiv(C, B);
      // The destination is the plain side here, so di simply advances while the source index is
      // computed.
      int64_t di = 0;
      for (int32_t n = 0; n < N; ++n)
        for (int32_t c = 0; c < C; ++c)
          for (int32_t h = 0; h < H; ++h)
            for (int32_t w = 0; w < W; ++w)
              MoveBytes(dst, di++, src, ((n * CB + c / B) * H + h) * W * B + static_cast<int64_t>(w) * B + c % B,
                        elemBytes);
      return true;
    } else {
      return NCHWcBToNCHW<T, T>(B, static_cast<T*>(dst), static_cast<const T*>(src), N, C, H, W);
    }
  });
}

// Gives out float32 storage in the permuted shape: {1, 3, 5, 7} with {0, 2, 3, 1} becomes {1, 5,
// 7, 3}. in and out must be separate tensors, since in.shape is read again after out.shape is set.
bool PermuteTensor(CpuTensor& out, const CpuTensor& in, const int32_t* perm, NDevice::Device<EDeviceKindCPU>& device,
                   const NStorage::StorageParams& params) {
  if (!perm || in.IsEmpty() || params.word0 != 0 || params.word1 != 0) return false;
  const int32_t r = in.Shape().Dim();
  if (r < 1 || r > MaxTensorDim) return false;
  // A caller's order is checked here instead of tripping the shape index assertion.
  if (!IsPermutation(perm, r)) return false;
  TensorShape shape;
  shape.SetDim(r);
  for (int32_t i = 0; i < r; ++i) {
    shape.mData[i] = in.shape.mData[perm[i]];
    if (shape.mData[i] < 1) return false;
  }
  out.shape = shape;
  if (!out.Create(device, NStorage::StorageDataKindFloat32, params, 64)) return false;
  if (!in.Data() || !out.Data()) return false;
  // Reads through in.strides, so a source with gaps works; out is written without gaps.
  return PermuteCopyStrided<float, float>(out.Data(), in.Data(), r, in.shape.mData, in.strides, perm);
}

// The templates are defined in this source file, so other translation units can link only against
// the type pairs instantiated here; a new pair needs its own line below.
#define VELK_INSTANTIATE_COPY(D, S)                                                                              \
  template bool PermuteCopyStrided<D, S>(D*, const S*, int32_t, const int32_t*, const int32_t*, const int32_t*); \
  template bool PermuteCopy<D, S>(D*, const S*, int32_t, const int32_t*, const int32_t*);                        \
  template bool CopyDense<D, S>(D*, const S*, int32_t, const int32_t*);                                          \
  template bool CopyStrided<D, S>(D*, const S*, int32_t, const int32_t*, const int32_t*);

VELK_INSTANTIATE_COPY(uint8_t, uint8_t)
VELK_INSTANTIATE_COPY(float, float)
VELK_INSTANTIATE_COPY(int32_t, int32_t)
VELK_INSTANTIATE_COPY(uint32_t, uint32_t)
VELK_INSTANTIATE_COPY(uint16_t, uint16_t)
VELK_INSTANTIATE_COPY(uint16_t, float)
VELK_INSTANTIATE_COPY(float, uint16_t)

#define VELK_INSTANTIATE_CONVERT(D, S)                                                                         \
  template bool NCHWToNHWC<D, S>(D*, const S*, int32_t, int32_t, int32_t, int32_t);                            \
  template bool NHWCToNCHW<D, S>(D*, const S*, int32_t, int32_t, int32_t, int32_t);                            \
  template bool NCHWToNCHWcB<D, S>(int32_t, D*, const S*, int32_t, int32_t, int32_t, int32_t);                 \
  template bool NCHWcBToNCHW<D, S>(int32_t, D*, const S*, int32_t, int32_t, int32_t, int32_t);                 \
  template bool NCHWToNCHWnB<D, S>(int32_t, D*, const S*, int32_t, int32_t, int32_t, int32_t);                 \
  template bool NCHWToNHWCnB<D, S>(int32_t, D*, const S*, int32_t, int32_t, int32_t, int32_t);                 \
  template bool NCHWToNCHWcXnY<D, S>(int32_t, int32_t, D*, const S*, int32_t, int32_t, int32_t, int32_t);

VELK_INSTANTIATE_CONVERT(float, float)
VELK_INSTANTIATE_CONVERT(uint16_t, float)
VELK_INSTANTIATE_CONVERT(float, uint16_t)
VELK_INSTANTIATE_CONVERT(uint16_t, uint16_t)
VELK_INSTANTIATE_CONVERT(uint8_t, uint8_t)
VELK_INSTANTIATE_CONVERT(uint32_t, uint32_t)

}  // namespace velk::NTensor
