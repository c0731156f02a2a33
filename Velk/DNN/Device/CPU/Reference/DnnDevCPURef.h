#pragma once
// The reference CPU device "CPURef": portable single-precision kernels for any layout, for NCHW and for NHWC,
// and the arithmetic they share (fused activations and the element-wise combination). Every product and every
// sum is rounded to float (the library is built without floating-point contraction).
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Device/DnnExecution.h"

namespace velk::dnn::NDnnDevice {

template <>
class DnnDevice<0, 1> : public DnnDeviceBase {
 public:
  DnnDevice() : DnnDeviceBase(&NDevice::GetCPUDevice()) {}
  explicit DnnDevice(NDevice::Device<EDeviceKindCPU>* device) : DnnDeviceBase(device) {}

  const char* GetName() const override { return "CPURef"; }
  // The NCHW and NHWC kernel sets; the owner registers one of them (or kernels of its own) before Initialize.
  void RegisterNCHWKernels();
  void RegisterNHWCKernels();

 protected:
  // The layout-free set, added once by Initialize.
  void RegisterKernels() override;
};

using CpuRefDevice = DnnDevice<0, 1>;

extern template class DnnCompilationBase<CpuRefDevice>;
extern template class DnnCompilation<CpuRefDevice>;
extern template class DnnExecutionBase<CpuRefDevice>;

// The fused activation every float kernel with an activation embeds. mLayout tells PReLU where the channel axis
// is (0 none, 9 NCHW, 10 NHWC, 14 NCHWcB).
class DnnFusedActivation {
 public:
  explicit DnnFusedActivation(int32_t layout) : mLayout(layout) { mParams = {0, 0.0f, 0.0f}; }

  // Copies the parameters; for PReLU binds the slopes at weights[slot] (shared, not copied). False when the slope
  // operand is missing, not float32, or its bytes do not match its shape.
  bool Init(const NDnnOperator::ActivationParams& params, const DnnCompileContext& context,
            const std::vector<int32_t>& weights, uint32_t slot);
  // in and out are the same tensor or separate memory of the same shape. False for an unknown kind, and for a
  // PReLU whose slopes do not fit the channels of the tensor.
  bool Apply(const NTensor::CpuTensor& in, NTensor::CpuTensor& out) const;
  // Number of PReLU slopes bound (0 when none).
  int64_t NumSlopes() const { return mWeight.IsEmpty() ? 0 : mWeight.shape.Count64(); }

  NDnnOperator::ActivationParams mParams;
  const int32_t mLayout;
  NTensor::CpuTensor mWeight;

 private:
  bool ApplyPReLU(const NTensor::CpuTensor& in, NTensor::CpuTensor& out) const;
};

// Element-wise Max, Prod or Sum of the operator's inputs into its output.
bool ComputeElementWise(std::vector<NTensor::CpuTensor>& tensors, const NDnnOperator::DnnOperator& op);


}  // namespace velk::dnn::NDnnDevice
