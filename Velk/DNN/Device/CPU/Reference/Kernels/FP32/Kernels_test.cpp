// The reference kernels against plain loops written here, on small models compiled and run end to end.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;

// Plain convolution over NCHW data with doubles; taps outside the input count as zero.
std::vector<float> PlainConv(const std::vector<float>& x, int N, int C, int H, int W, const std::vector<float>& f,
                             const std::vector<float>& bias, int OC, int groups, const Filter2DParams& p, int OH,
                             int OW) {
  // The cast on the first factor makes the whole product size_t arithmetic.
  std::vector<float> y(static_cast<size_t>(N) * OC * OH * OW);
  // Input and output channels per group. Output channel oc belongs to group oc / ocg and reads
  // only that group's icg input channels.
  const int icg = C / groups, ocg = OC / groups;
  for (int n = 0; n < N; ++n)
    for (int oc = 0; oc < OC; ++oc)
      for (int oh = 0; oh < OH; ++oh)
        for (int ow = 0; ow < OW; ++ow) {
          double s = bias.empty() ? 0.0 : bias[oc];
          for (int i = 0; i < icg; ++i)
            for (int r = 0; r < p.kernelH; ++r)
              for (int c = 0; c < p.kernelW; ++c) {
                // Input row of tap r. With pad 2 and dilation 2 the taps of output row 0 sit at
                // rows -2, 0 and 2, so the first one is skipped below.
                const int ih = oh * p.strideH - p.padTop + r * p.dilationH;
                const int iw = ow * p.strideW - p.padLeft + c * p.dilationW;
                if (ih < 0 || ih >= H || iw < 0 || iw >= W) continue;
                // With C = 4, OC = 6 and two groups, icg is 2 and ocg is 3: output channel 4 is in
                // group 1 and reads input channels 2 and 3.
                const int ic = (oc / ocg) * icg + i;
                // The filter is indexed by i, the channel within the group, and not by ic, since
                // it stores just icg input planes for each output channel. Summing in double keeps
                // the reference's own rounding far below the tolerance used by the tests.
                s += double(x[((n * C + ic) * H + ih) * W + iw]) * f[((oc * icg + i) * p.kernelH + r) * p.kernelW + c];
              }
          y[((n * OC + oc) * OH + oh) * OW + ow] = static_cast<float>(s);
        }
  return y;
}

// Expects NCHW data and moves the channel to the innermost position; the size is unchanged.
std::vector<float> ToNHWC(const std::vector<float>& x, int N, int C, int H, int W) {
  std::vector<float> y(x.size());
  for (int n = 0; n < N; ++n)
    for (int c = 0; c < C; ++c)
      for (int h = 0; h < H; ++h)
        for (int w = 0; w < W; ++w) y[((n * H + h) * W + w) * C + c] = x[((n * C + c) * H + h) * W + w];
  return y;
}

// The size check has to stop the helper before the loop indexes b. A fatal assertion here returns
// from the helper only, so the calling test goes on to its next statement. A NaN on either side
// fails the comparison.
void ExpectNear(const std::vector<float>& a, const std::vector<float>& b, float tol, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], tol) << what << " at " << i;
}

// A square window with the same stride, pad and dilation on both axes. With paddingKind 1 the pads
// are not taken from here: the convolution test computes them with CalcSamePadding for its plain
// loop.
Filter2DParams Window(int k, int s, int pad, int d = 1, int paddingKind = 0) {
  Filter2DParams p{};
  p.kernelH = p.kernelW = k;
  p.strideH = p.strideW = s;
  p.padTop = p.padBottom = p.padLeft = p.padRight = pad;
  p.dilationH = p.dilationW = d;
  p.paddingKind = paddingKind;
  return p;
}

// One convolution to try, with sizes in NCHW terms whatever layout the model is run in.
struct ConvCase {
  const char* name;
  int N, C, H, W, OC, groups;
  Filter2DParams window;
  bool bias;
};

