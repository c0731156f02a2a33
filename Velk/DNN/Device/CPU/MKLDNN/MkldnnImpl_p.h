#pragma once
// The oneDNN state behind the MKL-DNN device, its compilation and its executions, and the common base of its
// oneDNN kernels. Internal to the device's sources.
#include <cstdint>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevMKLDNN.h"
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnUtils.h"

namespace velk::dnn::NDnnDevice {

// Owned by the device: the CPU engine every kernel's primitives and memory objects are made on.
struct DeviceMkldnnImplDetail {
  MkldnnB::EngineHandle engine;
};

struct CompilationMkldnnImplDetail {
  // Kernels run their one-time weight reorders on it while they compile.
  MkldnnB::StreamHandle stream;
};

// Kept in the work space's device state: replaced by every Start.
struct WSMkldnnImplDetail {
  MkldnnB::StreamHandle stream;
};

// Caps the threads oneDNN may use on the calling thread while alive, and restores the previous cap. oneDNN here
// runs on OpenMP, whose thread count is a per-thread setting, so distinct callers do not affect each other.
class MkldnnThreadLimit {
 public:
  explicit MkldnnThreadLimit(int32_t maxThreads);
  ~MkldnnThreadLimit();
  MkldnnThreadLimit(const MkldnnThreadLimit&) = delete;
  MkldnnThreadLimit& operator=(const MkldnnThreadLimit&) = delete;

 private:
  int mSaved;
};

}  // namespace velk::dnn::NDnnDevice

namespace velk::dnn::MkldnnB {

// Average pooling that counts padding: oneDNN counts every cell of the padding it was given, including the
// bottom and right cells added only to reach the expected output size (ceil rounding). The windows that reach
// into those cells are rescaled afterwards so that only the model's own padding counts.
struct AvgEdgeFix {
  bool needed = false;
  int32_t inH = 0, inW = 0, outH = 0, outW = 0;
  int32_t kernelH = 0, kernelW = 0, strideH = 0, strideW = 0;
  int32_t padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;  // the model's own padding
};

// Per kernel and per work space: the operation primitive with the memory objects it runs on. Built by the
// kernel's Reshape, used by its Execute.
struct WSMkldnnBlackboard {
  PrimitiveHandle operation;
  // The layouts the primitive was made for; before each run the tensors' storage is checked against their sizes.
  // The memory objects take the tensors' addresses at each run; the scratchpad is the primitive's own.
  dnnl_memory_desc_t inputDesc{};
  dnnl_memory_desc_t outputDesc{};
  MkldnnMemory inputMemory;
  MkldnnMemory outputMemory;
  MkldnnMemory scratchpad;
  AvgEdgeFix avgEdgeFix;
};

// Common base of the oneDNN kernels: reaches the device's engine, the compilation's stream, the work space's
// stream and the kernel's blackboard in the work space.
template <class T, class Base>
class KerBase : public Base {
 public:
  using Base::Base;

