// Device registry, kernel memory requests, compilation and execution with reshapes, hooks and the profiler.
#include <gtest/gtest.h>

#include <filesystem>

#include "Velk/DNN/Device/DnnDebugDumpHook.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using namespace dnn::NDnnDevice;

DnnOperator Relu(int32_t in, int32_t out, int32_t layout = 0) {
  DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {in}, {out}, {}, layout);
  op.params.ActivationParams = {ActivationKindReLU, 0, 0};
  return op;
}

TEST(DeviceRegistry, InitializeOnceAndLookUpExactKeys) {
  RefDevice device;
  EXPECT_STREQ(device.GetName(), "CPURef");
  {
    LogCapture log;
    EXPECT_FALSE(device.Initialize());
    EXPECT_TRUE(log.Contains("No kernel is registered for this DNN device"));
  }
  device.RegisterNHWCKernels();
  ASSERT_TRUE(device.Initialize());
  EXPECT_EQ(device.Registry().size(), 19u);
  ASSERT_TRUE(device.Initialize());
  EXPECT_EQ(device.Registry().size(), 19u);
  RefDevice nchw;
  nchw.RegisterNCHWKernels();
  ASSERT_TRUE(nchw.Initialize());
  EXPECT_EQ(nchw.Registry().size(), 20u);

  DnnOperator flatten;
  flatten.kind = OperatorKindFlatten;
  flatten.wsLayoutsHash = 9;
  EXPECT_FALSE(nchw.IsSupportOperator(flatten, {}));
  flatten.wsLayoutsHash = 0;
  EXPECT_TRUE(nchw.IsSupportOperator(flatten, {}));
  DnnOperator conv;
  conv.kind = OperatorKindConv2D;
  conv.wsLayoutsHash = 9;
  EXPECT_NE(dynamic_cast<dnn::CpuRefNCHWf::KerConv2D*>(nchw.CreateKernel(conv).get()), nullptr);
  conv.wsLayoutsHash = 10;
  EXPECT_NE(dynamic_cast<dnn::CpuRefNHWCf::KerConv2D*>(device.CreateKernel(conv).get()), nullptr);
  conv.kind = OperatorKindConv2DTranspose;
  EXPECT_FALSE(device.IsSupportOperator(conv, {}));
  RegisterBuiltinCustomOperators();
  auto custom = CreateCustomOperator(kCustomTypeScaleChannel);
  ASSERT_TRUE(custom);
  DnnOperator sc(custom);
  EXPECT_EQ(GetKernelKey(sc), 10234);
  EXPECT_FALSE(nchw.IsSupportOperator(sc, {}));
  nchw.RegisterKernel(15, {&dnn::CpuRefBf::KerDropout::Create, nullptr});
  DnnOperator relayout;
  relayout.kind = OperatorKindReLayout;
  EXPECT_NE(dynamic_cast<dnn::CpuRefBf::KerDropout*>(nchw.CreateKernel(relayout).get()), nullptr);
  EXPECT_FALSE(nchw.IsSupportOperator(relayout, {}));  // an entry without a support test supports nothing
}

TEST(KernelMemory, RequestsSharingAndWeightBinding) {
  DnnMemoryRequirements reqs;
  reqs.requirements.resize(4);
  reqs.owners = {0, 0, 1, 3};
  LogCapture log;
  EXPECT_TRUE(detail::RequireMemory(&reqs, 2, {16, 64}));
  EXPECT_TRUE(detail::RequireMemory(&reqs, 2, {32, 64}));
  EXPECT_TRUE(log.Contains("readWriteOperand[2] requires memory more than once, only the last requirement will be kept"));
  EXPECT_EQ(reqs.requirements[2].size, 32u);
  EXPECT_FALSE(detail::RequireMemory(&reqs, 4, {16, 64}));
  EXPECT_TRUE(detail::RequireMemory(nullptr, 0, {0, 0}));
  ASSERT_TRUE(detail::ShareMemory(&reqs, 3, 2));
  EXPECT_EQ(reqs.owners[3], 0);  // the root of 2's chain, never 2 itself
  EXPECT_FALSE(detail::ShareMemory(&reqs, 4, 0));

  ModelBuilder b;
  const int out = b.RW({1, 0, 2, 2});
  DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {}, {out});
  DnnCompileContext ctx{&b.model.readWriteOperands, &b.model.readOnlyOperands};
  reqs.requirements.assign(1, {});
  EXPECT_FALSE(detail::RequireOutputMemory(&reqs, op, ctx, 4, 64));

  DnnReadOnlyOperand halfs;
  halfs.desc.dataKind = NStorage::StorageDataKindFloat16;
  halfs.desc.shape = Shape({2});
  halfs.data.Allocate(4, 64);
  NTensor::CpuTensor t;
  EXPECT_FALSE(detail::BindOperandTensor(halfs, 0, 0, t));
  EXPECT_TRUE(t.IsEmpty());
}

