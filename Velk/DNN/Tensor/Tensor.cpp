/*
 * Turns an outer size and stride into a byte count, and a shape into row-major element strides.
 * Products are formed in 64 bits so that counts past int32 are refused rather than wrapped.
 * Neither function allocates or keeps state.
 */
#include "Velk/DNN/Tensor/Tensor.h"

#include <limits>

namespace velk::NTensor {

bool CalcStorageRequirement(int32_t dim, const int32_t* pSizes, const int32_t* pStrides,
                            NStorage::StorageDataKind dataKind, const NStorage::StorageParams&, uint64_t align,
                            NStorage::MemoryRequirement& out) {
  VELK_ASSERT(dim > 0 && pSizes && pStrides && dataKind >= 0 && dataKind < NStorage::StorageDataKindCount &&
              align > 0);
  const int32_t size0 = pSizes[0];
  const int32_t stride0 = pStrides[0];
  VELK_ASSERT(size0 > 0 && stride0 > 0);
  // The gap after the last outer step is counted too: size 10 with stride 3 gives 30 elements, not
  // 28.
  const int64_t n = static_cast<int64_t>(size0) * stride0;
  if (n > std::numeric_limits<int32_t>::max()) return false;
  const uint64_t elem = NStorage::kStorageElementSizes[dataKind];
  if (static_cast<uint64_t>(n) > std::numeric_limits<uint64_t>::max() / elem) return false;
  out.size = static_cast<uint64_t>(n) * elem;
  out.alignment = align;
  return true;
}

bool DenseStrides(const TensorShape& shape, int32_t* strides) {
  const int32_t r = shape.Dim();
  if (r < 1 || r > MaxTensorDim) return false;
  int64_t s = 1;
  for (int32_t k = r - 1; k >= 0; --k) {
    if (shape.mData[k] < 1) return false;
    // The cast loses nothing, since the previous pass bounded s.
    strides[k] = static_cast<int32_t>(s);
    s *= shape.mData[k];
    if (s > std::numeric_limits<int32_t>::max()) return false;
  }
  return true;
}

}  // namespace velk::NTensor
