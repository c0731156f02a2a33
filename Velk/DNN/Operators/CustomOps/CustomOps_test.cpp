// The custom operators: registry, ScaleChannel end to end, PriorBox and DensePriorBox boxes, BiasChannel and
// RefineCrop shapes and computations.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "Velk/DNN/Base/Stream.h"

#include "Velk/DNN/Operators/CustomOps/OpBiasChannel.h"
#include "Velk/DNN/Operators/CustomOps/OpDensePriorBox.h"
#include "Velk/DNN/Operators/CustomOps/OpPriorBox.h"
#include "Velk/DNN/Operators/CustomOps/OpRefineCrop.h"
#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using dnn::NDnnOperand::DnnOperandDesc;

// Builds a float tensor for direct calls on an operator. The shape is set first because Create is
// given no sizes. Without values nothing is copied in, which suits outputs; a values list must not
// hold more floats than the shape has room for.
NTensor::CpuTensor Tensor(std::initializer_list<int32_t> sizes, const std::vector<float>& values = {}) {
  NTensor::CpuTensor t;
  t.shape = Shape(sizes);
  EXPECT_TRUE(t.Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, {}, 64));
  if (!values.empty()) std::memcpy(t.Data(), values.data(), values.size() * 4);
  return t;
}

// Each pair is one operand's extents and layout. An empty extent list makes a rank 0 operand, used
// as the blank output slot that CalculateShape has to fill.
std::vector<DnnReadWriteOperand> Operands(std::initializer_list<std::pair<std::vector<int32_t>, int32_t>> list) {
  std::vector<DnnReadWriteOperand> rw;
  for (const auto& [sizes, layout] : list) {
    DnnReadWriteOperand op;
    op.desc.shape.SetDim(static_cast<int32_t>(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) op.desc.shape.mData[i] = sizes[i];
    op.desc.layoutKind = layout;
    rw.push_back(op);
  }
  return rw;
}

// No custom object is attached: the tests call the custom class directly, and this operator
// supplies the indices into the list built by Operands.
DnnOperator Over(std::vector<int32_t> inputs, std::vector<int32_t> outputs) {
  DnnOperator op;
  op.kind = OperatorKindCustom;
  op.inputs = std::move(inputs);
  op.outputs = std::move(outputs);
  return op;
}

TEST(CustomRegistry, FilledOnceAndSafeFromManyThreads) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      // All eight threads race on the same built-in registration, then each adds an id of its own
      // and creates operators repeatedly. i is captured by value because the loop goes on changing
      // it while the threads run.
      RegisterBuiltinCustomOperators();
      RegisterCustomOperator(5000 + i, &CreatePriorBoxOperator);
      for (int k = 0; k < 100; ++k) EXPECT_TRUE(CreateCustomOperator(kCustomTypeScaleChannel));
    });
  for (auto& t : threads) t.join();
  // 5007 is the id added by the last thread, 5000 + 7, so its entry must have survived the
  // concurrent registrations.
  EXPECT_TRUE(FindCustomOperatorFactory(5007));
  LogCapture log;
  EXPECT_FALSE(CreateCustomOperator(999));
  EXPECT_TRUE(log.Contains("Failed to create custom operator typeId: 999"));
}