// Each case is built as a one-operator model, compiled and run in both layouts. The data and the
// expected result are made in NCHW and converted at the edges, so the two layouts are held to the
// same numbers.
TEST(ReferenceKernels, ConvolutionMatchesPlainLoopInBothLayouts) {
  const ConvCase cases[] = {
      {"1x1 pointwise", 1, 3, 5, 4, 6, 1, Window(1, 1, 0), true},
      {"3x3 stride 2 pad 1", 2, 4, 9, 7, 5, 1, Window(3, 2, 1), true},
      {"depthwise 3x3", 1, 6, 6, 6, 6, 6, Window(3, 1, 1), false},
      {"grouped 2", 1, 4, 5, 5, 6, 2, Window(3, 1, 0), true},
      {"dilation 2", 1, 2, 9, 9, 3, 1, Window(3, 1, 2, 2), false},
      {"SAME stride 2", 1, 3, 7, 8, 4, 1, Window(3, 2, 0, 1, 1), true},
  };
  for (const auto& tc : cases) {
    for (bool nhwc : {false, true}) {
      const std::string what = std::string(tc.name) + (nhwc ? " NHWC" : " NCHW");
      int OH, OW;
      ASSERT_TRUE(tc.window.CalcOutputSize(tc.H, tc.W, OH, OW)) << what;
      // PlainConv knows nothing of paddingKind and needs explicit pads, so the SAME case fills
      // them into this copy. The model below still gets tc.window with pads of 0, which leaves the
      // kernel to work out the SAME pads itself.
      Filter2DParams pads = tc.window;
      if (tc.window.paddingKind == 1) {
        ASSERT_TRUE(tc.window.CalcSamePadding(tc.H, tc.W, OH, OW, pads.padTop, pads.padBottom, pads.padLeft,
                                              pads.padRight));
      }
      const auto x = Random(size_t(tc.N) * tc.C * tc.H * tc.W, 1);
      const auto f = Random(size_t(tc.OC) * (tc.C / tc.groups) * 9, 2);
      // Random data is drawn for a 3x3 kernel and cut to the real kernel size: the 1x1 case draws
      // 6 * 3 * 9 = 162 values and keeps 18. A kernel larger than 3x3 would run past the end of f.
      std::vector<float> filter(f.begin(), f.begin() + tc.OC * (tc.C / tc.groups) * tc.window.kernelH * tc.window.kernelW);
      const auto bias = tc.bias ? Random(tc.OC, 3) : std::vector<float>();
      const int layout = nhwc ? 10 : 9;
      ModelBuilder b;
      const int in = nhwc ? b.RW({tc.N, tc.H, tc.W, tc.C}, 10) : b.RW({tc.N, tc.C, tc.H, tc.W}, 9);
      // The output is declared as 1x1x1x1 on purpose of no particular size; the size check in
      // ExpectNear passes only if the run gave it its real shape.
      const int out = nhwc ? b.RW({1, 1, 1, 1}, 10) : b.RW({1, 1, 1, 1}, 9);
      // The filter comes first and the bias second, and the bias is added only when the case has
      // one, in step with hasBias below.
      std::vector<int32_t> weights = {b.RO(filter, {tc.OC, tc.C / tc.groups, tc.window.kernelH, tc.window.kernelW})};
      if (tc.bias) weights.push_back(b.RO(bias, {tc.OC}));
      DnnOperator op = ModelBuilder::Op(OperatorKindConv2D, {in}, {out}, weights, layout);
      auto& c = op.params.Conv2DParams;
      c.filter2DParams = tc.window;
      c.inputC = tc.C;
      c.outputC = tc.OC;
      c.groups = tc.groups;
      c.hasBias = tc.bias;
      ASSERT_GE(b.Add(op), 0);
      ASSERT_TRUE(b.Finish({in}, {out})) << what;
      Runner run(nhwc);
      ASSERT_TRUE(run.Compile(b.model)) << what;
      const auto input = nhwc ? ToNHWC(x, tc.N, tc.C, tc.H, tc.W) : x;
      ASSERT_TRUE(run.SetInput(0, nhwc ? Shape({tc.N, tc.H, tc.W, tc.C}) : Shape({tc.N, tc.C, tc.H, tc.W}), input));
      ASSERT_TRUE(run.Run()) << what;
      auto expected = PlainConv(x, tc.N, tc.C, tc.H, tc.W, filter, bias, tc.OC, tc.groups, pads, OH, OW);
      if (nhwc) expected = ToNHWC(expected, tc.N, tc.OC, OH, OW);
      ExpectNear(run.Output(0), expected, 1e-4f, what);
    }
  }
}

// Floating-point addition is not associative, so the plain loop can be matched exactly only by
// summing in the same order as the kernel. The comparison at the end has no tolerance.
TEST(ReferenceKernels, ConvolutionRoundsEveryProductAndSumInItsOrder) {
  // Per output element: one partial sum per input channel over rows then columns, each added to the output,
  // then the bias; every product and sum rounded to float (no fused multiply-add).
  const int C = 5, H = 9, W = 11, OC = 3;
  const Filter2DParams p = Window(3, 2, 1, 2);
  int OH, OW;
  ASSERT_TRUE(p.CalcOutputSize(H, W, OH, OW));
  const auto x = Random(size_t(C) * H * W, 21), f = Random(size_t(OC) * C * 9, 22), bias = Random(OC, 23);
  std::vector<float> expected(size_t(OC) * OH * OW);
  for (int oc = 0; oc < OC; ++oc)
    for (int oh = 0; oh < OH; ++oh)
      for (int ow = 0; ow < OW; ++ow) {
        // Volatile forces each intermediate through a stored float, so the compiler can neither
        // fuse a product with the following sum nor carry extra precision between steps.
        volatile float out = 0.0f;
        for (int ic = 0; ic < C; ++ic) {
          volatile float part = 0.0f;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
              // Stride 2, dilation 2 and pad 1 are written out here, so they must change together
              // with the Window above. For output row 0 the taps fall on rows -1, 1 and 3, and the
              // first is skipped.
              const int ih = oh * 2 + r * 2 - 1, iw = ow * 2 - 1 + c * 2;
              if (ih < 0 || ih >= H || iw < 0 || iw >= W) continue;
              volatile float prod = x[(ic * H + ih) * W + iw] * f[((oc * C + ic) * 3 + r) * 3 + c];
              part = part + prod;
            }
          // Each channel's partial sum is finished before it joins the total. Adding the products
          // straight to out would round differently and break the exact match.
          out = part + out;
        }
        expected[(oc * OH + oh) * OW + ow] = out + bias[oc];
      }
  ModelBuilder b;
  const int in = b.RW({1, C, H, W}), y = b.RW({1, OC, OH, OW});
  DnnOperator op = ModelBuilder::Op(OperatorKindConv2D, {in}, {y}, {b.RO(f, {OC, C, 3, 3}), b.RO(bias, {OC})}, 9);
  // The last four values are input channels, output channels, groups and the bias flag, the flag
  // agreeing with the two weights passed above.
  op.params.Conv2DParams = {0, 0, 0, p, C, OC, 1, 1};
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({in}, {y}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, C, H, W}), x));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Output(0), expected);
}

