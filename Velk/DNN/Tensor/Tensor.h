#pragma once
// Tensors of the engine: a shape of up to eight axes, element strides, an element kind and a view into a shared
// aligned block. Value records: copying a tensor shares its block. Used by one thread at a time, and so is every
// copy: the block's count is a plain integer (RefCntMem.h).
#include <cstdint>
#include <cstring>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Base/RefCntMem.h"
#include "Velk/DNN/Base/SystemInfo.h"

namespace velk {

// The most axes a tensor, an operand or a parameter list of axes may have; model files with more are refused.
inline constexpr int32_t MaxTensorDim = 8;

namespace NStorage {

// Element kinds as stored in model files (append, never renumber). The kernels compute in Float32 only: a
// weight of another kind is refused when a kernel binds it.
enum StorageDataKind : int32_t {
  StorageDataKindUInt8 = 0,
  StorageDataKindUInt16 = 1,
  StorageDataKindUInt32 = 2,
  StorageDataKindUInt64 = 3,
  StorageDataKindInt8 = 4,
  StorageDataKindInt16 = 5,
  StorageDataKindInt32 = 6,
  StorageDataKindInt64 = 7,
  StorageDataKindFloat16 = 8,
  StorageDataKindFloat32 = 9,
  StorageDataKindFloat64 = 10,
};
inline constexpr int32_t StorageDataKindCount = 11;
// Bytes per element, indexed by StorageDataKind. Requires: a kind in 0..StorageDataKindCount-1 (callers check
// a kind read from a file before indexing).
inline constexpr uint64_t kStorageElementSizes[StorageDataKindCount] = {1, 2, 4, 8, 1, 2, 4, 8, 2, 4, 8};

// What a tensor or pool needs: `size` in bytes and `alignment` in bytes (a power of two; 0 means any).
struct MemoryRequirement {
  uint64_t size = 0;
  uint64_t alignment = 0;
};

// Opaque creation parameters; every creator in the engine passes zeros.
struct StorageParams {
  uint64_t word0 = 0;
  uint32_t word1 = 0;
};

// A byte range of a shared reference-counted block: copying a storage shares the block, it does not copy bytes.
// Allocate and ShareFrom answer false and leave the storage empty (Allocate) or unchanged (ShareFrom). A new
// block's bytes are not initialised.
template <EDeviceKind Device, EResourceKind Resource>
class Storage {
 public:
  // `offset` and `size` are in bytes within `mem`'s block; an empty storage has both 0 and no block.
  uint64_t offset = 0;
  uint64_t size = 0;
  NMemory::RefCntMem mem;

  // The first byte of the range, or null for an empty storage.
  uint8_t* Data() const { return mem.Data() ? mem.Data() + offset : nullptr; }

  // Whether the range is at least req.size bytes and starts on req.alignment. Requires: a power-of-two alignment.
  bool IsSuitableFor(const MemoryRequirement& req) const {
    if (size < req.size || !mem.Data()) return false;
    const uintptr_t p = reinterpret_cast<uintptr_t>(mem.Data() + offset);
    return req.alignment == 0 || (p & (req.alignment - 1)) == 0;
  }
  // A new block of `bytes` for this storage alone; copies keep the old block. False for 0 bytes or when memory runs
  // out (the storage is then empty). Requires: `align` a power of two (asserted in RefCntMem).
  bool Allocate(uint64_t bytes, uint64_t align) {
    if (bytes == 0) return false;
    offset = 0;
    size = bytes;
    if (!mem.Allocate(bytes, align)) {
      size = 0;
      return false;
    }
    return true;
  }
  // Views bytes [off, off + bytes) of other's range and keeps its block alive; false, unchanged, for an empty
  // range, an empty `other` or a range that passes its end.
  bool ShareFrom(const Storage& other, uint64_t off, uint64_t bytes) {
    if (bytes == 0 || !other.mem.Data() || off > other.size || bytes > other.size - off) return false;
    const uint64_t base = other.offset;
    mem = other.mem;
    offset = base + off;
    size = bytes;
    return true;
  }
  // Drops this storage's share of the block; the block goes when its last sharer releases it.
  void Release() {
    mem.Release();
    offset = 0;
    size = 0;
  }
};

using CpuStorage = Storage<EDeviceKindCPU, EResourceKindMemory>;

}  // namespace NStorage

namespace NTensor {

// A rank and up to MaxSize sizes; slots past the rank are zero after SetDim. A plain value: nothing here checks
// that sizes are positive, which is the shape calculator's and Create's business.
class TensorShape {
 public:
  static constexpr int32_t MaxSize = MaxTensorDim;