// A ReLU that counts its Reshape and Execute calls.
struct Counts {
  int reshape = 0, execute = 0;
  std::string sequence;
};
Counts gCounts;
class CountingRelu : public dnn::CpuRefBf::KerActivation {
 public:
  static std::unique_ptr<IDnnKernel> Create() { return std::make_unique<CountingRelu>(); }
  bool Reshape(DnnCpuWorkspace&) override {
    ++gCounts.reshape;
    gCounts.sequence += "R";
    return true;
  }
  bool Execute(DnnCpuWorkspace& ws) override {
    ++gCounts.execute;
    gCounts.sequence += "E";
    return KerActivation::Execute(ws);
  }
};

// conv 3x3 pad 1 (NCHW) -> max pool 2x2 -> counting ReLU
ModelBuilder ConvPoolRelu() {
  ModelBuilder b;
  const int x = b.RW({1, 1, 4, 4}), c = b.RW({1, 1, 4, 4}), p = b.RW({1, 1, 2, 2}), y = b.RW({1, 1, 2, 2});
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {x}, {c}, {b.RO(std::vector<float>(9, 1.0f), {1, 1, 3, 3})}, 9);
  conv.params.Conv2DParams = {0, 0, 0, {3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 1, 1, 1, 0};
  conv.name = "conv";
  DnnOperator pool = ModelBuilder::Op(OperatorKindPooling2D, {c}, {p}, {}, 9);
  pool.params.Pooling2DParams.filter2DParams = {2, 2, 0, 0, 0, 0, 0, 2, 2, 1, 1};
  pool.params.Pooling2DParams.poolingKind = PoolingKindMax;
  b.Add(conv);
  b.Add(pool);
  b.Add(Relu(p, y));
  b.Finish({x}, {y});
  return b;
}

TEST(Execution, ReshapedInputsReachEveryDownstreamOperator) {
  ModelBuilder b = ConvPoolRelu();
  Runner run;
  run.device->RegisterKernel(0, {&CountingRelu::Create, [](const DnnOperator& op, const auto&) { return op.kind == 0; }});
  {
    dnn::NDnnDevice::DnnExecution<RefDevice> fresh;
    DnnExecuteHook<RefDevice> hook;
    EXPECT_FALSE(fresh.IsCreated());
    EXPECT_FALSE(fresh.Start(true, hook));
  }
  ASSERT_TRUE(run.Compile(b.model));
  gCounts = {};
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 4, 4}), std::vector<float>(16, 1.0f)));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(gCounts.reshape, 1);
  EXPECT_EQ(run.Output(0), (std::vector<float>{9, 9, 9, 9}));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(gCounts.reshape, 1);
  EXPECT_EQ(gCounts.execute, 2);

  // A larger image: shapes are recalculated, outputs rebound (pools grow) and kernels prepare again.
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 8, 8}), std::vector<float>(64, 1.0f)));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(gCounts.sequence, "REERE");
  EXPECT_TRUE(run.OutputShape(0) == Shape({1, 1, 4, 4}));
  EXPECT_EQ(run.Output(0)[5], 9.0f);

  // Without the shape check the operands keep their shapes: the conv sees a tensor that does not match and fails
  // instead of reading past it.
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 2, 2}), std::vector<float>(4, 1.0f)));
  LogCapture quiet(false);
  EXPECT_TRUE(run.Run(false));
  EXPECT_TRUE(run.OutputShape(0) == Shape({1, 1, 4, 4}));
}