// With weights and inputs all 1 and no bias, each output simply counts the taps that hit the
// input, so a pad cell contributing anything but 0 would show.
TEST(ReferenceKernels, PaddingTapsContributeNothing) {
  // A 3x3 all-ones filter over a 3x3 all-ones input with pads 1: corners 4, edges 6, centre 9.
  ModelBuilder b;
  const int in = b.RW({1, 1, 3, 3}), out = b.RW({1, 1, 3, 3});
  DnnOperator op = ModelBuilder::Op(OperatorKindConv2D, {in}, {out}, {b.RO(std::vector<float>(9, 1.0f), {1, 1, 3, 3})}, 9);
  op.params.Conv2DParams = {0, 0, 0, Window(3, 1, 1), 1, 1, 1, 0};
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({in}, {out}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 3, 3}), std::vector<float>(9, 1.0f)));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Output(0), (std::vector<float>{4, 6, 4, 6, 9, 6, 4, 6, 4}));
}

// Checks the scattered values and, by running inside an empty directory, that the kernel leaves no
// file under a relative path.
TEST(ReferenceKernels, TransposedConvolutionScattersAndWritesNoFiles) {
  // Stride 2, kernel 2, one channel: each input value times the filter lands in its own 2x2 block.
  const auto cwd = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / "velk_convtrans";
  // Leftovers of an earlier run would make the is_empty check fail, so the directory is cleared
  // first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Must happen before Compile and Run, so that files written by either would land in the watched
  // directory.
  std::filesystem::current_path(dir);
  ModelBuilder b;
  const int in = b.RW({1, 1, 2, 2}), out = b.RW({1, 1, 4, 4});
  DnnOperator op = ModelBuilder::Op(OperatorKindConv2DTranspose, {in}, {out},
                                    {b.RO({1, 2, 3, 4}, {1, 1, 2, 2}), b.RO({0.5f}, {1})}, 9);
  op.params.Conv2DParams = {0, 0, 0, Window(2, 2, 0), 1, 1, 1, 1};
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({in}, {out}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 2, 2}), {1, 10, 100, 1000}));
  ASSERT_TRUE(run.Run());
  // The input 10 at row 0, column 1 fills rows 0-1 and columns 2-3: 10 * {1, 2, 3, 4} + 0.5 gives
  // 10.5, 20.5, 30.5 and 40.5. All the values are exact in float, which allows the comparison
  // without tolerance.
  const std::vector<float> expected = {1.5f,   2.5f,   10.5f,   20.5f,   3.5f,   4.5f,   30.5f,   40.5f,
                                       100.5f, 200.5f, 1000.5f, 2000.5f, 300.5f, 400.5f, 3000.5f, 4000.5f};
  EXPECT_EQ(run.Output(0), expected);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // The working directory is restored before the removal, since some platforms refuse to delete
  // the current directory.
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

// One pooling set-up. ceil affects only the output size, through CalcPoolingOutputSize, while
// countPad chooses the divisor of an average.
struct PoolCase {
  const char* name;
  int kind;  // 0 avg, 1 max
  Filter2DParams window;
  bool ceil, countPad;
};

// Plain pooling: a dilated window samples every d-th cell; an average over no input cell is 0.
std::vector<float> PlainPool(const std::vector<float>& x, int C, int H, int W, const PoolCase& pc, int OH, int OW) {
  std::vector<float> y(size_t(C) * OH * OW);
  const auto& p = pc.window;
  for (int c = 0; c < C; ++c)
    for (int oh = 0; oh < OH; ++oh)
      for (int ow = 0; ow < OW; ++ow) {
        double s = 0;
        // A max window that meets no input cell keeps this starting value as its result.
        float m = -FLT_MAX;
        int inCells = 0, padCells = 0;
        for (int i = 0; i < p.kernelH; ++i)
          for (int j = 0; j < p.kernelW; ++j) {
            const int h = oh * p.strideH - p.padTop + i * p.dilationH;
            const int w = ow * p.strideW - p.padLeft + j * p.dilationW;
            // Counts the taps on the input or its pads, but not those beyond the bottom or right
            // pad: with H = 7 and padBottom = 1 a tap at row 7 counts and one at row 8 does not.
            // No lower test is needed, as the smallest position is -padTop or -padLeft.
            if (h < H + p.padBottom && w < W + p.padRight) ++padCells;
            if (h < 0 || h >= H || w < 0 || w >= W) continue;
            ++inCells;
            s += x[(c * H + h) * W + w];
            m = std::max(m, x[(c * H + h) * W + w]);
          }
        // The sum holds input cells only; countPad changes just what it is divided by. For a 3x3
        // window with pad 1 the corner sum of 4 cells is divided by 9 when pads count and by 4
        // when they do not.
        const int D = pc.countPad ? padCells : inCells;
        y[(c * OH + oh) * OW + ow] = pc.kind == 1 ? m : (D ? static_cast<float>(s / D) : 0.0f);
      }
  return y;
}

