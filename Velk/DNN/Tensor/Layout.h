#pragma once
// Layout kinds (which axis is N, C, D, H, W and how axes are blocked), the mapping of a logical shape into a
// layout, axis permutations between plain layouts, and the copy and conversion routines between layouts.
// All routines are re-entrant and report bad arguments by returning false; none of them logs.
#include <cstdint>
#include <string>
#include <vector>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::NTensor {

// Stored in model files and in kernel keys as these numbers: append, never renumber. 0 means no layout; 1..8
// are plain layouts of that rank with no named axes; the named ones say where N, C, D, H and W sit, and the
// blocked ones (c4, c8, c16, cB: channels; n4, n8: images) pad the blocked axis up to a whole block.
enum TensorLayoutKind : int32_t {
  TensorLayoutKindEmpty = 0,
  TensorLayoutKind1D = 1,
  TensorLayoutKind2D = 2,
  TensorLayoutKind3D = 3,
  TensorLayoutKind4D = 4,
  TensorLayoutKind5D = 5,
  TensorLayoutKind6D = 6,
  TensorLayoutKind7D = 7,
  TensorLayoutKind8D = 8,
  TensorLayoutKindNCHW = 9,
  TensorLayoutKindNHWC = 10,
  TensorLayoutKindNTHW4 = 11,
  TensorLayoutKindNHxWCc4 = 12,
  TensorLayoutKindNHxCWc4 = 13,
  TensorLayoutKindNCHWcB = 14,
  TensorLayoutKindNCHWc4 = 15,
  TensorLayoutKindNCHWc8 = 16,
  TensorLayoutKindNCHWc16 = 17,
  TensorLayoutKindNCHWn4 = 18,
  TensorLayoutKindNHWCn4 = 19,
  TensorLayoutKindNHWCn8 = 20,
  TensorLayoutKindNCDHW = 21,
  TensorLayoutKindNDHWC = 22,
  TensorLayoutKindNCHWc4n4 = 23,
  TensorLayoutKindNCHWc8n8 = 24,
};
inline constexpr int32_t TensorLayoutKindCount = 25;

// "Invalid" outside 0..24.
const char* GetTensorLayoutName(int32_t kind);
// The names of the kinds joined by "," (for logs and graph dumps); an empty list gives the name of kind 0.
std::string GetTensorLayoutNames(const std::vector<int32_t>& kinds);

// Axis tables indexed by layout kind; -1 where the layout has no such addressable axis.
// Dimension: the rank of a tensor stored in the layout (5 for NCHWcB, 6 for the doubly blocked ones). Immutable.
struct TensorLayoutInfo {
  static const int32_t Dimension[TensorLayoutKindCount];
  static const int32_t AxisN[TensorLayoutKindCount];
  static const int32_t AxisC[TensorLayoutKindCount];
  static const int32_t AxisD[TensorLayoutKindCount];
  static const int32_t AxisH[TensorLayoutKindCount];
  static const int32_t AxisW[TensorLayoutKindCount];
};

// Axis lookups that assert the kind is in range (callers have validated it).
int32_t GetNAxis(int32_t kind);
int32_t GetCAxis(int32_t kind);
int32_t GetHAxis(int32_t kind);
int32_t GetWAxis(int32_t kind);
bool IsValidLayoutKind(int32_t kind);

// The plain layout a blocked layout stores (NCHW or NHWC); the kind itself otherwise.
// Any value outside the blocked kinds, invalid ones included, comes back unchanged.
int32_t GetBaseLayout(int32_t kind);

// Physical shape, in toLayout, of the logical shape `in` given in fromLayout.
// With either layout 0 or both equal, `out` is a copy of `in`. Otherwise `in` must be four-axis in a layout
// with N, C, H and W, and toLayout one of 9..17: NCHWcB, NCHWc4, c8 and c16 round C up to whole blocks and
// append the block size (blockSize is read for NCHWcB only and must be at least 1); NHWC reorders; the others
// keep N, C, H, W. False for anything else; `out` may then hold the target's rank with stale sizes.
bool TensorParamsInLayout(TensorShape& out, const TensorShape& in, int32_t toLayout, int32_t fromLayout,
                          int32_t blockSize);

