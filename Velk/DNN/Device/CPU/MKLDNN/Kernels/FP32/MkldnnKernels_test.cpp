// The oneDNN kernels against the reference kernels, for both channel blocks (16 and 8 floats).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnTestSupport.h"
#include "Velk/DNN/Operators/CustomOps/OpPriorBox.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::testing {
namespace {

using namespace dnn;
using namespace dnn::NDnnOperator;

// Builds small models, runs them on the reference device and on the MKL-DNN device with identical
// input, and compares the outputs. Model builders turn a table row into a network, mostly with a
// 1x1 convolution in front so that the tested layer reads a blocked tensor. Most tests hand the
// model to one comparison helper; others drive the runners themselves to change the input shape,
// look inside a compiled kernel or count shares of the weight bytes. Inputs and weights come from
// fixed seeds, so both sides work on the same numbers.
struct Block {
  const char* name;
  uint32_t features;
  int32_t size;
};
// The size has to match the block width that the feature set makes the device use: the ReLayout
// test computes its expected blocked output from it.
const Block kBlocks[] = {{"block 16", kFeaturesBlock16, 16}, {"block 8", kFeaturesBlock8, 8}};

// Runs `model` on the reference device and on the MKL-DNN device (both blocks) with the same input and compares.
void ExpectSameAsReference(const DnnModel& model, const NTensor::TensorShape& inputShape, const std::string& name,
                           int32_t ioLayout = 0, float atol = 1e-4f, float rtol = 1e-3f) {
  // The captured log is attached to a compile failure, so the message tells why a kernel was
  // refused. A failed ASSERT leaves only this helper; the calling test goes on with its next case.
  LogCapture log;
  const std::vector<float> input = Random(static_cast<size_t>(inputShape.Count64()), 7);
  Runner reference;
  ASSERT_TRUE(reference.Compile(model, ioLayout, 0)) << name;
  ASSERT_TRUE(reference.SetInput(0, inputShape, input)) << name;
  ASSERT_TRUE(reference.Run()) << name;
  // The reference result is computed once and serves both block sizes, so the two blocks are also
  // held to the same answer.
  for (const Block& block : kBlocks) {
    MkldnnRunner runner(block.features);
    ASSERT_TRUE(runner.Compile(model, ioLayout, 14)) << name << ", " << block.name << "\n" << log.All();
    ASSERT_TRUE(runner.SetInput(0, inputShape, input)) << name << ", " << block.name;
    ASSERT_TRUE(runner.Run()) << name << ", " << block.name;
    EXPECT_TRUE(runner.OutputShape(0) == reference.OutputShape(0)) << name << ", " << block.name;
    EXPECT_TRUE(Near(runner.Output(0), reference.Output(0), atol, rtol)) << name << ", " << block.name;
  }
}

// 1x1 convolution from the 3-channel input to `channels`, so that the layer under test reads a blocked tensor.
int32_t AddStem(ModelBuilder& b, int32_t input, int32_t channels, int32_t h, int32_t w) {
  const int32_t out = b.RW({1, channels, h, w});
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {input}, {out},
                                      {b.RO(Random(size_t(channels) * 3, 11), {channels, 3, 1, 1})}, 9);
  auto& p = conv.params.Conv2DParams;
  // In order: kernel height and width, padding kind, four pads, strides, dilations. This is an
  // unpadded 1x1 window with stride 1, so the stem changes the channel count and keeps h and w.
  p.filter2DParams = {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  p.inputC = 3, p.outputC = channels, p.groups = 1, p.hasBias = 0;
  conv.name = "stem";
  b.Add(conv);
  return out;
}

// One convolution to test. Kernel, stride and pad apply to both axes, while dilation is given per
// axis. inC is what the tested layer reads, not the channel count of the model's input when a stem
// is used.
struct ConvCase {
  const char* name;
  int32_t inC, outC, kernel, stride, pad, dilationH, dilationW, groups;
  bool same, bias;
  ActivationParams activation;
  int32_t h, w;
};

// With a stem the model takes 3 channels and the tested convolution reads the stem's output;
// without one it reads the model's input directly, which then has inC channels.
DnnModel ConvModel(const ConvCase& c, bool withStem) {
  ModelBuilder b;
  const int32_t input = b.RW({1, withStem ? 3 : c.inC, c.h, c.w});
  const int32_t x = withStem ? AddStem(b, input, c.inC, c.h, c.w) : input;
  Filter2DParams f = {c.kernel, c.kernel, c.same ? 1 : 0, c.pad, c.pad, c.pad, c.pad, c.stride, c.stride,
                      c.dilationH, c.dilationW};
  int32_t oh = 0, ow = 0;
  EXPECT_TRUE(f.CalcOutputSize(c.h, c.w, oh, ow)) << c.name;
  const int32_t y = b.RW({1, c.outC, oh, ow});
  // A filter sees only the channels of its own group. The grouped case has 32 filters of 16 / 4 =
  // 4 channels, 32 * 4 * 3 * 3 = 1152 values; the depthwise case has one channel each, 288 values.
  std::vector<int32_t> weights = {
      b.RO(Random(size_t(c.outC) * (c.inC / c.groups) * c.kernel * c.kernel, 21), {c.outC, c.inC / c.groups, c.kernel, c.kernel})};
  // The order of this list matters: filter, then bias, then PReLU slopes. Without a bias the
  // slopes move up to index 1, which the "PReLU without bias" case exercises.
  if (c.bias) weights.push_back(b.RO(Random(c.outC, 22), {c.outC}));
  if (c.activation.activationKind == ActivationKindPReLU) weights.push_back(b.RO(Random(c.outC, 23), {c.outC}));
  DnnOperator conv = ModelBuilder::Op(OperatorKindConv2D, {x}, {y}, weights, 9);
  auto& p = conv.params.Conv2DParams;
  p.activationKind = c.activation.activationKind;
  p.constA = c.activation.constA;
  p.constB = c.activation.constB;
  p.filter2DParams = f;
  p.inputC = c.inC, p.outputC = c.outC, p.groups = c.groups, p.hasBias = c.bias ? 1 : 0;
  conv.name = c.name;
  b.Add(conv);
  EXPECT_TRUE(b.Finish({input}, {y})) << c.name;
  return b.model;
}

// Compares values only. The case names say where an activation is expected to run, but the test
// does not check which path was taken.
TEST(MkldnnKernels, ConvolutionMatchesReference) {
  const ActivationParams none = {ActivationKindNone, 0, 0};
  // The rows with 5 and 20 channels leave blocks partly filled: with block 16 the input uses 5 of
  // 16 places and the output 20 of 32; with block 8 they use 5 of 8 and 20 of 24.
  const ConvCase cases[] = {
      {"3x3 pad 1", 16, 32, 3, 1, 1, 1, 1, 1, false, true, none, 12, 10},
      {"channels not a multiple of the block", 5, 20, 3, 1, 1, 1, 1, 1, false, true, none, 9, 11},
      {"stride 2 SAME", 16, 24, 3, 2, 0, 1, 1, 1, true, true, {ActivationKindReLU, 0.0f, 0.0f}, 15, 14},
      {"1x1 without bias", 32, 16, 1, 1, 0, 1, 1, 1, false, false, none, 7, 7},
      {"grouped", 16, 32, 3, 1, 1, 1, 1, 4, false, true, none, 8, 8},
      {"depthwise", 32, 32, 3, 2, 1, 1, 1, 32, false, true, {ActivationKindReLUN, 0.0f, 6.0f}, 14, 14},
      {"dilation 1x2", 16, 16, 3, 1, 2, 1, 2, 1, false, true, none, 12, 12},
      {"dilation 2x2 SAME", 8, 8, 3, 1, 0, 2, 2, 1, true, false, none, 10, 10},
      {"5x5 stride 3", 8, 16, 5, 3, 2, 1, 1, 1, false, true, none, 17, 13},
      {"leaky ReLU post-op", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindReLU, 0.1f, 0.0f}, 6, 6},
      {"Linear post-op", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindLinear, 0.5f, -0.25f}, 6, 6},
      {"Sigmoid post-op", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindSigmoid, 0.0f, 0.0f}, 6, 6},
      {"Tanh post-op", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindTanh, 1.0f, 1.0f}, 6, 6},
      {"SoftPlus post-op", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindSoftPlus, 1.0f, 1.0f}, 6, 6},
      {"PReLU after the primitive", 16, 20, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindPReLU, 0, 0}, 6, 6},
      {"PReLU without bias", 16, 16, 3, 1, 1, 1, 1, 1, false, false, {ActivationKindPReLU, 0, 0}, 6, 6},
      {"ReLU1 after the primitive", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindReLU1, 0, 0}, 6, 6},
      {"SoftSign after the primitive", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindSoftSign, 0, 0}, 6, 6},
      {"scaled Tanh after the primitive", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindTanh, 2.0f, 0.5f}, 6, 6},
      {"ReLUN with a slope after the primitive", 16, 16, 3, 1, 1, 1, 1, 1, false, true, {ActivationKindReLUN, 0.1f, 6.0f}, 6, 6},
  };
  for (const ConvCase& c : cases) ExpectSameAsReference(ConvModel(c, true), Shape({1, 3, c.h, c.w}), c.name);
  // The first convolution reads the model's plain input.
  const ConvCase first = {"first layer from NCHW", 3, 32, 3, 2, 0, 1, 1, 1, true, true, {ActivationKindReLU, 0, 0}, 16, 16};
  ExpectSameAsReference(ConvModel(first, false), Shape({1, 3, 16, 16}), first.name);
}

