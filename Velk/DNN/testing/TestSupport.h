/*
 * Takes tests from building a model to reading its results on the reference device. ModelBuilder
 * hands out operand ids from RW and RO, which go into the operators made by Op, and Finish closes
 * the graph with its inputs and outputs. Runner then leads a model through Compile, SetInput, Run
 * and Output in that order, keeping device, compilation and execution together. LogCapture stands
 * in for the engine's loggers while it lives, and seeded generators supply repeatable data.
 */
#pragma once
// Helpers for the engine's tests: log capture, a small model builder and a runner on the reference device.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::testing {

// Collects every engine log line (tag removed) while alive.
class LogCapture : public NLogging::CLogger {
 public:
  // With keep false the lines are dropped (silences long runs).
  explicit LogCapture(bool keep = true) : mKeep(keep) {
    for (int32_t l = 0; l < NLogging::LogLevelCount; ++l) {
      // The loggers in place are remembered per level and put back by the destructor, so captures
      // may nest as long as the inner one ends first.
      mSaved[l] = NLogging::GetLogger(l);
      NLogging::SetLogger(l, this);
    }
  }
  ~LogCapture() override {
    for (int32_t l = 0; l < NLogging::LogLevelCount; ++l) NLogging::SetLogger(l, mSaved[l]);
  }
  void Write(const char* text, bool) override {
    if (!mKeep) return;
    std::string t = text;
    // One trailing newline is dropped, so lines holds bare text and All can add its own.
    if (!t.empty() && t.back() == '\n') t.pop_back();
    lines.push_back(t);
  }
  void Flush() override {}
  bool Contains(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> lines;

 private:
  bool mKeep;
  NLogging::CLogger* mSaved[NLogging::LogLevelCount] = {};
};

using dnn::NDnnModel::DnnModel;
using dnn::NDnnOperand::DnnReadOnlyOperand;
using dnn::NDnnOperand::DnnReadWriteOperand;
using dnn::NDnnOperator::DnnOperator;

inline NTensor::TensorShape Shape(std::initializer_list<int32_t> sizes) {
  NTensor::TensorShape s;
  s.SetDim(static_cast<int32_t>(sizes.size()));
  int32_t i = 0;
  for (int32_t v : sizes) s.mData[i++] = v;
  return s;
}

// Builds models operator by operator; operand layouts default to NCHW for 4-D shapes.
class ModelBuilder {
 public:
  int32_t RW(std::initializer_list<int32_t> sizes, int32_t layout = -1) {
    DnnReadWriteOperand op;
    op.name = "t" + std::to_string(model.readWriteOperands.size());
    op.desc.shape = Shape(sizes);
    // A given layout of 0 or more wins. Otherwise a 4-D shape gets 9 and other shapes get their
    // rank, so {1, 128} gets 2. RO falls back to the rank for 4-D shapes too.
    op.desc.layoutKind = layout >= 0 ? layout : (sizes.size() == 4 ? 9 : static_cast<int32_t>(sizes.size()));
    return model.AddReadWriteOperand(op);
  }
  int32_t RO(const std::vector<float>& values, std::initializer_list<int32_t> sizes, int32_t layout = -1) {
    DnnReadOnlyOperand op;
    op.name = "w" + std::to_string(model.readOnlyOperands.size());
    op.desc.shape = Shape(sizes);
    op.desc.layoutKind = layout >= 0 ? layout : static_cast<int32_t>(sizes.size());
    // With no values the operand has a shape but no data. The number of values is not compared
    // with sizes, so the caller must match them, as 108 floats do for {4, 3, 3, 3}.
    if (!values.empty()) {
      op.data.Allocate(values.size() * 4, 64);
      std::memcpy(op.data.Data(), values.data(), values.size() * 4);
    }
    return model.AddReadOnlyOperand(op);
  }
  static DnnOperator Op(int32_t kind, std::vector<int32_t> inputs, std::vector<int32_t> outputs,
                        std::vector<int32_t> weights = {}, int32_t wsLayout = 0) {
    DnnOperator op;
    op.kind = kind;
    op.inputs = std::move(inputs);
    op.outputs = std::move(outputs);
    op.weights = std::move(weights);
    // One layout serves input and output, and the hash is that same number; 0 leaves the
    // operator's working layouts at their defaults.
    if (wsLayout) {
      op.wsLayouts.inLayoutKinds = {wsLayout};
      op.wsLayouts.outLayoutKinds = {wsLayout};
      op.wsLayoutsHash = wsLayout;
    }
    return op;
  }
  int32_t Add(const DnnOperator& op) { return model.AddOperator(op); }
  // Derives producers and consumers; inputs and outputs as given.
  bool Finish(std::vector<int32_t> inputs, std::vector<int32_t> outputs) {
    model.SetInputsOutputs(inputs, outputs);
    return model.Validate(false);
  }