class FailingHook : public DnnExecuteHook<RefDevice> {
 public:
  using DnnExecuteHook::DnnExecuteHook;
  bool BeforeKernel(IDnnKernel&, DnnWorkspace<RefDevice>&) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

TEST(Execution, HooksProfilerAndDebugDump) {
  ModelBuilder b = ConvPoolRelu();
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 4, 4}), std::vector<float>(16, 1.0f)));
  FailingHook disabled(false);
  EXPECT_TRUE(run.execution.Start(true, disabled));
  EXPECT_EQ(disabled.calls, 0);
  FailingHook enabled(true);
  EXPECT_FALSE(run.execution.Start(true, enabled));
  EXPECT_EQ(enabled.calls, 1);
  DnnExecuteHook<RefDevice> plain(true);
  EXPECT_TRUE(run.execution.Start(true, plain));
  EXPECT_EQ(run.Output(0), (std::vector<float>{9, 9, 9, 9}));

  auto& ws = run.execution.Workspace();
  ws.SetProfilerEnabled(true);
  ws.Profiler().BeginFrame(0);
  ASSERT_TRUE(run.Run());
  ws.Profiler().EndFrame();
  const auto& nodes = ws.Profiler().Frames()[0];
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[1].name, "DnnExecutionBase::Start()");
  EXPECT_EQ(nodes[2].name, "Op[0]");
  EXPECT_EQ(nodes[4].name, "Op[2]");
  ws.SetProfilerEnabled(false);

  const auto dir = std::filesystem::temp_directory_path() / "velk_dump";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  SetModuleDir(dir.string() + "/");
  DnnDebugDumpHook<RefDevice> dump(true);
  dump.filePrefix = "run1";
  LogCapture log;
  ASSERT_TRUE(run.execution.Start(true, dump));
  EXPECT_EQ(dump.FileName(3, "Input", 1), dir.string() + "/run1_Op[3]_Input[1].npy");
  SetModuleDir("");
  EXPECT_TRUE(std::filesystem::exists(dir / "run1_Op[0]_Input[0].npy"));
  EXPECT_TRUE(std::filesystem::exists(dir / "run1_Op[2]_Output[0].npy"));
  EXPECT_EQ(log.lines[0], "Op[0]: DwConv2D3x3s1p1");
  EXPECT_EQ(log.lines[1], "{");
  EXPECT_EQ(log.lines[2], "    Name: conv");
  EXPECT_EQ(log.lines[3], "    Desc: inC=1, outC=1");
  EXPECT_TRUE(log.Contains("    Desc: -"));
  dump.filePrefix.clear();
  EXPECT_EQ(dump.FileName(3, "Input", 1), "./Op[3]_Input[1].npy");
  std::filesystem::remove_all(dir);
}

TEST(Compilation, FailuresNameTheOperatorAndPlansAreStable) {
  {
    ModelBuilder b;
    const int x = b.RW({1, 2, 2, 2}), y = b.RW({1, 2, 2, 2});
    DnnOperator lrn = ModelBuilder::Op(OperatorKindLRN, {x}, {y}, {}, 9);
    lrn.params.LRNParams = {1, 1, 1, 1, 0};
    lrn.name = "norm";
    b.Add(lrn);
    ASSERT_TRUE(b.Finish({x}, {y}));
    LogCapture log;
    Runner run;
    EXPECT_FALSE(run.Compile(b.model));
    EXPECT_TRUE(log.Contains("Failed to create kernel for operator 0: norm")) << log.All();
  }
  {
    // A PReLU whose slope count is neither 1 nor the channel count fails its kernel's compile.
    ModelBuilder b;
    const int x = b.RW({1, 3, 2, 2}), y = b.RW({1, 3, 2, 2}), z = b.RW({1, 3, 2, 2});
    b.Add(Relu(x, y, 9));
    DnnOperator prelu = ModelBuilder::Op(OperatorKindActivation, {y}, {z}, {b.RO({0.1f, 0.2f}, {2})}, 9);
    prelu.params.ActivationParams = {ActivationKindPReLU, 0, 0};
    prelu.name = "prelu";
    b.Add(prelu);
    ASSERT_TRUE(b.Finish({x}, {z}));
    LogCapture log;
    Runner run;
    EXPECT_FALSE(run.Compile(b.model));
    EXPECT_TRUE(log.Contains("PReLU has 2 slopes for 3 channels")) << log.All();
    EXPECT_TRUE(log.Contains("Failed to compile kernel for operator 1: prelu"));
    EXPECT_EQ(run.compilation.mspKernels.size(), 1u);
  }
  {
    ModelBuilder b = ConvPoolRelu();
    LogCapture log;
    Runner run;
    ASSERT_TRUE(run.Compile(b.model, 0, 0, true));
    EXPECT_TRUE(log.Contains("DNN compiling model (2.88e-07 GFLOPs)")) << log.All();
    const auto plan = run.compilation.mMemoryPlan;
    const auto reqs = run.compilation.mMemoryRequirements.requirements;
    ASSERT_TRUE(run.Compile(b.model, 0, 0, true));
    EXPECT_EQ(run.compilation.mMemoryPlan.operandPools, plan.operandPools);
    EXPECT_EQ(run.compilation.mMemoryRequirements.requirements.size(), reqs.size());
    EXPECT_EQ(run.compilation.mspKernels.size(), 3u);
    ASSERT_TRUE(run.Compile(b.model, 0, 0, false));
    EXPECT_TRUE(run.compilation.mMemoryPlan.poolDescs.empty());
    ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 4, 4}), std::vector<float>(16, 1.0f)));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.Output(0), (std::vector<float>{9, 9, 9, 9}));
  }
}

}  // namespace
}  // namespace velk::testing
