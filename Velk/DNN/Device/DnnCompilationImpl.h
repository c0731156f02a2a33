#pragma once
// Member definitions of the compilation and execution templates. Included by the translation unit of each device
// that instantiates them, and by nothing else: the contracts are in DnnCompilation.h and DnnExecution.h. Notes
// here are the ones a maintainer would otherwise get wrong.
#include <chrono>
#include <string>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/GraphTrans/GraphTrans.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Planner/DnnMemoryPlanner.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnDevice {

template <class DeviceT>
// Kernels hold pointers into the model's operand lists and the memory requirements, so all of it goes at once.
// The device and the options are kept; DnnCompilation::Compile sets the options afresh.
void DnnCompilationBase<DeviceT>::ClearState() {
  mspKernels.clear();
  mMemoryRequirements.requirements.clear();
  mMemoryRequirements.owners.clear();
  mMemoryPlan.poolDescs.clear();
  mMemoryPlan.operandPools.clear();
  mExecutionOrder.clear();
  mModel.Clear();
}

// A kernel that fails to compile is dropped again, so kernel k serves operator k only while every call succeeds;
// Compile stops at the first failure, which keeps that true for every compilation that is used.
template <class DeviceT>
int32_t DnnCompilationBase<DeviceT>::AddOperator(const NDnnOperator::DnnOperator& op, int32_t index,
                                                const DnnCompileContext& context) {
  mspKernels.push_back(std::shared_ptr<IDnnKernel>(mpDevice->CreateKernel(op).release()));
  IDnnKernel* kernel = mspKernels.back().get();
  if (!kernel) {
    mspKernels.pop_back();
    VELK_LOG_ERROR << "Failed to create kernel for operator " << index << ": " << op.name;
    return -1;
  }
  // A caller that adds operators outside Compile (the kernel tests) has not sized the requirements yet.
  if (context.pReadWriteOperands && mMemoryRequirements.requirements.size() < context.pReadWriteOperands->size())
    mMemoryRequirements.requirements.resize(context.pReadWriteOperands->size());
  kernel->Setup(mpDevice, this, op, index, context.pReadOnlyOperands, &mMemoryRequirements);
  if (!kernel->Compile(context, &mOptions)) {
    mspKernels.pop_back();
    VELK_LOG_ERROR << "Failed to compile kernel for operator " << index << ": " << op.name;
    return -1;
  }
  return static_cast<int32_t>(mspKernels.size() - 1);
}

// Works on its own copy of the model; the caller's is only read (custom operators are copied before a layout
// transform changes them). Without `planMemory` no pools are planned and every execution allocates storage per
// operand. The compiled copy keeps its weight descriptors but not their bytes: after Compile nothing may read
// weights from `mModel`; the kernels hold their own.
template <class DeviceT>
bool DnnCompilationBase<DeviceT>::Compile(const NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout,
                                          const NDnnModel::IFnIsSupportOperator& device, bool planMemory) {
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  };
  mModel = model;
  // The copy is ours: refuse lists the later stages would index out of range, and derive producers afresh.
  if (!mModel.CheckIndices()) return false;
  NDnnModel::DnnModelGraph graph(mModel.operators, mModel.inputs, mModel.outputs, mModel.readWriteOperands);
  if (!graph.CheckConnectivity(false)) return false;
  if (!mModel.FillExecutionOrder(mExecutionOrder, false)) return false;
  // Shapes and costs are calculated on the original graph, before any ReLayout exists.
  auto t0 = Clock::now();
  if (!mModel.CalculateShapes(mExecutionOrder, true)) return false;
  VELK_LOG_INFO << "DNN calculate shape, duration: " << ms(t0) << "ms";
  VELK_LOG_INFO << "DNN compiling model (" << static_cast<double>(mModel.totalCost.numMulAdds) * 2 / 1e9
                << " GFLOPs)";
  t0 = Clock::now();
  if (!GraphTrans::GTInsertReLayout(mModel, ioLayout, preferredLayout, inputConvLayout, device)) return false;
  if (!GraphTrans::GTRemoveRedundantReLayouts(mModel)) return false;
  if (!PrepareOperands()) return false;
  const size_t nOps = mModel.operators.size(), nRW = mModel.readWriteOperands.size();
  if (nOps == 0 || nRW == 0) return false;
  // Every operand owns its memory until a kernel's Compile makes it share another's.
  mMemoryRequirements.requirements.assign(nRW, NStorage::MemoryRequirement{});
  mMemoryRequirements.owners.resize(nRW);
  for (size_t i = 0; i < nRW; ++i) mMemoryRequirements.owners[i] = static_cast<int32_t>(i);
  // Taken again: the layout transform added ReLayout operators, and kernels are created in index order but
  // run in this order.
  if (!mModel.FillExecutionOrder(mExecutionOrder, false)) return false;
  const DnnCompileContext context{&mModel.readWriteOperands, &mModel.readOnlyOperands};
  for (size_t i = 0; i < nOps; ++i)
    if (AddOperator(mModel.operators[i], static_cast<int32_t>(i), context) < 0) return false;
  mMemoryPlan.poolDescs.clear();
  mMemoryPlan.operandPools.clear();
  bool anyMemory = false;
  for (const auto& r : mMemoryRequirements.requirements) anyMemory = anyMemory || r.size != 0;
  // One order is planned, the one every execution runs; lifetimes come from it.
  if (planMemory && anyMemory) {
    NDnnPlanner::DnnMemoryPlanner planner;
    const std::vector<std::vector<int32_t>> orders{mExecutionOrder};
    if (!planner.Plan(mMemoryPlan, {mModel, mMemoryRequirements, orders})) return false;
  }
  VELK_LOG_INFO << "DNN model compilation succeeded, duration: " << ms(t0) << "ms";
  // The kernels hold what they need of the weights. The descriptors stay so that shapes can be recalculated
  // during execution; only the bytes go.
  for (auto& ro : mModel.readOnlyOperands) ro.data.Release();
  return true;
}

