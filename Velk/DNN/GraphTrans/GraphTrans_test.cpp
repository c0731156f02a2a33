// ReLayout insertion and removal, alone and inside a compilation.
#include <gtest/gtest.h>

#include <cstring>

#include "Velk/DNN/GraphTrans/GraphTrans.h"
#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using dnn::GraphTrans::GTInsertReLayout;
using dnn::GraphTrans::GTRemoveRedundantReLayouts;

// Supports every operator in every layout, except the kinds listed.
class AnyDevice : public dnn::NDnnModel::IFnIsSupportOperator {
 public:
  bool IsSupportOperator(const DnnOperator& op, const std::vector<DnnReadWriteOperand>&) const override {
    return op.kind != refused;
  }
  int32_t refused = -1;
};

DnnOperator Act(int32_t in, int32_t out, int32_t layout) {
  DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {in}, {out}, {}, layout);
  op.params.ActivationParams = {ActivationKindReLU, 0, 0};
  return op;
}

std::vector<std::pair<int32_t, int32_t>> ReLayouts(const DnnModel& m) {
  std::vector<std::pair<int32_t, int32_t>> r;
  for (const auto& op : m.operators)
    if (op.kind == OperatorKindReLayout) r.push_back({op.wsLayouts.inLayoutKinds[0], op.wsLayouts.outLayoutKinds[0]});
  return r;
}

TEST(GraphTrans, ModelInputsAndOutputsGetTheIoLayout) {
  ModelBuilder b;
  const int x = b.RW({1, 2, 2, 2}), y = b.RW({1, 2, 2, 2});
  b.Add(Act(x, y, 9));
  ASSERT_TRUE(b.Finish({x}, {y}));
  b.model.wsLayouts = {{9}, {14}};
  AnyDevice device;
  ASSERT_TRUE(GTInsertReLayout(b.model, 10, 9, -1, device));
  EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{10, 9}, {14, 10}}));
  EXPECT_EQ(b.model.operators[0].inputs[0], b.model.inputs[0]);
  EXPECT_EQ(b.model.operators.back().outputs[0], b.model.outputs[0]);
  EXPECT_EQ(b.model.wsLayouts.inLayoutKinds, (std::vector<int32_t>{10}));
  EXPECT_EQ(b.model.wsLayouts.outLayoutKinds, (std::vector<int32_t>{10}));
}

TEST(GraphTrans, MergedDuplicateReLayoutsKeepEveryInputOfTheirReader) {
  // max(x, x) moved to another layout reads two ReLayouts of x; merging them must leave it two inputs.
  ModelBuilder b;
  const int x = b.RW({1, 2, 2, 2}), y = b.RW({1, 2, 2, 2});
  DnnOperator e = ModelBuilder::Op(OperatorKindElementWise, {x, x}, {y}, {}, 9);
  e.params.ElementWiseParams.elementWiseKind = ElementWiseKindMax;
  b.Add(e);
  ASSERT_TRUE(b.Finish({x}, {y}));
  AnyDevice device;
  ASSERT_TRUE(GTInsertReLayout(b.model, 0, 14, -1, device));
  ASSERT_TRUE(GTRemoveRedundantReLayouts(b.model));
  const DnnOperator* max = nullptr;
  for (const auto& op : b.model.operators)
    if (op.kind == OperatorKindElementWise) max = &op;
  ASSERT_NE(max, nullptr);
  ASSERT_EQ(max->inputs.size(), 2u);
  EXPECT_EQ(max->inputs[0], max->inputs[1]);
  EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{9, 14}, {14, 9}}));
}

TEST(GraphTrans, MovedNeighboursLoseTheirMiddleReLayouts) {
  ModelBuilder b;
  for (int i = 0; i < 3; ++i) b.RW({1, 2, 2, 2});
  b.Add(Act(0, 1, 9));
  b.Add(Act(1, 2, 9));
  ASSERT_TRUE(b.Finish({0}, {2}));
  AnyDevice device;
  ASSERT_TRUE(GTInsertReLayout(b.model, 0, 14, -1, device));
  EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{9, 14}, {14, 9}, {9, 14}, {14, 9}}));
  ASSERT_TRUE(GTRemoveRedundantReLayouts(b.model));
  EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{9, 14}, {14, 9}}));
  ASSERT_EQ(b.model.operators.size(), 4u);
  EXPECT_EQ(b.model.operators[1].outputs[0], b.model.operators[2].inputs[0]);
  dnn::NDnnModel::DnnModelGraph g(b.model.operators, b.model.inputs, b.model.outputs, b.model.readWriteOperands);
  EXPECT_TRUE(g.CheckConnectivity(false));
}

