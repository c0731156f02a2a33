// Operator definitions: validators, window arithmetic, shape rules with their messages, titles and layout moves.
#include <gtest/gtest.h>

#include <cmath>

#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using dnn::NDnnOperand::DnnOperandDesc;

// Builds an operand descriptor from sizes and a raw layout number. The tests pass 9 for NCHW and
// 10 for NHWC, 1, 2 or 3 for plain operands of that rank, and 21 for a 5-D one. The data kind
// keeps its default, so operands made here agree on it.
DnnOperandDesc Desc(std::initializer_list<int32_t> sizes, int32_t layout) {
  DnnOperandDesc d;
  d.shape = Shape(sizes);
  d.layoutKind = layout;
  return d;
}

// Runs the shape rule of op over the given input descriptors (outputs follow); returns the first output.
struct ShapeRun {
  // Result of Accept. When it is false, out may hold a half-written descriptor, because several
  // rules fill the output before their last check.
  bool ok;
  DnnOperandDesc out;
  // Read from the calculator's running total rather than from op.cost, so it also covers the step
  // that adds an operator's cost to the total. A refused visit adds nothing to it.
  DnnOpCost cost;
  // Text logged during the visit, errors and warnings together, so callers search it instead of
  // comparing it whole.
  std::string log;
};
// Takes op by value because the index lists are rebuilt here; a test can run the same operator
// again with other inputs, as the convolution case does for NCHW and NHWC. Whatever indices the
// caller had set are dropped.
ShapeRun RunShape(DnnOperator op, const std::vector<DnnOperandDesc>& inputs, int outputs = 1,
                  const std::vector<DnnOperandDesc>& weights = {}) {
  std::vector<DnnReadWriteOperand> rw;
  op.inputs.clear();
  op.outputs.clear();
  for (const auto& d : inputs) {
    // The index is taken before the push, so it names the slot about to be filled. Two inputs and
    // one output give inputs {0, 1} and outputs {2}.
    op.inputs.push_back(static_cast<int32_t>(rw.size()));
    rw.push_back({"", d, -1, {}});
  }
  for (int i = 0; i < outputs; ++i) {
    op.outputs.push_back(static_cast<int32_t>(rw.size()));
    // Outputs start as default operands, so a shape seen in the result was written by the rule
    // under test.
    rw.push_back({});
  }
  std::vector<DnnReadOnlyOperand> ro;
  op.weights.clear();
  for (const auto& d : weights) {
    // Weights are numbered from 0 again, since read-only operands live in a separate table.
    op.weights.push_back(static_cast<int32_t>(ro.size()));
    DnnReadOnlyOperand w;
    w.desc = d;
    ro.push_back(w);
  }
  // The result is read back from rw after the visit, so the tables have to refer to these vectors
  // and not to copies of them.
  DnnOperandTables tables{rw, ro};
  DnnOpCost total;
  // Both the total and the flag are needed for cost checks: without the flag no cost is computed,
  // and without the total there is nowhere to add it.
  DnnShapeCalculator calc(&tables, &total, true);
  // Created just before the visit so that it holds the messages of this one run.
  LogCapture log;
  const bool ok = op.Accept(calc);
  // With no outputs there is no index 0 to read, so a default descriptor stands in.
  return {ok, outputs ? rw[op.outputs[0]].desc : DnnOperandDesc(), total, log.All()};
}

// Leaves the parameters at their defaults, which some refusal rows rely on: a BatchNorm built this
// way has inferenceMode 0 and is refused.
DnnOperator Kind(int32_t kind) {
  DnnOperator op;
  op.kind = kind;
  return op;
}

// Copies just the first mSize entries of the fixed array, so comparing the result checks the rank
// and the sizes together and ignores unused slots.
std::vector<int32_t> Sizes(const DnnOperandDesc& d) { return std::vector<int32_t>(d.shape.mData, d.shape.mData + d.shape.mSize); }

