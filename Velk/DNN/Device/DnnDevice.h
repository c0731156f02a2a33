#pragma once
// Devices and kernels. A device keeps a registry from kernel key (work-space layout x 1024 + kind part) to a
// kernel factory and a support test; a compilation creates one kernel per operator through it. Kernels copy their
// operator, record the memory of their outputs, bind their weights at Compile and compute at Execute.
// Devices and kernels are used from one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Velk/DNN/Device/DnnWorkspace.h"
#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn {

namespace NDnnModel {
// Whether an operator can run in its present form (kind and work-space layout).
class IFnIsSupportOperator {
 public:
  virtual ~IFnIsSupportOperator() = default;
  // True only for an operator whose exact form has a kernel; the layout transform asks before it moves an operator
  // into a layout. Must not change anything: it is asked many times per operator.
  virtual bool IsSupportOperator(const NDnnOperator::DnnOperator& op,
                                 const std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands) const = 0;
};
}  // namespace NDnnModel

namespace NDnnDevice {

using NDnnWorkspace::DnnCpuWorkspace;

// The registry key of an operator: wsLayoutsHash * 1024 + GetKindKey, wrapping in 32 bits (an absurd custom type
// id only misses the registry).
int32_t GetKernelKey(const NDnnOperator::DnnOperator& op);

// Filled by the kernels during Compile and read by the memory planner; indexed by read-write operand.
struct DnnMemoryRequirements {
  std::vector<NStorage::MemoryRequirement> requirements;  // one per read-write operand; {0,0}: none requested
  std::vector<int32_t> owners;  // owners[i] == i: own memory; else the root whose memory i uses
};

// The compiled copy's operand lists, borrowed from the compilation for the length of a Compile; a kernel that
// keeps anything keeps a copy or a shared storage, never these pointers. A kernel answers a null list with
// false rather than reading through it.
struct DnnCompileContext {
  std::vector<NDnnOperand::DnnReadWriteOperand>* pReadWriteOperands = nullptr;
  std::vector<NDnnOperand::DnnReadOnlyOperand>* pReadOnlyOperands = nullptr;
};

struct DnnCompileOptions {
  // A tuning number the reference kernels store and no computation reads yet; 1 everywhere. With `planMemory`
  // the compilation plans shared pools for the intermediate tensors; without it each gets its own storage.
  int32_t kernelParam = 1;
  bool planMemory = false;
  static const DnnCompileOptions& Default();
};

class IDnnCompilation;
class DnnDeviceBase;

// One operator's kernel. Created by the device, set up and compiled by the compilation that owns it, executed on
// that compilation's work spaces. Setup stores borrowed pointers (device, compilation, read-only operands, memory
// requirements) that stay valid while the compilation lives. Compile, Reshape and Execute answer false after an
// error line; a false Execute stops the run.
class IDnnKernel {
 public:
  virtual ~IDnnKernel() = default;
  // Stores the operator (a copy) and the borrowed pointers; cannot fail. Called once, before Compile.
  virtual void Setup(DnnDeviceBase* device, IDnnCompilation* compilation, const NDnnOperator::DnnOperator& op,
                     int32_t index, const std::vector<NDnnOperand::DnnReadOnlyOperand>* readOnlyOperands,
                     DnnMemoryRequirements* memoryRequirements) = 0;
  // Checks the operator's form, binds its weights and records its outputs' memory; `options` may be null.
  virtual bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) = 0;
  // Prepares for new input shapes; runs after the outputs have been (re)bound.
  virtual bool Reshape(DnnCpuWorkspace& ws) = 0;
  // Computes the outputs from the inputs bound in `ws`. The tensors it finds there are checked, not trusted:
  // a missing or too small tensor is a false answer, never a read out of range.
  virtual bool Execute(DnnCpuWorkspace& ws) = 0;
  // The operator's position in the compiled model, -1 before Setup; the read-only operands given to Setup.
  virtual int32_t GetOperatorIndex() const = 0;
  virtual const std::vector<NDnnOperand::DnnReadOnlyOperand>* GetReadOnlyOperands() const = 0;

  // The kernel's own copy of its operator, in its final work-space layout.
  NDnnOperator::DnnOperator mOperator;
};

namespace detail {
// RequireMemory records what operand i needs (a later call replaces it, with a warning); true for a zero
// request without a table, false for an index outside it. ShareMemory lets operand o live in the memory of n's
// root owner (Reshape and Flatten outputs are views of their input); false for an index outside the table or a
// broken chain. RequireOutputMemory requires every output's size in the operator's output layout.
bool RequireMemory(DnnMemoryRequirements* reqs, int32_t i, const NStorage::MemoryRequirement& req);
bool ShareMemory(DnnMemoryRequirements* reqs, int32_t o, int32_t n);
bool RequireOutputMemory(DnnMemoryRequirements* reqs, const NDnnOperator::DnnOperator& op,
                         const DnnCompileContext& context, uint64_t elementSize, uint64_t alignment);
// Makes t a view of a float32 read-only operand whose byte count matches its shape; logs a mismatch.
bool BindOperandTensor(const NDnnOperand::DnnReadOnlyOperand& w, int32_t roIndex, int32_t operatorIndex,
                       NTensor::CpuTensor& t);
// The view shares the operand's block: the tensor keeps the weight's bytes alive after the compilation releases
// its own reference. False for a position outside the operator's weights or an index outside the table.
bool BindWeightTensor(const std::vector<NDnnOperand::DnnReadOnlyOperand>* readOnly,
                      const NDnnOperator::DnnOperator& op, int32_t operatorIndex, NTensor::CpuTensor& t,
                      size_t wIdx);
}  // namespace detail