TEST(ReferenceKernels, PoolingMatchesPlainLoop) {
  const PoolCase cases[] = {
      {"avg 2x2 s2", 0, Window(2, 2, 0), false, false},
      {"max 3x3 s2 ceil", 1, Window(3, 2, 0), true, false},
      {"avg 3x3 s1 pad 1 counting pads", 0, Window(3, 1, 1), false, true},
      {"avg 3x3 s1 pad 1 inputs only", 0, Window(3, 1, 1), false, false},
      {"avg 2x2 s2 pad 1 ceil", 0, Window(2, 2, 1), true, true},
      {"max dilation 2", 1, Window(2, 1, 0, 2), false, false},
      {"avg dilation 2 pad 1", 0, Window(3, 1, 1, 2), false, false},
  };
  // Unequal sides catch swapped axes, and W = 6 with kernel 3 and stride 2 does not divide evenly:
  // (6 - 3) / 2 = 1.5, so ceil mode adds a third column whose last tap lies outside the input.
  const int C = 2, H = 7, W = 6;
  const auto x = Random(size_t(C) * H * W, 7);
  for (const auto& pc : cases) {
    for (bool nhwc : {false, true}) {
      const std::string what = std::string(pc.name) + (nhwc ? " NHWC" : " NCHW");
      ModelBuilder b;
      const int in = nhwc ? b.RW({1, H, W, C}, 10) : b.RW({1, C, H, W}, 9);
      const int out = b.RW({1, 1, 1, 1}, nhwc ? 10 : 9);
      DnnOperator op = ModelBuilder::Op(OperatorKindPooling2D, {in}, {out}, {}, nhwc ? 10 : 9);
      auto& p = op.params.Pooling2DParams;
      p.filter2DParams = pc.window;
      p.poolingKind = pc.kind;
      p.ceilMode = pc.ceil;
      p.avgIncludesPadding = pc.countPad;
      ASSERT_GE(b.Add(op), 0);
      ASSERT_TRUE(b.Finish({in}, {out})) << what;
      Runner run(nhwc);
      ASSERT_TRUE(run.Compile(b.model)) << what;
      ASSERT_TRUE(run.SetInput(0, nhwc ? Shape({1, H, W, C}) : Shape({1, C, H, W}), nhwc ? ToNHWC(x, 1, C, H, W) : x));
      ASSERT_TRUE(run.Run()) << what;
      int OH, OW;
      // The size comes from the library's own formula, so this test proves the pooled values and
      // the kernel's agreement with that formula, not the formula itself.
      ASSERT_TRUE(pc.window.CalcPoolingOutputSize(H, W, OH, OW, pc.ceil));
      auto expected = PlainPool(x, C, H, W, pc, OH, OW);
      if (nhwc) expected = ToNHWC(expected, 1, C, OH, OW);
      ExpectNear(run.Output(0), expected, 1e-5f, what);
    }
  }
}

TEST(ReferenceKernels, AveragePoolingOverNoInputCellGivesZero) {
  // Kernel 1, stride 1, pad 1: the border windows hold padding only.
  ModelBuilder b;
  const int in = b.RW({1, 1, 2, 2}), out = b.RW({1, 1, 1, 1});
  DnnOperator op = ModelBuilder::Op(OperatorKindPooling2D, {in}, {out}, {}, 9);
  op.params.Pooling2DParams.filter2DParams = Window(1, 1, 1);
  op.params.Pooling2DParams.poolingKind = PoolingKindAvg;
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({in}, {out}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 2, 2}), {1, 2, 3, 4}));
  ASSERT_TRUE(run.Run());
  const auto y = run.Output(0);
  // Each side grows to 2 + 1 + 1 = 4, giving 16 outputs. Index 5 is row 1, column 1, over the
  // input 1; index 10 is row 2, column 2, over the input 4; index 0 is a border window.
  ASSERT_EQ(y.size(), 16u);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[5], 1.0f);
  EXPECT_EQ(y[10], 4.0f);
  // Covers the remaining border windows too, where dividing by a count of zero would produce NaN.
  for (float v : y) EXPECT_FALSE(std::isnan(v));
}