 protected:
  // The engine of the device the kernel was set up with (empty when the device has none).
  EngineHandle Engine() const {
    VELK_ASSERT(this->mpDnnDevice);
    auto* device = dynamic_cast<NDnnDevice::MkldnnDevice*>(this->mpDnnDevice);
    VELK_ASSERT(device);
    NDnnDevice::DeviceMkldnnImplDetail* pImpl = device->GetImplDetail();
    VELK_ASSERT(pImpl);
    return pImpl->engine;
  }
  // The stream of the compilation that is compiling the kernel (null when it has none).
  dnnl_stream_t CompileStream() const {
    VELK_ASSERT(this->mpDnnCompilation);
    auto* compilation = dynamic_cast<NDnnDevice::DnnCompilation<NDnnDevice::MkldnnDevice>*>(this->mpDnnCompilation);
    VELK_ASSERT(compilation);
    NDnnDevice::CompilationMkldnnImplDetail* pImpl = compilation->GetImplDetail();
    VELK_ASSERT(pImpl);
    return pImpl->stream.Get();
  }
  // The stream of the current run (null outside a run of an MKL-DNN execution).
  static dnnl_stream_t RunStream(NDnnDevice::DnnCpuWorkspace& ws) {
    auto* state = ws.deviceState.Get<NDnnDevice::WSMkldnnImplDetail>();
    return state ? state->stream.Get() : nullptr;
  }
  // This kernel's blackboard in the work space, made empty when there is none yet.
  WSMkldnnBlackboard& Blackboard(NDnnDevice::DnnCpuWorkspace& ws) const {
    const int32_t idx = this->mIndex;
    VELK_ASSERT(idx >= 0 && idx < static_cast<int32_t>(ws.mItems.size()));
    WSMkldnnBlackboard* board = ws.mItems[idx].template Get<WSMkldnnBlackboard>();
    return board ? *board : ws.mItems[idx].template Emplace<WSMkldnnBlackboard>();
  }
  // The blackboard, or null when Reshape has not built one.
  WSMkldnnBlackboard* FindBlackboard(NDnnDevice::DnnCpuWorkspace& ws) const {
    const int32_t idx = this->mIndex;
    if (idx < 0 || idx >= static_cast<int32_t>(ws.mItems.size())) return nullptr;
    WSMkldnnBlackboard* board = ws.mItems[idx].template Get<WSMkldnnBlackboard>();
    return board && board->operation ? board : nullptr;
  }
  // The current logical descriptor of a read-write operand in the work space, or null for a bad index.
  static const NDnnOperand::DnnOperandDesc* WorkspaceOperand(NDnnDevice::DnnCpuWorkspace& ws, int32_t idx) {
    if (idx < 0 || static_cast<size_t>(idx) >= ws.readWriteOperands.size()) return nullptr;
    return &ws.readWriteOperands[idx].desc;
  }
  // The compile-time descriptor of a read-write operand, or null for a bad index.
  static const NDnnOperand::DnnOperandDesc* CompileOperand(const NDnnDevice::DnnCompileContext& context,
                                                           int32_t idx) {
    if (!context.pReadWriteOperands || idx < 0 || static_cast<size_t>(idx) >= context.pReadWriteOperands->size())
      return nullptr;
    return &(*context.pReadWriteOperands)[idx].desc;
  }

  // Runs the blackboard's operation on the work-space tensors of the operator's first input and output (with
  // `extra` further arguments); false when a tensor is unusable or the run fails.
  // At most eight arguments go to the primitive: source, destination, the scratchpad if any, then the extras;
  // extras past the eighth are dropped without a word, so a kernel passes at most five. `extra` is read during
  // the call only.
  bool RunOperation(NDnnDevice::DnnCpuWorkspace& ws, const dnnl_exec_arg_t* extra, int extraCount) const;
};

template <class T, class Base>
bool KerBase<T, Base>::RunOperation(NDnnDevice::DnnCpuWorkspace& ws, const dnnl_exec_arg_t* extra,
                                    int extraCount) const {
  WSMkldnnBlackboard* board = FindBlackboard(ws);
  const auto& op = this->mOperator;
  if (!board || op.inputs.empty() || op.outputs.empty()) return false;
  NTensor::CpuTensor* in = ws.Tensor(op.inputs[0]);
  NTensor::CpuTensor* out = ws.Tensor(op.outputs[0]);
  // The primitive reads and writes the tensors in place, so both must be dense and hold what the descriptors say.
  if (!in || !out || !NDnnDevice::IsUsableTensor(*in) || !NDnnDevice::IsUsableTensor(*out)) return false;
  if (in->storage.size < dnnl_memory_desc_get_size(&board->inputDesc) ||
      out->storage.size < dnnl_memory_desc_get_size(&board->outputDesc)) {
    NDnnDevice::LogKernelExecuteError(*this, "Tensor smaller than its oneDNN descriptor");
    return false;
  }
  dnnl_stream_t stream = RunStream(ws);
  if (!stream) return false;
  if (!SetMemoryAddress(board->inputMemory, in->Data()) || !SetMemoryAddress(board->outputMemory, out->Data()))
    return false;
  dnnl_exec_arg_t args[8];
  int n = 0;
  args[n++] = {DNNL_ARG_SRC, board->inputMemory.memory.Get()};
  args[n++] = {DNNL_ARG_DST, board->outputMemory.memory.Get()};
  if (board->scratchpad.memory) args[n++] = {DNNL_ARG_SCRATCHPAD, board->scratchpad.memory.Get()};
  for (int i = 0; i < extraCount && n < 8; ++i) args[n++] = extra[i];
  return ExecutePrimitive(board->operation.Get(), stream, n, args);
}

}  // namespace velk::dnn::MkldnnB