TEST(GraphTrans, DuplicatesMergeChainsJoinAndInversePermutesVanish) {
  {
    // Two consumers of one NCHW operand moved to NCHWcB get identical ReLayouts; one is kept.
    ModelBuilder b;
    for (int i = 0; i < 3; ++i) b.RW({1, 2, 2, 2});
    b.Add(Act(0, 1, 9));
    b.Add(Act(0, 2, 9));
    ASSERT_TRUE(b.Finish({0}, {1, 2}));
    b.model.wsLayouts = {{}, {}};
    AnyDevice device;
    ASSERT_TRUE(GTInsertReLayout(b.model, 0, 14, -1, device));
    ASSERT_TRUE(GTRemoveRedundantReLayouts(b.model));
    int toBlocked = 0;
    for (auto& r : ReLayouts(b.model)) toBlocked += r == std::pair<int32_t, int32_t>{9, 14};
    EXPECT_EQ(toBlocked, 1);
  }
  {
    // NHWC -> NCHW followed by NCHW -> NCHWcB through an operand nobody else reads: one ReLayout NHWC -> NCHWcB.
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.RW({1, 2, 2, 2});
    DnnOperator r1 = ModelBuilder::Op(OperatorKindReLayout, {0}, {1});
    r1.wsLayouts = {{10}, {9}};
    DnnOperator r2 = ModelBuilder::Op(OperatorKindReLayout, {1}, {2});
    r2.wsLayouts = {{9}, {14}};
    b.Add(r1);
    b.Add(r2);
    b.Add(Act(2, 3, 14));
    ASSERT_TRUE(b.Finish({0}, {3}));
    ASSERT_TRUE(GTRemoveRedundantReLayouts(b.model));
    EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{10, 14}}));
  }
  {
    // A Permute and its inverse: both go, and the reader reads the first one's input.
    ModelBuilder b;
    for (int i = 0; i < 4; ++i) b.RW({1, 2, 3, 4});
    DnnOperator p1 = ModelBuilder::Op(OperatorKindPermute, {0}, {1});
    p1.params.PermuteParams.orders = {4, {0, 2, 3, 1}};
    DnnOperator p2 = ModelBuilder::Op(OperatorKindPermute, {1}, {2});
    p2.params.PermuteParams.orders = {4, {0, 3, 1, 2}};
    b.Add(p1);
    b.Add(p2);
    b.Add(Act(2, 3, 0));
    ASSERT_TRUE(b.Finish({0}, {3}));
    ASSERT_TRUE(GTRemoveRedundantReLayouts(b.model));
    ASSERT_EQ(b.model.operators.size(), 1u);
    EXPECT_EQ(b.model.operators[0].inputs[0], b.model.inputs[0]);
  }
}

TEST(GraphTrans, UnsupportedOperatorsAndTheInputConvolutionRule) {
  ModelBuilder b;
  for (int i = 0; i < 3; ++i) b.RW({1, 2, 2, 2});
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {0}, {1}, {}, 9);
  conv.params.Conv2DParams = {0, 0, 0, {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 2, 2, 1, 0};
  b.Add(conv);
  b.Add(Act(1, 2, 9));
  ASSERT_TRUE(b.Finish({0}, {2}));
  AnyDevice device;
  device.refused = OperatorKindActivation;
  ASSERT_TRUE(GTInsertReLayout(b.model, 0, 14, 9, device));
  // The convolution reads a model input: it works in NCHWcB but takes its input in NCHW.
  const DnnOperator* moved = nullptr;
  const DnnOperator* kept = nullptr;
  for (const auto& op : b.model.operators) {
    if (op.kind == OperatorKindConv2D) moved = &op;
    if (op.kind == OperatorKindActivation) kept = &op;
  }
  ASSERT_TRUE(moved && kept);
  EXPECT_EQ(moved->wsLayoutsHash, 14);
  EXPECT_EQ(moved->wsLayouts.inLayoutKinds, (std::vector<int32_t>{9}));
  EXPECT_EQ(kept->wsLayoutsHash, 9);
  EXPECT_EQ(ReLayouts(b.model), (std::vector<std::pair<int32_t, int32_t>>{{14, 9}}));
}