// Runs both pooling kinds on the same data. Max ignores the NaN, while the average lets it
// through.
TEST(ReferenceKernels, GlobalPoolingAndMaxSkipsNaN) {
  const float nan = std::nanf("");
  for (int kind : {0, 1}) {
    ModelBuilder b;
    const int in = b.RW({1, 2, 2, 2}), out = b.RW({1, 2, 1, 1});
    DnnOperator op = ModelBuilder::Op(OperatorKindGlobalPooling2D, {in}, {out}, {}, 9);
    op.params.GlobalPooling2DParams.poolingKind = kind;
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish({in}, {out}));
    Runner run;
    ASSERT_TRUE(run.Compile(b.model));
    ASSERT_TRUE(run.SetInput(0, Shape({1, 2, 2, 2}), {nan, 5, -1, 2, 1, 2, 3, 4}));
    ASSERT_TRUE(run.Run());
    const auto y = run.Output(0);
    if (kind == 1) {
      // The NaN is the first value of channel 0, so a maximum seeded with that value and updated
      // by plain comparisons would stay NaN instead of reaching 5.
      EXPECT_EQ(y, (std::vector<float>{5, 4}));
    } else {
      // NaN compares unequal to itself, so the average is checked element by element; channel 1
      // gives (1 + 2 + 3 + 4) / 4 = 2.5.
      EXPECT_TRUE(std::isnan(y[0]));
      EXPECT_EQ(y[1], 2.5f);
    }
  }
}