TEST(MkldnnKernels, ConvolutionWeightsGoIntoThePrimitivesLayoutOnce) {
  // Each kernel holds its weights in the layout its convolution chose: converted once into a buffer of its own
  // when that layout is not the model's plain one. Which layout oneDNN chooses depends on the processor (blocked
  // for its vector code, plain for its generic code), so the test follows the choice instead of assuming one.
  const ConvCase c = {"depthwise", 32, 32, 3, 1, 1, 1, 1, 32, false, true, {ActivationKindNone, 0, 0}, 8, 8};
  const DnnModel model = ConvModel(c, true);
  LogCapture log(false);
  Runner reference;
  ASSERT_TRUE(reference.Compile(model, 0, 0));
  for (const Block& block : kBlocks) {
    SCOPED_TRACE(block.name);
    // Who shares each weight block before this compilation (the model, the reference run's kernels).
    std::vector<int32_t> sharers;
    for (const auto& ro : model.readOnlyOperands) sharers.push_back(ro.data.mem.GetRefCount());
    MkldnnRunner runner(block.features);
    ASSERT_TRUE(runner.Compile(model, 0, 14));
    int convolutions = 0;
    for (const auto& kernel : runner.compilation.mspKernels) {
      auto* conv = dynamic_cast<MkldnnNCHWcBf::KerConv2D*>(kernel.get());
      if (!conv) continue;
      ++convolutions;
      const auto& params = conv->mOperator.params.Conv2DParams;
      const int64_t g = params.groups;
      const auto& f = params.filter2DParams;
      dnnl_memory_desc_t plain;
      // Without groups the filter has four axes; with groups oneDNN expects the group count as a
      // leading fifth axis. The depthwise case with 32 groups is described as {32, 1, 1, 3, 3}.
      if (g == 1) {
        const dnnl_dim_t dims[4] = {params.outputC, params.inputC, f.kernelH, f.kernelW};
        ASSERT_TRUE(MkldnnB::InitMemoryDesc(plain, 4, dims, dnnl_oihw));
      } else {
        const dnnl_dim_t dims[5] = {g, params.outputC / g, params.inputC / g, f.kernelH, f.kernelW};
        ASSERT_TRUE(MkldnnB::InitMemoryDesc(plain, 5, dims, dnnl_goihw));
      }
      // dnnl_memory_desc_equal returns nonzero for equal descriptors, so a result of 0 means the
      // convolution chose another layout and a converted copy must exist.
      EXPECT_EQ(conv->WeightsReordered(), dnnl_memory_desc_equal(&plain, &conv->WeightsDesc()) == 0);
      // A kernel with a converted copy keeps no share of the model's bytes; one that runs from the model's layout
      // still reads them.
      const auto w = static_cast<size_t>(conv->mOperator.weights.at(0));
      // The count rises by one only for a kernel that still reads the model's bytes. The baseline
      // was taken after the reference run was compiled, so its shares are already included.
      EXPECT_EQ(model.readOnlyOperands.at(w).data.mem.GetRefCount(), sharers.at(w) + (conv->WeightsReordered() ? 0 : 1))
          << conv->mOperator.name;
    }
    // The stem and the depthwise layer. This also guards the loop above, which would pass without
    // checking anything if no kernel had the expected type.
    EXPECT_EQ(convolutions, 2);
    // The model copy's weight bytes are gone after compiling; the kernels run from what they prepared, again after
    // a reshape (a new primitive over the same prepared weights).
    for (const auto& ro : runner.compilation.mModel.readOnlyOperands) EXPECT_EQ(ro.data.Data(), nullptr);
    // The second shape changes height and width to different values, so the convolution needs a
    // new primitive while its weights stay as they were prepared.
    for (const auto& shape : {Shape({1, 3, 8, 8}), Shape({1, 3, 11, 7})}) {
      const std::vector<float> input = Random(static_cast<size_t>(shape.Count64()), 5);
      ASSERT_TRUE(reference.SetInput(0, shape, input));
      ASSERT_TRUE(reference.Run());
      ASSERT_TRUE(runner.SetInput(0, shape, input));
      ASSERT_TRUE(runner.Run());
      EXPECT_TRUE(Near(runner.Output(0), reference.Output(0))) << shape.mData[2] << "x" << shape.mData[3];
    }
  }
}

