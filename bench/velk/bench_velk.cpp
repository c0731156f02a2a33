// A MobileNet-shaped network (3x3 stem, 13 depthwise + pointwise blocks with ReLU, global average pooling,
// 1000-way fully connected, softmax) on a 224x224x3 input with random weights, on the reference CPU device.
// One iteration is one image, so the reported time is milliseconds per image. The baseline runs the same layers as plain loops, so the ratio shows what the engine's own work costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/Model/DnnModel.h"

namespace {

using namespace velk;
using namespace velk::dnn;
using NDnnOperator::DnnOperator;

struct Layer {
  int inC, outC, stride;
  bool depthwise;
  int kernel;
};

std::vector<Layer> MobileNetLayers() {
  std::vector<Layer> layers = {{3, 32, 2, false, 3}};
  const int blocks[13][2] = {{64, 1},  {128, 2}, {128, 1}, {256, 2},  {256, 1},  {512, 2}, {512, 1},
                             {512, 1}, {512, 1}, {512, 1}, {512, 1}, {1024, 2}, {1024, 1}};
  int c = 32;
  for (const auto& b : blocks) {
    layers.push_back({c, c, b[1], true, 3});
    layers.push_back({c, b[0], 1, false, 1});
    c = b[0];
  }
  return layers;
}

std::vector<float> Random(size_t n, uint32_t seed, float scale) {
  std::vector<float> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * scale;
  }
  return v;
}

class Silence : public NLogging::CLogger {
 public:
  void Write(const char*, bool) override {}
  void Flush() override {}
};

NDnnModel::DnnModel BuildModel() {
  NDnnModel::DnnModel m;
  auto rw = [&](std::initializer_list<int32_t> sizes, int32_t layout) {
    NDnnOperand::DnnReadWriteOperand op;
    op.desc.layoutKind = layout;
    op.desc.shape.SetDim(static_cast<int32_t>(sizes.size()));
    int i = 0;
    for (int32_t v : sizes) op.desc.shape.mData[i++] = v;
    return m.AddReadWriteOperand(op);
  };
  auto ro = [&](const std::vector<float>& values, std::initializer_list<int32_t> sizes) {
    NDnnOperand::DnnReadOnlyOperand op;
    op.desc.layoutKind = static_cast<int32_t>(sizes.size());
    op.desc.shape.SetDim(static_cast<int32_t>(sizes.size()));
    int i = 0;
    for (int32_t v : sizes) op.desc.shape.mData[i++] = v;
    op.data.Allocate(values.size() * 4, 64);
    std::memcpy(op.data.Data(), values.data(), values.size() * 4);
    return m.AddReadOnlyOperand(op);
  };
  const int input = rw({1, 3, 224, 224}, 9);
  int x = input, size = 224;
  uint32_t seed = 1;
  for (const Layer& l : MobileNetLayers()) {
    size = (size + l.stride - 1) / l.stride;
    const int y = rw({1, l.outC, size, size}, 9);
    const int inCg = l.depthwise ? 1 : l.inC;
    const float scale = std::sqrt(2.0f / static_cast<float>(inCg * l.kernel * l.kernel));
    DnnOperator op;
    op.kind = NDnnOperator::OperatorKindConv2D;
    op.inputs = {x};
    op.outputs = {y};
    op.weights = {ro(Random(size_t(l.outC) * inCg * l.kernel * l.kernel, seed++, scale), {l.outC, inCg, l.kernel, l.kernel}),
                  ro(Random(l.outC, seed++, 0.1f), {l.outC})};
    op.wsLayouts.inLayoutKinds = {9};
    op.wsLayouts.outLayoutKinds = {9};
    op.wsLayoutsHash = 9;
    auto& c = op.params.Conv2DParams;
    c.activationKind = NDnnOperator::ActivationKindReLU;
    const int pad = l.kernel / 2;
    c.filter2DParams = {l.kernel, l.kernel, 0, pad, pad, pad, pad, l.stride, l.stride, 1, 1};
    // Stride-2 layers pad like SAME (one pixel after) so that the sizes halve exactly.
    if (l.stride == 2) c.filter2DParams.paddingKind = 1;
    c.inputC = l.inC;
    c.outputC = l.outC;
    c.groups = l.depthwise ? l.inC : 1;
    c.hasBias = 1;
    m.AddOperator(op);
    x = y;
  }
  const int pooled = rw({1, 1024, 1, 1}, 9);
  DnnOperator pool;
  pool.kind = NDnnOperator::OperatorKindGlobalPooling2D;
  pool.inputs = {x};
  pool.outputs = {pooled};
  pool.wsLayouts.inLayoutKinds = {9};
  pool.wsLayouts.outLayoutKinds = {9};
  pool.wsLayoutsHash = 9;
  pool.params.GlobalPooling2DParams.poolingKind = NDnnOperator::PoolingKindAvg;
  m.AddOperator(pool);
  const int logits = rw({1, 1000}, 2), probs = rw({1, 1000}, 2);
  DnnOperator fc;
  fc.kind = NDnnOperator::OperatorKindFullyConnected;
  fc.inputs = {pooled};
  fc.outputs = {logits};
  fc.weights = {ro(Random(1024 * 1000, seed++, 0.05f), {1024, 1000}), ro(Random(1000, seed++, 0.1f), {1000})};
  fc.params.FullyConnectedParams = {0, 0, 0, 1024, 1000, 1, 1};
  m.AddOperator(fc);
  DnnOperator sm;
  sm.kind = NDnnOperator::OperatorKindSoftmax;
  sm.inputs = {logits};
  sm.outputs = {probs};
  sm.params.SoftmaxParams = {1, 1.0f};
  m.AddOperator(sm);
  m.SetInputsOutputs({input}, {probs});
  m.Validate(false);
  return m;
}