TEST(ReferenceKernels, FullyConnectedSoftmaxConcatEltwiseChain) {
  // in(1x2x2x2) -> FC(8 -> 3, ReLU) -> softmax; plus a concat of in with itself and an eltwise sum.
  ModelBuilder b;
  const int in = b.RW({1, 2, 2, 2});
  const int fc = b.RW({1, 3}, 2), sm = b.RW({1, 3}, 2), cat = b.RW({1, 4, 2, 2}), sum = b.RW({1, 2, 2, 2});
  const auto w = Random(24, 11), bias = Random(3, 12);
  DnnOperator fcOp = ModelBuilder::Op(OperatorKindFullyConnected, {in}, {fc}, {b.RO(w, {8, 3}), b.RO(bias, {3})});
  fcOp.params.FullyConnectedParams = {ActivationKindReLU, 0, 0, 8, 3, 1, 1};
  DnnOperator smOp = ModelBuilder::Op(OperatorKindSoftmax, {fc}, {sm});
  smOp.params.SoftmaxParams = {1, 1.0f};
  DnnOperator catOp = ModelBuilder::Op(OperatorKindConcat, {in, in}, {cat}, {}, 9);
  catOp.params.ConcatParams.axis = 1;
  DnnOperator sumOp = ModelBuilder::Op(OperatorKindElementWise, {in, in}, {sum}, {}, 9);
  sumOp.params.ElementWiseParams.elementWiseKind = ElementWiseKindSum;
  // The coefficients 1 and -0.5 on the same input give x - 0.5x = 0.5x, the values expected in
  // half.
  sumOp.params.ElementWiseParams.coeffs.mSize = 2;
  sumOp.params.ElementWiseParams.coeffs.mData[0] = 1.0f;
  sumOp.params.ElementWiseParams.coeffs.mData[1] = -0.5f;
  for (auto* op : {&fcOp, &smOp, &catOp, &sumOp}) ASSERT_GE(b.Add(*op), 0);
  // This order fixes the output numbers used below: 0 is softmax, 1 the concat and 2 the sum. The
  // fully connected result is checked only through the softmax.
  ASSERT_TRUE(b.Finish({in}, {sm, cat, sum}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  const auto x = Random(8, 13);
  ASSERT_TRUE(run.SetInput(0, Shape({1, 2, 2, 2}), x));
  ASSERT_TRUE(run.Run());

  std::vector<double> logits(3);
  for (int n = 0; n < 3; ++n) {
    double s = bias[n];
    // The weights are stored as 8 inputs by 3 outputs, so input k and output n meet at k * 3 + n.
    for (int k = 0; k < 8; ++k) s += double(x[k]) * w[k * 3 + n];
    logits[n] = std::max(s, 0.0);
  }
  // Subtracting the largest logit keeps every exponent at or below 0, so exp cannot overflow; the
  // common factor cancels in the division by z.
  const double mx = *std::max_element(logits.begin(), logits.end());
  double z = 0;
  for (double l : logits) z += std::exp(l - mx);
  std::vector<float> softmax;
  for (double l : logits) softmax.push_back(static_cast<float>(std::exp(l - mx) / z));
  ExpectNear(run.Output(0), softmax, 1e-5f, "fc+softmax");
  // With a batch of 1, joining on the channel axis is a plain append of the second input's planes.
  // Concat does no arithmetic, so the match is exact.
  std::vector<float> cat2(x);
  cat2.insert(cat2.end(), x.begin(), x.end());
  EXPECT_EQ(run.Output(1), cat2);
  std::vector<float> half;
  for (float v : x) half.push_back(v * 0.5f);
  ExpectNear(run.Output(2), half, 1e-6f, "eltwise");
}

// Equal as stored: the same bits, so a zero's sign and a NaN count too.
void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(std::memcmp(&got[i], &want[i], 4), 0) << what << " at " << i << ": " << got[i] << " for " << want[i];
}

// Values with NaNs and zeros of both signs among them.
std::vector<float> Awkward(size_t n, uint32_t seed) {
  auto v = Random(n, seed);
  // NaNs go to 0, 9, 18 and so on, then zeros to 4, 11, 18 and so on, negative at odd indices. The
  // order matters where both meet: index 18 ends up as +0. The positions depend on the index
  // alone, not on the seed.
  for (size_t i = 0; i < n; i += 9) v[i] = std::nanf("");
  for (size_t i = 4; i < n; i += 7) v[i] = i % 2 ? -0.0f : 0.0f;
  return v;
}

TEST(ReferenceKernels, ElementWiseAndReLUGiveTheScalarLoopsBits) {
  // 105 elements: not a multiple of any vector width. The loops written here are the kernels' definitions: the
  // first input copied, each further input combined into it in turn.
  const int32_t sizes[] = {1, 3, 5, 7};
  const size_t n = 105;
  struct Case {
    int kind, inputs;
  } cases[] = {{ElementWiseKindSum, 2}, {ElementWiseKindProd, 2}, {ElementWiseKindMax, 2},
               {ElementWiseKindSum, 3}, {ElementWiseKindProd, 3}, {ElementWiseKindMax, 3}};
  for (const auto& c : cases) {
    ModelBuilder b;
    std::vector<int32_t> ins;
    for (int i = 0; i < c.inputs; ++i) ins.push_back(b.RW({1, 3, 5, 7}));
    const int out = b.RW({1, 3, 5, 7});
    DnnOperator op = ModelBuilder::Op(OperatorKindElementWise, ins, {out}, {}, 9);
    op.params.ElementWiseParams.elementWiseKind = c.kind;
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish(ins, {out}));
    Runner run;
    ASSERT_TRUE(run.Compile(b.model));
    std::vector<std::vector<float>> x;
    for (int i = 0; i < c.inputs; ++i) {
      // A different seed for each input changes the ordinary values; the NaNs and zeros still line
      // up across the inputs.
      x.push_back(Awkward(n, 40 + static_cast<uint32_t>(i)));
      ASSERT_TRUE(run.SetInput(static_cast<size_t>(i), Shape({sizes[0], sizes[1], sizes[2], sizes[3]}), x.back()));
    }
    ASSERT_TRUE(run.Run());
    std::vector<float> want = x[0];
    for (int j = 1; j < c.inputs; ++j)
      for (size_t i = 0; i < n; ++i) {
        const float a = x[static_cast<size_t>(j)][i];
        // The maximum keeps the running value only if it is strictly greater. On a tie, or when
        // either side is NaN, the newer input is taken, and the bit comparison holds the kernel to
        // that choice.
        want[i] = c.kind == ElementWiseKindSum    ? a + want[i]
                  : c.kind == ElementWiseKindProd ? a * want[i]
                                                  : (want[i] > a ? want[i] : a);
      }
    ExpectSameBits(run.Output(0), want,
                   std::string(GetElementWiseKindName(c.kind)) + " of " + std::to_string(c.inputs));
  }

  ModelBuilder b;
  const int in = b.RW({1, 3, 5, 7}), out = b.RW({1, 3, 5, 7});
  DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {in}, {out});
  op.params.ActivationParams = {ActivationKindReLU, 0.1f, 0};
  ASSERT_GE(b.Add(op), 0);
  ASSERT_TRUE(b.Finish({in}, {out}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  const auto x = Awkward(n, 50);
  ASSERT_TRUE(run.SetInput(0, Shape({1, 3, 5, 7}), x));
  ASSERT_TRUE(run.Run());
  std::vector<float> want(n);
  // -0 >= 0 is true, so a negative zero passes through with its sign, while a NaN fails the test
  // and goes through the multiplication, staying NaN.
  for (size_t i = 0; i < n; ++i) want[i] = x[i] >= 0.0f ? x[i] : 0.1f * x[i];
  ExpectSameBits(run.Output(0), want, "ReLU");
}

TEST(ReferenceKernels, TransposedConvolutionKeepsTheScatterOrderBits) {
  // The scatter written here in the kernel's order (input channel, row, column, tap row, tap column), each step
  // one product and one sum, then the bias: the tiled 2x2 upsampling, a broadcast from one pixel and an
  // overlapping window with two channels per group must give its bits exactly.
  struct Case {
    const char* name;
    int C, OC, groups, H, W, k, s;
  } cases[] = {{"tiled pairs, odd width", 3, 3, 3, 3, 5, 2, 2},
               {"broadcast of one pixel", 2, 2, 2, 1, 1, 7, 1},
               {"overlapping, two channels a group", 4, 2, 2, 3, 4, 3, 2}};
  for (const auto& c : cases) {
    // Without pads each side is (input - 1) * stride + kernel: the first case turns 3x5 into 6x10,
    // the one-pixel case gives 7x7 and the overlapping case turns 3x4 into 7x9.
    const int OH = (c.H - 1) * c.s + c.k, OW = (c.W - 1) * c.s + c.k, icg = c.C / c.groups, ocg = c.OC / c.groups;
    ModelBuilder b;
    const int in = b.RW({1, c.C, c.H, c.W}), out = b.RW({1, c.OC, OH, OW});
    const auto f = Random(static_cast<size_t>(c.OC) * icg * c.k * c.k, 60), bias = Random(static_cast<size_t>(c.OC), 61);
    DnnOperator op = ModelBuilder::Op(OperatorKindConv2DTranspose, {in}, {out},
                                      {b.RO(f, {c.OC, icg, c.k, c.k}), b.RO(bias, {c.OC})}, 9);
    op.params.Conv2DParams = {0, 0, 0, Window(c.k, c.s, 0), c.C, c.OC, c.groups, 1};
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish({in}, {out}));
    Runner run;
    ASSERT_TRUE(run.Compile(b.model)) << c.name;
    // The one-pixel case has just two inputs, the first of them NaN. Its groups are separate, so
    // output channel 0 must be NaN throughout and channel 1 must stay clear of it.
    const auto x = Awkward(static_cast<size_t>(c.C) * c.H * c.W, 62);
    ASSERT_TRUE(run.SetInput(0, Shape({1, c.C, c.H, c.W}), x)) << c.name;
    ASSERT_TRUE(run.Run()) << c.name;
    std::vector<float> want(static_cast<size_t>(c.OC) * OH * OW, 0.0f);
    for (int oc = 0; oc < c.OC; ++oc) {
      float* plane = want.data() + static_cast<size_t>(oc) * OH * OW;
      for (int i = 0; i < icg; ++i) {
        // In the overlapping case icg is 2 and ocg is 1, so output channel 1 gathers input
        // channels 2 and 3.
        const int ic = (oc / ocg) * icg + i;
        for (int ih = 0; ih < c.H; ++ih)
          for (int iw = 0; iw < c.W; ++iw) {
            const float v = x[static_cast<size_t>((ic * c.H + ih) * c.W + iw)];
            for (int r = 0; r < c.k; ++r)
              for (int t = 0; t < c.k; ++t) {
                // Kernel 3 with stride 2 makes neighbouring blocks share a row or column. Such a
                // cell is updated several times, so its bits depend on the order of these loops.
                float& o = plane[(ih * c.s + r) * OW + iw * c.s + t];
                o = f[static_cast<size_t>(((oc * icg + i) * c.k + r) * c.k + t)] * v + o;
              }
          }
      }
      // The bias waits until every input channel has been scattered; adding it earlier would
      // change the rounding of the later sums.
      for (int p = 0; p < OH * OW; ++p) plane[p] = plane[p] + bias[static_cast<size_t>(oc)];
    }
    ExpectSameBits(run.Output(0), want, c.name);
  }
}