TEST(ScaleChannel, ShapesLayoutsAndTheKernel) {
  OpScaleChannel op;
  // A refused layout must leave the previous one, 9, in place.
  EXPECT_FALSE(op.SetWSLayout(14));
  EXPECT_EQ(op.GetParams().wsInLayout, 9u);
  EXPECT_TRUE(op.SetWSLayout(10));
  EXPECT_EQ(op.GetParams().wsInLayout, 10u);
  auto rw = Operands({{{1, 3, 5, 7}, 9}, {{}, 0}, {{}, 0}});
  LogCapture log;
  EXPECT_FALSE(op.CalculateShape(Over({0, 0}, {1}), rw, true));
  EXPECT_TRUE(log.Contains("ScaleChannel op #inputs != 1"));
  EXPECT_FALSE(op.CalculateShape(Over({0}, {}), rw, true));
  EXPECT_TRUE(log.Contains("ScaleChannel op #outputs != 1"));
  ASSERT_TRUE(op.CalculateShape(Over({0}, {1}), rw, true));
  EXPECT_TRUE(rw[1].desc.shape == rw[0].desc.shape);
  EXPECT_EQ(rw[1].desc.layoutKind, 9);

  // End to end with a bias: y = x * scale + bias per channel.
  RegisterBuiltinCustomOperators();
  ModelBuilder b;
  const int x = b.RW({1, 2, 1, 2}), y = b.RW({1, 2, 1, 2});
  auto custom = std::shared_ptr<IDnnCustomOperator>(new OpScaleChannel({9, 1, 4, 1}));
  DnnOperator sc(custom);
  sc.inputs = {x};
  sc.outputs = {y};
  // Weights go in as scale, then bias. Channel 0 holds {1, 2} and gives 1 * 2 + 10 = 12 and 2 * 2
  // + 10 = 14; channel 1 holds {3, 4} and gives 3 * 3 + 20 = 29 and 4 * 3 + 20 = 32.
  sc.weights = {b.RO({2, 3}, {2}, 1), b.RO({10, 20}, {2}, 1)};
  ASSERT_GE(b.Add(sc), 0);
  ASSERT_TRUE(b.Finish({x}, {y}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, 2, 1, 2}), {1, 2, 3, 4}));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Output(0), (std::vector<float>{12, 14, 29, 32}));

  // A bias that cannot be bound fails the compile instead of being read later.
  b.model.readOnlyOperands[1].data.size = 4;
  // Two floats of bias need 8 bytes, but the operand now offers 4, so Compile has to refuse.
  Runner bad;
  LogCapture compileLog;
  EXPECT_FALSE(bad.Compile(b.model));
  EXPECT_TRUE(compileLog.Contains("ScaleChannel scale or bias cannot be bound")) << compileLog.All();
}