TEST(WindowArithmetic, OutputSizesAndSamePadding) {
  // The values run kernel H and W, padding kind, pads top, bottom, left and right, stride H and W,
  // dilation H and W. This one is a 3x3 window with pad 1 and stride 2.
  Filter2DParams f{3, 3, 0, 1, 1, 1, 1, 2, 2, 1, 1};
  int32_t h, w;
  ASSERT_TRUE(f.CalcOutputSize(224, 224, h, w));
  // (224 + 1 + 1 - 3) / 2 = 111 rounded down, plus 1 gives 112.
  EXPECT_EQ(h, 112);
  // Padding kind 1 is SAME, where the output is the input divided by the stride and rounded up:
  // 224 / 2 = 112.
  f.paddingKind = 1;
  ASSERT_TRUE(f.CalcOutputSize(224, 224, h, w));
  EXPECT_EQ(h, 112);
  int32_t t, b, l, r;
  ASSERT_TRUE(f.CalcSamePadding(224, 224, 112, 112, t, b, l, r));
  // The windows span (112 - 1) * 2 + 3 = 225, one more than the input. The odd pixel of padding
  // goes to the end, which gives 0 before and 1 after on both axes.
  EXPECT_EQ(std::vector<int32_t>({t, b, l, r}), std::vector<int32_t>({0, 1, 0, 1}));
  // 111 is not the SAME output for 224 at stride 2, so the mismatch is refused rather than turned
  // into padding.
  EXPECT_FALSE(f.CalcSamePadding(224, 224, 111, 112, t, b, l, r));

  Filter2DParams p{3, 3, 0, 0, 0, 0, 0, 2, 2, 1, 1};
  ASSERT_TRUE(p.CalcPoolingOutputSize(112, 112, h, w, true));
  // (112 - 3) / 2 = 54.5. Ceil mode makes it 55 and 56 outputs; the floor mode below makes it 54
  // and 55 outputs.
  EXPECT_EQ(h, 56);
  ASSERT_TRUE(p.CalcPoolingOutputSize(112, 112, h, w, false));
  EXPECT_EQ(h, 55);
  Filter2DParams q{2, 2, 0, 1, 1, 1, 1, 2, 2, 1, 1};
  ASSERT_TRUE(q.CalcPoolingOutputSize(4, 4, h, w, true));
  // (4 + 2 - 2) / 2 + 1 = 3 comes out even, so there is no partial window to drop.
  EXPECT_EQ(h, 3);
  ASSERT_TRUE(q.CalcPoolingOutputSize(5, 5, h, w, true));
  // Rounding up gives ceil(5 / 2) + 1 = 4, but the fourth window would start at 6, which is past
  // the leading pad and the input (1 + 5). It is dropped, leaving 3.
  EXPECT_EQ(h, 3);
  // A large trailing pad in ceil mode would start the last window beyond the input: refused, not asserted.
  Filter2DParams big{2, 2, 0, 0, 7, 0, 7, 2, 2, 1, 1};
  // ceil((2 + 7 - 2) / 2) + 1 = 5 windows. Even after dropping one, the last starts at 6 while the
  // input ends at 2.
  EXPECT_FALSE(big.CalcPoolingOutputSize(2, 2, h, w, true));
  Filter2DParams wide{9, 9, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  // A 9-wide window does not fit into 4 unpadded pixels; the size must fail here instead of coming
  // out negative or zero.
  EXPECT_FALSE(wide.CalcOutputSize(4, 4, h, w));

  Filter2DParams tr{2, 2, 0, 0, 0, 0, 0, 4, 4, 1, 1};
  LogCapture log;
  ASSERT_TRUE(tr.CalcTransposedOutputSize(10, 10, h, w));
  // (10 - 1) * 4 + 2 = 38. A stride larger than the kernel leaves gaps between the windows, which
  // is worth a log message but is not an error.
  EXPECT_EQ(h, 38);
  EXPECT_TRUE(log.Contains("TensorFlow-Slim behaves differently to Caffe when stride > kernelSize"));
}

TEST(Validators, FirstBadFieldIsReported) {
  struct Row {
    // The lambdas take no arguments, so validators with different parameter types fit into one
    // table.
    std::function<bool()> check;
    // Text after the common "Illegal parameter: " prefix, compared exactly, including the double
    // spaces in some messages.
    const char* message;
  } rows[] = {
      {[] { return ValidateActivationParams({10, 0, 0}); }, "activationKind MUST in [0, ActivationKindCount)"},
      {[] { return ValidateActivationParams({1, NAN, 0}); }, "constA should be a finite number"},
      {[] { return ValidateActivationParams({1, 0, INFINITY}); }, "constB should be a finite number"},
      {[] { return ValidateBatchNormParams({1, 1.5f, 1}); }, "movingAverageFraction MUST in [0, 1]"},
      {[] { return ValidateBatchNormParams({1, 0.5f, 0}); }, "eps MUST > 0"},
      {[] { return ValidateBiasParams({8, 1}); }, "axis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {[] { return ValidateScaleParams({0, 9, 0}); }, "numAxes MUST in [-1, MaxTensorDim]"},
      {[] { return ValidateConv2DParams({0, 0, 0, {}, 0, 1, 1, 0}); }, "Input  channels should >= 1"},
      {[] { return ValidateConv2DParams({0, 0, 0, {}, 1, 1, 0, 0}); }, "Groups should >= 1"},
      {[] { return ValidateDropoutParams({1.0f, 0}); }, "dropoutRatio MUST in (0, 1)"},
      {[] { return ValidateFullyConnectedParams({0, 0, 0, 0, 1, 1, 0}); }, "numInputs  should >= 1"},
      {[] { return ValidateLRNParams({1, 1, NAN, 1, 0}); }, "alpha  MUST > 0"},
      {[] { return ValidateFlattenParams({0, -9}); }, "endAxis MUST in [-MaxTensorDim, MaxTensorDim)"},
      {[] { return ValidateResizeParams({2, 0, 0, 0, 0, 0}); }, "resizeKind MUST in [0, ResizeKindCount)"},
      {[] { return ValidateSoftmaxParams({1, NAN}); }, "beta should be a finite number"},
      {[] { return ValidateCustomParams({-1}); }, "customOpTypeId should be >= 0"},
      {[] { return ValidateFilter2DParams({1, 1, 0, -1, 0, 0, 0, 1, 1, 1, 1}); }, "Padding should >= 0"},
      {[] { return ValidateFilter2DParams({1, 1, 0, 0, 0, 0, 0, 1, 1, 0, 1}); }, "Dilation should >= 1"},
  };
  // The NAN rows matter because NaN makes ordinary comparisons false: a test such as alpha <= 0
  // would let it through, yet the LRN row expects it to be refused.
  for (const auto& r : rows) {
    LogCapture log;
    EXPECT_FALSE(r.check()) << r.message;
    // Exactly one line means that checking stops at the first bad field. ASSERT is needed, since
    // the next check reads lines[0] and would run past an empty log.
    ASSERT_EQ(log.lines.size(), 1u) << r.message;
    EXPECT_EQ(log.lines[0], std::string("Illegal parameter: ") + r.message);
  }
  // An empty orders list has rank 0, which the half-open range (0, MaxTensorDim] leaves out.
  PermuteParams pp{};
  LogCapture log;
  EXPECT_FALSE(ValidatePermuteParams(pp));
  EXPECT_TRUE(log.Contains("Illegal parameter: orders dimension MUST in (0, MaxTensorDim]"));
  // Rank 8 is accepted although axis 8 is refused above: a rank may equal MaxTensorDim, an axis
  // may not. The entries are not filled in, so this also shows that the validator leaves the order
  // values to the shape rule.
  pp.orders.mSize = 8;
  EXPECT_TRUE(ValidatePermuteParams(pp));
}

TEST(ShapeRules, OutputsAndRefusals) {
  // Shorthand for a descriptor with layout 9, where the sizes read N, C, H, W.
  const auto nchw = [](std::initializer_list<int32_t> s) { return Desc(s, 9); };
  DnnOperator conv = Kind(OperatorKindConv2D);
  conv.params.Conv2DParams = {0, 0, 0, {3, 3, 0, 1, 1, 1, 1, 2, 2, 1, 1}, 3, 32, 1, 0};
  auto r = RunShape(conv, {nchw({1, 3, 224, 224})});
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 32, 112, 112}));
  // Outputs 32 times inputs per group 3 times the 3x3 kernel, for each of the 112 x 112 output
  // positions.
  EXPECT_EQ(r.cost.numMulAdds, int64_t{32} * 3 * 9 * 112 * 112);
  // The same operator over NHWC sizes. The rule finds C, H and W through the layout tables, so the
  // result has the same sizes in the other order.
  r = RunShape(conv, {Desc({1, 224, 224, 3}, 10)});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 112, 112, 32}));

  DnnOperator tconv = Kind(OperatorKindConv2DTranspose);
  tconv.params.Conv2DParams = {0, 0, 0, {4, 4, 0, 1, 1, 1, 1, 2, 2, 1, 1}, 16, 8, 1, 0};
  r = RunShape(tconv, {nchw({1, 16, 8, 8})});
  // (8 - 1) * 2 + 4 - 1 - 1 = 16 on both axes.
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 8, 16, 16}));
  // A transposed convolution is counted per input position: 8 outputs, 16 inputs, 16 kernel cells
  // and 8 x 8 = 64 positions, not the 256 of the output.
  EXPECT_EQ(r.cost.numMulAdds, int64_t{8} * 16 * 16 * 64);

  DnnOperator fc = Kind(OperatorKindFullyConnected);
  // Axis 1 folds 512 * 7 * 7 = 25088 values into one input vector and keeps the batch of 2.
  fc.params.FullyConnectedParams = {0, 0, 0, 25088, 10, 1, 0};
  r = RunShape(fc, {nchw({2, 512, 7, 7})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{2, 10}));
  // The folded output has rank 2, so the 4-D layout no longer fits and the rule sets 0.
  EXPECT_EQ(r.out.layoutKind, 0);

  DnnOperator cat = Kind(OperatorKindConcat);
  // -3 counts from the end of rank 4 and becomes axis 1, where 3 + 5 = 8.
  cat.params.ConcatParams.axis = -3;
  r = RunShape(cat, {nchw({1, 3, 8, 8}), nchw({1, 5, 8, 8})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 8, 8, 8}));
  cat.params.ConcatParams.axis = 3;  // C of an NHWC work space over NCHW operands
  cat.wsLayoutsHash = 10;
  // The axis is given in the work space layout and the sizes in the operands' layout, so 3 has to
  // be translated to 1. Without that the widths would be added and the differing channels refused.
  r = RunShape(cat, {nchw({1, 3, 8, 8}), nchw({1, 5, 8, 8})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 8, 8, 8}));

  DnnOperator reshape = Kind(OperatorKindReshape);
  // 0 copies the input size at the same position, here 2, and -1 takes what is left: 24 / 2 = 12.
  reshape.params.ReshapeParams.shape = {2, {0, -1}};
  r = RunShape(reshape, {Desc({2, 3, 4}, 3)});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{2, 12}));

  DnnOperator flat = Kind(OperatorKindFlatten);
  // Axes 1 to -1 merge 3 * 4 * 5 = 60. The rank falls from 4 to 2, and the layout number follows
  // the new rank.
  flat.params.FlattenParams = {1, -1};
  r = RunShape(flat, {nchw({2, 3, 4, 5})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{2, 60}));
  EXPECT_EQ(r.out.layoutKind, 2);

  DnnOperator pool = Kind(OperatorKindPooling2D);
  pool.params.Pooling2DParams.filter2DParams = {3, 3, 0, 0, 0, 0, 0, 2, 2, 1, 1};
  pool.params.Pooling2DParams.poolingKind = PoolingKindMax;
  pool.params.Pooling2DParams.ceilMode = 1;
  r = RunShape(pool, {nchw({1, 64, 112, 112})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 64, 56, 56}));

  DnnOperator gp = Kind(OperatorKindGlobalPooling2D);
  r = RunShape(gp, {nchw({1, 256, 7, 7})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 256, 1, 1}));
  // Default pooling is average, which costs one addition per input element: 256 * 7 * 7 = 12544.
  EXPECT_EQ(r.cost.numAdds, 12544);

  DnnOperator resize = Kind(OperatorKindResize);
  // The output sizes are 0, so the zoom factors decide: 15 * 0.5 = 7.5 rounds up to 8.
  resize.params.ResizeParams = {1, 0, 0, 0, 0.5f, 0.5f};
  r = RunShape(resize, {nchw({1, 3, 15, 15})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 3, 8, 8}));

  DnnOperator crop = Kind(OperatorKindCrop);
  crop.params.CropParams.axis = 2;
  // Offsets start at axis 2, and 10 - 2 = 8 still leaves room for the 6 taken from the second
  // input.
  crop.params.CropParams.offsets = {2, {2, 2}};
  r = RunShape(crop, {nchw({1, 3, 10, 10}), nchw({1, 3, 6, 6})});
  EXPECT_EQ(Sizes(r.out), (std::vector<int32_t>{1, 3, 6, 6}));

  DnnOperator bias = Kind(OperatorKindBias);
  // numAxes -1 runs from axis 1 to the last one, so the bias vector needs 64 * 7 * 7 = 3136
  // entries.
  bias.params.BiasParams = {1, -1};
  r = RunShape(bias, {nchw({1, 64, 7, 7})}, 1, {Desc({3136}, 1)});
  EXPECT_TRUE(r.ok) << r.log;

  DnnOperator lrn = Kind(OperatorKindLRN);
  lrn.params.LRNParams = {2, 1, 1, 1, 0};
  r = RunShape(lrn, {nchw({1, 16, 8, 8})});
  // Radius 2 costs 2 * 2 + 2 = 6 multiply-adds per element, over 16 * 8 * 8 = 1024 elements.
  EXPECT_EQ(r.cost.numMulAdds, 6 * 1024);

  DnnOperator sum3 = Kind(OperatorKindElementWise);
  sum3.params.ElementWiseParams.elementWiseKind = ElementWiseKindSum;
  r = RunShape(sum3, {Desc({10}, 1), Desc({10}, 1), Desc({10}, 1)});
  // Three inputs take two additions per element, so 2 * 10 = 20.
  EXPECT_EQ(r.cost.numAdds, 20);
}