TEST(ReferenceKernels, ActivationKindsFollowTheirFormulas) {
  // One activation of a single value: A and B are the kind's parameters, x the input and y the
  // expected output.
  struct Row {
    int kind;
    float A, B, x, y;
  };
  const float nan = std::nanf("");
  // The ReLUN rows with A = 0.5 and B = -1 pin down a negative cap: 3 gives min(3, -1) = -1, and
  // -2 gives min(0, -1) + 0.5 * -2 = -2. ReLU1 must turn a NaN into its lower bound -1, and the
  // tanh row gives 2 * tanh(0.5 * 100) = 2.
  const Row rows[] = {
      {ActivationKindLinear, 2, 1, 3, 7},          {ActivationKindReLU, 0, 0, -2, 0},
      {ActivationKindReLU, 0.1f, 0, -2, -0.2f},     {ActivationKindReLU1, 0, 0, 5, 1},
      {ActivationKindReLU1, 0, 0, nan, -1},         {ActivationKindReLUN, 0, 6, 8, 6},
      {ActivationKindReLUN, 0.5f, -1, 3, -1},       {ActivationKindReLUN, 0.5f, -1, -2, -2},
      {ActivationKindSigmoid, 0, 0, 0, 0.5f},       {ActivationKindSoftPlus, 1, 1, 0, std::log(2.0f)},
      {ActivationKindSoftSign, 0, 0, 3, 0.75f},     {ActivationKindSoftSign, 0, 0, -3, -0.75f},
      {ActivationKindSoftSign, 0, 0, 0, 0},         {ActivationKindTanh, 2, 0.5f, 100, 2},
      {ActivationKindNone, 0, 0, -4, -4},
  };
  for (const auto& r : rows) {
    ModelBuilder b;
    const int in = b.RW({1, 1, 1, 1}), out = b.RW({1, 1, 1, 1});
    DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {in}, {out});
    op.params.ActivationParams = {r.kind, r.A, r.B};
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish({in}, {out}));
    Runner run;
    ASSERT_TRUE(run.Compile(b.model)) << r.kind;
    ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 1, 1}), {r.x}));
    ASSERT_TRUE(run.Run());
    EXPECT_NEAR(run.Output(0)[0], r.y, 1e-6f) << GetActivationKindName(r.kind) << " of " << r.x;
  }
}