TEST(PriorBox, BoxesAndVariancesForBothGenerators) {
  PriorBoxParams p;
  p.minSizes = {30};
  p.maxSizes = {60};
  p.aspectRatios = {2};
  p.flip = 1;
  p.variances = {0.1f, 0.1f, 0.2f, 0.2f};
  p.offset = 0.5f;
  OpPriorBox op;
  ASSERT_TRUE(op.SetParams(p));
  // The ratio 1 is put in front and flip adds 1 / 2 after the given 2. Three ratios plus one box
  // for the max size make 4 priors.
  EXPECT_EQ(op.mAspectRatios, (std::vector<float>{1, 2, 0.5f}));
  EXPECT_EQ(op.mNumPriors, 4);
  auto rw = Operands({{{1, 8, 1, 1}, 9}, {{1, 3, 300, 300}, 9}, {{}, 0}});
  ASSERT_TRUE(op.CalculateShape(Over({0, 1}, {2}), rw, true));
  // One feature cell times 4 priors times 4 coordinates is 16; the first row holds the boxes, the
  // second the variances.
  EXPECT_TRUE(rw[2].desc.shape == Shape({1, 2, 16}));
  auto out = Tensor({1, 2, 16});
  ASSERT_TRUE(op.GeneratePriors(out, 1, 1, 300, 300));
  // The cell centre is at 150 of 300 pixels. Min size 30 spans 135 / 300 = 0.45 to 165 / 300 =
  // 0.55. The max box has side sqrt(30 * 60) = 42.43 and starts at 128.79 / 300 = 0.4293. Ratio 2
  // gives 42.43 by 21.21, which starts at 0.4293 across and 0.4646 down.
  const std::vector<float> kind0 = {0.45f,     0.45f,     0.55f,     0.55f,     0.429289f, 0.429289f, 0.570711f, 0.570711f,
                                    0.429289f, 0.464645f, 0.570711f, 0.535355f, 0.464645f, 0.429289f, 0.535355f, 0.570711f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.Data()[i], kind0[i], 1e-5f) << i;
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out.Data()[16 + i], p.variances[i % 4]);
  p.generatorKind = 1;
  ASSERT_TRUE(op.SetParams(p));
  ASSERT_TRUE(op.GeneratePriors(out, 1, 1, 300, 300));
  // Generator 1 yields the same four boxes in another order: the tall one before the wide one, and
  // the larger square last.
  const std::vector<float> kind1 = {0.45f,     0.45f,     0.55f,     0.55f,     0.464645f, 0.429289f, 0.535355f, 0.570711f,
                                    0.429289f, 0.464645f, 0.570711f, 0.535355f, 0.429289f, 0.429289f, 0.570711f, 0.570711f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out.Data()[i], kind1[i], 1e-5f) << i;
  p.minSizes = {60};
  p.maxSizes = {};
  p.aspectRatios = {};
  ASSERT_TRUE(op.SetParams(p));
  auto one = Tensor({1, 2, 4});
  ASSERT_TRUE(op.GeneratePriors(one, 1, 1, 300, 300));
  // A side of 60 would start at 120 / 300 = 0.4; 0.45 belongs to a side of 30, which has a quarter
  // of the area.
  EXPECT_NEAR(one.Data()[0], 0.45f, 1e-6f);  // generator 1 quarters a min size of 60
  EXPECT_FALSE(op.GeneratePriors(out, 1, 1, 300, 300));  // wrong output size

  struct Bad {
    std::function<void(PriorBoxParams&)> set;
    const char* message;
  } bad[] = {
      {[](auto& q) { q.variances = {0.1f, 0.2f}; }, "MUST provide 4 variances"},
      {[](auto& q) { q.minSizes = {30, 60}, q.maxSizes = {90}; }, "Require same number of max/min sizes"},
      {[](auto& q) { q.maxSizes = {20}; }, "Max size MUST > min size"},
      {[](auto& q) { q.aspectRatios = {2.0f, 0.0f}; }, "Aspect ratio MUST > 0"},
      {[](auto& q) { q.aspectRatios = {-1.0f}; }, "Aspect ratio MUST > 0"},
      {[](auto& q) { q.generatorKind = 2; }, "generatorKind MUST in [0, GeneratorKindCount)"},
      {[](auto& q) { q.minSizes = {}; }, "Require min size"},
  };
  for (const auto& row : bad) {
    PriorBoxParams q;
    // One min size is enough for a valid block, so each refusal comes from the row's own change.
    q.minSizes = {30};
    row.set(q);
    LogCapture log;
    EXPECT_FALSE(op.SetParams(q)) << row.message;
    EXPECT_TRUE(log.Contains(std::string("Illegal parameter: ") + row.message)) << log.All();
  }

  // A parameter block whose list count promises more bytes than the stream holds.
  NStream::CSequentialOutputMem mem;
  ASSERT_TRUE(op.SaveBin(mem));
  // The bytes are edited in a copy and loaded from a fresh block; LoadBin has to notice that the
  // count exceeds the data and return false.
  auto bytes = mem.Bytes();
  bytes[4] = 0xFF;  // minSizes count
  NMemory::RefCntMem block;
  block.Allocate(bytes.size(), 8);
  std::memcpy(block.Data(), bytes.data(), bytes.size());
  NStream::CSequentialInputMem in;
  in.Open(block);
  OpPriorBox reread;
  EXPECT_FALSE(reread.LoadBin(in));
}