template <class DeviceT>
bool DnnCompilation<DeviceT>::Compile(const NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout,
                                      const DnnCompileOptions& options) {
  this->ClearState();
  this->mOptions = options;
  return DnnCompilationBase<DeviceT>::Compile(model, ioLayout, preferredLayout, *this->mpDevice, options.planMemory);
}

// Runs the kernels in execution order and stops at the first false (from a kernel or the hook); outputs of the
// kernels not run keep what they held.
template <class DeviceT>
bool DnnCompilationBase<DeviceT>::RunKernels(DnnWorkspace<DeviceT>& ws, DnnExecuteHook<DeviceT>& hook) {
  for (int32_t k : mExecutionOrder) {
    if (hook.enabled) {
      VELK_ASSERT(k >= 0 && k < static_cast<int32_t>(mspKernels.size()));
      IDnnKernel* kernel = mspKernels[k].get();
      if (!kernel) return false;
      if (!hook.BeforeKernel(*kernel, ws)) return false;
      if (!RunKernel(k, ws)) return false;
      if (!hook.AfterKernel(*kernel, ws)) return false;
    } else if (!RunKernel(k, ws)) {
      return false;
    }
  }
  return true;
}

// When any input was reshaped, the operator's shapes are calculated again into the work space's operand tables
// (never the compilation's), its output tensors resized and the kernel reshaped, once, before it executes. The
// profiler books kernels under half a million multiply-adds with no FLOPs.
template <class DeviceT>
bool DnnCompilationBase<DeviceT>::RunKernel(int32_t k, DnnWorkspace<DeviceT>& ws) {
  VELK_ASSERT(k >= 0 && k < static_cast<int32_t>(mspKernels.size()));
  IDnnKernel* kernel = mspKernels[k].get();
  if (!kernel) return false;
  NProfiling::CProfiler& profiler = ws.Profiler();
  int64_t cost = 0;
  bool reshaped = false;
  for (int32_t j : kernel->mOperator.inputs) {
    if (j < 0 || static_cast<size_t>(j) >= ws.isReshaped.size()) return false;
    if (!ws.isReshaped[j]) continue;
    const auto* ro = kernel->GetReadOnlyOperands();
    VELK_ASSERT(ro);
    NDnnOperator::DnnOperandTables tables{ws.readWriteOperands, *ro};
    if (profiler.IsEnabled()) {
      NDnnOperator::DnnOpCost local;
      NDnnOperator::DnnShapeCalculator calc(&tables, &local, true);
      // The cost pass writes the operator's mutable cost; a copy keeps the kernel's compile-time figure.
      const NDnnOperator::DnnOperator copy = kernel->mOperator;
      if (!copy.Accept(calc)) return false;
      cost = local.numMulAdds;
    } else {
      NDnnOperator::DnnShapeCalculator calc(&tables, nullptr, false);
      if (!kernel->mOperator.Accept(calc)) return false;
    }
    for (int32_t o : kernel->mOperator.outputs)
      if (!ws.UpdateRWTensor(o)) return false;
    if (!kernel->Reshape(ws)) return false;
    // One pass covers every changed input of the operator.
    reshaped = true;
    break;
  }
  if (!reshaped && profiler.IsEnabled()) cost = kernel->mOperator.cost.numMulAdds;
  std::string label;
  int64_t flops = 0;
  if (profiler.IsEnabled()) {
    label = "Op[" + std::to_string(k) + "]";
    flops = cost < 500000 ? 0 : 2 * cost;
  }
  profiler.BeginBlock(label, flops);
  const bool result = kernel->Execute(ws);
  profiler.EndBlock();
  return result;
}