  int32_t Dim() const { return mSize; }
  // Sets the rank and zeroes the unused slots.
  // Sizes below the new rank keep their values. Requires: dim <= MaxSize (a larger one is stored as it is; Prod
  // and operator[] then assert and Create refuses the shape).
  void SetDim(int32_t dim) {
    mSize = dim;
    for (int32_t i = dim < 0 ? 0 : dim; i < MaxSize; ++i) mData[i] = 0;
  }
  // Requires: 0 <= i < rank (asserted in debug builds only).
  int32_t operator[](int32_t i) const {
    VELK_ASSERT(i >= 0 && i < mSize && i < MaxSize);
    return mData[i];
  }
  int32_t& operator[](int32_t i) {
    VELK_ASSERT(i >= 0 && i < mSize && i < MaxSize);
    return mData[i];
  }
  // Product of sizes [startDim, rank); 0 for an empty range. Both Prod forms multiply in 32 bits without an
  // overflow check: for shapes that come from a model use Count64.
  int32_t Prod(int32_t startDim = 0) const {
    VELK_ASSERT(startDim >= 0 && mSize <= MaxSize);
    if (startDim >= mSize) return 0;
    int32_t p = 1;
    for (int32_t i = startDim; i < mSize; ++i) p *= mData[i];
    return p;
  }
  // Product of the slots [startDim, endDim), which may reach past the rank (those slots are 0 after SetDim).
  // Requires: 0 <= startDim < endDim <= MaxSize.
  int32_t Prod(int32_t startDim, int32_t endDim) const {
    VELK_ASSERT(startDim >= 0 && endDim > startDim && endDim <= MaxSize);
    int32_t p = 1;
    for (int32_t i = startDim; i < endDim; ++i) p *= mData[i];
    return p;
  }
  // Product of the sizes in 64 bits, 1 for rank 0, saturated to the int64 range; no assertion.
  int64_t Count64() const {
    int64_t p = 1;
    for (int32_t i = 0; i < mSize && i < MaxSize; ++i)
      if (__builtin_mul_overflow(p, int64_t{mData[i]}, &p)) return (mData[i] < 0) ? INT64_MIN : INT64_MAX;
    return p;
  }
  // Compares the rank and the sizes below it; slots past the rank are ignored.
  bool operator==(const TensorShape& o) const {
    if (mSize != o.mSize) return false;
    for (int32_t i = 0; i < mSize && i < MaxSize; ++i)
      if (mData[i] != o.mData[i]) return false;
    return true;
  }
  // All MaxSize slots, for callers that copy a shape in and out of fixed arrays.
  const int32_t* Sizes() const { return mData; }
  int32_t* Sizes() { return mData; }

  int32_t mSize = 0;
  int32_t mData[MaxSize] = {};
};

// Bytes for a tensor whose outermost axis has size pSizes[0] and stride pStrides[0] (only those two are read:
// the outer stride already covers the inner axes), at the given alignment. False when the element count passes
// int32. Requires: dim > 0, a positive outer size and stride, a known data kind, align > 0 (debug asserts).
bool CalcStorageRequirement(int32_t dim, const int32_t* pSizes, const int32_t* pStrides,
                            NStorage::StorageDataKind dataKind, const NStorage::StorageParams& params, uint64_t align,
                            NStorage::MemoryRequirement& out);

// Shape, strides and element kind over a storage. A value record: copies share the block, so writing through one
// copy is seen by all. Callers keep 1 <= rank <= MaxDim before calling the asserting queries (IsFullyPacked,
// Shape(i)); IsDenseChecked is the checked form. Create answers false (shape kept, storage possibly released)
// for a size below 1 or a stride beyond int32.
template <class T, class StorageT, int32_t MaxDim>
class TypedTensor {
 public:
  // The sizes per axis, element strides per axis (elements, not bytes; dense row-major after Create), the element
  // storage and its kind. `storageParams` is passed through to requirements and unused by the CPU device.
  TensorShape shape;
  int32_t strides[MaxDim] = {};
  StorageT storage;
  NStorage::StorageDataKind dataKind = NStorage::StorageDataKindFloat32;
  NStorage::StorageParams storageParams;