TEST(ShapeRules, RefusalsCarryTheKindsMessage) {
  const auto nchw = [](std::initializer_list<int32_t> s) { return Desc(s, 9); };
  struct Row {
    // Label printed when a row fails, since the loop would otherwise not say which case broke.
    const char* name;
    DnnOperator op;
    std::vector<DnnOperandDesc> inputs;
    std::vector<DnnOperandDesc> weights;
    const char* message;
  };
  // The generic setter lets a row fill whichever member of params belongs to its kind, inside a
  // single expression.
  auto with = [](int32_t kind, auto set) {
    DnnOperator op = Kind(kind);
    set(op.params);
    return op;
  };
  // Rules stop at the first failed check, so a row has to satisfy the checks that come before the
  // one it names. The negative reshape pair shows why size signs are tested: -2 * -3 * 4 = 24
  // equals the real element count.
  std::vector<Row> rows = {
      {"eltwise one input", with(OperatorKindElementWise, [](auto&) {}), {nchw({1, 1, 1, 1})}, {}, "Eltwise op #inputs < 2"},
      {"eltwise layouts", with(OperatorKindElementWise, [](auto&) {}), {nchw({1, 2, 2, 2}), Desc({1, 2, 2, 2}, 10)}, {},
       "Eltwise op incompatible input shapes"},
      {"eltwise coeffs", with(OperatorKindElementWise, [](auto& p) { p.ElementWiseParams.coeffs.mSize = 1; }),
       {nchw({1, 2, 2, 2}), nchw({1, 2, 2, 2})}, {}, "Eltwise op illegal #coeffs"},
      {"concat shape", with(OperatorKindConcat, [](auto& p) { p.ConcatParams.axis = 1; }),
       {nchw({1, 3, 8, 8}), nchw({1, 5, 8, 9})}, {}, "Concat op inputs[1] has different shape"},
      {"concat axis below -rank", with(OperatorKindConcat, [](auto& p) { p.ConcatParams.axis = -6; }),
       {nchw({1, 3, 8, 8})}, {}, "Concat op illegal axis"},
      {"softmax axis below -rank", with(OperatorKindSoftmax, [](auto& p) { p.SoftmaxParams.axis = -5; }),
       {nchw({1, 3, 8, 8})}, {}, "Softmax op illegal axis"},
      {"fc axis below -rank", with(OperatorKindFullyConnected, [](auto& p) { p.FullyConnectedParams = {0, 0, 0, 1, 1, -3, 0}; }),
       {Desc({2, 3}, 2)}, {}, "FullyConnected op illegal axis"},
      {"fc weight shape", with(OperatorKindFullyConnected, [](auto& p) { p.FullyConnectedParams = {0, 0, 0, 512, 10, 1, 0}; }),
       {nchw({2, 512, 7, 7})}, {}, "FullyConnected op illegal weight shape"},
      {"permute dim", with(OperatorKindPermute, [](auto& p) { p.PermuteParams.orders = {3, {0, 1, 2}}; }),
       {nchw({1, 3, 4, 5})}, {}, "Permute op illegal dim of orders"},
      {"permute range", with(OperatorKindPermute, [](auto& p) { p.PermuteParams.orders = {4, {0, 1, 2, 4}}; }),
       {nchw({1, 3, 4, 5})}, {}, "Permute op order MUST in [0, input dim)"},
      {"permute repeated", with(OperatorKindPermute, [](auto& p) { p.PermuteParams.orders = {4, {0, 1, 1, 2}}; }),
       {nchw({1, 3, 4, 5})}, {}, "Permute op orders MUST be a permutation"},
      {"reshape two -1", with(OperatorKindReshape, [](auto& p) { p.ReshapeParams.shape = {2, {-1, -1}}; }),
       {Desc({2, 3, 4}, 3)}, {}, "Reshape op shape has multiple -1 dims"},
      {"reshape divisible", with(OperatorKindReshape, [](auto& p) { p.ReshapeParams.shape = {2, {5, -1}}; }),
       {Desc({2, 3, 4}, 3)}, {}, "Reshape op non-divisible inferred shape"},
      {"reshape count", with(OperatorKindReshape, [](auto& p) { p.ReshapeParams.shape = {3, {2, 3, 5}}; }),
       {Desc({2, 3, 4}, 3)}, {}, "Reshape op output count mismatch input"},
      {"reshape dim", with(OperatorKindReshape, [](auto& p) { p.ReshapeParams.shape = {4, {0, 0, 0, 0}}; }),
       {Desc({2, 3, 4}, 3)}, {}, "Reshape op out of input dim"},
      {"reshape negative pair", with(OperatorKindReshape, [](auto& p) { p.ReshapeParams.shape = {3, {-2, -3, 4}}; }),
       {Desc({2, 3, 4}, 3)}, {}, "Reshape op illegal shape"},
      {"crop bounds", with(OperatorKindCrop, [](auto& p) { p.CropParams.axis = 2, p.CropParams.offsets = {2, {5, 2}}; }),
       {nchw({1, 3, 10, 10}), nchw({1, 3, 6, 6})}, {}, "Crop op dim: 2 is out-of-bounds"},
      {"crop offsets", with(OperatorKindCrop, [](auto& p) { p.CropParams.axis = 2, p.CropParams.offsets = {3, {0, 0, 0}}; }),
       {nchw({1, 3, 10, 10}), nchw({1, 3, 6, 6})}, {}, "Crop op wrong #offsets"},
      {"flatten reversed", with(OperatorKindFlatten, [](auto& p) { p.FlattenParams = {2, 1}; }),
       {nchw({1, 3, 4, 5})}, {}, "Flatten op illegal axes"},
      {"conv groups", with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {3, 3, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 32, 32, 3, 0}; }),
       {nchw({1, 32, 8, 8})}, {}, "Conv2D op inputC % groups != 0"},
      {"conv channels", with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 4, 4, 1, 0}; }),
       {nchw({1, 3, 8, 8})}, {}, "Conv2D op illegal inputC"},
      {"conv rank", with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 4, 4, 1, 0}; }),
       {Desc({1, 4, 2, 8, 8}, 21)}, {}, "Conv2D op unsupported tensor dim: 5"},
      {"conv window", with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {9, 9, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 4, 4, 1, 0}; }),
       {nchw({1, 4, 4, 4})}, {}, "Conv2D op illegal output size"},
      {"pool geometry", with(OperatorKindPooling2D, [](auto& p) { p.Pooling2DParams.filter2DParams = {2, 2, 0, 0, 7, 0, 7, 2, 2, 1, 1}, p.Pooling2DParams.ceilMode = 1; }),
       {nchw({1, 1, 2, 2})}, {}, "Pooling2D op illegal window geometry"},
      {"pool kind", with(OperatorKindPooling2D, [](auto& p) { p.Pooling2DParams.filter2DParams = {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1}, p.Pooling2DParams.poolingKind = 2; }),
       {nchw({1, 1, 2, 2})}, {}, "Pooling2D op illegal pooling"},
      {"resize zoom", with(OperatorKindResize, [](auto& p) { p.ResizeParams = {1, 0, 0, 0, 0.5f, 0}; }),
       {nchw({1, 3, 15, 15})}, {}, "Resize op illegal parameters"},
      {"resize layout", with(OperatorKindResize, [](auto& p) { p.ResizeParams = {1, 32, 32, 0, 0, 0}; }),
       {Desc({4, 4}, 2)}, {}, "Resize op illegal output layout"},
      {"resize rank", with(OperatorKindResize, [](auto& p) { p.ResizeParams = {1, 32, 32, 0, 0, 0}; }),
       {Desc({1, 1, 4, 4, 4}, 21)}, {}, "Resize op unsupported tensor dim: 5"},
      {"batchnorm training", with(OperatorKindBatchNorm, [](auto&) {}), {nchw({1, 1, 1, 1})}, {},
       "BatchNorm training not support yet"},
      {"lrn within channel", with(OperatorKindLRN, [](auto& p) { p.LRNParams = {1, 1, 1, 1, 1}; }), {nchw({1, 1, 1, 1})}, {},
       "LRN normWithinChannel not support yet"},
      {"bias num axes", with(OperatorKindBias, [](auto& p) { p.BiasParams = {1, 4}; }), {nchw({1, 64, 7, 7})},
       {Desc({64}, 1)}, "Bias op numAxes out of range"},
      {"bias without weight", with(OperatorKindBias, [](auto& p) { p.BiasParams = {1, 1}; }), {nchw({1, 64, 7, 7})}, {},
       "Bias op #weights != 1"},
      {"scale weights", with(OperatorKindScale, [](auto& p) { p.ScaleParams = {1, 1, 1}; }), {nchw({1, 64, 7, 7})},
       {Desc({64}, 1)}, "Scale op #weights != 2"},
      {"scale dim", with(OperatorKindScale, [](auto& p) { p.ScaleParams = {1, 1, 0}; }), {nchw({1, 64, 7, 7})},
       {Desc({64}, 9)}, "Scale op illegal scale dim"},
  };
  for (auto& row : rows) {
    auto r = RunShape(row.op, row.inputs, 1, row.weights);
    EXPECT_FALSE(r.ok) << row.name;
    // Searches for the message instead of comparing the log, because warnings can come before it;
    // Concat with one input warns before it refuses the axis.
    EXPECT_NE(r.log.find(row.message), std::string::npos) << row.name << ": " << r.log;
  }
  DnnOperator relayout = Kind(OperatorKindReLayout);
  // One layout on each side passes the list checks, so the visit gets as far as the hash, which
  // must be 0 for this kind.
  relayout.wsLayouts = {{9}, {10}};
  relayout.wsLayoutsHash = 9;
  auto r = RunShape(relayout, {nchw({1, 1, 1, 1})});
  EXPECT_NE(r.log.find("ReLayout op illegal wsLayoutsHash"), std::string::npos);
  DnnOperator custom = Kind(OperatorKindCustom);
  // With no custom implementation attached the rule returns false without logging, so just the
  // result is checked.
  EXPECT_FALSE(RunShape(custom, {nchw({1, 1, 1, 1})}).ok);
}