TEST(GraphTrans, ALayoutTrialLeavesTheSourceModelsCustomOperatorAsItWas) {
  // The compilation transforms its own copy of the model, which shares custom operators with the caller's model:
  // moving one (or trying to, for a device that then refuses it) must not move the caller's.
  RegisterBuiltinCustomOperators();
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "device refuses the moved operator" : "device takes it");
    ModelBuilder b;
    const int x = b.RW({1, 2, 2, 2}), y = b.RW({1, 2, 2, 2});
    DnnOperator sc(CreateCustomOperator(kCustomTypeScaleChannel));
    sc.inputs = {x};
    sc.outputs = {y};
    sc.weights = {b.RO({1.f, 2.f}, {2}, 1)};
    b.Add(sc);
    ASSERT_TRUE(b.Finish({x}, {y}));
    const DnnModel source = b.model;
    AnyDevice device;
    if (refused) device.refused = OperatorKindCustom;
    ASSERT_TRUE(GTInsertReLayout(b.model, 9, 10, -1, device));

    const auto layoutOf = [](const DnnOperator& op) {
      return dynamic_cast<const OpScaleChannel&>(*op.customOp).GetParams().wsInLayout;
    };
    EXPECT_EQ(layoutOf(source.operators[0]), 9u);
    int custom = 0;
    for (const auto& op : b.model.operators)
      if (op.kind == OperatorKindCustom) {
        ++custom;
        EXPECT_EQ(op.wsLayoutsHash, refused ? 9 : 10);
        EXPECT_EQ(layoutOf(op), static_cast<uint32_t>(op.wsLayoutsHash));  // the record and its operator agree
      }
    EXPECT_EQ(custom, 1);
  }
}

TEST(GraphTrans, AnNHWCCallerGetsTheSameNumbersFromAnNCHWModel) {
  // Conv (NCHW) on an NHWC input and output: ReLayouts are inserted and run by the reference kernels.
  ModelBuilder b;
  const int x = b.RW({1, 2, 3, 3}), y = b.RW({1, 2, 3, 3});
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {x}, {y}, {b.RO(Random(36, 5), {2, 2, 3, 3})}, 9);
  conv.params.Conv2DParams = {0, 0, 0, {3, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 2, 2, 1, 0};
  b.Add(conv);
  ASSERT_TRUE(b.Finish({x}, {y}));
  const auto input = Random(18, 6);
  Runner plain;
  ASSERT_TRUE(plain.Compile(b.model));
  ASSERT_TRUE(plain.SetInput(0, Shape({1, 2, 3, 3}), input));
  ASSERT_TRUE(plain.Run());
  const auto expected = plain.Output(0);

  b.model.wsLayouts = {{9}, {9}};
  Runner nhwc;
  ASSERT_TRUE(nhwc.Compile(b.model, 10, 9));
  EXPECT_EQ(ReLayouts(nhwc.compilation.mModel), (std::vector<std::pair<int32_t, int32_t>>{{10, 9}, {9, 10}}));
  std::vector<float> in(18);
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 9; ++p) in[p * 2 + c] = input[c * 9 + p];
  // The caller's tensor is in its own layout: N, H, W, C.
  ASSERT_TRUE(nhwc.SetInput(0, Shape({1, 3, 3, 2}), in));
  ASSERT_TRUE(nhwc.Run());
  const auto out = nhwc.Output(0);
  ASSERT_EQ(out.size(), 18u);
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 9; ++p) EXPECT_EQ(out[p * 2 + c], expected[c * 9 + p]);
}

}  // namespace
}  // namespace velk::testing