TEST(PriorBox, KernelFillsTheOutputWhenItIsBound) {
  RegisterCustomOperator(kCustomTypePriorBox, &CreatePriorBoxOperator);
  auto custom = CreateCustomOperator(kCustomTypePriorBox);
  ASSERT_TRUE(custom);
  PriorBoxParams p;
  p.minSizes = {30};
  p.maxSizes = {60};
  p.aspectRatios = {2};
  p.flip = 1;
  ASSERT_TRUE(static_cast<OpPriorBox*>(custom.get())->SetParams(p));
  ModelBuilder b;
  // boxes is declared with a last extent of 1, yet 128 values are expected below, so its real
  // shape has to come from the inputs.
  const int feature = b.RW({1, 8, 2, 2}), image = b.RW({1, 3, 300, 300}), boxes = b.RW({1, 2, 1}, 3);
  DnnOperator op(custom);
  op.inputs = {feature, image};
  op.outputs = {boxes};
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({feature, image}, {boxes}));
  Runner run;
  // The part of the key after 9 * 1024 equals what GetKindKey returns for this operator,
  // OperatorKindCustom (20) plus the type id. Registration has to come before Compile so that the
  // kernel can be found.
  run.device->RegisterKernel(9 * 1024 + 20 + kCustomTypePriorBox,
                             {&dnn::CpuRefNCHWf::KerPriorBox::Create, [](const DnnOperator& o, const auto&) {
                                return GetKindKey(o) == 20 + kCustomTypePriorBox;
                              }});
  ASSERT_TRUE(run.Compile(b.model));
  // Zeros are enough: GeneratePriors takes the sizes of the two inputs, not their contents.
  ASSERT_TRUE(run.SetInput(0, Shape({1, 8, 2, 2}), std::vector<float>(32, 0.0f)));
  ASSERT_TRUE(run.SetInput(1, Shape({1, 3, 300, 300}), std::vector<float>(3 * 300 * 300, 0.0f)));
  ASSERT_TRUE(run.Run());
  // 2 * 2 cells * 4 priors * 4 coordinates = 64 per row, 128 values with the variances.
  auto expected = Tensor({1, 2, 64});
  ASSERT_TRUE(static_cast<OpPriorBox*>(custom.get())->GeneratePriors(expected, 2, 2, 300, 300));
  EXPECT_EQ(run.Output(0), std::vector<float>(expected.Data(), expected.Data() + 128));
}

