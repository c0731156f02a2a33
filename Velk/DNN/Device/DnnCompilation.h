#pragma once
// A compilation binds one model to one device: it copies the model, orders and shapes it, moves operators into
// the layouts the device supports, creates and compiles one kernel per operator and plans the operand memory.
// Executions created from it must not outlive it. One thread at a time.
#include <cstdint>
#include <memory>
#include <vector>

#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Planner/DnnMemoryPlan.h"

namespace velk::dnn::NDnnDevice {

template <class DeviceT>
class DnnExecuteHook;
template <class DeviceT>
class DnnWorkspace;

// The device-independent half of a compilation: the compiled copy of the model, its execution order, the
// operands' memory requirements and the memory plan. Owns all of them; kernels point into them, so they do not
// change between Compile calls.
class IDnnCompilation {
 public:
  virtual ~IDnnCompilation() = default;
  // Creates, sets up and compiles the kernel of one operator; its position in the kernel list, or -1.
  // Requires: `op` is operator `index` of mModel, and the kernels before it were added in order.
  virtual int32_t AddOperator(const NDnnOperator::DnnOperator& op, int32_t index, const DnnCompileContext& context) = 0;
  // Device hook run after the layout transform (channel blocks of the blocked devices).
  virtual bool PrepareOperands() { return true; }

  // Filled by Compile and only read afterwards: the kernels' requirements and owners, the planned pools, the order
  // the kernels run in and the compiled copy of the model (its weight bytes released).
  DnnMemoryRequirements mMemoryRequirements;
  NDnnPlanner::DnnMemoryPlan mMemoryPlan;
  NDnnModel::IndexList mExecutionOrder;
  NDnnModel::DnnModel mModel;
  const int32_t inputConvLayout = 9;  // a Conv2D reading a model input works in NCHW
};

// Owns one kernel per operator of the compiled model. Borrows the device, which must outlive the compilation and
// every execution created from it. Compile starts from an empty state each time; false after an error line leaves
// a half-built state that only a later successful Compile makes usable (executions must not be created from it).
template <class DeviceT>
class DnnCompilationBase : public IDnnCompilation {
 public:
  // Borrows `device`, which must be initialised before Compile.
  explicit DnnCompilationBase(DeviceT* device) : mpDevice(device) {}

  int32_t AddOperator(const NDnnOperator::DnnOperator& op, int32_t index, const DnnCompileContext& context) override;
  // ioLayout: the layout the caller binds inputs and reads outputs in; preferredLayout:
  // the layout operators are moved into where the device supports it. `device` answers which operators can run.
  // False at the first failing stage, after its error line.
  bool Compile(const NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout,
               const NDnnModel::IFnIsSupportOperator& device, bool planMemory);

  // Used by the execution's Start. RunKernel runs kernel k, reshaping it first when an input changed shape.
  bool RunKernels(DnnWorkspace<DeviceT>& ws, DnnExecuteHook<DeviceT>& hook);
  bool RunKernel(int32_t k, DnnWorkspace<DeviceT>& ws);

  DeviceT* GetDevice() const { return mpDevice; }
  const DnnCompileOptions& GetOptions() const { return mOptions; }

  // Kernel k serves operator k of mModel.
  std::vector<std::shared_ptr<IDnnKernel>> mspKernels;

 protected:
  void ClearState();

  DeviceT* mpDevice;
  DnnCompileOptions mOptions;
};

template <class DeviceT>
class DnnCompilation : public DnnCompilationBase<DeviceT> {
 public:
  explicit DnnCompilation(DeviceT* device) : DnnCompilationBase<DeviceT>(device) {}
  // The per-device entry point: starts from an empty state, stores the options, compiles.
  bool Compile(const NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout,
               const DnnCompileOptions& options);
};

}  // namespace velk::dnn::NDnnDevice