// perm[j] = the axis of `from` that output axis j of `to` reads.
// Only between layouts of equal rank 4 or 5 in which every axis is named in the tables; the blocked layouts
// 14..20, 23 and 24 (their block axis has no name) and NTHW4 give false with `perm` untouched.
bool GetLayoutPermutation(std::vector<int32_t>& perm, int32_t from, int32_t to);

// Dense destination of shape (sizes[perm[0]], ...); element (j0..) is the source element at
// sum jk * strides[perm[k]]. perm must be a permutation of 0..rank-1. D and S: float/int32 (4 bytes), uint16_t
// (2 bytes), uint8_t (1 byte); float -> uint16_t and uint16_t -> float convert through half precision.
template <class D, class S>
// `sizes` and `strides` are the source's, in elements; false, nothing copied, for a null pointer, a rank
// outside 1..MaxTensorDim, a size below 1 or an order that is not a permutation (a zero stride stops the copy
// part-way). None of these routines can see the buffers' ends. Requires: dst has room for the product of the
// sizes, src covers every element the strides reach, and the two do not overlap.
bool PermuteCopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* strides,
                        const int32_t* perm);
template <class D, class S>
// As PermuteCopyStrided over a dense source; false when the element count passes int32.
bool PermuteCopy(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* perm);

template <class D, class S>
// Element-by-element copies of a dense or a strided source into a dense destination, converting as above.
bool CopyDense(D* dst, const S* src, int32_t rank, const int32_t* sizes);
template <class D, class S>
bool CopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* srcStrides);

template <class D, class S>
// Dense four-axis conversions between plain and blocked layouts. B is the block size; channel or image slots
// past the real count in the last block are written with zeros, and the blocked-to-plain forms drop them.
// False, nothing written, for a null pointer, a size below 1 or an element count (padded) beyond int32.
// Requires: the destination holds the padded count and does not overlap the source.
bool NCHWToNHWC(D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);
template <class D, class S>
bool NHWCToNCHW(D* dst, const S* src, int32_t N, int32_t H, int32_t W, int32_t C);
template <class D, class S>
bool NCHWToNCHWcB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);
template <class D, class S>
bool NCHWcBToNCHW(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);
template <class D, class S>
bool NCHWToNCHWnB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);
template <class D, class S>
bool NCHWToNHWCnB(int32_t B, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);
template <class D, class S>
bool NCHWToNCHWcXnY(int32_t cB, int32_t nB, D* dst, const S* src, int32_t N, int32_t C, int32_t H, int32_t W);

// The same moves for elements of elemBytes bytes (a power of two: 1, 2, 4, or wider moved byte-wise); false for
// another width.
bool NCHWToNHWCBytes(void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W, int32_t elemBytes);
bool NHWCToNCHWBytes(void* dst, const void* src, int32_t N, int32_t H, int32_t W, int32_t C, int32_t elemBytes);
bool NCHWToNCHWcBBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes);
bool NCHWcBToNCHWBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes);

// Makes `out` a new dense float32 tensor whose axis i is axis perm[i] of `in`, and copies the elements.
// `out` gets storage of its own (a block it shared before is kept only when large enough, as in Create); the
// source's strides are honoured. False for a null or invalid order, an empty source, a size below 1, non-zero
// storage parameters or a failed allocation; `out` may then have the new shape without its elements.
bool PermuteTensor(CpuTensor& out, const CpuTensor& in, const int32_t* perm, NDevice::Device<EDeviceKindCPU>& device,
                   const NStorage::StorageParams& params);

// True when perm[0..rank) holds each of 0..rank-1 once.
// False for a null pointer or a rank outside 1..32.
bool IsPermutation(const int32_t* perm, int32_t rank);

}  // namespace velk::NTensor