TEST(DensePriorBox, CountsDenseBoxesAndRefusesBadParameters) {
  DensePriorBoxParams p;
  p.fixedSizes = {32};
  p.densities = {4};
  OpDensePriorBox op;
  ASSERT_TRUE(op.Init(p));
  // Density 4 lays a 4 by 4 grid of boxes in each cell for the one fixed size, hence 16.
  EXPECT_EQ(op.numPriors, 16);
  auto rw = Operands({{{1, 1, 2, 3}, 9}, {{1, 3, 64, 96}, 9}, {{}, 0}});
  ASSERT_TRUE(op.CalculateShape(Over({0, 1}, {2}), rw, false));
  EXPECT_TRUE(rw[2].desc.shape == Shape({1, 2, 2 * 3 * 16 * 4}));
  auto out = Tensor({1, 2, 384});
  ASSERT_TRUE(op.Compute(out, rw[0].desc.shape, rw[1].desc.shape));
  // Every coordinate has to lie within [0, 1], also for cells at the border of the image; the
  // second half repeats the default variance.
  for (int i = 0; i < 384; ++i) {
    EXPECT_GE(out.Data()[i], 0.0f);
    EXPECT_LE(out.Data()[i], 1.0f);
    EXPECT_FLOAT_EQ(out.Data()[384 + i], 0.1f);
  }

  DensePriorBoxParams q;
  q.minSizes = {30};
  q.maxSizes = {60};
  q.aspectRatios = {2};
  q.flip = 1;
  ASSERT_TRUE(op.Init(q));
  EXPECT_EQ(op.numPriors, 4);
  // 2.0000001f rounds to 2.0f, since floats just above 2 lie about 2.4e-7 apart, so the list holds
  // a duplicate that must be dropped.
  q.aspectRatios = {1, 2, 2.0000001f};
  q.flip = 0;
  ASSERT_TRUE(op.Init(q));
  EXPECT_EQ(op.mAspectRatios, (std::vector<float>{1, 2}));
  // Min sizes and dense boxes together: the output holds every box the generation writes.
  q.fixedSizes = {16};
  q.densities = {2};
  ASSERT_TRUE(op.Init(q));
  // Two ratios, one box for the max size and 2 * 2 dense boxes make 7.
  EXPECT_EQ(op.numPriors, 2 + 1 + 4);
  auto out2 = Tensor({1, 2, 2 * 3 * 7 * 4});
  ASSERT_TRUE(op.Compute(out2, rw[0].desc.shape, rw[1].desc.shape));

  struct Bad {
    std::function<void(DensePriorBoxParams&)> set;
    const char* message;
  } bad[] = {
      {[](auto& r) { r.variances = {0.1f, 0, 0.2f, 0.2f}; }, "Variance MUST > 0"},
      {[](auto& r) { r.minSizes = {30}, r.maxSizes = {30}; }, "Max size MUST > min size"},
      {[](auto& r) { r.aspectRatios = {std::nanf("")}; }, "Aspect ratio MUST > 0"},
      {[](auto& r) { r.maxSizes = {60}; }, "Require same number of max/min sizes"},
      {[](auto& r) { r.fixedSizes = {32}, r.densities = {0}; }, "Min size MUST > 0"},
      {[](auto& r) { r.densities = {2}; }, "Require same number of fixed/density sizes"},
      {[](auto& r) { r.fixedSizes = {32}, r.densities = {1.5f}; }, "density MUST be a whole number"},
  };
  for (const auto& row : bad) {
    DensePriorBoxParams r;
    // A default block without sizes is accepted, as none shows below, so each refusal comes from
    // the row's own change.
    row.set(r);
    LogCapture log;
    EXPECT_FALSE(op.Init(r)) << row.message;
    EXPECT_TRUE(log.Contains(std::string("Illegal parameter: ") + row.message)) << log.All();
  }
  OpDensePriorBox none;
  // Init accepts a block that yields no boxes; the refusal comes when the output shape is asked
  // for.
  ASSERT_TRUE(none.Init(DensePriorBoxParams()));
  LogCapture log;
  EXPECT_FALSE(none.CalculateShape(Over({0, 1}, {2}), rw, false));
  EXPECT_TRUE(log.Contains("PriorBox op no prior"));
}

TEST(BiasChannel, ShapesAndComputation) {
  OpBiasChannel op;
  struct Row {
    std::vector<int32_t> in0, in1;
    int32_t layout0;
    const char* message;  // null: accepted
  } rows[] = {
      {{1, 16, 1, 1}, {1, 16, 7, 9}, 9, nullptr},
      {{1, 16, 2, 1}, {1, 16, 7, 9}, 9, "BiasChannel op input 0 feature map height MUST be 1, and width MUST be 1"},
      {{2, 16, 1, 1}, {1, 16, 7, 9}, 9, "BiasChannel op inputsfeature map height MUST be the same N and C"},
      {{1, 16, 1}, {1, 16, 7, 9}, 3, "BiasChannel op illegal input 0 layout"},
  };
  for (const auto& r : rows) {
    // The refused rows vary input 0 alone: a height of 2, an N that differs from input 1, and a
    // rank 3 shape whose layout cannot supply all four axes.
    auto rw = Operands({{r.in0, r.layout0}, {r.in1, 9}, {{}, 0}});
    LogCapture log;
    const bool ok = op.CalculateShape(Over({0, 1}, {2}), rw, true);
    EXPECT_EQ(ok, r.message == nullptr) << (r.message ? r.message : "ok");
    if (r.message) {
      EXPECT_TRUE(log.Contains(r.message)) << log.All();
    } else {
      EXPECT_TRUE(rw[2].desc.shape == Shape({1, 16, 7, 9}));
      EXPECT_EQ(rw[2].desc.layoutKind, 9);
    }
  }
  ASSERT_TRUE(op.Init({10, 1, 1}));
  auto bias = Tensor({2, 2, 1, 1}, {1, 2, 3, 4});
  auto in = Tensor({2, 1, 1, 2}, {10, 20, 30, 40});
  auto out = Tensor({2, 1, 1, 2});
  // Image 0 gets the biases {1, 2} and image 1 gets {3, 4}, so the last two values are 30 + 3 = 33
  // and 40 + 4 = 44.
  ASSERT_TRUE(op.Compute(out, bias, in));
  EXPECT_EQ(std::vector<float>(out.Data(), out.Data() + 4), (std::vector<float>{11, 22, 33, 44}));
  // Init accepts axis 2 and Compute refuses it, whereas the layout 25 below is refused by Init
  // itself.
  op.Init({10, 2, 1});
  LogCapture log;
  EXPECT_FALSE(op.Compute(out, bias, in));
  EXPECT_TRUE(log.Contains("current we only support Bias in channel direction(axis == 1)"));
  EXPECT_FALSE(op.Init({25, 1, 1}));
  EXPECT_TRUE(log.Contains("Illegal parameter: wsInLayout MUST in [0, TensorLayoutKindCount)"));
}