TEST(Formatter, TitlesAndDescriptions) {
  struct Row {
    DnnOperator op;
    // Holds what is short enough to read at a glance, such as kernel, equal strides and pads, and
    // the fused activation.
    const char* title;
    // Takes what the title leaves out. Unequal strides, SAME padding and unequal dilation move
    // here, as in "s(2,1), p('SAME'), d(1,2)".
    const char* desc;
  };
  auto with = [](int32_t kind, auto set) {
    DnnOperator op = Kind(kind);
    set(op.params);
    return op;
  };
  // The depthwise row has 32 groups for 32 inputs and 64 outputs, which gives the multiplier m2.
  // In the Dropout row skipScale 0 prints as scale=true, the opposite sense.
  const Row rows[] = {
      {with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {ActivationKindReLU, 0, 0, {3, 3, 0, 1, 1, 1, 1, 2, 2, 1, 1}, 3, 32, 1, 0}; }),
       "Conv2D3x3s2p1 (+) ReLU", "inC=3, outC=32"},
      {with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {3, 3, 0, 0, 0, 0, 0, 1, 1, 1, 1}, 32, 64, 32, 0}; }),
       "DwConv2D3x3s1p0m2", "inC=32, outC=64"},
      {with(OperatorKindConv2D, [](auto& p) { p.Conv2DParams = {0, 0, 0, {3, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2}, 4, 8, 2, 0}; }),
       "Conv2D3x3g2", "s(2,1), p('SAME'), d(1,2), inC=4, outC=8"},
      {with(OperatorKindPooling2D, [](auto& p) { p.Pooling2DParams.filter2DParams = {3, 3, 0, 0, 0, 0, 0, 2, 2, 1, 1}, p.Pooling2DParams.poolingKind = 1; }),
       "Pooling2DMax_3x3s2p0d1", ""},
      {with(OperatorKindGlobalPooling2D, [](auto&) {}), "GlobalPooling2DAvg", ""},
      {with(OperatorKindResize, [](auto& p) { p.ResizeParams = {1, 0, 0, 0, 2, 2}; }), "ResizeBilinearNA", "zoomH=2, zoomW=2"},
      {with(OperatorKindElementWise, [](auto& p) { p.ElementWiseParams = {ActivationKindReLU, 0, 0, 2, {2, {1, 0.5f}}}; }),
       "ElementWiseSum (+) ReLU", ", coeffs=(1,0.5)"},
      {with(OperatorKindSoftmax, [](auto& p) { p.SoftmaxParams = {1, 1}; }), "Softmax", "axis=1, beta=1"},
      {with(OperatorKindDropout, [](auto& p) { p.DropoutParams = {0.5f, 0}; }), "Dropout", "ratio=0.5, scale=true"},
      {with(OperatorKindPermute, [](auto& p) { p.PermuteParams.orders = {4, {0, 2, 3, 1}}; }), "Permute", "orders=(0,2,3,1)"},
      {with(OperatorKindFullyConnected, [](auto& p) { p.FullyConnectedParams = {ActivationKindReLU, 0, 0, 8, 3, 1, 0}; }),
       "FullyConnected (+) ReLU", "numIn=8, numOut=3"},
      {with(OperatorKindActivation, [](auto& p) { p.ActivationParams = {ActivationKindSoftSign, 0, 0}; }), "SoftSign", ""},
  };
  for (const auto& r : rows) {
    // A new formatter per row keeps text of one operator out of the next comparison.
    DnnOpInfoFormatter f;
    ASSERT_TRUE(r.op.Accept(f));
    EXPECT_EQ(f.mTitle, r.title);
    EXPECT_EQ(f.mDesc, r.desc) << r.title;
  }
  DnnOperator relayout = Kind(OperatorKindReLayout);
  relayout.wsLayouts = {{10}, {14}};
  DnnOpInfoFormatter f;
  ASSERT_TRUE(relayout.Accept(f));
  EXPECT_EQ(f.mDesc, "[NHWC] to [NCHWcB]");
  // A refused visit must leave the earlier text alone, so a marker is set and expected to survive
  // a custom operator with no implementation.
  f.mTitle = "kept";
  EXPECT_FALSE(Kind(OperatorKindCustom).Accept(f));
  EXPECT_EQ(f.mTitle, "kept");
  // 21 is not handled as an operator kind, and Accept reports that by returning false.
  EXPECT_FALSE(Kind(21).Accept(f));
  EXPECT_STREQ(GetElementWiseKindName(3), "Invalid");
}