  DnnModel model;
};

using RefDevice = dnn::NDnnDevice::CpuRefDevice;

// A reference device with the NCHW set (or the NHWC set) and the layout-free set.
inline std::unique_ptr<RefDevice> MakeDevice(bool nhwc = false) {
  dnn::NDnnOperator::RegisterBuiltinCustomOperators();
  auto device = std::make_unique<RefDevice>();
  device->RegisterKernel(10234, {&dnn::NDnnOperator::CreateScaleChannelKernel, &dnn::NDnnOperator::IsScaleChannelSupported});
  if (nhwc)
    device->RegisterNHWCKernels();
  else
    device->RegisterNCHWKernels();
  device->Initialize();
  return device;
}

// Compiles and runs a model on the reference device: inputs are dense floats in the operands' own layouts.
struct Runner {
  explicit Runner(bool nhwc = false) : device(MakeDevice(nhwc)), compilation(device.get()) {}

  // Has to succeed before SetInput, Run and Output are used, since these work through the
  // execution created here.
  bool Compile(const DnnModel& model, int32_t ioLayout = 0, int32_t preferred = 0, bool planMemory = true) {
    dnn::NDnnDevice::DnnCompileOptions options;
    options.planMemory = planMemory;
    if (!compilation.Compile(model, ioLayout, preferred, options)) return false;
    return execution.Create(compilation, dnn::NDnnDevice::DnnExecutionOptions());
  }
  bool SetInput(size_t i, const NTensor::TensorShape& shape, const std::vector<float>& values) {
    NTensor::CpuTensor* t = execution.InputTensor(i);
    if (!t) return false;
    // The shape is set before Create, which is passed no size of its own. The count check follows,
    // so a false return can leave the tensor with its new shape but without the values.
    t->shape = shape;
    if (!t->Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, NStorage::StorageParams(), 64))
      return false;
    if (values.size() != static_cast<size_t>(shape.Count64())) return false;
    std::memcpy(t->Data(), values.data(), values.size() * 4);
    return true;
  }
  bool Run(bool checkShapes = true) {
    dnn::NDnnDevice::DnnExecuteHook<RefDevice> hook(false);
    return execution.Start(checkShapes, hook);
  }
  std::vector<float> Output(size_t i) {
    NTensor::CpuTensor* t = execution.OutputTensor(i);
    if (!t || !t->Data()) return {};
    // The result is a copy, so it stays valid when the model runs again; a missing tensor or one
    // without data gives an empty vector.
    return std::vector<float>(t->Data(), t->Data() + t->shape.Count64());
  }
  NTensor::TensorShape OutputShape(size_t i) {
    NTensor::CpuTensor* t = execution.OutputTensor(i);
    return t ? t->shape : NTensor::TensorShape();
  }

  // Members are built in this order and destroyed in reverse. The constructor passes the device's
  // pointer to compilation, so device has to stay first, and execution, created from compilation,
  // comes last.
  std::unique_ptr<RefDevice> device;
  dnn::NDnnDevice::DnnCompilation<RefDevice> compilation;
  dnn::NDnnDevice::DnnExecution<RefDevice> execution;
};