template <class DeviceT>
void DnnExecutionBase<DeviceT>::Clear() {
  mpCompilation = nullptr;
  mWorkspace.ClearTensors();
  mWorkspace.Clear();
  mInputs.clear();
  mOutputs.clear();
}

// The work space takes its own copy of the operand descriptors and of the memory plan, so reshapes during runs
// never touch the compilation.
template <class DeviceT>
bool DnnExecutionBase<DeviceT>::Create(DnnCompilationBase<DeviceT>& compilation, const DnnExecutionOptions& options) {
  Clear();
  mOptions = options;
  const NDnnModel::DnnModel& model = compilation.mModel;
  if (!model.IsLoaded()) return false;
  // The device comes first: binding a tensor (UpdateRWTensor) asserts it.
  mWorkspace.pDevice = compilation.GetDevice()->GetDevice();
  if (!mWorkspace.Reset(model.readWriteOperands, 0)) return false;
  if (!mWorkspace.ResizeKernelItems(model.operators.size())) return false;
  if (!NDnnPlanner::FillOperandWSLayouts(mWorkspace.wsLayouts, model, compilation.mExecutionOrder)) return false;
  mWorkspace.memoryPlan = compilation.mMemoryPlan;
  mpCompilation = &compilation;
  mInputs = model.inputs;
  mOutputs = model.outputs;
  return true;
}

// The reshape marks are cleared only after a successful run: after a failure the next Start propagates the same
// changes again.
template <class DeviceT>
bool DnnExecutionBase<DeviceT>::Start(bool checkInputShapes, DnnExecuteHook<DeviceT>& hook) {
  // The block ends on every return below through BlockEnd.
  NProfiling::CProfiler& profiler = mWorkspace.Profiler();
  profiler.BeginBlock(profiler.IsEnabled() ? "DnnExecutionBase::Start()" : "", 0);
  struct BlockEnd {
    NProfiling::CProfiler& p;
    ~BlockEnd() { p.EndBlock(); }
  } blockEnd{profiler};

  if (!IsCreated() || !mpCompilation->mModel.IsLoaded()) return false;
  auto& ws = mWorkspace;
  const size_t nRW = ws.readWriteOperands.size();
  if (checkInputShapes) {
    for (int32_t r : mInputs) {
      // Bounds against both tables: the caller may have touched the work space between runs.
      if (r < 0 || static_cast<size_t>(r) >= nRW || static_cast<size_t>(r) >= ws.readWriteTensorBs.size()) return false;
      auto& desc = ws.readWriteOperands[r].desc;
      NTensor::TensorShape shape;
      if (!NTensor::TensorParamsInLayout(shape, ws.readWriteTensorBs[r].shape, desc.layoutKind, ws.wsLayouts[r], 0))
        return false;
      if (shape.mSize < 0 || shape.mSize > MaxTensorDim) return false;
      if (!(shape == desc.shape)) {
        desc.shape = shape;
        ws.isReshaped[r] = 1;
      }
    }
  }
  for (int32_t r : mInputs) {
    if (r < 0 || static_cast<size_t>(r) >= ws.isReshaped.size()) return false;
    if (ws.isReshaped[r] && !ws.OnRWTensorChanged(r)) return false;
  }
  if (!mpCompilation->RunKernels(ws, hook)) return false;
  std::fill(ws.isReshaped.begin(), ws.isReshaped.end(), 0);
  return true;
}

template <class DeviceT>
NTensor::CpuTensor* DnnExecutionBase<DeviceT>::InputTensor(size_t i) {
  return i < mInputs.size() ? mWorkspace.Tensor(mInputs[i]) : nullptr;
}

template <class DeviceT>
NTensor::CpuTensor* DnnExecutionBase<DeviceT>::OutputTensor(size_t i) {
  return i < mOutputs.size() ? mWorkspace.Tensor(mOutputs[i]) : nullptr;
}

}  // namespace velk::dnn::NDnnDevice