// A tensor a kernel may read or write: rank 1..8, dense strides, and storage for all its elements.
// Every kernel checks the tensors it is handed with this before it reads or writes them.
bool IsUsableTensor(const NTensor::CpuTensor& t);

// "Op[" index "] Kernel execute error: " text, at error level; nothing for a null text.
void LogKernelExecuteError(const IDnnKernel& kernel, const char* text);

template <class DeviceT>
// Keeps what Setup hands over; the pointers are borrowed from the owning compilation, which outlives the kernel.
// A kernel with no reshaping work answers Reshape with true.
class DnnKernelBase : public IDnnKernel {
 public:
  void Setup(DnnDeviceBase* device, IDnnCompilation* compilation, const NDnnOperator::DnnOperator& op,
             int32_t index, const std::vector<NDnnOperand::DnnReadOnlyOperand>* readOnlyOperands,
             DnnMemoryRequirements* memoryRequirements) override {
    mOperator = op;
    mIndex = index;
    mpReadOnlyOperands = readOnlyOperands;
    mpMemoryRequirements = memoryRequirements;
    mpDnnDevice = device;
    mpDnnCompilation = compilation;
  }
  bool Reshape(DnnCpuWorkspace&) override { return true; }
  int32_t GetOperatorIndex() const override { return mIndex; }
  const std::vector<NDnnOperand::DnnReadOnlyOperand>* GetReadOnlyOperands() const override {
    return mpReadOnlyOperands;
  }

 protected:
  int32_t mIndex = -1;
  const std::vector<NDnnOperand::DnnReadOnlyOperand>* mpReadOnlyOperands = nullptr;
  DnnMemoryRequirements* mpMemoryRequirements = nullptr;
  DnnDeviceBase* mpDnnDevice = nullptr;
  IDnnCompilation* mpDnnCompilation = nullptr;
};

template <class DeviceT>
// The memory and weight helpers a kernel's Compile calls, bound to what Setup stored.
class DnnKernelCommon : public DnnKernelBase<DeviceT> {
 public:
  bool RequireMemory(int32_t i, const NStorage::MemoryRequirement& req) {
    return detail::RequireMemory(this->mpMemoryRequirements, i, req);
  }
  bool ShareMemory(int32_t o, int32_t n) { return detail::ShareMemory(this->mpMemoryRequirements, o, n); }
  bool RequireOutputMemory(const DnnCompileContext& context, uint64_t elementSize, uint64_t alignment) {
    return detail::RequireOutputMemory(this->mpMemoryRequirements, this->mOperator, context, elementSize, alignment);
  }
  // Makes t a view of the read-only operand at weights position wIdx (no copy). False, with an error line for a
  // byte count that does not match the shape, when the operand cannot back a float tensor.
  bool BindWeightTensor(NTensor::CpuTensor& t, size_t wIdx) {
    return detail::BindWeightTensor(this->mpReadOnlyOperands, this->mOperator, this->mIndex, t, wIdx);
  }
};

template <class DeviceT, int32_t Kind, int32_t CustomTypeId>
// Specialised by each device for each kind it computes (and each custom type id).
class DnnKernel : public DnnKernelCommon<DeviceT> {};

// `create` makes a new, not yet set up kernel; `isSupported` answers IsSupportOperator for the key. Either may be
// null: the key then has no kernel, or is never supported.
struct DnnKernelEntry {
  std::unique_ptr<IDnnKernel> (*create)() = nullptr;
  bool (*isSupported)(const NDnnOperator::DnnOperator& op,
                      const std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands) = nullptr;
};

// Owns the kernel registry; borrows the CPU device record (process-wide). Register kernel sets, then Initialize,
// before the first compilation: a compilation looks its kernels up while it compiles and keeps them afterwards.
class DnnDeviceBase : public NDnnModel::IFnIsSupportOperator {
 public:
  explicit DnnDeviceBase(NDevice::Device<EDeviceKindCPU>* device);
  ~DnnDeviceBase() override = default;
  virtual const char* GetName() const = 0;

  // The entry of the operator's key answers; false when there is none.
  bool IsSupportOperator(const NDnnOperator::DnnOperator& op,
                         const std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands) const override;
  // A new kernel for the operator's key, or null when none is registered.
  std::unique_ptr<IDnnKernel> CreateKernel(const NDnnOperator::DnnOperator& op) const;
  // Adds the device's own kernels once; false with an error line while nothing is registered.
  bool Initialize();
  // Inserts or replaces the entry of a key.
  void RegisterKernel(int32_t key, const DnnKernelEntry& entry) { mKernelRegistry[key] = entry; }

  // The CPU device record, and the alignment in bytes the device's tensors use (0 until the device sets it).
  bool IsInitialized() const { return mInitialized; }
  NDevice::Device<EDeviceKindCPU>* GetDevice() const { return mpCPUDevice; }
  int32_t GetAlignment() const { return mAlignment; }
  const std::map<int32_t, DnnKernelEntry>& Registry() const { return mKernelRegistry; }

 protected:
  virtual void RegisterKernels() = 0;

  // Changed only by RegisterKernel and Initialize, never while a compilation runs.
  std::map<int32_t, DnnKernelEntry> mKernelRegistry;
  int32_t mAlignment = 0;
  NDevice::Device<EDeviceKindCPU>* mpCPUDevice;
  bool mInitialized = false;
};

// Devices by kind and version; <0, 1> is the reference CPU device.
template <int32_t DeviceKind, int32_t Version>
class DnnDevice;

}  // namespace NDnnDevice
}  // namespace velk::dnn
