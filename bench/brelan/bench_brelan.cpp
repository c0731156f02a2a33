// The label library's MKL-DNN device on a MobileNet-shaped network (3x3 stem, 13 depthwise + pointwise blocks with
// ReLU, global average pooling, 1000-way fully connected, softmax; 224x224x3 input, random weights), next to the
// reference device and next to OpenCV's DNN module running the same network with the same weights. One iteration
// is one image. Each runs once with one thread (what the library does: it starts no threads) and once with every
// core. Before timing, each path's output is checked against the reference device's.
//
// oneDNN runs on OpenMP here. With more than one thread on a machine that is already busy, OpenMP's default
// spinning at barriers can cost far more than the work; run with OMP_WAIT_POLICY=passive there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <vector>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/MKLDNN/DnnDevMKLDNN.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Device/DnnCompilation.h"
#include "Velk/DNN/Device/DnnExecution.h"
#include "Velk/DNN/Model/DnnModel.h"

namespace {

using namespace velk;
using namespace velk::dnn;
using NDnnOperator::DnnOperator;

// One convolution. A depthwise layer has inC equal to outC and is run as inC groups, so each of
// its filters sees one input channel; the others run as one group over all inC channels.
struct Layer {
  int inC, outC, stride;
  bool depthwise;
  int kernel;
};

// Gives 27 convolutions: the stem, then a depthwise and a pointwise layer for each block. Weights,
// BuildModel and BuildOpenCvNet all walk this list in the same order, so a layer's position is
// also its index into Weights::filters and Weights::biases.
std::vector<Layer> MobileNetLayers() {
  std::vector<Layer> layers = {{3, 32, 2, false, 3}};
  // Each pair is {output channels, stride}. With c at 64, the pair {128, 2} becomes a depthwise
  // {64, 64, 2, true, 3}, which does the downsampling, and a pointwise {64, 128, 1, false, 1},
  // which widens the channels.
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

// A small linear congruential generator on wrapping 32-bit arithmetic, so a seed gives the same
// values on each run and to each path under comparison.
std::vector<float> Random(size_t n, uint32_t seed, float scale) {
  std::vector<float> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits, which a float holds exactly, are mapped to [-1, 1) and then scaled. For s
    // >> 8 equal to 12582912, the division gives 1.5 and x becomes 0.5 * scale.
    x = (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * scale;
  }
  return v;
}

// Every weight of the network, shared by all three paths.
struct Weights {
  // Each tensor takes the next seed, so layer li has filter seed 1 + 2 * li and bias seed 2 + 2 *
  // li, and the fully connected weights and bias get 55 and 56. Adding or moving a layer changes
  // the values of the tensors drawn after it.
  Weights() {
    uint32_t seed = 1;
    for (const Layer& l : MobileNetLayers()) {
      const int inCg = l.depthwise ? 1 : l.inC;
      // Scaling by the inputs per output value keeps the signal from exploding or dying out over
      // the 27 layers. A 3x3 depthwise filter gets sqrt(2/9), about 0.47; a pointwise filter over
      // 512 channels gets sqrt(2/512) = 0.0625.
      const float scale = std::sqrt(2.0f / static_cast<float>(inCg * l.kernel * l.kernel));
      filters.push_back(Random(size_t(l.outC) * inCg * l.kernel * l.kernel, seed++, scale));
      biases.push_back(Random(l.outC, seed++, 0.1f));
    }
    fc = Random(1024 * 1000, seed++, 0.05f);  // input-major: 1024 rows of 1000
    fcBias = Random(1000, seed++, 0.1f);
  }
  std::vector<std::vector<float>> filters, biases;
  std::vector<float> fc, fcBias;
};

// Built on the first call and kept until the program exits, so the references handed out stay
// valid and the generation is paid for once.
const Weights& SharedWeights() {
  static const Weights weights;
  return weights;
}

const std::vector<float>& Image() {
  static const std::vector<float> image = Random(3 * 224 * 224, 99, 1.0f);
  return image;
}

// A logger that drops what it is given, so that engine messages neither mix with the benchmark
// table nor cost output time.
class Silence : public NLogging::CLogger {
 public:
  void Write(const char*, bool) override {}
  void Flush() override {}
};

void SilenceEngine() {
  // Static because SetLogger receives a pointer to it, which has to stay valid after this function
  // returns. One object serves all levels.
  static Silence silence;
  for (int l = 0; l < NLogging::LogLevelCount; ++l) NLogging::SetLogger(l, &silence);
}

// Builds the graph front to back. Adding an operand returns the index by which operators refer to
// it, so an operand has to be added before the operator that names it.
NDnnModel::DnnModel BuildModel() {
  const Weights& w = SharedWeights();
  NDnnModel::DnnModel m;
  // Adds an operand for data computed at run time: only a shape and a layout, no contents. The 4-D
  // feature maps are given layout 9 and the 2-D ones layout 2.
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
    // For constants the layout number is simply the number of dimensions: 4 for convolution
    // filters, 2 for the fully connected matrix, 1 for biases.
    op.desc.layoutKind = static_cast<int32_t>(sizes.size());
    op.desc.shape.SetDim(static_cast<int32_t>(sizes.size()));
    int i = 0;
    for (int32_t v : sizes) op.desc.shape.mData[i++] = v;
    op.data.Allocate(values.size() * 4, 64);
    // Copies the floats into the operand's own buffer; the 4 is the size of a float in bytes. The
    // shared vectors stay as they are for the other paths.
    std::memcpy(op.data.Data(), values.data(), values.size() * 4);
    return m.AddReadOnlyOperand(op);
  };
  const int input = rw({1, 3, 224, 224}, 9);
  int x = input, size = 224;
  const auto layers = MobileNetLayers();
  for (size_t li = 0; li < layers.size(); ++li) {
    const Layer& l = layers[li];
    // Rounded-up division: stride 2 takes 224 to 112 and stride 1 leaves the size alone. Five
    // stride-2 layers bring the map down to 7x7 before pooling.
    size = (size + l.stride - 1) / l.stride;
    const int y = rw({1, l.outC, size, size}, 9);
    const int inCg = l.depthwise ? 1 : l.inC;
    DnnOperator op;
    op.kind = NDnnOperator::OperatorKindConv2D;
    op.inputs = {x};
    op.outputs = {y};
    op.weights = {ro(w.filters[li], {l.outC, inCg, l.kernel, l.kernel}), ro(w.biases[li], {l.outC})};
    op.wsLayouts.inLayoutKinds = {9};
    op.wsLayouts.outLayoutKinds = {9};
    op.wsLayoutsHash = 9;
    auto& c = op.params.Conv2DParams;
    c.activationKind = NDnnOperator::ActivationKindReLU;
    const int pad = l.kernel / 2;
    // Filled by position, so the order of the values matters. The symmetric pad of kernel / 2 is 1
    // for 3x3 and 0 for 1x1, which keeps the size unchanged at stride 1.
    c.filter2DParams = {l.kernel, l.kernel, 0, pad, pad, pad, pad, l.stride, l.stride, 1, 1};
    // Stride-2 layers pad like SAME (one pixel after) so that the sizes halve exactly.
    if (l.stride == 2) c.filter2DParams = {l.kernel, l.kernel, 1, 0, 0, 0, 0, l.stride, l.stride, 1, 1};
    c.inputC = l.inC;
    c.outputC = l.outC;
    // Has to agree with the filter shape above: with inC groups each filter covers one channel,
    // hence inCg of 1.
    c.groups = l.depthwise ? l.inC : 1;
    c.hasBias = 1;
    m.AddOperator(op);
    // This layer's output operand is the next layer's input.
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
  // The two are initialized from left to right, so logits gets its operand index before probs.
  const int logits = rw({1, 1000}, 2), probs = rw({1, 1000}, 2);
  DnnOperator fc;
  fc.kind = NDnnOperator::OperatorKindFullyConnected;
  fc.inputs = {pooled};
  fc.outputs = {logits};
  fc.weights = {ro(w.fc, {1024, 1000}), ro(w.fcBias, {1000})};
  // Also filled by position. The 1024 and 1000 repeat the dimensions of the weight operand and
  // must change together with it.
  fc.params.FullyConnectedParams = {0, 0, 0, 1024, 1000, 1, 1};
  m.AddOperator(fc);
  DnnOperator sm;
  sm.kind = NDnnOperator::OperatorKindSoftmax;
  sm.inputs = {logits};
  sm.outputs = {probs};
  sm.params.SoftmaxParams = {1, 1.0f};
  m.AddOperator(sm);
  // One input and one output, which is why the callers below ask the execution for tensor 0 of
  // each.
  m.SetInputsOutputs({input}, {probs});
  m.Validate(false);
  return m;
}

// The network compiled for one device type, with the image already loaded. The constructor does
// all the setup and reports through ok; check ok before calling Run or Output.
template <class Device>
struct Engine {
  using Compilation = NDnnDevice::DnnCompilation<Device>;
  using Execution = NDnnDevice::DnnExecution<Device>;

  // Registers kernels, initializes the device, compiles, creates the execution and fills the
  // input, stopping at the first step that fails. The thread count is used only for the MKL-DNN
  // device.
  explicit Engine(int threads) : compilation(&device) {
    SilenceEngine();
    // Must be if constexpr: for the reference device the branch is discarded at compile time, so
    // that type needn't have these two methods.
    if constexpr (std::is_same_v<Device, NDnnDevice::MkldnnDevice>) {
      device.RegisterMkldnnKernels();
      device.SetMaxThreads(threads);
    }
    // Registered for both device types; the MKL-DNN device gets these after its own kernels. All
    // registration comes before Initialize.
    device.RegisterNCHWKernels();
    if (!device.Initialize()) return;
    NDnnDevice::DnnCompileOptions options;
    options.planMemory = true;
    const int32_t preferred = std::is_same_v<Device, NDnnDevice::MkldnnDevice> ? 14 : 0;
    // The && means that no execution is created from a compilation that failed.
    ok = compilation.Compile(BuildModel(), 0, preferred, options) && execution.Create(compilation, {});
    if (!ok) return;
    // The shape is set before Create, and the copy is made only if Create succeeded. It moves 3 *
    // 224 * 224 floats, 602112 bytes. This happens once; Run does not fill the input again.
    NTensor::CpuTensor* in = execution.InputTensor(0);
    in->shape.SetDim(4);
    in->shape.mData[0] = 1, in->shape.mData[1] = 3, in->shape.mData[2] = 224, in->shape.mData[3] = 224;
    ok = in->Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, {}, 64);
    if (ok) std::memcpy(in->Data(), Image().data(), Image().size() * 4);
  }
  // Runs the network once over the loaded image. Callers read the output tensor straight
  // afterwards, so they rely on the work being finished when Start returns.
  bool Run() {
    NDnnDevice::DnnExecuteHook<NDnnDevice::CpuRefDevice> hook(false);
    return execution.Start(true, hook);
  }
  // Returns a copy, so the result outlives the engine; ReferenceOutput depends on this, as its
  // engine is destroyed when its lambda ends.
  std::vector<float> Output() {
    const NTensor::CpuTensor* t = execution.OutputTensor(0);
    return std::vector<float>(t->Data(), t->Data() + t->shape.Count64());
  }

  // The order of these members matters: compilation is constructed with the address of device, and
  // destruction in reverse order ends execution first and device last.
  Device device;
  Compilation compilation;
  Execution execution;
  bool ok = false;
};

// The reference device's probabilities, the yardstick of the other two paths.
const std::vector<float>& ReferenceOutput() {
  // Computed on the first call and then kept. A failure is kept too, as an empty vector, which
  // MatchesReference turns into false.
  static const std::vector<float> out = [] {
    Engine<NDnnDevice::CpuRefDevice> engine(1);
    return engine.ok && engine.Run() ? engine.Output() : std::vector<float>();
  }();
  return out;
}

// The allowed difference is a small absolute part plus a relative one: for a reference of 0.02 it
// is 1e-5 + 2e-5 = 3e-5. The absolute part keeps tiny probabilities from failing on rounding. The
// negated <= makes a NaN count as a mismatch, which a plain > would let through.
bool MatchesReference(const std::vector<float>& out) {
  const std::vector<float>& ref = ReferenceOutput();
  if (ref.empty() || out.size() != ref.size()) return false;
  for (size_t i = 0; i < out.size(); ++i)
    if (!(std::fabs(out[i] - ref[i]) <= 1e-5f + 1e-3f * std::fabs(ref[i]))) return false;
  return true;
}

int AllCores() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

void BM_ReferenceDevice(benchmark::State& state) {
  Engine<NDnnDevice::CpuRefDevice> engine(1);
  if (!engine.ok) return state.SkipWithError("the model did not compile");
  for (auto _ : state) {
    // Google Benchmark allows leaving the timed loop early only after SkipWithError, so the error
    // has to be set before the return.
    if (!engine.Run()) return state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(engine.execution.OutputTensor(0)->Data());
  }
}
BENCHMARK(BM_ReferenceDevice)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Argument: threads (0 = every core).
void BM_MkldnnDevice(benchmark::State& state) {
  const int threads = state.range(0) == 0 ? AllCores() : static_cast<int>(state.range(0));
  Engine<NDnnDevice::MkldnnDevice> engine(threads);
  if (!engine.ok) return state.SkipWithError("the model did not compile");
  // This run is untimed and serves two ends: it checks the output, and it takes the cost of
  // building the primitives out of the loop below.
  if (!engine.Run() || !MatchesReference(engine.Output()))
    return state.SkipWithError("the output differs from the reference device's");
  for (auto _ : state) {
    if (!engine.Run()) return state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(engine.execution.OutputTensor(0)->Data());
  }
  state.counters["threads"] = threads;
}
// Arg(1) and Arg(0) make two separate benchmarks, one thread and every core.
BENCHMARK(BM_MkldnnDevice)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the application pays per image before the first run: reading nothing, but compiling the whole network
// (weights reordered into the primitives' layouts) and building the primitives on the first run.
void BM_MkldnnCompileAndFirstRun(benchmark::State& state) {
  // The engine is created and destroyed inside the loop, so building the model, copying the
  // weights and tearing everything down are all timed. The shared weights and the image are
  // generated only on first use.
  for (auto _ : state) {
    Engine<NDnnDevice::MkldnnDevice> engine(1);
    if (!engine.ok || !engine.Run()) return state.SkipWithError("the model did not compile or run");
  }
}
BENCHMARK(BM_MkldnnCompileAndFirstRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same network through OpenCV's layer API, weights as above (the fully-connected ones transposed to
// OpenCV's output-major layout), the same SAME padding on stride-2 layers.
cv::dnn::Net BuildOpenCvNet() {
  const Weights& w = SharedWeights();
  cv::dnn::Net net;
  int prev = 0;  // the network input
  int size = 224, index = 0;
  const auto layers = MobileNetLayers();
  for (size_t li = 0; li < layers.size(); ++li) {
    const Layer& l = layers[li];
    cv::dnn::LayerParams conv;
    conv.type = "Convolution";
    // OpenCV wants layer names to be unique within a net, hence the index.
    conv.name = "conv" + std::to_string(index);
    conv.set("kernel_size", l.kernel);
    conv.set("stride", l.stride);
    conv.set("num_output", l.outC);
    conv.set("group", l.depthwise ? l.inC : 1);
    conv.set("bias_term", true);
    const int out = (size + l.stride - 1) / l.stride;
    // OpenCV takes asymmetric pads only as "SAME", whose split (the odd pixel after) is the engine's.
    if (l.stride == 2) {
      conv.set("pad_mode", "SAME");
    } else {
      conv.set("pad", l.kernel / 2);
    }
    const int inCg = l.depthwise ? 1 : l.inC;
    const int shape[4] = {l.outC, inCg, l.kernel, l.kernel};
    // cv::Mat takes a non-const pointer and doesn't copy, so the cast is needed and clone() gives
    // the layer memory of its own. The filter has to be the first blob and the bias the second.
    conv.blobs.push_back(cv::Mat(4, shape, CV_32F, const_cast<float*>(w.filters[li].data())).clone());
    conv.blobs.push_back(cv::Mat(1, l.outC, CV_32F, const_cast<float*>(w.biases[li].data())).clone());
    const int c = net.addLayer(conv.name, conv.type, conv);
    net.connect(prev, 0, c, 0);
    // Here the activation is a layer of its own, while BuildModel sets it as a parameter of the
    // convolution.
    cv::dnn::LayerParams relu;
    relu.type = "ReLU";
    relu.name = "relu" + std::to_string(index);
    const int r = net.addLayer(relu.name, relu.type, relu);
    net.connect(c, 0, r, 0);
    prev = r;
    size = out;
    ++index;
  }
  cv::dnn::LayerParams pool;
  pool.type = "Pooling";
  pool.name = "pool";
  pool.set("pool", "ave");
  pool.set("global_pooling", true);
  const int p = net.addLayer(pool.name, pool.type, pool);
  net.connect(prev, 0, p, 0);
  cv::dnn::LayerParams fc;
  fc.type = "InnerProduct";
  fc.name = "fc";
  fc.set("num_output", 1000);
  fc.set("bias_term", true);
  // One row per output. Element fc[k * 1000 + n] goes to row n, column k: for k = 2 and n = 5,
  // element 2005 lands in row 5, column 2. This matrix owns its memory, so it is pushed without a
  // clone.
  cv::Mat weights(1000, 1024, CV_32F);
  for (int k = 0; k < 1024; ++k)
    for (int n = 0; n < 1000; ++n) weights.at<float>(n, k) = w.fc[size_t(k) * 1000 + n];
  fc.blobs.push_back(weights);
  fc.blobs.push_back(cv::Mat(1, 1000, CV_32F, const_cast<float*>(w.fcBias.data())).clone());
  const int f = net.addLayer(fc.name, fc.type, fc);
  net.connect(p, 0, f, 0);
  cv::dnn::LayerParams sm;
  sm.type = "Softmax";
  sm.name = "prob";
  const int s = net.addLayer(sm.name, sm.type, sm);
  net.connect(f, 0, s, 0);
  // Pins OpenCV's own CPU code, so the comparison doesn't depend on which other backends the
  // library was built with.
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

// Argument: threads (0 = every core).
void BM_OpenCvDnn(benchmark::State& state) {
  const int threads = state.range(0) == 0 ? AllCores() : static_cast<int>(state.range(0));
  // The thread count is global to OpenCV, so it is put back on every way out: before the early
  // return on a mismatch, and at the end for both success and a caught exception.
  const int savedThreads = cv::getNumThreads();
  cv::setNumThreads(threads);
  try {
    cv::dnn::Net net = BuildOpenCvNet();
    const int shape[4] = {1, 3, 224, 224};
    // Wraps the shared image without copying; the data outlives the matrix because Image() is
    // static.
    const cv::Mat blob(4, shape, CV_32F, const_cast<float*>(Image().data()));
    net.setInput(blob);
    // The first pass, with its one-time setup, stays outside the timing, and its output is the one
    // checked.
    cv::Mat out = net.forward();
    const std::vector<float> probs(out.ptr<float>(), out.ptr<float>() + out.total());
    if (!MatchesReference(probs)) {
      cv::setNumThreads(savedThreads);
      return state.SkipWithError("OpenCV's output differs from the reference device's");
    }
    for (auto _ : state) {
      net.setInput(blob);
      out = net.forward();
      benchmark::DoNotOptimize(out.data);
    }
  } catch (const cv::Exception& e) {
    // No return here, so that control goes on to restore the thread count.
    state.SkipWithError(e.what());
  }
  cv::setNumThreads(savedThreads);
  state.counters["threads"] = threads;
}
BENCHMARK(BM_OpenCvDnn)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