using Device = NDnnDevice::CpuRefDevice;

struct Engine {
  Engine() : compilation(&device) {
    device.RegisterNCHWKernels();
    device.Initialize();
    NDnnDevice::DnnCompileOptions options;
    options.planMemory = true;
    ok = compilation.Compile(BuildModel(), 0, 0, options) && execution.Create(compilation, {});
    if (!ok) return;
    NTensor::CpuTensor* in = execution.InputTensor(0);
    in->shape.SetDim(4);
    in->shape.mData[0] = 1, in->shape.mData[1] = 3, in->shape.mData[2] = 224, in->shape.mData[3] = 224;
    ok = in->Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, {}, 64);
    const auto image = Random(3 * 224 * 224, 99, 1.0f);
    if (ok) std::memcpy(in->Data(), image.data(), image.size() * 4);
  }
  Device device;
  NDnnDevice::DnnCompilation<Device> compilation;
  NDnnDevice::DnnExecution<Device> execution;
  bool ok = false;
};

void BM_ReferenceDeviceMobileNet(benchmark::State& state) {
  Silence silence;
  for (int l = 0; l < NLogging::LogLevelCount; ++l) NLogging::SetLogger(l, &silence);
  Engine engine;
  if (!engine.ok) {
    state.SkipWithError("the model did not compile");
    return;
  }
  NDnnDevice::DnnExecuteHook<Device> hook(false);
  for (auto _ : state) {
    if (!engine.execution.Start(true, hook)) {
      state.SkipWithError("the run failed");
      return;
    }
    benchmark::DoNotOptimize(engine.execution.OutputTensor(0)->Data());
  }
}
BENCHMARK(BM_ReferenceDeviceMobileNet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same layers as plain loops over NCHW buffers (no engine, no layout or memory planning).
void BM_PlainLoopsMobileNet(benchmark::State& state) {
  const auto layers = MobileNetLayers();
  std::vector<std::vector<float>> filters, biases;
  uint32_t seed = 1;
  for (const Layer& l : layers) {
    const int inCg = l.depthwise ? 1 : l.inC;
    filters.push_back(Random(size_t(l.outC) * inCg * l.kernel * l.kernel, seed++, 0.1f));
    biases.push_back(Random(l.outC, seed++, 0.1f));
  }
  const auto fcw = Random(1024 * 1000, seed++, 0.05f);
  const auto image = Random(3 * 224 * 224, 99, 1.0f);
  std::vector<float> a, b;
  for (auto _ : state) {
    a = image;
    int size = 224;
    for (size_t li = 0; li < layers.size(); ++li) {
      const Layer& l = layers[li];
      const int out = (size + l.stride - 1) / l.stride;
      const int pad = l.stride == 2 ? 0 : l.kernel / 2;
      b.assign(size_t(l.outC) * out * out, 0.0f);
      const int inCg = l.depthwise ? 1 : l.inC;
      for (int oc = 0; oc < l.outC; ++oc) {
        const int ic0 = l.depthwise ? oc : 0;
        for (int oh = 0; oh < out; ++oh)
          for (int ow = 0; ow < out; ++ow) {
            float s = biases[li][oc];
            for (int i = 0; i < inCg; ++i)
              for (int r = 0; r < l.kernel; ++r)
                for (int c = 0; c < l.kernel; ++c) {
                  const int ih = oh * l.stride - pad + r, iw = ow * l.stride - pad + c;
                  if (ih < 0 || ih >= size || iw < 0 || iw >= size) continue;
                  s += a[(size_t(ic0 + i) * size + ih) * size + iw] *
                       filters[li][((size_t(oc) * inCg + i) * l.kernel + r) * l.kernel + c];
                }
            b[(size_t(oc) * out + oh) * out + ow] = s > 0 ? s : 0;
          }
      }
      a.swap(b);
      size = out;
    }
    std::vector<float> pooled(1024), logits(1000);
    for (int c = 0; c < 1024; ++c) {
      float s = 0;
      for (int i = 0; i < size * size; ++i) s += a[size_t(c) * size * size + i];
      pooled[c] = s / float(size * size);
    }
    for (int n = 0; n < 1000; ++n) {
      float s = 0;
      for (int k = 0; k < 1024; ++k) s += pooled[k] * fcw[size_t(k) * 1000 + n];
      logits[n] = s;
    }
    benchmark::DoNotOptimize(logits.data());
  }
}
BENCHMARK(BM_PlainLoopsMobileNet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