// Feeds the same six numbers in both layouts, where they belong to different channels, so a kernel
// that picks slopes along the wrong axis fails in one of them.
TEST(ReferenceKernels, PReLUTakesTheSlopeOfEachChannel) {
  for (bool nhwc : {false, true}) {
    ModelBuilder b;
    const int in = nhwc ? b.RW({1, 1, 2, 3}, 10) : b.RW({1, 3, 1, 2}, 9);
    const int out = nhwc ? b.RW({1, 1, 2, 3}, 10) : b.RW({1, 3, 1, 2}, 9);
    DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {in}, {out}, {b.RO({0.1f, 0.2f, 0.3f}, {3})},
                                      nhwc ? 10 : 9);
    op.params.ActivationParams = {ActivationKindPReLU, 0, 0};
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish({in}, {out}));
    Runner run(nhwc);
    ASSERT_TRUE(run.Compile(b.model));
    ASSERT_TRUE(run.SetInput(0, nhwc ? Shape({1, 1, 2, 3}) : Shape({1, 3, 1, 2}), {-1, -1, -1, -1, 1, -1}));
    ASSERT_TRUE(run.Run());
    // The fifth value, 1, is positive and passes unchanged. Slopes change after every value in
    // NHWC and after every two in NCHW, because each channel there holds a 1x2 plane.
    const std::vector<float> expected = nhwc ? std::vector<float>{-0.1f, -0.2f, -0.3f, -0.1f, 1, -0.3f}
                                             : std::vector<float>{-0.1f, -0.1f, -0.2f, -0.2f, 1, -0.3f};
    ExpectNear(run.Output(0), expected, 1e-7f, nhwc ? "NHWC" : "NCHW");
  }
}

TEST(ReferenceKernels, ReshapeSharesMemoryAndPermuteTransposes) {
  ModelBuilder b;
  const int in = b.RW({1, 3, 2, 2}), flat = b.RW({1, 12}, 2), perm = b.RW({1, 2, 2, 3});
  DnnOperator flatten = ModelBuilder::Op(OperatorKindFlatten, {in}, {flat});
  flatten.params.FlattenParams = {1, -1};
  DnnOperator permute = ModelBuilder::Op(OperatorKindPermute, {in}, {perm});
  permute.params.PermuteParams.orders.mSize = 4;
  // Output axis i takes input axis orders[i], so 1x3x2x2 becomes 1x2x2x3, the NCHW to NHWC move.
  const int32_t orders[4] = {0, 2, 3, 1};
  std::memcpy(permute.params.PermuteParams.orders.mData, orders, sizeof orders);
  ASSERT_GE(b.Add(flatten), 0);
  ASSERT_GE(b.Add(permute), 0);
  ASSERT_TRUE(b.Finish({in}, {flat, perm}));
  Runner run;
  ASSERT_TRUE(run.Compile(b.model));
  std::vector<float> x(12);
  for (int i = 0; i < 12; ++i) x[i] = float(i);
  ASSERT_TRUE(run.SetInput(0, Shape({1, 3, 2, 2}), x));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.Output(0), x);
  // Equal pointers show that Flatten hands on the input's memory instead of copying it; equal
  // values alone would not prove that.
  EXPECT_EQ(run.execution.OutputTensor(0)->Data(), run.execution.InputTensor(0)->Data());
  // Each input channel holds four values, so the first pixel collects 0, 4 and 8, and the next one
  // 1, 5 and 9.
  EXPECT_EQ(run.Output(1), (std::vector<float>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
}

TEST(ReferenceKernels, BilinearResizeBlendsNeighbours) {
  for (bool align : {false, true}) {
    ModelBuilder b;
    const int in = b.RW({1, 1, 1, 2}), out = b.RW({1, 1, 1, 4});
    DnnOperator op = ModelBuilder::Op(OperatorKindResize, {in}, {out}, {}, 9);
    op.params.ResizeParams = {ResizeKindBilinear, 1, 4, align, 0, 0};
    ASSERT_GE(b.Add(op), 0);
    ASSERT_TRUE(b.Finish({in}, {out}));
    Runner run;
    ASSERT_TRUE(run.Compile(b.model));
    ASSERT_TRUE(run.SetInput(0, Shape({1, 1, 1, 2}), {2, 8}));
    ASSERT_TRUE(run.Run());
    const float third = 1.0f / 3.0f;
    // Aligned, the scale is (2 - 1) / (4 - 1), so the positions are 0, 1/3, 2/3 and 1. Plain, it
    // is 2 / 4, giving 0, 0.5, 1 and 1.5; the last has no right neighbour and repeats 8.
    const std::vector<float> expected =
        align ? std::vector<float>{2, 6 * third + 2, 6 * (2 * third) + 2, 8} : std::vector<float>{2, 5, 8, 8};
    ExpectNear(run.Output(0), expected, 1e-6f, align ? "aligned" : "plain");
  }
}

}  // namespace
}  // namespace velk::testing