TEST(WorkSpaceLayouts, ConvertingOperatorsAndTheirAxes) {
  DnnOperator any = Kind(OperatorKindConv2D);
  any.wsLayoutsHash = 9;
  // A true result does not promise that the hash has changed; with no layouts listed there is
  // nothing to convert.
  EXPECT_TRUE(ConvertWSLayout(any, 14));
  EXPECT_EQ(any.wsLayoutsHash, 9);  // lists of zeros only: nothing changes

  DnnOperator act = Kind(OperatorKindActivation);
  act.wsLayouts = {{9}, {9}};
  act.wsLayoutsHash = 9;
  EXPECT_FALSE(ConvertWSLayout(act, 21));  // 4-D and 5-D never mix
  // Runs on the operator that has just refused layout 21, so the refusal must have left its lists
  // and hash usable.
  ASSERT_TRUE(ConvertWSLayout(act, 10));
  EXPECT_EQ(act.wsLayouts.inLayoutKinds, (std::vector<int32_t>{10}));
  EXPECT_EQ(act.wsLayoutsHash, 10);

  DnnOperator cat = Kind(OperatorKindConcat);
  cat.params.ConcatParams.axis = 1;
  cat.wsLayouts = {{9}, {9}};
  cat.wsLayoutsHash = 9;
  ASSERT_TRUE(ConvertWSLayout(cat, 10));
  // Converting the layout has to move the axis too: channels are at 1 in NCHW and at 3 in NHWC.
  // Converting back restores 1, and the blocked layout 14 keeps 1.
  EXPECT_EQ(cat.params.ConcatParams.axis, 3);
  ASSERT_TRUE(ConvertWSLayout(cat, 9));
  EXPECT_EQ(cat.params.ConcatParams.axis, 1);
  ASSERT_TRUE(ConvertWSLayout(cat, 14));
  EXPECT_EQ(cat.params.ConcatParams.axis, 1);

  DnnOperator fc = Kind(OperatorKindFullyConnected);
  fc.wsLayouts = {{9}, {9}};
  fc.wsLayoutsHash = 9;
  // Folding the axes into a vector depends on their order, so a fully connected operator does not
  // follow a layout change.
  EXPECT_FALSE(ConvertWSLayout(fc, 10));

  LogCapture log;
  DnnOperator bad = Kind(OperatorKindActivation);
  bad.outputs = {0};
  // Input and output layouts differ, which for an activation is refused by Validate.
  bad.wsLayouts = {{9}, {10}};
  EXPECT_FALSE(bad.Validate());
  EXPECT_TRUE(log.Contains("Illegal parameter: Activation should not change wsLayouts"));
  // A list with one entry serves any index, and an empty list yields 0.
  EXPECT_EQ(GetPerIndexValue(5, {10}), 10);
  EXPECT_EQ(GetPerIndexValue(0, {}), 0);
}

}  // namespace
}  // namespace velk::testing
