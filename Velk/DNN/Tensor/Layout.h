#pragma once
// Layout kinds (which axis is N, C, D, H, W and how axes are blocked), the mapping of a logical shape into a
// layout, axis permutations between plain layouts, and the copy and conversion routines between layouts.
// All routines are re-entrant and report bad arguments by returning false; none of them logs.
#include <cstdint>
#include <string>
#include <vector>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::NTensor {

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
int32_t GetBaseLayout(int32_t kind);

// Physical shape, in toLayout, of the logical shape `in` given in fromLayout.
bool TensorParamsInLayout(TensorShape& out, const TensorShape& in, int32_t toLayout, int32_t fromLayout,
                          int32_t blockSize);

// perm[j] = the axis of `from` that output axis j of `to` reads.
bool GetLayoutPermutation(std::vector<int32_t>& perm, int32_t from, int32_t to);

// Dense destination of shape (sizes[perm[0]], ...); element (j0..) is the source element at
// sum jk * strides[perm[k]]. perm must be a permutation of 0..rank-1. D and S: float/int32 (4 bytes), uint16_t
// (2 bytes), uint8_t (1 byte); float -> uint16_t and uint16_t -> float convert through half precision.
template <class D, class S>
bool PermuteCopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* strides,
                        const int32_t* perm);
template <class D, class S>
bool PermuteCopy(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* perm);

template <class D, class S>
bool CopyDense(D* dst, const S* src, int32_t rank, const int32_t* sizes);
template <class D, class S>
bool CopyStrided(D* dst, const S* src, int32_t rank, const int32_t* sizes, const int32_t* srcStrides);

template <class D, class S>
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

bool NCHWToNHWCBytes(void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W, int32_t elemBytes);
bool NHWCToNCHWBytes(void* dst, const void* src, int32_t N, int32_t H, int32_t W, int32_t C, int32_t elemBytes);
bool NCHWToNCHWcBBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes);
bool NCHWcBToNCHWBytes(int32_t B, void* dst, const void* src, int32_t N, int32_t C, int32_t H, int32_t W,
                       int32_t elemBytes);

// Makes `out` a new dense float32 tensor whose axis i is axis perm[i] of `in`, and copies the elements.
bool PermuteTensor(CpuTensor& out, const CpuTensor& in, const int32_t* perm, NDevice::Device<EDeviceKindCPU>& device,
                   const NStorage::StorageParams& params);

// True when perm[0..rank) holds each of 0..rank-1 once.
bool IsPermutation(const int32_t* perm, int32_t rank);

}  // namespace velk::NTensor
