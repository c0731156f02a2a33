#pragma once
// The work space of an execution: one tensor per read-write operand, the pool buffers they live in, the live
// shapes, the reshape flags, per-kernel state and the profiler. Used by one thread at a time.
#include <cstdint>
#include <optional>
#include <vector>

#include "Velk/DNN/Base/Any.h"
#include "Velk/DNN/Base/Profiler.h"
#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Planner/DnnMemoryPlan.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnWorkspace {

// The descriptor a read-write tensor was last bound for.
// The operand's logical descriptor (not the work-space layout's shape): element kind, layout kind, rank and
// sizes, with slots past the rank as they were copied.
struct RWTensorParams {
  int32_t dataKind = 0;
  int32_t layoutKind = 0;
  int32_t rank = 0;
  int32_t sizes[MaxTensorDim] = {};
};

// The device-independent part. Its members are filled by the execution's Create and read by the kernels; it
// borrows the device (`pDevice`), which must outlive it.
template <EDeviceKind Kind>
class DnnWorkspaceCommon {
 public:
  DnnWorkspaceCommon() : profiler(std::in_place, false) {}
  virtual ~DnnWorkspaceCommon() = default;

  // A device work space may react to a tensor that was rebound or resized.
  virtual bool OnRWTensorChanged(int32_t) { return true; }
  // Takes a copy of the operand descriptors (reshapes during runs change the copy only), marks every operand
  // reshaped so the first run binds them all, and gives each the initial work-space layout.
  virtual bool Reset(const std::vector<NDnnOperand::DnnReadWriteOperand>& operands, int32_t initialLayout) {
    readWriteOperands = operands;
    const size_t n = readWriteOperands.size();
    isReshaped.assign(n, 1);
    wsLayouts.assign(n, initialLayout);
    tempRWTensorParams.assign(n, RWTensorParams());
    for (size_t i = 0; i < n; ++i) {
      const auto& d = readWriteOperands[i].desc;
      RWTensorParams& p = tempRWTensorParams[i];
      p.dataKind = d.dataKind;
      p.layoutKind = d.layoutKind;
      p.rank = d.shape.mSize;
      for (int32_t k = 0; k < MaxTensorDim; ++k) p.sizes[k] = d.shape.mData[k];
    }
    return true;
  }
  // Drops the per-run state, the plan and the operand copies; the tensors and pool buffers go with ClearTensors,
  // and the profiler stays.
  void Clear() {
    deviceState.Reset();
    mItems.clear();
    memoryPlan = NDnnPlanner::DnnMemoryPlan();
    readWriteOperands.clear();
    isReshaped.clear();
    wsLayouts.clear();
    tempRWTensorParams.clear();
  }
  // One item per operator, empty until its kernel stores something; items already there are kept.
  bool ResizeKernelItems(size_t n) {
    mItems.resize(n);
    return true;
  }
  // Profilers cannot change their enabled flag, so switching makes a fresh one.
  void SetProfilerEnabled(bool enabled) { profiler.emplace(enabled); }
  NProfiling::CProfiler& Profiler() { return *profiler; }

  NDevice::Device<Kind>* pDevice = nullptr;
  NAny::Any deviceState;                // whatever the device keeps per run
  std::vector<NAny::Any> mItems;        // per-kernel state, indexed by operator
  NDnnPlanner::DnnMemoryPlan memoryPlan;  // the compilation's plan; pool sizes grow here when a shape outgrows them
  std::vector<NDnnOperand::DnnReadWriteOperand> readWriteOperands;  // the live shapes
  std::vector<uint8_t> isReshaped;      // 1 while an operand's shape differs from what its readers last saw
  std::vector<int32_t> wsLayouts;       // the layout each operand's tensor is stored in
  std::optional<NProfiling::CProfiler> profiler;
  std::vector<RWTensorParams> tempRWTensorParams;  // the shape each tensor was last bound for
};

// Owns the pool buffers of the memory plan and one tensor per read-write operand (a view into a pool or storage of
// its own). A tensor pointer from Tensor() stays valid until the next Reset or ClearTensors; its storage may move
// when UpdateRWTensor rebinds it for a new shape.
template <class TensorT>
class DnnWorkspaceBase : public DnnWorkspaceCommon<EDeviceKindCPU> {
 public:
  bool Reset(const std::vector<NDnnOperand::DnnReadWriteOperand>& operands, int32_t initialLayout) override;
  // Binds tensor i to the live shape of operand i in its work-space layout (planned pool or own storage, float32,
  // 64-byte aligned) and marks it reshaped when that shape differs from the last one bound. A pool grows to the
  // largest tensor bound to it: the grown pool is a new buffer, and tensors bound earlier keep the old one until
  // they are bound again. False for an index outside the list, a shape with a size below 1 or a rank outside
  // 1..MaxTensorDim, a pooled tensor of 2^31 elements or more, or a failed allocation; the tensor may then hold the
  // new shape without matching storage and must not be read.
  bool UpdateRWTensor(int32_t i);
  // The tensor of a read-write operand, or null for an index outside the list.
  TensorT* Tensor(int32_t idx) {
    return idx >= 0 && static_cast<size_t>(idx) < readWriteTensorBs.size() ? &readWriteTensorBs[idx] : nullptr;
  }
  void ClearTensors() {
    readWriteTensorBs.clear();
    poolBuffers.clear();
  }

  // Indexed like readWriteOperands. The pool buffers, one per pool of the plan, are allocated when a tensor is
  // first bound to them and grow with the plan.
  std::vector<TensorT> readWriteTensorBs;
  std::vector<NStorage::CpuStorage> poolBuffers;
};

using DnnCpuWorkspace = DnnWorkspaceBase<NTensor::CpuTensor>;

extern template class DnnWorkspaceBase<NTensor::CpuTensor>;

}  // namespace velk::dnn::NDnnWorkspace
