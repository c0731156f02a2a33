#include "Velk/DNN/Device/DnnWorkspace.h"

#include <algorithm>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnWorkspace {

template <class TensorT>
bool DnnWorkspaceBase<TensorT>::Reset(const std::vector<NDnnOperand::DnnReadWriteOperand>& operands,
                                      int32_t initialLayout) {
  DnnWorkspaceCommon<EDeviceKindCPU>::Reset(operands, initialLayout);
  readWriteTensorBs.resize(readWriteOperands.size());
  return true;
}

template <class TensorT>
bool DnnWorkspaceBase<TensorT>::UpdateRWTensor(int32_t i) {
  VELK_ASSERT(pDevice);
  VELK_ASSERT(tempRWTensorParams.size() == readWriteOperands.size());
  if (i < 0 || static_cast<size_t>(i) >= readWriteOperands.size() || readWriteTensorBs.size() <= static_cast<size_t>(i))
    return false;
  const NDnnOperand::DnnOperandDesc& desc = readWriteOperands[i].desc;
  RWTensorParams& last = tempRWTensorParams[i];
  bool changed = last.rank != desc.shape.mSize || last.rank > MaxTensorDim || last.rank < 0;
  for (int32_t k = 0; !changed && k < last.rank; ++k) changed = last.sizes[k] != desc.shape.mData[k];
  if (changed) {
    last.dataKind = desc.dataKind;
    last.layoutKind = desc.layoutKind;
    last.rank = desc.shape.mSize;
    for (int32_t k = 0; k < MaxTensorDim; ++k) last.sizes[k] = desc.shape.mData[k];
    isReshaped[i] = 1;
  }
  NTensor::TensorShape sizes;
  if (!NTensor::TensorParamsInLayout(sizes, desc.shape, wsLayouts[i], desc.layoutKind, desc.blockSize)) return false;
  if (sizes.mSize < 1 || sizes.mSize > MaxTensorDim) return false;
  for (int32_t k = 0; k < sizes.mSize; ++k)
    if (sizes.mData[k] < 1) return false;
  TensorT& t = readWriteTensorBs[i];
  t.shape = sizes;
  if (!memoryPlan.operandPools.empty()) {
    int64_t count = 1;
    for (int32_t k = 0; k < sizes.mSize; ++k) {
      count *= sizes.mData[k];
      if (count > std::numeric_limits<int32_t>::max()) return false;
    }
    const NStorage::MemoryRequirement need{static_cast<uint64_t>(count) * 4, 64};
    if (!(t.storage.mem.Data() && t.storage.IsSuitableFor(need))) {
      poolBuffers.resize(memoryPlan.poolDescs.size());
      const uint64_t p = static_cast<size_t>(i) < memoryPlan.operandPools.size() ? memoryPlan.operandPools[i]
                                                                                   : std::numeric_limits<uint64_t>::max();
      if (p < memoryPlan.poolDescs.size()) {
        NStorage::MemoryRequirement& desc2 = memoryPlan.poolDescs[p];
        desc2.size = std::max(desc2.size, need.size);
        desc2.alignment = std::max<uint64_t>(desc2.alignment, 64);
        NStorage::CpuStorage& buffer = poolBuffers[p];
        if (!(buffer.mem.Data() && buffer.IsSuitableFor(desc2))) {
          buffer.Release();
          if (!buffer.Allocate(desc2.size, desc2.alignment)) return false;
        }
        if (!NTensor::DenseStrides(t.shape, t.strides)) return false;
        t.storage.mem = buffer.mem;
        t.storage.offset = buffer.offset;
        t.storage.size = buffer.size;
        t.storageParams = NStorage::StorageParams();
        t.dataKind = NStorage::StorageDataKindFloat32;
        return OnRWTensorChanged(i);
      }
    }
  }
  if (!t.Create(*pDevice, NStorage::StorageDataKindFloat32, NStorage::StorageParams(), 64)) return false;
  return OnRWTensorChanged(i);
}

template class DnnWorkspaceBase<NTensor::CpuTensor>;

}  // namespace velk::dnn::NDnnWorkspace
