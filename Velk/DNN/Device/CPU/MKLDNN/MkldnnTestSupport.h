#pragma once
// Test helpers of the MKL-DNN device: a runner like the reference one, a tolerance comparison, and the two
// processor feature sets that give the two channel blocks (16 floats with AVX-512F, 8 with AVX).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevMKLDNN.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {

using dnn::NDnnDevice::MkldnnDevice;

// Feature sets handed to OverrideProcessorFeatures: they choose the channel block the device plans for, so a
// test runs both blocks on any machine (oneDNN itself still picks its code for the real processor).
inline constexpr uint32_t kFeaturesBlock16 = dnn::NDnnDevice::ProcessorFeatureAVX512F |
                                             dnn::NDnnDevice::ProcessorFeatureAVX |
                                             dnn::NDnnDevice::ProcessorFeatureSSE;
inline constexpr uint32_t kFeaturesBlock8 = dnn::NDnnDevice::ProcessorFeatureAVX | dnn::NDnnDevice::ProcessorFeatureSSE;

// The device as the label library sets it up: oneDNN kernels, NCHW reference kernels and ScaleChannel.
// Registers the built-in custom operators too (process-wide, idempotent). A failed Initialize is a test failure
// here, and the device is returned all the same.
inline std::unique_ptr<MkldnnDevice> MakeMkldnnDevice(uint32_t features) {
  dnn::NDnnOperator::RegisterBuiltinCustomOperators();
  auto device = std::make_unique<MkldnnDevice>();
  device->OverrideProcessorFeatures(features);
  device->RegisterMkldnnKernels();
  device->RegisterNCHWKernels();
  device->RegisterKernel(10234, {&dnn::NDnnOperator::CreateScaleChannelKernel,
                                 &dnn::NDnnOperator::IsScaleChannelSupported});
  EXPECT_TRUE(device->Initialize());
  return device;
}

// One model through compilation and execution. The member order is the ownership order: the compilation
// borrows the device and the execution the compilation, so they are destroyed the other way round.
struct MkldnnRunner {
  explicit MkldnnRunner(uint32_t features) : device(MakeMkldnnDevice(features)), compilation(device.get()) {}

  // Compiles (by default into the blocked layout 14, with planned memory) and creates the execution; false when
  // either step fails, after the engine's error line.
  bool Compile(const DnnModel& model, int32_t ioLayout = 0, int32_t preferred = 14, bool planMemory = true) {
    dnn::NDnnDevice::DnnCompileOptions options;
    options.planMemory = planMemory;
    if (!compilation.Compile(model, ioLayout, preferred, options)) return false;
    return execution.Create(compilation, dnn::NDnnDevice::DnnExecutionOptions());
  }
  // Gives input i the shape and its own storage, then copies `values`; false for an input index past the model's,
  // a failed allocation, or a value count that is not the shape's.
  bool SetInput(size_t i, const NTensor::TensorShape& shape, const std::vector<float>& values) {
    NTensor::CpuTensor* t = execution.InputTensor(i);
    if (!t) return false;
    t->shape = shape;
    if (!t->Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, NStorage::StorageParams(), 64))
      return false;
    if (values.size() != static_cast<size_t>(shape.Count64())) return false;
    std::memcpy(t->Data(), values.data(), values.size() * 4);
    return true;
  }
  // One Start without a hook; with `checkShapes` a changed input shape is propagated first.
  bool Run(bool checkShapes = true) {
    dnn::NDnnDevice::DnnExecuteHook<RefDevice> hook(false);
    return execution.Start(checkShapes, hook);
  }
  // A copy of output i's elements in its work-space layout; empty for an index past the outputs or an unbound
  // tensor. OutputShape gives the shape, or rank 0.
  std::vector<float> Output(size_t i) {
    NTensor::CpuTensor* t = execution.OutputTensor(i);
    if (!t || !t->Data()) return {};
    return std::vector<float>(t->Data(), t->Data() + t->shape.Count64());
  }
  NTensor::TensorShape OutputShape(size_t i) {
    NTensor::CpuTensor* t = execution.OutputTensor(i);
    return t ? t->shape : NTensor::TensorShape();
  }

  std::unique_ptr<MkldnnDevice> device;
  dnn::NDnnDevice::DnnCompilation<MkldnnDevice> compilation;
  dnn::NDnnDevice::DnnExecution<MkldnnDevice> execution;
};

// Every element within atol + rtol * |expected|; names the first element that is not.
inline ::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<float>& expected,
                                       float atol = 1e-4f, float rtol = 1e-3f) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
  if (expected.empty()) return ::testing::AssertionFailure() << "no elements";
  for (size_t i = 0; i < actual.size(); ++i) {
    const float a = actual[i], e = expected[i];
    if (std::isnan(a) || std::isnan(e) || std::fabs(a - e) > atol + rtol * std::fabs(e))
      return ::testing::AssertionFailure() << "element " << i << ": " << a << " vs " << e;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace velk::testing