TEST(RefineCrop, PatchesInsideAndOutsideTheMap) {
  OpRefineCropNCHW op;
  op.SetParams({15, 15});
  auto rw = Operands({{{2, 1, 40, 40}, 9}, {{2, 6}, 2}, {{}, 0}});
  ASSERT_TRUE(op.CalculateShape(Over({0, 1}, {2}), rw, true));
  // The second input holds coordinate pairs: 6 / 2 = 3 points per image give 3 patches, while the
  // 7 values below cannot be split into pairs.
  EXPECT_TRUE(rw[2].desc.shape == Shape({2, 3, 15, 15}));
  auto odd = Operands({{{1, 1, 40, 40}, 9}, {{1, 7}, 2}, {{}, 0}});
  LogCapture log;
  EXPECT_FALSE(op.CalculateShape(Over({0, 1}, {2}), odd, true));
  EXPECT_TRUE(log.Contains("RefineCrop op illegal input layout"));

  std::vector<float> map(1600);
  // Each cell holds its own index, row * 40 + column, so the expected values name the cells that
  // were read.
  for (int i = 0; i < 1600; ++i) map[i] = static_cast<float>(i);
  auto in0 = Tensor({1, 1, 40, 40}, map);
  auto in1 = Tensor({1, 4}, {0, 0, -0.5f, -0.5f});
  op.SetParams({2, 2});
  auto out = Tensor({1, 2, 2, 2});
  ASSERT_TRUE(op.Compute(out, in0, in1));
  // (0, 0) on a 40x40 map starts at row and column 13; (-0.5, -0.5) lies outside and is zeros.
  EXPECT_EQ(std::vector<float>(out.Data(), out.Data() + 8),
            (std::vector<float>{13 * 40 + 13, 13 * 40 + 14, 14 * 40 + 13, 14 * 40 + 14, 0, 0, 0, 0}));
  OpRefineCrop nhwc;
  nhwc.SetParams({2, 2});
  auto in0Nhwc = Tensor({1, 40, 40, 1}, map);  // one channel: the same memory order
  auto outNhwc = Tensor({1, 2, 2, 2});
  ASSERT_TRUE(nhwc.Compute(outNhwc, in0Nhwc, in1));
  // Here the patch index is the last axis, so element 1 is the first pixel of patch 1, which the
  // NCHW result stores at 4, after the four pixels of patch 0.
  EXPECT_EQ(outNhwc.Data()[0], out.Data()[0]);
  EXPECT_EQ(outNhwc.Data()[1], out.Data()[4]);
}

}  // namespace
}  // namespace velk::testing