// A small model touching most kinds: conv (ReLU) -> max pool, a ScaleChannel branch, concat, eltwise, flatten,
// fully connected and softmax; input 1x3x8x8 NCHW, output 1x4.
inline DnnModel SampleModel() {
  using namespace dnn::NDnnOperator;
  // The custom types have to be registered before CreateCustomOperator asks for one below.
  RegisterBuiltinCustomOperators();
  ModelBuilder b;
  const int in = b.RW({1, 3, 8, 8});
  const int conv = b.RW({1, 4, 8, 8}), pool = b.RW({1, 4, 4, 4}), scaled = b.RW({1, 4, 4, 4});
  // Joining two 4-channel tensors gives 8 channels, and 8 * 4 * 4 = 128 values enter the fully
  // connected step.
  const int cat = b.RW({1, 8, 4, 4}), sum = b.RW({1, 8, 4, 4}), flat = b.RW({1, 128}, 2), fc = b.RW({1, 4}, 2),
            out = b.RW({1, 4}, 2);
  auto rnd = [](size_t n, uint32_t seed) {
    std::vector<float> v(n);
    uint32_t s = seed;
    for (auto& x : v) {
      s = s * 1664525u + 1013904223u;
      // The shift leaves 24 bits, which a float holds exactly: 0 becomes -1, 8388608 becomes 0,
      // and the largest, 16777215, stays just below 1.
      x = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
    }
    return v;
  };
  // 4 filters of 3x3 over 3 channels need 4 * 3 * 3 * 3 = 108 weights; the 4 further values are
  // one bias per output channel.
  DnnOperator c = ModelBuilder::Op(OperatorKindConv2D, {in}, {conv}, {b.RO(rnd(108, 1), {4, 3, 3, 3}), b.RO(rnd(4, 2), {4})}, 9);
  c.name = "conv1";
  c.params.Conv2DParams.activationKind = ActivationKindReLU;
  c.params.Conv2DParams.filter2DParams = {3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  c.params.Conv2DParams.inputC = 3;
  c.params.Conv2DParams.outputC = 4;
  c.params.Conv2DParams.groups = 1;
  c.params.Conv2DParams.hasBias = 1;
  b.Add(c);
  DnnOperator p = ModelBuilder::Op(OperatorKindPooling2D, {conv}, {pool}, {}, 9);
  p.name = "pool1";
  p.params.Pooling2DParams.filter2DParams = {2, 2, 0, 0, 0, 0, 0, 2, 2, 1, 1};
  p.params.Pooling2DParams.poolingKind = PoolingKindMax;
  b.Add(p);
  auto custom = CreateCustomOperator(kCustomTypeScaleChannel);
  if (custom) {
    DnnOperator sc(custom);
    sc.inputs = {pool};
    sc.outputs = {scaled};
    sc.weights = {b.RO(rnd(4, 3), {4}, 1)};
    sc.name = "scale";
    b.Add(sc);
  }
  DnnOperator cc = ModelBuilder::Op(OperatorKindConcat, {pool, scaled}, {cat}, {}, 9);
  cc.params.ConcatParams.axis = 1;
  b.Add(cc);
  // Both inputs are the same tensor, so the maximum leaves the values unchanged while one operator
  // consumes cat twice.
  DnnOperator e = ModelBuilder::Op(OperatorKindElementWise, {cat, cat}, {sum}, {}, 9);
  e.params.ElementWiseParams.elementWiseKind = ElementWiseKindMax;
  b.Add(e);
  DnnOperator f = ModelBuilder::Op(OperatorKindFlatten, {sum}, {flat});
  f.params.FlattenParams = {1, -1};
  b.Add(f);
  DnnOperator fcop = ModelBuilder::Op(OperatorKindFullyConnected, {flat}, {fc}, {b.RO(rnd(512, 4), {128, 4})});
  fcop.params.FullyConnectedParams = {0, 0, 0, 128, 4, 1, 0};
  b.Add(fcop);
  DnnOperator sm = ModelBuilder::Op(OperatorKindSoftmax, {fc}, {out});
  sm.params.SoftmaxParams = {1, 1.0f};
  b.Add(sm);
  b.model.version = "sample-1";
  b.model.table1["classes"] = {0, 1, 2, 3};
  b.model.table0["b"] = {7};
  b.model.table0["a"] = {5, 6};
  b.Finish({in}, {out});
  return b.model;
}

// Deterministic pseudo-random floats in [-1, 1).
inline std::vector<float> Random(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  // Unsigned arithmetic wraps, so the sequence depends on the seed alone; seed 0 starts from state
  // 1.
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
  }
  return v;
}

}  // namespace velk::testing
