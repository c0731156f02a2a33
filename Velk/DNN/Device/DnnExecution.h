#pragma once
// An execution runs a finished compilation: the caller binds the model input tensors in the work space, calls
// Start, and reads the output tensors. Changed input sizes are propagated to the operators they reach before the
// kernels run. One thread at a time; the compilation must outlive the execution.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Device/DnnWorkspace.h"

namespace velk::dnn::NDnnDevice {

template <class DeviceT>
// Every device of this engine computes on CPU tensors, so they all share the CPU work space.
class DnnWorkspace : public NDnnWorkspace::DnnWorkspaceBase<NTensor::CpuTensor> {};

struct DnnExecutionOptions {
  // The MKL-DNN execution sets the run's floating-point environment from them (see FpEnvGuard): option1 0 sets
  // the rounding flag, option2 0 the keep-exceptions flag; the reference device ignores both. Default() is a
  // shared immutable instance.
  uint8_t option1 = 1;
  uint8_t option2 = 1;
  static const DnnExecutionOptions& Default();
};

// Called around every kernel when enabled; a false answer stops the run.
template <class DeviceT>
// Runs on the thread calling Start, between kernels; it may read and write the work space's tensors. A
// disabled hook (the default) is never called, which keeps the run loop free of the two virtual calls.
class DnnExecuteHook {
 public:
  explicit DnnExecuteHook(bool isEnabled = false) : enabled(isEnabled) {}
  virtual ~DnnExecuteHook() = default;
  virtual bool BeforeKernel(IDnnKernel&, DnnWorkspace<DeviceT>&) { return true; }
  virtual bool AfterKernel(IDnnKernel&, DnnWorkspace<DeviceT>&) { return true; }

  bool enabled;
};

// Owns the work space of one run: a tensor per read-write operand, bound to the compilation's memory plan on
// Create. Borrows the compilation (which must not be compiled again or destroyed while the execution lives).
// Create and Start answer false on failure; after a false Start the output tensors hold no defined values but the
// execution may be started again. The caller fills InputTensor(i) before Start, in the I/O layout the compilation
// was given; with `checkInputShapes` a changed input shape is propagated before the kernels run.
template <class DeviceT>
class DnnExecutionBase {
 public:
  DnnExecutionBase() = default;
  DnnExecutionBase(const DnnExecutionBase&) = delete;
  DnnExecutionBase& operator=(const DnnExecutionBase&) = delete;
  virtual ~DnnExecutionBase() = default;

  virtual bool IsCreated() const { return mpCompilation != nullptr; }
  // Clears any earlier state, then binds to `compilation`: false for a compilation with no model loaded, or a
  // work space that cannot be set up (the execution is then not created).
  bool Create(DnnCompilationBase<DeviceT>& compilation, const DnnExecutionOptions& options);
  // Runs every kernel once; false when not created, for an input whose shape cannot be mapped, or at the first
  // kernel or hook that fails. The hook is borrowed for the call only.
  virtual bool Start(bool checkInputShapes, DnnExecuteHook<DeviceT>& hook);
  // Drops the binding and every tensor; IsCreated() is false afterwards.
  void Clear();

  // The tensor of model input / output i, or null.
  NTensor::CpuTensor* InputTensor(size_t i);
  NTensor::CpuTensor* OutputTensor(size_t i);
  DnnWorkspace<DeviceT>& Workspace() { return mWorkspace; }

  // Borrowed; null until Create succeeds. mInputs and mOutputs are the model's input and output operand indices.
  DnnCompilationBase<DeviceT>* mpCompilation = nullptr;
  DnnWorkspace<DeviceT> mWorkspace;
  DnnExecutionOptions mOptions;
  NDnnModel::IndexList mInputs;
  NDnnModel::IndexList mOutputs;
};

template <class DeviceT>
class DnnExecution : public DnnExecutionBase<DeviceT> {};

}  // namespace velk::dnn::NDnnDevice
