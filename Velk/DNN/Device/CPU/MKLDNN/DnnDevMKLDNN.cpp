/*
 * Connects the common device, compilation and execution steps to oneDNN. The device owns the
 * engine, a compilation makes one stream on it for weight reorders, and each run makes another for
 * its primitives. Initialize must therefore succeed before a compile, and Create before Start.
 * Both compile and run hold a thread limit around the common step, and a run also changes the
 * floating-point environment and then puts the rounding mode back.
 */
#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevMKLDNN.h"

#include <omp.h>

#include "Velk/DNN/Base/SystemInfo.h"
#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnImpl_p.h"

namespace velk::dnn::NDnnDevice {

using NDnnOperator::DnnOperator;

namespace {

template <int32_t K>
bool KindIs(const DnnOperator& op, const std::vector<NDnnOperand::DnnReadWriteOperand>&) {
  return NDnnOperator::GetKindKey(op) == K;
}

// Pairs a kernel's factory with a check that the operator really has the kind it was registered
// under.
template <class KernelT, int32_t Kind>
DnnKernelEntry Entry() {
  return DnnKernelEntry{&KernelT::Create, &KindIs<Kind>};
}

constexpr int32_t kNCHWcB = NTensor::TensorLayoutKindNCHWcB;

}  // namespace

MkldnnThreadLimit::MkldnnThreadLimit(int32_t maxThreads) : mSaved(omp_get_max_threads()) {
  // This setting belongs to the calling thread, so the guard must be destroyed on the thread that
  // made it. OpenMP needs a positive count, hence the floor of 1.
  omp_set_num_threads(maxThreads < 1 ? 1 : maxThreads);
}

MkldnnThreadLimit::~MkldnnThreadLimit() { omp_set_num_threads(mSaved); }

DnnDevice<3, 1>::DnnDevice() = default;

DnnDevice<3, 1>::DnnDevice(NDevice::Device<EDeviceKindCPU>* device) : DnnDevice<2, 1>(device) {}

// Defined here because destroying mImpl needs the complete type, which the header only declares.
DnnDevice<3, 1>::~DnnDevice() = default;

void DnnDevice<3, 1>::RegisterMkldnnKernels() {
  using namespace NDnnOperator;
  // The layout is scaled by 1024 and the operator kind added, so kinds below 1024 cannot run into
  // the next layout's keys.
  RegisterKernel(kNCHWcB * 1024 + OperatorKindConv2D, Entry<MkldnnNCHWcBf::KerConv2D, OperatorKindConv2D>());
  RegisterKernel(kNCHWcB * 1024 + OperatorKindGlobalPooling2D,
                 Entry<MkldnnNCHWcBf::KerGlobalPooling2D, OperatorKindGlobalPooling2D>());
  RegisterKernel(kNCHWcB * 1024 + OperatorKindPooling2D, Entry<MkldnnNCHWcBf::KerPooling2D, OperatorKindPooling2D>());
  RegisterKernel(kNCHWcB * 1024 + OperatorKindDropout, Entry<CpuRefBf::KerDropout, OperatorKindDropout>());
  RegisterKernel(kNCHWcB * 1024 + OperatorKindElementWise, Entry<CpuRefBf::KerElementWise, OperatorKindElementWise>());
}

void DnnDevice<3, 1>::RegisterKernels() {
  DnnDevice<2, 1>::RegisterKernels();
  // Comes after the base set so that this entry wins if the base registered the same key.
  RegisterKernel(NDnnOperator::OperatorKindReLayout, Entry<MkldnnBf::KerReLayout, NDnnOperator::OperatorKindReLayout>());
}

bool DnnDevice<3, 1>::Initialize() {
  // Replaces the old state before the engine exists. After a failed creation GetImplDetail is
  // therefore not null but its engine is empty, which is why Compile and Start test both.
  mImpl = std::make_unique<DeviceMkldnnImplDetail>();
  dnnl_engine_t engine = nullptr;
  const dnnl_status_t status = dnnl_engine_create(&engine, dnnl_cpu, 0);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  mImpl->engine.Reset(engine);
  return DnnDevice<2, 1>::Initialize();
}

DnnCompilation<DnnDevice<3, 1>>::DnnCompilation(DnnDevice<3, 1>* device)
    : DnnCompilation<DnnDevice<2, 1>>(device), mpMkldnnDevice(device) {}

// Kernels go before the stream state: the base's kernel list is destroyed after this body, and kernels only hold
// their own handles, never the compile stream.
DnnCompilation<DnnDevice<3, 1>>::~DnnCompilation() { mspKernels.clear(); }

bool DnnCompilation<DnnDevice<3, 1>>::Compile(const NDnnModel::DnnModel& model, int32_t ioLayout,
                                              int32_t preferredLayout, const DnnCompileOptions& options) {
  mImpl = std::make_unique<CompilationMkldnnImplDetail>();
  DeviceMkldnnImplDetail* device = mpMkldnnDevice->GetImplDetail();
  if (!device || !device->engine) {
    VELK_LOG_ERROR << "The MKL-DNN device is not initialised";
    return false;
  }
  dnnl_stream_t stream = nullptr;
  dnnl_status_t status = dnnl_stream_create(&stream, device->engine.Get(), dnnl_stream_default_flags);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  // Must be stored before the base compile, because kernels fetch the stream from there and the
  // convolution fails without one.
  mImpl->stream.Reset(stream);
  const MkldnnThreadLimit limit(mpMkldnnDevice->GetMaxThreads());
  if (!DnnCompilation<DnnDevice<2, 1>>::Compile(model, ioLayout, preferredLayout, options)) return false;
  // Weight reorders may still be running on the stream, and their errors may show up only here.
  // The thread limit is still in force during the wait.
  status = dnnl_stream_wait(stream);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  return true;
}

bool DnnExecution<DnnDevice<3, 1>>::Create(DnnCompilation<DnnDevice<3, 1>>& compilation,
                                          const DnnExecutionOptions& options) {
  if (!DnnExecutionBase<DnnDevice<0, 1>>::Create(compilation, options)) return false;
  // Start looks this state up and returns false when it is absent, as it is before Create.
  mWorkspace.deviceState.Emplace<WSMkldnnImplDetail>();
  return true;
}

bool DnnExecution<DnnDevice<3, 1>>::Start(bool checkInputShapes, DnnExecuteHook<DnnDevice<0, 1>>& hook) {
  auto* state = mWorkspace.deviceState.Get<WSMkldnnImplDetail>();
  if (!state || !mpCompilation) return false;
  auto* device = dynamic_cast<DnnDevice<3, 1>*>(mpCompilation->GetDevice());
  DeviceMkldnnImplDetail* deviceState = device ? device->GetImplDetail() : nullptr;
  if (!deviceState || !deviceState->engine) return false;
  dnnl_stream_t stream = nullptr;
  const dnnl_status_t status = dnnl_stream_create(&stream, deviceState->engine.Get(), dnnl_stream_default_flags);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  state->stream.Reset(stream);

  // Each earlier return leaves the thread's floating-point environment untouched.
  FpEnvGuard guard = FpEnvGuard::Capture();
  // Copied before the flags below are set, so it keeps keepExceptions at 0 from Capture.
  const FpEnvGuard saved = guard;
  guard.SetRoundingFlag(mOptions.option1 == 0);
  // The sense is inverted: option2 = 0 keeps the exception flags as they are, and any other value
  // makes Apply clear them.
  guard.SetKeepExceptionsFlag(mOptions.option2 == 0);
  guard.Apply();
  bool ok;
  {
    const MkldnnThreadLimit limit(device->GetMaxThreads());
    ok = DnnExecutionBase<DnnDevice<0, 1>>::Start(checkInputShapes, hook);
  }
  // Runs on success and on failure alike. Besides restoring the rounding mode it clears the
  // exception flags, whatever option2 says.
  saved.Apply();
  return ok;
}

}  // namespace velk::dnn::NDnnDevice
