#pragma once
// The "MKL-DNN" CPU device: the Intel level plus one oneDNN CPU engine, with kernels that run convolution,
// pooling and layout reorders as oneDNN primitives on the channel-blocked work-space layout NCHWcB (nChw16c with
// AVX-512F, nChw8c with AVX). The reference kernels fill in for everything else.
//
// Use: construct, RegisterMkldnnKernels (and any other kernel set), Initialize; compile with
// DnnCompilation<MkldnnDevice>, run with DnnExecution<MkldnnDevice>. Device, compilation and execution are each
// used by one thread at a time; distinct devices are independent. A compile or a run uses at most
// GetMaxThreads() threads of oneDNN (1 by default: the engine starts no threads of its own).
//
// Lifetime: device outlives its compilations, a compilation outlives its executions. Re-initialising the device
// makes a new engine; objects built on the old one keep it alive until they go.
#include <cstdint>
#include <memory>

#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevIntel.h"

namespace velk::dnn::NDnnDevice {

// oneDNN state of the device, the compilation and an execution's work space (defined with the kernels).
struct DeviceMkldnnImplDetail;
struct CompilationMkldnnImplDetail;
struct WSMkldnnImplDetail;

template <>
class DnnDevice<3, 1> : public DnnDevice<2, 1> {
 public:
  DnnDevice();
  explicit DnnDevice(NDevice::Device<EDeviceKindCPU>* device);
  ~DnnDevice() override;
  DnnDevice(const DnnDevice&) = delete;
  DnnDevice& operator=(const DnnDevice&) = delete;

  const char* GetName() const override { return "MKL-DNN"; }

  // The oneDNN kernels of the blocked layout NCHWcB: Conv2D, GlobalPooling2D and Pooling2D, with the reference
  // Dropout and ElementWise. Inserts or replaces their entries; call before Initialize.
  void RegisterMkldnnKernels();

  // Makes a new oneDNN engine, then runs the Intel step. False with "[MKLDNN, status: ...]" when oneDNN cannot
  // make an engine, and false when the Intel step fails (the new engine stays).
  bool Initialize();

  // Threads oneDNN may use within one compile or run (at least 1).
  void SetMaxThreads(int32_t count) { mMaxThreads = count < 1 ? 1 : count; }
  int32_t GetMaxThreads() const { return mMaxThreads; }

  // Null until the first Initialize.
  DeviceMkldnnImplDetail* GetImplDetail() const { return mImpl.get(); }

 protected:
  // The layout-free reference set, then the oneDNN reorder for ReLayout (key 15).
  void RegisterKernels() override;

 private:
  std::unique_ptr<DeviceMkldnnImplDetail> mImpl;
  int32_t mMaxThreads = 1;
};

using MkldnnDevice = DnnDevice<3, 1>;

template <>
class DnnCompilation<DnnDevice<3, 1>> : public DnnCompilation<DnnDevice<2, 1>> {
 public:
  explicit DnnCompilation(DnnDevice<3, 1>* device);
  ~DnnCompilation() override;

  // Compiles `model` for the device: a fresh compile stream for the kernels' one-time weight reorders, then the
  // common compilation (ioLayout and preferredLayout are work-space layout kinds; the label library passes NHWC and
  // NCHWcB). False after an error line when any step fails.
  bool Compile(const NDnnModel::DnnModel& model, int32_t ioLayout, int32_t preferredLayout,
               const DnnCompileOptions& options);

  DnnDevice<3, 1>* GetMkldnnDevice() const { return mpMkldnnDevice; }
  // Null until the first Compile.
  CompilationMkldnnImplDetail* GetImplDetail() const { return mImpl.get(); }

 private:
  std::unique_ptr<CompilationMkldnnImplDetail> mImpl;
  DnnDevice<3, 1>* mpMkldnnDevice;
};

template <>
class DnnExecution<DnnDevice<3, 1>> : public DnnExecution<DnnDevice<0, 1>> {
 public:
  // The common execution set-up, then an empty oneDNN state in the work space.
  bool Create(DnnCompilation<DnnDevice<3, 1>>& compilation, const DnnExecutionOptions& options);

  // One run with a fresh oneDNN stream, inside the floating-point guard (rounding mode restored afterwards; with
  // the second execution option set, exception flags cleared and non-stop mode entered first). False before
  // Create.
  bool Start(bool checkInputShapes, DnnExecuteHook<DnnDevice<0, 1>>& hook) override;
};

}  // namespace velk::dnn::NDnnDevice