// One pooling layer to test. The kernel and stride are square, and the top and bottom pads are
// used for left and right as well. ceil decides how the output size is rounded; countsPadding
// matters for averages only.
struct PoolCase {
  const char* name;
  int32_t kernel, stride, padTop, padBottom;
  bool same, ceil;
  int32_t kind;
  bool countsPadding;
  ActivationParams activation;
  int32_t h, w;
};

// Puts the pooling behind a stem, so that `channels` sets how full the blocks are. The output
// operand gets the size that the shape calculation returns for the requested rounding, and the
// kernel has to fit its pads to that size.
DnnModel PoolModel(const PoolCase& c, int32_t channels) {
  ModelBuilder b;
  const int32_t input = b.RW({1, 3, c.h, c.w});
  const int32_t x = AddStem(b, input, channels, c.h, c.w);
  Filter2DParams f = {c.kernel, c.kernel, c.same ? 1 : 0, c.padTop, c.padBottom, c.padTop, c.padBottom,
                      c.stride, c.stride, 1, 1};
  int32_t oh = 0, ow = 0;
  // Rounding decides whether a last, partly covered window exists. For 12 cells, kernel 3, stride
  // 2 and no pads, 9 / 2 rounds down to 4 and gives 5 windows, or up to 5 and gives 6.
  EXPECT_TRUE(f.CalcPoolingOutputSize(c.h, c.w, oh, ow, c.ceil)) << c.name;
  const int32_t y = b.RW({1, channels, oh, ow});
  DnnOperator pool = ModelBuilder::Op(OperatorKindPooling2D, {x}, {y}, {}, 9);
  auto& p = pool.params.Pooling2DParams;
  p.activationKind = c.activation.activationKind;
  p.constA = c.activation.constA;
  p.constB = c.activation.constB;
  p.filter2DParams = f;
  p.poolingKind = c.kind;
  p.ceilMode = c.ceil ? 1 : 0;
  p.avgIncludesPadding = c.countsPadding ? 1 : 0;
  b.Add(pool);
  EXPECT_TRUE(b.Finish({input}, {y})) << c.name;
  return b.model;
}