  const TensorShape& Shape() const { return shape; }
  TensorShape& Shape() { return shape; }
  int32_t Shape(int32_t i) const { return shape[i]; }
  int32_t Dim() const { return shape.Dim(); }
  int32_t ProdShape() const { return shape.Prod(); }
  // Rank and sizes equal; strides and storage are not compared.
  bool HasShape(const TensorShape& s) const { return shape == s; }
  // True while no block is bound; a tensor can have a shape and still be empty (before Create or after a failure).
  bool IsEmpty() const { return storage.mem.Data() == nullptr; }

  // Whether the strides are the dense row-major ones of the shape (no gaps, last axis contiguous).
  bool IsFullyPacked() const {
    const int32_t r = shape.Dim();
    VELK_ASSERT(r >= 1 && r <= MaxDim);
    int64_t p = 1;
    for (int32_t k = r - 1; k >= 0; --k) {
      if (strides[k] != p) return false;
      p *= shape.mData[k];
    }
    return true;
  }
  // Same test without the rank assertion: false for ranks outside 1..MaxDim.
  bool IsDenseChecked() const {
    const int32_t r = shape.Dim();
    return r >= 1 && r <= MaxDim && IsFullyPacked();
  }

  // The first element, or null while empty. Points into a shared block: valid while this tensor or a copy keeps it.
  T* Data() const { return reinterpret_cast<T*>(storage.Data()); }
  // The caller matches U to dataKind; nothing checks it.
  template <class U>
  U* DataAs() const {
    return reinterpret_cast<U*>(storage.Data());
  }

  // Computes dense strides for the shape already set and provides storage, keeping the present block when it is
  // large enough and aligned. A kept block stays shared with any copies of this tensor; a new one is not, and the
  // copies keep the old. The contents are not initialised either way.
  // The device argument names where the storage lives; the CPU one is not consulted. Requires: `align` a power of
  // two.
  bool Create(NDevice::Device<EDeviceKindCPU>&, NStorage::StorageDataKind kind, const NStorage::StorageParams& params,
              uint64_t align) {
    const int32_t rank = shape.Dim();
    if (rank > MaxDim) return false;
    if (rank < 1 || shape.mData[0] <= 0) return false;  // would trip the requirement's assertion
    int64_t stride0 = 1;
    for (int32_t k = 1; k < rank; ++k) {
      if (shape.mData[k] <= 0) return false;
      stride0 *= shape.mData[k];
      if (stride0 > INT32_MAX) return false;
    }
    const int32_t s0 = static_cast<int32_t>(stride0);
    NStorage::MemoryRequirement req;
    if (!CalcStorageRequirement(rank, shape.mData, &s0, kind, params, align, req)) return false;
    if (!(storage.mem.Data() && storage.IsSuitableFor(req))) {
      storage.mem.Release();
      if (!storage.Allocate(req.size, req.alignment)) return false;
    }
    int64_t s = 1;
    for (int32_t k = rank - 1; k >= 0; --k) {
      strides[k] = static_cast<int32_t>(s);
      s *= shape.mData[k];
      if (s > INT32_MAX) return false;
    }
    dataKind = kind;
    storageParams = params;
    return true;
  }

  // Drops the block and the shape.
  // Copies that share the block keep it; the strides stay as they were.
  void Release() {
    storage.Release();
    shape.SetDim(0);
  }
};

// The tensor every kernel of this engine reads and writes: float elements in CPU memory.
using CpuTensor = TypedTensor<float, NStorage::CpuStorage, MaxTensorDim>;

// Dense row-major strides of a shape; false on a rank outside 1..MaxTensorDim, a size below 1 or an int32
// overflow (the strides may then be partly written).
bool DenseStrides(const TensorShape& shape, int32_t* strides);

}  // namespace NTensor
}  // namespace velk
