#pragma once
// The "Intel" level of the CPU device line (CPURef <- Intel <- MKL-DNN): the reference device plus a memory
// alignment chosen from the processor's vector features, and a compilation step that gives every read-write
// operand its channel block in the blocked layout NCHWcB (alignment / element size: 16 floats with AVX-512F, 8
// with AVX, 4 with SSE only). It registers no kernels of its own. One thread at a time, like every device.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"

namespace velk::dnn::NDnnDevice {

// The vector features that decide the alignment.
enum ProcessorFeature : uint32_t {
  ProcessorFeatureSSE = 1u << 0,
  ProcessorFeatureAVX = 1u << 1,
  ProcessorFeatureAVX512F = 1u << 2,
};

// This processor's features, detected once per process (thread-safe).
uint32_t DetectProcessorFeatures();
// 64 with AVX-512F, else 32 with AVX, else 16 with SSE; 0 when none of them is present.
int32_t AlignmentForFeatures(uint32_t features);

template <>
class DnnDevice<2, 1> : public DnnDevice<0, 1> {
 public:
  DnnDevice() = default;
  explicit DnnDevice(NDevice::Device<EDeviceKindCPU>* device) : DnnDevice<0, 1>(device) {}

  const char* GetName() const override { return "Intel"; }

  // Sets the alignment from the processor's features, then runs the base step (which registers the device's own
  // kernels on its first success). False, with the alignment unchanged, on a processor without SSE.
  bool Initialize();

  // Decide the alignment from `features` instead of the processor's, from the next Initialize on. Tests and
  // benchmarks use it to run the 8-float block on an AVX-512 machine; oneDNN still uses the real processor.
  void OverrideProcessorFeatures(uint32_t features) {
    mFeaturesOverridden = true;
    mFeatures = features;
  }

 private:
  bool mFeaturesOverridden = false;
  uint32_t mFeatures = 0;
};

using IntelDevice = DnnDevice<2, 1>;

template <>
class DnnCompilation<DnnDevice<2, 1>> : public DnnCompilation<DnnDevice<0, 1>> {
 public:
  explicit DnnCompilation(DnnDevice<2, 1>* device) : DnnCompilation<DnnDevice<0, 1>>(device) {}

  // Sets every read-write operand's blockSize to the device alignment / its element size. False for a data kind
  // outside 0..10 or an element size that does not divide the alignment (operands already set keep their value).
  bool PrepareOperands() override;
};

}  // namespace velk::dnn::NDnnDevice

namespace velk::dnn::IntelNCHWcBf {

// The data of a blocked-layout convolution: window, channels, groups, weights, bias and fused activation. It does
// not compute by itself (its Compile, Reshape and Execute answer false); the oneDNN convolution builds on it.
class KerConv2D : public NDnnDevice::DnnKernel<NDnnDevice::CpuRefDevice, 4, 0> {
 public:
  bool Compile(const NDnnDevice::DnnCompileContext&, const NDnnDevice::DnnCompileOptions*) override { return false; }
  bool Reshape(NDnnDevice::DnnCpuWorkspace&) override { return false; }
  bool Execute(NDnnDevice::DnnCpuWorkspace&) override { return false; }

  // Copies the window, channels, groups and the bias flag.
  void UpdateParams(const NDnnOperator::Conv2DParams& params);
  // Binds the weights to read-only operand 0 and, with bias, the bias to operand 1; true when every bind works.
  bool BindWeights();

 protected:
  NDnnOperator::Filter2DParams window{};
  int32_t inChannels = 0;
  int32_t outChannels = 0;
  int32_t groups = 1;
  bool hasBias = false;
  NTensor::CpuTensor mWeight;
  NTensor::CpuTensor mBias;
  // The output is blocked, so a PReLU on the reference path reads its channels from the NCHWcB layout.
  NDnnDevice::DnnFusedActivation mActivation{14};
};

}  // namespace velk::dnn::IntelNCHWcBf