// Covers both kinds, both ways of counting padding, SAME pads, ceil rounding and fused
// activations. The two rows that count padding with ceil rounding have their edge averages
// rescaled after the run; the one with Sigmoid also shows that the activation follows the rescale.
TEST(MkldnnKernels, PoolingMatchesReference) {
  const ActivationParams none = {ActivationKindNone, 0, 0};
  const PoolCase cases[] = {
      {"max 2x2 stride 2", 2, 2, 0, 0, false, false, PoolingKindMax, false, none, 8, 10},
      {"max 3x3 stride 2 ceil", 3, 2, 0, 0, false, true, PoolingKindMax, false, none, 12, 12},
      {"max 3x3 stride 2 padded ceil", 3, 2, 1, 1, false, true, PoolingKindMax, false, none, 13, 13},
      {"average counting padding", 3, 1, 1, 1, false, false, PoolingKindAvg, true, none, 7, 9},
      {"average not counting padding", 3, 1, 1, 1, false, false, PoolingKindAvg, false, none, 7, 9},
      {"average not counting padding, ceil", 3, 2, 0, 0, false, true, PoolingKindAvg, false, none, 12, 12},
      {"average counting padding, ceil", 3, 2, 1, 1, false, true, PoolingKindAvg, true, none, 12, 12},
      {"average SAME", 3, 2, 0, 0, true, false, PoolingKindAvg, true, none, 11, 11},
      {"max with fused ReLU", 2, 2, 0, 0, false, false, PoolingKindMax, false, {ActivationKindReLU, 0, 0}, 8, 8},
      {"average with fused Sigmoid", 2, 2, 0, 0, false, false, PoolingKindAvg, false, {ActivationKindSigmoid, 0, 0}, 8, 8},
      {"average counting padding, ceil, fused Sigmoid", 3, 2, 1, 1, false, true, PoolingKindAvg, true,
       {ActivationKindSigmoid, 0, 0}, 12, 12},
  };
  for (const PoolCase& c : cases) {
    // Sixteen channels fill their blocks exactly, one of 16 or two of 8. Five channels leave
    // unused places in the last block, which must not disturb the five real ones.
    ExpectSameAsReference(PoolModel(c, 16), Shape({1, 3, c.h, c.w}), c.name);
    ExpectSameAsReference(PoolModel(c, 5), Shape({1, 3, c.h, c.w}), std::string(c.name) + ", 5 channels");
  }
}

// Two models that pooling has to refuse at Compile: a fused PReLU, which needs slopes the pooling
// kernel does not take, and a dilated window. Failing here matters because pooling has no
// reference path to fall back on.
TEST(MkldnnKernels, PoolingThatCannotRunOnOneDnnFailsToCompile) {
  const PoolCase prelu = {"PReLU", 2, 2, 0, 0, false, false, PoolingKindMax, false, {ActivationKindPReLU, 0, 0}, 8, 8};
  DnnModel dilated = PoolModel({"dilated", 2, 2, 0, 0, false, false, PoolingKindMax, false, {0, 0, 0}, 8, 8}, 16);
  // PoolModel writes dilation 1 into the window, so it is changed afterwards. Index 1 is the
  // pooling operator; index 0 is the stem.
  dilated.operators[1].params.Pooling2DParams.filter2DParams.dilationH = 2;
  for (const DnnModel& model : {PoolModel(prelu, 16), dilated}) {
    LogCapture log;
    MkldnnRunner runner(kFeaturesBlock16);
    EXPECT_FALSE(runner.Compile(model));
    EXPECT_TRUE(log.Contains("Failed to compile kernel for operator")) << log.All();
  }
}

// The output is 1x1 whatever h and w are. The 20 channels spill over a block boundary: two blocks
// of 16 or three of 8, the last one partly filled.
DnnModel GlobalPoolModel(int32_t kind, int32_t h, int32_t w) {
  ModelBuilder b;
  const int32_t input = b.RW({1, 3, h, w});
  const int32_t x = AddStem(b, input, 20, h, w);
  const int32_t y = b.RW({1, 20, 1, 1});
  DnnOperator pool = ModelBuilder::Op(OperatorKindGlobalPooling2D, {x}, {y}, {}, 9);
  pool.params.GlobalPooling2DParams.poolingKind = kind;
  b.Add(pool);
  EXPECT_TRUE(b.Finish({input}, {y}));
  return b.model;
}

TEST(MkldnnKernels, GlobalPoolingTakesItsWindowFromTheCurrentInput) {
  for (int32_t kind : {PoolingKindAvg, PoolingKindMax}) {
    const DnnModel model = GlobalPoolModel(kind, 7, 7);
    ExpectSameAsReference(model, Shape({1, 3, 7, 7}), "global pooling");
    LogCapture log(false);
    // Compiled for 7x7, then run on 9x11: the window follows the input.
    const std::vector<float> input = Random(3 * 9 * 11, 8);
    Runner reference;
    ASSERT_TRUE(reference.Compile(model));
    ASSERT_TRUE(reference.SetInput(0, Shape({1, 3, 9, 11}), input));
    ASSERT_TRUE(reference.Run());
    for (const Block& block : kBlocks) {
      MkldnnRunner runner(block.features);
      ASSERT_TRUE(runner.Compile(model));
      // The 7x7 run comes first so that a primitive for that size already exists. Its output is
      // not compared; the run on 9x11 must replace the primitive and average or search all 99
      // cells rather than 49.
      ASSERT_TRUE(runner.SetInput(0, Shape({1, 3, 7, 7}), Random(3 * 49, 1)));
      ASSERT_TRUE(runner.Run());
      ASSERT_TRUE(runner.SetInput(0, Shape({1, 3, 9, 11}), input));
      ASSERT_TRUE(runner.Run()) << block.name;
      EXPECT_TRUE(Near(runner.Output(0), reference.Output(0))) << block.name << ", kind " << kind;
    }
  }
}

