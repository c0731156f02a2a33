/*
 * Tests a CPU inference device built on oneDNN, from feature detection up to running a compiled
 * model. The first tests pin the chain that the rest relies on: processor features select an
 * alignment, the alignment sets the operand block size, and kernel lookup depends on operator kind
 * and layout. The execution tests then compile a small convolution model and check what a run
 * leaves behind in the calling process. Features are mostly overridden rather than detected, so
 * expectations don't depend on the host, and an override has to come before the Initialize call
 * that should see it.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <set>

#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnTestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn;
using namespace dnn::NDnnDevice;
using namespace dnn::NDnnOperator;

// Collects the registry keys into an ordered set, so comparisons don't depend on the registry's
// iteration order.
std::set<int32_t> Keys(const DnnDeviceBase& device) {
  std::set<int32_t> keys;
  for (const auto& [key, entry] : device.Registry()) keys.insert(key);
  return keys;
}

TEST(MkldnnDevice, NamesAlongTheDeviceLine) {
  EXPECT_STREQ(CpuRefDevice().GetName(), "CPURef");
  EXPECT_STREQ(IntelDevice().GetName(), "Intel");
  EXPECT_STREQ(MkldnnDevice().GetName(), "MKL-DNN");
}

TEST(MkldnnDevice, AlignmentFollowsTheBestVectorFeature) {
  // Alignments are in bytes and match the vector width, for example 512 bits / 8 = 64. AVX-512F
  // needs no companion flag to select 64, and an empty feature mask gives 0 instead of a fallback.
  struct Row {
    const char* name;
    uint32_t features;
    int32_t alignment;
  } rows[] = {
      {"AVX-512F", kFeaturesBlock16, 64},
      {"AVX-512F alone", ProcessorFeatureAVX512F, 64},
      {"AVX", kFeaturesBlock8, 32},
      {"SSE only", ProcessorFeatureSSE, 16},
      {"none", 0, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(AlignmentForFeatures(r.features), r.alignment) << r.name;
  // Every x86-64 processor has SSE; this machine's choice is one of the three.
  const int32_t own = AlignmentForFeatures(DetectProcessorFeatures());
  EXPECT_TRUE(own == 16 || own == 32 || own == 64) << own;
}

TEST(MkldnnDevice, InitializeRegistersOnceAndRenewsTheEngine) {
  LogCapture log;
  MkldnnDevice empty;
  EXPECT_FALSE(empty.Initialize());
  EXPECT_TRUE(log.Contains("No kernel is registered for this DNN device"));
  ASSERT_NE(empty.GetImplDetail(), nullptr) << "the engine is made before the base step refuses";
  EXPECT_TRUE(empty.GetImplDetail()->engine);

  MkldnnDevice device;
  device.OverrideProcessorFeatures(kFeaturesBlock8);
  device.RegisterMkldnnKernels();
  ASSERT_TRUE(device.Initialize());
  EXPECT_EQ(device.GetAlignment(), 32);
  // The comparison is exact, so a missing key and an extra one both fail. Registering another
  // kernel on this device means extending this list.
  const std::set<int32_t> expected = {0, 3, 7, 8, 9, 10, 13, 15, 16, 19, 14340, 14343, 14344, 14347, 14350};
  EXPECT_EQ(Keys(device), expected);
  // Kept only to compare addresses. The next Initialize replaces the engine, so this handle must
  // not be used as an engine after that.
  const dnnl_engine_t first = device.GetImplDetail()->engine.Get();

  device.OverrideProcessorFeatures(kFeaturesBlock16);
  ASSERT_TRUE(device.Initialize());
  EXPECT_EQ(Keys(device), expected);
  EXPECT_EQ(device.GetAlignment(), 64) << "the alignment is chosen again";
  EXPECT_NE(device.GetImplDetail()->engine.Get(), first);

  MkldnnDevice noSse;
  // With no features the alignment is 0, and Initialize refuses even though kernels were
  // registered beforehand.
  noSse.OverrideProcessorFeatures(0);
  noSse.RegisterMkldnnKernels();
  EXPECT_FALSE(noSse.Initialize());
  EXPECT_FALSE(noSse.IsInitialized());
  // Key 0 is in the set expected from a successful Initialize above, so its absence here shows
  // that the refusal came before that registration step.
  EXPECT_EQ(Keys(noSse).count(0), 0u) << "the layout-free set is not added";
  EXPECT_TRUE(noSse.GetImplDetail()->engine) << "the engine made before the failing step stays";
}

TEST(MkldnnDevice, SupportsBlockedKernelsAndTheOneDnnReorder) {
  auto device = MakeMkldnnDevice(kFeaturesBlock16);
  // With no operands supplied, the answers in this table rest on the operator alone: its kind and
  // its layout.
  std::vector<NDnnOperand::DnnReadWriteOperand> none;
  struct Row {
    const char* name;
    int32_t kind;
    int32_t layout;
    bool supported;
  } rows[] = {
      {"Conv2D in NCHWcB", OperatorKindConv2D, 14, true},
      {"Conv2D in NHWC", OperatorKindConv2D, 10, false},
      {"Conv2D in NCHW (reference)", OperatorKindConv2D, 9, true},
      {"Pooling2D in NCHWcB", OperatorKindPooling2D, 14, true},
      {"GlobalPooling2D in NCHWcB", OperatorKindGlobalPooling2D, 14, true},
      {"Softmax in NCHWcB", OperatorKindSoftmax, 14, false},
      {"ReLayout", OperatorKindReLayout, 0, true},
  };
  for (const Row& r : rows) {
    DnnOperator op = ModelBuilder::Op(r.kind, {0}, {1}, {}, r.layout);
    EXPECT_EQ(device->IsSupportOperator(op, none), r.supported) << r.name;
  }
  DnnOperator relayout = ModelBuilder::Op(OperatorKindReLayout, {0}, {1});
  auto kernel = device->CreateKernel(relayout);
  // The cast checks the concrete class behind the base pointer. It also gives null for a null
  // kernel, so this covers a failed creation as well as a wrong choice.
  EXPECT_NE(dynamic_cast<MkldnnBf::KerReLayout*>(kernel.get()), nullptr);
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {0}, {1}, {}, 14);
  EXPECT_NE(dynamic_cast<MkldnnNCHWcBf::KerConv2D*>(device->CreateKernel(conv).get()), nullptr);
}

TEST(MkldnnDevice, OperandBlockIsAlignmentOverElementSize) {
  IntelDevice device;
  device.OverrideProcessorFeatures(kFeaturesBlock8);
  device.RegisterNCHWKernels();
  ASSERT_TRUE(device.Initialize());
  DnnCompilation<IntelDevice> compilation(&device);
  // At 32-byte alignment the block is 32 divided by the element size: 32 / 4 = 8 for Float32, 32 /
  // 1 = 32 for UInt8, 32 / 8 = 4 for Float64 and 32 / 2 = 16 for Float16.
  struct Row {
    int32_t dataKind;
    int32_t block;
  } rows[] = {{NStorage::StorageDataKindFloat32, 8}, {NStorage::StorageDataKindUInt8, 32},
              {NStorage::StorageDataKindFloat64, 4}, {NStorage::StorageDataKindFloat16, 16}};
  for (const Row& r : rows) {
    NDnnOperand::DnnReadWriteOperand operand;
    operand.desc.dataKind = r.dataKind;
    compilation.mModel.readWriteOperands.push_back(operand);
  }
  ASSERT_TRUE(compilation.PrepareOperands());
  for (size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(compilation.mModel.readWriteOperands[i].desc.blockSize, rows[i].block) << "data kind " << rows[i].dataKind;

  // The four valid operands are still in the model, so a single unsupported data kind is enough to
  // fail the whole call.
  NDnnOperand::DnnReadWriteOperand bad;
  bad.desc.dataKind = 11;
  compilation.mModel.readWriteOperands.push_back(bad);
  EXPECT_FALSE(compilation.PrepareOperands());
}

TEST(MkldnnDevice, StatusLinesNameTheStatus) {
  LogCapture log;
  // A null message ends the line at the bracket, with no trailing space.
  LogMkldnnStatus(dnnl_invalid_arguments, nullptr);
  LogMkldnnStatus(dnnl_unimplemented, "while testing");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "[MKLDNN, status: invalid_arguments]");
  EXPECT_EQ(log.lines[1], "[MKLDNN, status: unimplemented] while testing");
}

TEST(MkldnnDevice, FusedActivationsThatBecomePostOperations) {
  // The alpha and beta columns hold what oneDNN should receive, which isn't always the input
  // order: ReLU6 passes 0 and 6, and the bound 6 becomes alpha of bounded_relu. A ReLUN with a
  // non-zero slope is refused, as are SoftPlus 2 1 and a Tanh with NaN, which compares unequal to
  // 1.
  struct Row {
    const char* name;
    ActivationParams activation;
    bool expressible;
    dnnl_alg_kind_t alg;
    float alpha, beta;
  } rows[] = {
      {"Linear", {ActivationKindLinear, 2.0f, 0.5f}, true, dnnl_eltwise_linear, 2.0f, 0.5f},
      {"ReLU with slope", {ActivationKindReLU, 0.1f, 3.0f}, true, dnnl_eltwise_relu, 0.1f, 3.0f},
      {"ReLU6", {ActivationKindReLUN, 0.0f, 6.0f}, true, dnnl_eltwise_bounded_relu, 6.0f, 0.0f},
      {"ReLUN with a slope", {ActivationKindReLUN, 0.1f, 6.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"Sigmoid", {ActivationKindSigmoid, 0.0f, 0.0f}, true, dnnl_eltwise_logistic, 0.0f, 0.0f},
      {"SoftPlus 1 1", {ActivationKindSoftPlus, 1.0f, 1.0f}, true, dnnl_eltwise_soft_relu, 1.0f, 1.0f},
      {"SoftPlus 2 1", {ActivationKindSoftPlus, 2.0f, 1.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"Tanh 1 1", {ActivationKindTanh, 1.0f, 1.0f}, true, dnnl_eltwise_tanh, 1.0f, 1.0f},
      {"Tanh NaN", {ActivationKindTanh, NAN, 1.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"PReLU", {ActivationKindPReLU, 0.0f, 0.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"ReLU1", {ActivationKindReLU1, 0.0f, 0.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"SoftSign", {ActivationKindSoftSign, 0.0f, 0.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"None", {ActivationKindNone, 0.0f, 0.0f}, false, dnnl_alg_kind_undef, 0, 0},
      {"unknown kind", {42, 0.0f, 0.0f}, false, dnnl_alg_kind_undef, 0, 0},
  };
  LogCapture log;
  for (const Row& r : rows) {
    // A fresh attribute for each row keeps the length check below at exactly one post-operation.
    MkldnnB::AttrHandle attr;
    ASSERT_EQ(MkldnnB::MakePostOpsAttr(attr, r.activation), r.expressible) << r.name;
    if (!r.expressible) continue;
    // This is a read-only view into attr, so it isn't destroyed here and is valid only while attr
    // lives.
    const_dnnl_post_ops_t ops = nullptr;
    ASSERT_EQ(dnnl_primitive_attr_get_post_ops(attr.Get(), &ops), dnnl_success);
    ASSERT_EQ(dnnl_post_ops_len(ops), 1) << r.name;
    float scale, alpha, beta;
    dnnl_alg_kind_t alg;
    ASSERT_EQ(dnnl_post_ops_get_params_eltwise(ops, 0, &scale, &alg, &alpha, &beta), dnnl_success);
    EXPECT_EQ(alg, r.alg) << r.name;
    EXPECT_EQ(scale, 1.0f) << r.name;
    EXPECT_EQ(alpha, r.alpha) << r.name;
    EXPECT_EQ(beta, r.beta) << r.name;
  }
  EXPECT_TRUE(log.lines.empty()) << "refusals are silent:\n" << log.All();
}

// Counts the threads of this process, one directory entry per thread, skipping the dot entries.
// Returns 0 if the directory can't be opened.
size_t ThreadCount() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// A few layers on a 1x3x32x32 input, enough for oneDNN to parallelise if it were allowed to.
DnnModel SmallConvModel() {
  using namespace dnn::NDnnOperator;
  ModelBuilder b;
  const int in = b.RW({1, 3, 32, 32}), c1 = b.RW({1, 32, 32, 32}), p = b.RW({1, 32, 16, 16});
  // The weights are 32 * 3 * 9 = 864 values for 32 filters of 3x3x3, plus 32 biases. Random gets
  // the same arguments on every call, and the thread comparison below relies on that producing the
  // same model twice. With stride 1 and padding 1 the size stays (32 + 2 - 3) + 1 = 32, and the
  // pooling then halves it to 16.
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {in}, {c1},
                                      {b.RO(Random(32 * 3 * 9, 1), {32, 3, 3, 3}), b.RO(Random(32, 2), {32})}, 9);
  auto& cp = conv.params.Conv2DParams;
  cp.activationKind = ActivationKindReLU;
  cp.filter2DParams = {3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1};
  cp.inputC = 3, cp.outputC = 32, cp.groups = 1, cp.hasBias = 1;
  b.Add(conv);
  DnnOperator pool = ModelBuilder::Op(OperatorKindPooling2D, {c1}, {p}, {}, 9);
  pool.params.Pooling2DParams.filter2DParams = {2, 2, 0, 0, 0, 0, 0, 2, 2, 1, 1};
  pool.params.Pooling2DParams.poolingKind = PoolingKindMax;
  b.Add(pool);
  // ASSERT_TRUE can't be used here, because it returns without a value and this function returns a
  // model.
  EXPECT_TRUE(b.Finish({in}, {p}));
  return b.model;
}

TEST(MkldnnExecution, RunsStartNoThreadsAndRestoreTheFloatingPointEnvironment) {
  LogCapture log(false);
  MkldnnRunner runner(kFeaturesBlock16);
  dnn::NDnnDevice::DnnExecuteHook<RefDevice> hook(false);
  EXPECT_FALSE(runner.execution.Start(true, hook)) << "no state before Create";
  ASSERT_TRUE(runner.Compile(SmallConvModel()));
  ASSERT_TRUE(runner.SetInput(0, Shape({1, 3, 32, 32}), Random(3 * 32 * 32, 3)));

  // Taken after Compile, so the later comparison covers only threads that the runs themselves add.
  const size_t threadsBefore = ThreadCount();
  const int rounding = std::fegetround();
  // A non-default mode is set so that a run which left rounding at nearest would be noticed.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  // Raised beforehand so that the zero check after the run proves the flags were cleared, not
  // merely never set.
  std::feraiseexcept(FE_INEXACT | FE_DIVBYZERO);
  ASSERT_TRUE(runner.Run());
  EXPECT_EQ(std::fegetround(), FE_UPWARD) << "the caller's rounding mode comes back";
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "flags are cleared after the run";
  // Put back before the second run, whose output becomes the reference result, and so that later
  // tests don't inherit upward rounding.
  std::fesetround(rounding);
  ASSERT_TRUE(runner.Run()) << "a second run gets its own stream";
  EXPECT_EQ(ThreadCount(), threadsBefore);

  // More threads when the device allows them, and the same result.
  const std::vector<float> single = runner.Output(0);
  // The limit is raised before compiling again, and the input is set again for the newly compiled
  // model. The outputs are compared with Near rather than for exact equality.
  runner.device->SetMaxThreads(4);
  ASSERT_TRUE(runner.Compile(SmallConvModel()));
  ASSERT_TRUE(runner.SetInput(0, Shape({1, 3, 32, 32}), Random(3 * 32 * 32, 3)));
  ASSERT_TRUE(runner.Run());
  EXPECT_TRUE(Near(runner.Output(0), single));
}

TEST(MkldnnExecution, SseOnlyBlockHasNoOneDnnFormat) {
  LogCapture log;
  // An alignment of 16 bytes gives blocks of 16 / 4 = 4 floats. The device itself initializes, and
  // the refusal comes only at compile time, at operator 0, the convolution that was added first.
  MkldnnRunner runner(ProcessorFeatureSSE);
  EXPECT_EQ(runner.device->GetAlignment(), 16);
  EXPECT_FALSE(runner.Compile(SmallConvModel()));
  EXPECT_TRUE(log.Contains("Failed to compile kernel for operator 0")) << log.All();
}

}  // namespace
}  // namespace velk::testing