// from and to are layout kinds, with their names spelled out in the case name. onOneDnn is read
// only when compiles is true.
struct ReLayoutCase {
  const char* name;
  int32_t from, to;
  bool compiles, onOneDnn;
};

TEST(MkldnnKernels, ReLayoutUsesOneDnnWhereBothLayoutsHaveAFormat) {
  const ReLayoutCase cases[] = {
      {"NHWC to NCHWcB", 10, 14, true, true},
      {"NCHW to NCHWcB", 9, 14, true, true},
      {"NCHW to NHWC", 9, 10, true, true},
      {"NHWC to NCHW", 10, 9, true, true},
      {"NCHW to NHxWCc4 (reference)", 9, 12, true, false},
      {"NCDHW to NCHW", 21, 9, false, false},
  };
  // Height and width differ so that swapped axes show up, two batch entries test the step from one
  // to the next, and 5 channels leave a block partly filled.
  const int32_t N = 2, C = 5, D = 2, H = 3, W = 4;
  for (const ReLayoutCase& c : cases) {
    for (const Block& block : kBlocks) {
      const bool fiveD = NTensor::TensorLayoutInfo::Dimension[c.from] == 5;
      ModelBuilder b;
      // The operand keeps its logical shape with channels first, 9 for four axes and 21 for five.
      // The actual memory order of each side is stated separately in the operator's work-space
      // layouts.
      const int32_t logical = fiveD ? 21 : 9;
      const int32_t in = fiveD ? b.RW({N, C, D, H, W}, logical) : b.RW({N, C, H, W}, logical);
      const int32_t out = fiveD ? b.RW({N, C, D, H, W}, logical) : b.RW({N, C, H, W}, logical);
      DnnOperator op = ModelBuilder::Op(OperatorKindReLayout, {in}, {out});
      op.wsLayouts.inLayoutKinds = {c.from};
      op.wsLayouts.outLayoutKinds = {c.to};
      b.Add(op);
      ASSERT_TRUE(b.Finish({in}, {out})) << c.name;
      // The input is bound in the ReLayout's input layout.
      b.model.wsLayouts.inLayoutKinds = {c.from};

      LogCapture log;
      MkldnnRunner runner(block.features);
      // A conversion between ranks must fail to compile, and the loop then moves on, since there
      // is no kernel to inspect or run.
      ASSERT_EQ(runner.Compile(b.model, c.from, 14), c.compiles) << c.name << "\n" << log.All();
      if (!c.compiles) continue;
      auto* kernel = dynamic_cast<MkldnnBf::KerReLayout*>(runner.compilation.mspKernels.at(0).get());
      ASSERT_NE(kernel, nullptr) << c.name;
      // Checks the path as well as the values: the reference reorder would also give the right
      // output, so a lost oneDNN path would otherwise go unnoticed.
      EXPECT_EQ(kernel->UsesMkldnn(), c.onOneDnn) << c.name;

      // The input is bound in its own layout; the expected output comes from the engine's plain conversions.
      std::vector<float> logicalValues = Random(size_t(N) * C * (fiveD ? D : 1) * H * W, 9);
      std::vector<float> input(logicalValues.size()), expected;
      NTensor::TensorShape inShape;
      if (fiveD) {
        input = logicalValues;
        inShape = Shape({N, C, D, H, W});
        expected.resize(input.size());
        const int32_t sizes[5] = {N, C, D, H, W}, perm[5] = {0, 2, 3, 4, 1};
        ASSERT_TRUE(NTensor::PermuteCopy(expected.data(), input.data(), 5, sizes, perm));
      } else {
        // Both input and expectation are derived from the same channels-first values, so each side
        // is an independent conversion of one source.
        if (c.from == 10) {
          ASSERT_TRUE(NTensor::NCHWToNHWC(input.data(), logicalValues.data(), N, C, H, W));
          inShape = Shape({N, H, W, C});
        } else {
          input = logicalValues;
          inShape = Shape({N, C, H, W});
        }
        if (c.to == 14) {
          const int32_t B = block.size;
          // Whole blocks are counted: 2 * 1 * 16 * 3 * 4 = 384 floats for block 16 and 192 for
          // block 8, against 120 logical values.
          expected.resize(size_t(N) * ((C + B - 1) / B) * B * H * W);
          ASSERT_TRUE(NTensor::NCHWToNCHWcB(B, expected.data(), logicalValues.data(), N, C, H, W));
        } else if (c.to == 10) {
          expected.resize(logicalValues.size());
          ASSERT_TRUE(NTensor::NCHWToNHWC(expected.data(), logicalValues.data(), N, C, H, W));
        } else {
          expected = logicalValues;  // NCHW, and NHxWCc4 whose shape is NCHW's
        }
      }
      ASSERT_TRUE(runner.SetInput(0, inShape, input)) << c.name;
      ASSERT_TRUE(runner.Run()) << c.name << ", " << block.name;
      // Compared exactly, because a reorder moves floats without calculating. The whole buffer is
      // compared, including the unused channel places of a blocked output.
      EXPECT_EQ(runner.Output(0), expected) << c.name << ", " << block.name;
    }
  }
}

// One inner product to test. Axes from `axis` onward are multiplied together as the input length,
// and a negative axis counts from the end.
struct InnerProductCase {
  const char* name;
  std::vector<int32_t> inputShape;
  int32_t axis, numOutputs;
  bool bias;
  ActivationParams activation;
};

TEST(MkldnnKernels, InnerProductMatchesReference) {
  const InnerProductCase cases[] = {
      {"2-D input", {2, 12}, 1, 7, true, {ActivationKindNone, 0, 0}},
      {"axis -1 over 2x3x4", {2, 3, 4}, -1, 5, false, {ActivationKindNone, 0, 0}},
      {"axis 1 over 2x3x4", {2, 3, 4}, 1, 6, true, {ActivationKindSigmoid, 0, 0}},
      {"ReLU after the product", {3, 16}, 1, 9, true, {ActivationKindReLU, 0, 0}},
  };
  for (const InnerProductCase& c : cases) {
    ModelBuilder b;
    NTensor::TensorShape shape;
    shape.SetDim(static_cast<int32_t>(c.inputShape.size()));
    for (size_t i = 0; i < c.inputShape.size(); ++i) shape.mData[i] = c.inputShape[i];
    // Repeats the kernel's split into rows and row length, because the weight operand needs K
    // before anything is compiled. Axis -1 over 2x3x4 becomes 2, so M = 6 and K = 4.
    const int32_t rank = shape.mSize, a = NormalizeAxis(c.axis, rank);
    int32_t M = 1, K = 1;
    for (int32_t i = 0; i < a; ++i) M *= shape.mData[i];
    for (int32_t i = a; i < rank; ++i) K *= shape.mData[i];
    NDnnOperand::DnnReadWriteOperand inOp, outOp;
    inOp.desc.shape = shape;
    inOp.desc.layoutKind = rank;
    const int32_t in = b.model.AddReadWriteOperand(inOp);
    outOp.desc.shape = Shape({M, c.numOutputs});
    outOp.desc.layoutKind = 2;
    // With axis 2 the output keeps both leading axes, so 2x3x4 becomes 2x3x5 rather than 6x5, and
    // its layout kind rises to 3 to match the rank.
    if (a != 1) outOp.desc.shape = a == 2 ? Shape({shape.mData[0], shape.mData[1], c.numOutputs}) : outOp.desc.shape;
    if (a == 2) outOp.desc.layoutKind = 3;
    const int32_t out = b.model.AddReadWriteOperand(outOp);
    // The weights are stored with one row per input value, K rows of numOutputs, which is the
    // order the kernel's Compile converts from.
    std::vector<int32_t> weights = {b.RO(Random(size_t(K) * c.numOutputs, 31), {K, c.numOutputs})};
    if (c.bias) weights.push_back(b.RO(Random(c.numOutputs, 32), {c.numOutputs}));
    DnnOperator fc = ModelBuilder::Op(OperatorKindFullyConnected, {in}, {out}, weights);
    fc.params.FullyConnectedParams = {c.activation.activationKind, c.activation.constA, c.activation.constB, K,
                                      c.numOutputs, c.axis, c.bias ? 1 : 0};
    b.Add(fc);
    ASSERT_TRUE(b.Finish({in}, {out})) << c.name;

    LogCapture log(false);
    const std::vector<float> input = Random(static_cast<size_t>(shape.Count64()), 4);
    Runner reference;
    ASSERT_TRUE(reference.Compile(b.model)) << c.name;
    ASSERT_TRUE(reference.SetInput(0, shape, input));
    ASSERT_TRUE(reference.Run()) << c.name;
    const auto& modelWeights = b.model.readOnlyOperands.at(static_cast<size_t>(weights[0])).data.mem;
    const int32_t sharers = modelWeights.GetRefCount();  // the model and the reference run's kernel
    MkldnnRunner runner(kFeaturesBlock16);
    // No registration of the device uses the oneDNN inner product; a device may add it for kind 10.
    runner.device->RegisterKernel(OperatorKindFullyConnected,
                                  {&MkldnnBf::KerFullCon::Create, [](const DnnOperator& op, const auto&) {
                                     return GetKindKey(op) == OperatorKindFullyConnected;
                                   }});
    ASSERT_TRUE(runner.Compile(b.model, 0, 14)) << c.name;
    // Makes sure the kernel registered above was really chosen; otherwise the comparison could
    // pass without running the oneDNN product at all.
    ASSERT_NE(dynamic_cast<MkldnnBf::KerFullCon*>(runner.compilation.mspKernels.at(0).get()), nullptr);
    // The product runs from its converted copy: the kernel keeps no share of the model's weight bytes.
    EXPECT_EQ(modelWeights.GetRefCount(), sharers) << c.name;
    ASSERT_TRUE(runner.SetInput(0, shape, input));
    ASSERT_TRUE(runner.Run()) << c.name;
    EXPECT_TRUE(Near(runner.Output(0), reference.Output(0))) << c.name;
  }
}

// Drives both kernels directly on hand-made work spaces, without a model or a compilation. The
// operator's input and output numbers are therefore indices into readWriteTensorBs: feature map,
// image, result.
TEST(MkldnnKernels, PriorBoxesFromBlockedInputsMatchReference) {
  auto prior = std::make_shared<OpPriorBox>();
  PriorBoxParams params;
  params.wsInLayout = 14;
  params.minSizes = {4.0f};
  params.maxSizes = {9.0f};
  params.aspectRatios = {2.0f};
  params.flip = 1;
  params.variances = {0.1f, 0.1f, 0.2f, 0.2f};
  ASSERT_TRUE(prior->SetParams(params));
  DnnOperator op(prior);
  op.inputs = {0, 1};
  op.outputs = {2};
  // Four coordinates for each prior of each of the 5 * 6 = 30 cells. The output tensor has two
  // rows of this length, hence the 2 * count floats compared at the end.
  const int32_t fh = 5, fw = 6, ih = 20, iw = 24, count = fh * fw * prior->mNumPriors * 4;

  auto makeWorkspace = [&](NDnnDevice::DnnCpuWorkspace& ws, bool blocked) {
    ws.readWriteTensorBs.resize(3);
    auto make = [](NTensor::CpuTensor& t, NTensor::TensorShape s) {
      // An ASSERT inside a lambda only leaves that lambda, so the test itself continues after a
      // failed allocation.
      t.shape = s;
      ASSERT_TRUE(t.Create(NDevice::GetCPUDevice(), NStorage::StorageDataKindFloat32, {}, 64));
    };
    // The channel counts of the two forms need not agree, because the kernel passes only heights
    // and widths to the generator. What matters is that both work spaces describe 5x6 features and
    // a 20x24 image.
    make(ws.readWriteTensorBs[0], blocked ? Shape({1, 1, fh, fw, 16}) : Shape({1, 8, fh, fw}));
    make(ws.readWriteTensorBs[1], blocked ? Shape({1, 1, ih, iw, 16}) : Shape({1, 3, ih, iw}));
    make(ws.readWriteTensorBs[2], Shape({1, 2, count}));
  };
  NDnnDevice::DnnCpuWorkspace blockedWs, plainWs;
  makeWorkspace(blockedWs, true);
  makeWorkspace(plainWs, false);
  MkldnnNCHWcBf::KerPriorBox blocked;
  blocked.Setup(nullptr, nullptr, op, 0, nullptr, nullptr);
  ASSERT_TRUE(blocked.Reshape(blockedWs));
  // The boxes were already written by Reshape; Execute only has to report success and must leave
  // them intact.
  EXPECT_TRUE(blocked.Execute(blockedWs));
  CpuRefNCHWf::KerPriorBox reference;
  reference.Setup(nullptr, nullptr, op, 0, nullptr, nullptr);
  ASSERT_TRUE(reference.Reshape(plainWs));
  const float* a = blockedWs.readWriteTensorBs[2].Data();
  const float* e = plainWs.readWriteTensorBs[2].Data();
  EXPECT_EQ(std::vector<float>(a, a + 2 * count), std::vector<float>(e, e + 2 * count));

  // Plain four-axis inputs are not the blocked layout this kernel reads.
  EXPECT_FALSE(blocked.Reshape(plainWs));
}

// A small network of the label model's kinds: stem, depthwise and pointwise blocks with a residual sum, a
// ScaleChannel, a concat, global pooling, a fully-connected layer and softmax; NHWC in, like the label library.
DnnModel MobileModel() {
  // Has to precede CreateCustomOperator further down, which creates the ScaleChannel operator from
  // its type number.
  RegisterBuiltinCustomOperators();
  ModelBuilder b;
  // Adds a SAME-padded convolution on a square map and returns its output operand, so that layers
  // can be chained. The output side is h / stride rounded up: 32 with stride 2 gives 16. The bias
  // seed is offset by 100 to keep its values apart from the filters'.
  auto conv = [&](int32_t x, int32_t inC, int32_t outC, int32_t k, int32_t stride, int32_t groups, int32_t h,
                  ActivationParams act, int32_t seed) {
    const int32_t oh = (h + stride - 1) / stride;
    const int32_t y = b.RW({1, outC, oh, oh});
    DnnOperator op = ModelBuilder::Op(OperatorKindConv2D, {x}, {y},
                                      {b.RO(Random(size_t(outC) * (inC / groups) * k * k, seed), {outC, inC / groups, k, k}),
                                       b.RO(Random(outC, seed + 100), {outC})},
                                      9);
    auto& p = op.params.Conv2DParams;
    p.activationKind = act.activationKind, p.constA = act.constA, p.constB = act.constB;
    p.filter2DParams = {k, k, 1, 0, 0, 0, 0, stride, stride, 1, 1};
    p.inputC = inC, p.outputC = outC, p.groups = groups, p.hasBias = 1;
    b.Add(op);
    return y;
  };
  const ActivationParams relu = {ActivationKindReLU, 0, 0}, relu6 = {ActivationKindReLUN, 0, 6}, none = {0, 0, 0};
  const int32_t input = b.RW({1, 3, 32, 32});
  const int32_t s = conv(input, 3, 16, 3, 2, 1, 32, relu, 1);          // 16 x 16
  const int32_t d1 = conv(s, 16, 16, 3, 1, 16, 16, relu6, 2);
  const int32_t p1 = conv(d1, 16, 16, 1, 1, 1, 16, none, 3);
  const int32_t sum = b.RW({1, 16, 16, 16});
  // Adds the first layer's output to the end of the depthwise and pointwise pair. This works
  // because both are 16 channels of 16x16.
  DnnOperator add = ModelBuilder::Op(OperatorKindElementWise, {s, p1}, {sum}, {}, 9);
  add.params.ElementWiseParams.elementWiseKind = ElementWiseKindSum;
  b.Add(add);
  const int32_t d2 = conv(sum, 16, 16, 3, 2, 16, 16, relu, 4);  // 8 x 8
  const int32_t p2 = conv(d2, 16, 24, 1, 1, 1, 8, relu, 5);
  const int32_t scaled = b.RW({1, 24, 8, 8});
  DnnOperator sc(CreateCustomOperator(kCustomTypeScaleChannel));
  sc.inputs = {p2};
  sc.outputs = {scaled};
  // One factor per channel, matching the 24 channels of p2.
  sc.weights = {b.RO(Random(24, 6), {24}, 1)};
  b.Add(sc);
  // Joins p2 with its scaled copy along the channel axis, 24 + 24 = 48, so p2 is read by two
  // operators and must stay intact after the first.
  const int32_t cat = b.RW({1, 48, 8, 8});
  DnnOperator cc = ModelBuilder::Op(OperatorKindConcat, {p2, scaled}, {cat}, {}, 9);
  cc.params.ConcatParams.axis = 1;
  b.Add(cc);
  const int32_t pool = b.RW({1, 48, 1, 1});
  DnnOperator gp = ModelBuilder::Op(OperatorKindGlobalPooling2D, {cat}, {pool}, {}, 9);
  gp.params.GlobalPooling2DParams.poolingKind = PoolingKindAvg;
  b.Add(gp);
  // Global pooling leaves 48 values for any image size, which lets the fixed 48x10 weight matrix
  // below serve other input sizes too.
  const int32_t flat = b.RW({1, 48}, 2), logits = b.RW({1, 10}, 2), probs = b.RW({1, 10}, 2);
  DnnOperator f = ModelBuilder::Op(OperatorKindFlatten, {pool}, {flat});
  f.params.FlattenParams = {1, -1};
  b.Add(f);
  DnnOperator fc = ModelBuilder::Op(OperatorKindFullyConnected, {flat}, {logits},
                                    {b.RO(Random(48 * 10, 7), {48, 10}), b.RO(Random(10, 8), {10})});
  fc.params.FullyConnectedParams = {0, 0, 0, 48, 10, 1, 1};
  b.Add(fc);
  DnnOperator sm = ModelBuilder::Op(OperatorKindSoftmax, {logits}, {probs});
  sm.params.SoftmaxParams = {1, 1.0f};
  b.Add(sm);
  EXPECT_TRUE(b.Finish({input}, {probs}));
  // The model itself names kind 9 for its input; callers bind channels-last data by passing layout
  // 10 to Compile.
  b.model.wsLayouts.inLayoutKinds = {9};
  return b.model;
}

TEST(MkldnnKernels, WholeNetworksMatchReference) {
  ExpectSameAsReference(SampleModel(), Shape({1, 3, 8, 8}), "sample model");
  // The shape is given as height, width, channels to match layout 10, although the model's operand
  // is declared as {1, 3, 32, 32}.
  ExpectSameAsReference(MobileModel(), Shape({1, 32, 32, 3}), "mobile model, NHWC input", 10);
}

// Runs one compilation at 32x32, 20x28 and 32x32 again. At 20x28 the maps shrink to 10x14 and then
// 5x7. Returning to the first size shows that nothing from the smaller shape is left behind in the
// kernels.
TEST(MkldnnKernels, ReshapedInputsRunAgainstTheSameCompilation) {
  const DnnModel model = MobileModel();
  LogCapture log(false);
  for (const Block& block : kBlocks) {
    MkldnnRunner runner(block.features);
    ASSERT_TRUE(runner.Compile(model, 10, 14));
    Runner reference;
    ASSERT_TRUE(reference.Compile(model, 10, 0));
    for (const auto& shape : {Shape({1, 32, 32, 3}), Shape({1, 20, 28, 3}), Shape({1, 32, 32, 3})}) {
      // The height doubles as the seed, so the first and third rounds use identical input while
      // the middle one gets its own.
      const std::vector<float> input = Random(static_cast<size_t>(shape.Count64()), shape.mData[1]);
      ASSERT_TRUE(reference.SetInput(0, shape, input));
      ASSERT_TRUE(reference.Run());
      ASSERT_TRUE(runner.SetInput(0, shape, input));
      ASSERT_TRUE(runner.Run()) << block.name << " at " << shape.mData[1] << "x" << shape.mData[2];
      EXPECT_TRUE(Near(runner.Output(0), reference.Output(0))) << block.name << " at " << shape.mData[1];
    }
  }
}

}  // namespace
}  // namespace velk::testing
