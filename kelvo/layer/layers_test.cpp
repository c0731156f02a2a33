// The CPU layers run through small networks and compared with plain loops.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "kelvo/inst/kvoctrl.h"
#include "kelvo/layer/conv_direct.h"
#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

using test::ConvSpec;
using test::LoadedNet;
using test::WeightsBuilder;

// Writes the layer line that the network loader reads. The channel count ni is per group, so
// callers divide the input's channels by the groups. The end pads a spec may carry are not
// written: they serve the reference loop alone, and the layer has to derive its own. The line is
// also the same with and without a bias; a case without one just leaves the values out of the
// weights.
std::string conv_record(const std::string& type, const std::string& name, int ni, const ConvSpec& s, int pad_type) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s %s 1 1 data o %d %d %d %d %d %d %d %d %d 1 %d %d %d", type.c_str(), name.c_str(),
                s.ng, ni, s.no, s.kh, s.kw, s.sh, s.sw, s.ph, s.pw, pad_type, s.dh, s.dw);
  return buf;
}

// Compares whole networks of one convolution with the plain loop, over shapes picked so that each
// way of computing the result is taken. The output size is checked as well as the values, since
// the reference works out its own height and width.
TEST(ConvLayer, MatchesLoops) {
  struct Case {
    // The field c counts all input channels, not those of one group. As an example of the sizes,
    // the dilated case has a 3-wide kernel spread over 5 positions, so 10 rows with 2 rows of
    // padding at each end give 10 + 4 - 5 + 1 = 10 rows.
    const char* name;
    int n, c, h, w;
    ConvSpec s;
    int pad_type;
    bool bias;
  } cases[] = {
      {"3x3 pad 1", 1, 3, 5, 5, {4, 3, 3, 1, 1, 1, 1}, -1, true},
      {"1x1 reads the input directly", 1, 8, 7, 7, {5, 1, 1, 1, 1, 0, 0}, -1, true},
      {"stride 2 no bias", 1, 2, 9, 8, {3, 3, 3, 2, 2, 0, 0}, -1, false},
      {"two groups", 1, 6, 6, 6, {4, 3, 3, 1, 1, 0, 0, 2}, -1, true},
      {"dilation 2", 1, 2, 10, 10, {2, 3, 3, 1, 1, 2, 2, 1, 2, 2}, -1, true},
      {"asymmetric kernel and stride", 1, 2, 9, 11, {3, 2, 4, 2, 3, 1, 0}, -1, true},
      {"batch of two", 2, 3, 6, 6, {2, 3, 3, 1, 1, 1, 1}, -1, true},
      // pad type 0: H = 7, k 3, s 2 gives 4 rows with pads 1 / 1; W = 6 gives 3 columns with pads 0 / 1.
      {"pad type 0", 1, 2, 7, 6, {2, 3, 3, 2, 2, 1, 0, 1, 1, 1, 1, 1}, 0, true},
      // pad type 1: H = 6, k 3, s 2 gives 2 rows with pads 0 / -1.
      {"pad type 1", 1, 2, 6, 6, {2, 3, 3, 2, 2, 0, 0, 1, 1, 1, -1, -1}, 1, true},
      // Valid windows of stride 1 run directly: narrow outputs over flattened rows, wide ones by rows with their
      // last columns apart, outputs in fours with a partial last four; many outputs go back to the product.
      {"valid narrow", 1, 3, 24, 24, {10, 3, 3, 1, 1, 0, 0}, -1, true},
      {"valid wide with a row end", 1, 4, 13, 101, {6, 3, 3, 1, 1, 0, 0}, -1, false},
      {"valid one column, batch of two", 2, 5, 4, 2, {5, 2, 2, 1, 1, 0, 0}, -1, true},
      {"valid by pad type 1", 1, 2, 9, 70, {3, 3, 3, 1, 1, 0, 0}, 1, true},
      {"valid with many outputs", 1, 2, 6, 6, {70, 3, 3, 1, 1, 0, 0}, -1, true},
  };
  for (const auto& c : cases) {
    // Weights are stored per group: 6 channels in two groups give 3 here, so 4 outputs with a 3 x
    // 3 kernel need 4 * 3 * 9 = 108 values.
    const int ni = c.c / c.s.ng;
    auto w = test::random_floats(static_cast<size_t>(c.s.no) * ni * c.s.kh * c.s.kw, 100);
    auto b = test::random_floats(static_cast<size_t>(c.s.no), 101);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(c.n, c.c, c.h, c.w, {conv_record("Convolution", "conv", ni, c.s, c.pad_type)}),
                       WeightsBuilder().conv("conv", w, c.bias ? &b : nullptr).bytes()),
              kOk)
        << c.name;
    auto in = test::random_floats(static_cast<size_t>(c.n) * c.c * c.h * c.w, 102);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, c.n, c.c, c.h, c.w, &got, &out), kOk) << c.name;
    int32_t oh, ow;
    auto want = test::ref_conv(in, c.n, c.c, c.h, c.w, w, c.bias ? &b : nullptr, c.s, &oh, &ow);
    EXPECT_EQ(out.height(), oh) << c.name;
    EXPECT_EQ(out.width(), ow) << c.name;
    // An assertion rather than an expectation, because the loop after it indexes both arrays by
    // this size. The values are compared within a tolerance, as the order in which the products
    // are summed may differ from the reference.
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << c.name << " at " << i;
  }
}

TEST(ConvLayer, DirectFormGivesTheSameBitsOnEveryProcessor) {
  // The vector form (when the processor has it) and the portable loops run the same chains of fused
  // multiply-adds, so the results are equal to the bit. The shapes reach every way the vector form cuts the
  // outputs: rows of 64 and more (whole chunks, then columns by three, two or one rows, cut or whole) and
  // narrower ones over the flattened rows, whose end is a chunk over positions already computed, or vectors cut
  // at the end (three, two or one), or nothing left; the output counts leave the last block part empty.
  struct Case {
    // k is both kernel sides. Outputs narrower than 64 columns are handled as one flat run: a 4 x
    // 65 input with k 3 gives two rows of 63, or 126 positions, which is five chunks of 24 and 6
    // left over, while 3 x 26 gives one row of exactly 24.
    int c, h, w, o, k;
    bool bias;
  } cases[] = {{3, 24, 24, 10, 3, true}, {4, 13, 101, 6, 3, false}, {5, 4, 2, 5, 2, true}, {28, 11, 11, 48, 3, true},
               {2, 70, 90, 16, 3, true}, {1, 1, 30, 3, 1, false},
               // rows of 64 and just over: one row, three rows cut at 5 columns, four rows (three then one)
               {3, 3, 66, 5, 3, true},   {2, 5, 71, 6, 3, true},   {3, 6, 68, 3, 3, false},
               // just under 64: five chunks and one vector cut at the end
               {2, 4, 65, 7, 3, false},
               // a chunk ending at the end over computed positions; two vectors, whole or cut; three vectors cut
               {5, 9, 12, 10, 2, false}, {4, 4, 18, 6, 3, true},  {4, 3, 18, 9, 3, false}, {48, 4, 4, 13, 2, true},
               {3, 4, 10, 5, 3, true},   {6, 3, 22, 4, 3, false}, {2, 5, 6, 3, 2, true},
               // one vector cut; exactly one chunk
               {3, 3, 3, 4, 2, true},    {2, 3, 26, 5, 3, true}};
  for (const auto& c : cases) {
    direct_conv_shape s;
    s.channels = c.c;
    s.height = c.h;
    s.width = c.w;
    s.outputs = c.o;
    s.kernel_h = s.kernel_w = c.k;
    const auto w = test::random_floats(static_cast<size_t>(c.o) * c.c * c.k * c.k, 190);
    const auto b = test::random_floats(static_cast<size_t>(c.o), 191);
    const auto in = test::random_floats(static_cast<size_t>(c.c) * c.h * c.w, 192);
    // Packed once and handed to both forms, so a difference in the results can only come from the
    // computation. The packing depends on the shape record, which must therefore be filled in
    // first.
    const std::vector<float> packed = pack_direct_conv_weights(w.data(), s);
    const size_t count = static_cast<size_t>(c.o) * s.out_h() * s.out_w();
    // The two buffers start with different values. A position that both forms failed to write
    // would otherwise hold the same number in each and pass the comparison.
    std::vector<float> fast(count, -1.0f), portable(count, -2.0f);
    direct_conv(in.data(), s, packed.data(), c.bias ? b.data() : nullptr, fast.data());
    direct_conv_portable(in.data(), s, packed.data(), c.bias ? b.data() : nullptr, portable.data());
    // Compares bytes, not numbers, so a +0 against a -0 counts as a difference, and a NaN equals
    // only a NaN with the same bits.
    EXPECT_EQ(std::memcmp(fast.data(), portable.data(), count * sizeof(float)), 0)
        << c.c << "x" << c.h << "x" << c.w << " to " << c.o;
  }
}

TEST(ConvLayer, PReLUInTheDirectStoreGivesThePReLURulesBits) {
  // The activation applied as the outputs are stored equals the convolution followed by the PReLU rule, in both
  // forms. The 1x1 cases with weight 1 and no bias pass their input through, so NaN and the band's edges reach the
  // store.
  struct Case {
    int c, h, w, o, k;
    bool bias, shared;
  } cases[] = {{3, 24, 24, 10, 3, true, false}, {4, 13, 101, 6, 3, false, false}, {5, 4, 2, 5, 2, true, true},
               {28, 11, 11, 48, 3, true, false}, {2, 70, 90, 16, 3, true, true},  {1, 5, 37, 1, 1, false, false},
               {2, 5, 71, 6, 3, false, true},    {4, 4, 18, 6, 3, true, false},   {48, 4, 4, 13, 2, false, true},
               {3, 4, 10, 5, 3, true, false},    {5, 9, 12, 10, 2, true, true},   {1, 3, 20, 1, 1, false, false}};
  // Values at, just inside and just outside the band of 1e-7 around zero, together with a NaN and
  // an ordinary negative number.
  const float edges[] = {std::nanf(""), 1e-7f, -1e-7f, 2e-7f, -2e-7f, 0.0f, 5e-8f, -5e-8f, -3.0f};
  for (const auto& c : cases) {
    direct_conv_shape s;
    s.channels = c.c;
    s.height = c.h;
    s.width = c.w;
    s.outputs = c.o;
    s.kernel_h = s.kernel_w = c.k;
    auto w = test::random_floats(static_cast<size_t>(c.o) * c.c * c.k * c.k, 290);
    const auto b = test::random_floats(static_cast<size_t>(c.o), 291);
    auto in = test::random_floats(static_cast<size_t>(c.c) * c.h * c.w, 292);
    // With one channel, a 1 x 1 kernel, weight 1 and no bias, the convolution returns its input,
    // so these numbers arrive at the activation unchanged. Every third input is replaced: indexes
    // 0, 3, 6 and so on take the nine edges in turn, and the 20-wide case with three rows has room
    // for 20 of them.
    if (c.k == 1 && c.c == 1) {
      w.assign(w.size(), 1.0f);
      for (size_t i = 0; i < in.size(); i += 3) in[i] = edges[(i / 3) % 9];
    }
    // Slopes of both signs, so that a negative output may turn positive. A full set is drawn for
    // the shared cases too, where just the first slope counts.
    const auto slopes = test::random_floats(static_cast<size_t>(c.o), 293, -2, 2);
    const std::vector<float> packed = pack_direct_conv_weights(w.data(), s);
    const int32_t plane = s.out_h() * s.out_w();
    const size_t count = static_cast<size_t>(c.o) * plane;
    std::vector<float> plain(count), fast(count, -1.0f), portable(count, -2.0f);
    // The convolution without activation, to which the reference rule is then applied in a
    // separate pass. Both fused results have to match that two-step result.
    direct_conv_portable(in.data(), s, packed.data(), c.bias ? b.data() : nullptr, plain.data());
    // A shared slope is expressed as one channel of one plane, which makes the reference use the
    // same slope for each plane in turn.
    const std::vector<float> want =
        test::ref_prelu(plain, c.shared ? 1 : c.o, plane, c.shared ? std::vector<float>{slopes[0]} : slopes);
    // The record holds a bare pointer to the slopes, so the vector must outlive both calls.
    direct_conv_prelu prelu;
    prelu.slopes = slopes.data();
    prelu.shared = c.shared;
    direct_conv(in.data(), s, packed.data(), c.bias ? b.data() : nullptr, fast.data(), &prelu);
    direct_conv_portable(in.data(), s, packed.data(), c.bias ? b.data() : nullptr, portable.data(), &prelu);
    EXPECT_EQ(std::memcmp(fast.data(), want.data(), count * sizeof(float)), 0)
        << c.c << "x" << c.h << "x" << c.w << " to " << c.o;
    EXPECT_EQ(std::memcmp(portable.data(), want.data(), count * sizeof(float)), 0)
        << c.c << "x" << c.h << "x" << c.w << " to " << c.o;
  }
}

TEST(ConvLayer, NetworkAppliesAFollowingPReLUOnlyWhereNoReaderSeesTheConvolution) {
  // A direct convolution and the PReLU after it give the PReLU rule's bits over the convolution alone, whether
  // the PReLU writes the convolution's blob again or its own; a second reader of the convolution's blob still
  // reads it without the activation, and so does a caller asking for the convolution's output.
  const int n = 2, c = 3, h = 9, w = 13, no = 5, k = 3;
  // Stride 1 and no padding come from the spec's defaults, which is what allows the direct form.
  // The output planes are 7 x 11, so two images of five outputs make 770 values.
  const ConvSpec spec{no, k, k};
  const auto wt = test::random_floats(static_cast<size_t>(no) * c * k * k, 310);
  const auto b = test::random_floats(no, 311);
  const std::vector<float> slopes = {0.25f, -0.5f, 1.5f, 0.0f, 2.0f}, other = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  const auto in = test::random_floats(static_cast<size_t>(n) * c * h * w, 312);
  const std::string conv = conv_record("Convolution", "conv", c, spec, -1);

  // A network without the activation supplies the raw convolution. Both the expected results and
  // the later check of the first layer's output are built from it.
  LoadedNet alone;
  ASSERT_EQ(alone.load(test::describe(n, c, h, w, {conv}), WeightsBuilder().conv("conv", wt, &b).bytes()), kOk);
  std::vector<float> raw;
  ASSERT_EQ(alone.run(in, n, c, h, w, &raw), kOk);
  const int32_t plane = (h - k + 1) * (w - k + 1);
  const auto want = test::ref_prelu(raw, no, plane, slopes);

  // The expectation is for the last layer's output. In the third case that is the second PReLU
  // with its own slopes; had the first one been merged into the convolution, the second would read
  // values that were already activated and the bits would differ.
  struct Case {
    const char* name;
    std::vector<std::string> layers;
    std::vector<float> expect;
  } cases[] = {
      {"same blob", {conv, "PReLU p 1 1 o o 0 0"}, want},
      {"own blob", {conv, "PReLU p 1 1 o a 0 0"}, want},
      {"two readers", {conv, "PReLU p 1 1 o a 0 0", "PReLU q 1 1 o z 0 0"}, test::ref_prelu(raw, no, plane, other)},
  };
  for (const auto& cs : cases) {
    WeightsBuilder weights;
    weights.conv("conv", wt, &b).prelu("p", slopes);
    // The weights for q are added only in the case whose network contains such a layer.
    if (cs.layers.size() > 2) weights.prelu("q", other);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(n, c, h, w, cs.layers), weights.bytes()), kOk) << cs.name;
    std::vector<float> got;
    ASSERT_EQ(net.run(in, n, c, h, w, &got), kOk) << cs.name;
    ASSERT_EQ(got.size(), cs.expect.size()) << cs.name;
    EXPECT_EQ(std::memcmp(got.data(), cs.expect.data(), got.size() * sizeof(float)), 0) << cs.name;

    kvo_blob<float> input;
    input.set_shape(n, c, h, w);
    // The blob takes a mutable pointer, while the vector is const and used again by the following
    // cases, so the forward must not write to its input.
    input.data_ = const_cast<float*>(in.data());
    shared_blob_lists out;
    // Asks for the outputs of layers 0 and 1 together. In the first case both layers write the
    // same blob, yet the first list must still hold the values from before the activation, so the
    // result cannot simply refer to the blob as the run left it.
    ASSERT_EQ(forward_inst(&net.handle, net.inst, &input, {0, 1}, &out), kOk) << cs.name;
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 1u);
    ASSERT_EQ(out[1].size(), 1u);
    ASSERT_EQ(static_cast<size_t>(out[0][0]->count()), raw.size());
    ASSERT_EQ(static_cast<size_t>(out[1][0]->count()), want.size());
    EXPECT_EQ(std::memcmp(out[0][0]->data.get(), raw.data(), raw.size() * sizeof(float)), 0) << cs.name;
    EXPECT_EQ(std::memcmp(out[1][0]->data.get(), want.data(), want.size() * sizeof(float)), 0) << cs.name;
  }
}

// NCHW <-> NHWC of one batch.
std::vector<float> to_nhwc(const std::vector<float>& v, int n, int c, int h, int w) {
  // Moves the channel index innermost and leaves rows, columns and images in order. For one image
  // of 2 channels and 1 x 2 pixels, {1, 2, 10, 20} becomes {1, 10, 2, 20}: the second channel's
  // first value goes from index 2 to index 1.
  std::vector<float> out(v.size());
  for (int b = 0; b < n; ++b)
    for (int k = 0; k < c; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          out[((static_cast<size_t>(b) * h + y) * w + x) * c + k] = v[((static_cast<size_t>(b) * c + k) * h + y) * w + x];
  return out;
}

// Runs the same convolution in both data orders: the network gets rearranged input and weights,
// the reference loop gets the dense ones, and its result is rearranged before the comparison.
TEST(ConvLayer, ChannelInnermostFormMatchesTheDenseLoop) {
  const int c = 3, h = 6, w = 5, no = 4, k = 3;
  const ConvSpec s{no, k, k, 1, 1, 1, 1};
  auto wd = test::random_floats(static_cast<size_t>(no) * c * k * k, 110);  // dense order
  // The channel-innermost layer takes a (k * k * c) x no matrix.
  std::vector<float> wn(wd.size());
  // The output index becomes innermost and the kernel position outermost. For output 1, channel 2
  // and kernel cell (0, 1), the value at dense index ((1 * 3 + 2) * 3 + 0) * 3 + 1 = 46 moves to
  // ((0 * 3 + 1) * 3 + 2) * 4 + 1 = 21.
  for (int o = 0; o < no; ++o)
    for (int ci = 0; ci < c; ++ci)
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
          wn[((static_cast<size_t>(i) * k + j) * c + ci) * no + o] = wd[((static_cast<size_t>(o) * c + ci) * k + i) * k + j];
  auto b = test::random_floats(no, 111);
  LoadedNet net;
  ASSERT_EQ(net.load(test::describe(1, c, h, w, {conv_record("Convolution_nhwc", "conv", c, s, -1)}),
                     WeightsBuilder().conv("conv", wn, &b).bytes()),
            kOk);
  auto in = test::random_floats(static_cast<size_t>(c) * h * w, 112);
  std::vector<float> got;
  // The shape is still given as images, channels, rows, columns; only the order of the values
  // differs for this layer type.
  ASSERT_EQ(net.run(to_nhwc(in, 1, c, h, w), 1, c, h, w, &got), kOk);
  int32_t oh, ow;
  const auto dense = test::ref_conv(in, 1, c, h, w, wd, &b, s, &oh, &ow);
  auto want = to_nhwc(dense, 1, no, oh, ow);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << i;
}

// Checks the transposed convolution against a loop that spreads each input value over a window of
// the output. Unlike the dense convolution, the weights run by input channel first and output
// channel second.
TEST(DeconvLayer, MatchesTheScatterLoop) {
  struct Case {
    // expect_h is worked out by hand. With explicit pads it is (h - 1) * s + k - 2 * p, so 3 rows
    // with k 4, s 2 and p 1 give 4 + 4 - 2 = 6. Pad type 0 gives h * s, here 10; type 1 keeps the
    // full 8 + 3 = 11; type 2 gives 7 from the same full size, which takes two rows off each end.
    int c, h, w, no, k, s, p, pad_type, expect_h;
  } cases[] = {
      {4, 3, 3, 2, 4, 2, 1, -1, 6},
      {2, 5, 5, 3, 4, 2, 0, 0, 10},
      {2, 5, 4, 1, 3, 2, 0, 1, 11},
      {2, 5, 5, 2, 3, 2, 0, 2, 7},
      {3, 4, 4, 2, 1, 1, 0, -1, 4},
  };
  for (const auto& c : cases) {
    auto w = test::random_floats(static_cast<size_t>(c.c) * c.no * c.k * c.k, 120);
    auto b = test::random_floats(static_cast<size_t>(c.no), 121);
    char rec[128];
    std::snprintf(rec, sizeof rec, "Deconvolution d 1 1 data o 1 %d %d %d %d %d %d %d %d 1 %d", c.c, c.no, c.k, c.k,
                  c.s, c.s, c.p, c.p, c.pad_type);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, c.c, c.h, c.w, {rec}), WeightsBuilder().conv("d", w, &b).bytes()), kOk);
    auto in = test::random_floats(static_cast<size_t>(c.c) * c.h * c.w, 122);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, 1, c.c, c.h, c.w, &got, &out), kOk);
    EXPECT_EQ(out.height(), c.expect_h);
    const int oh = out.height(), ow = out.width();
    // Pads as the layer derives them for the automatic types.
    int ph = c.p, pw = c.p;
    // For the automatic types the pad is half of what the full output exceeds the real one by: 5
    // rows with k 4 and s 2 have a full size of 12, the output has 10, and so the pad is 1.
    if (c.pad_type != -1) {
      ph = ((c.h - 1) * c.s + c.k - oh) / 2;
      pw = ((c.w - 1) * c.s + c.k - ow) / 2;
    }
    // Summed in double so that the reference adds hardly any rounding of its own to the
    // comparison.
    std::vector<double> want(static_cast<size_t>(c.no) * oh * ow, 0.0);
    for (int ci = 0; ci < c.c; ++ci)
      for (int o = 0; o < c.no; ++o)
        for (int i = 0; i < c.k; ++i)
          for (int j = 0; j < c.k; ++j)
            for (int a = 0; a < c.h; ++a)
              for (int bb = 0; bb < c.w; ++bb) {
                // Input cell (a, bb) covers the output window that begins at its position times
                // the stride, less the pad. Parts of a window that fall outside the output are
                // dropped, which is how padding shrinks a transposed convolution.
                const int y = a * c.s - ph + i, x = bb * c.s - pw + j;
                if (y < 0 || y >= oh || x < 0 || x >= ow) continue;
                want[(static_cast<size_t>(o) * oh + y) * ow + x] +=
                    static_cast<double>(in[(static_cast<size_t>(ci) * c.h + a) * c.w + bb]) *
                    w[static_cast<size_t>(ci) * c.no * c.k * c.k + (static_cast<size_t>(o) * c.k + i) * c.k + j];
              }
    ASSERT_EQ(got.size(), want.size());
    // The bias is added after the scatter. Dividing the flat index by the plane size gives the
    // output channel that selects it.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i] + b[i / (static_cast<size_t>(oh) * ow)], 1e-4) << i;
  }
}

TEST(PoolingLayer, MaxAndAverageMatchLoops) {
  struct Case {
    const char* name;
    bool max;
    // One size serves for rows and columns, and expect is the output side. Partial windows are
    // kept: 7 cells with k 2 and s 3 have windows starting at 0, 3 and 6, and the last holds a
    // single cell, which gives 3.
    int h, k, s, p, expect;
  } cases[] = {
      {"max 5 k3 s2", true, 5, 3, 2, 0, 2},
      {"max 5 k3 s2 p1", true, 5, 3, 2, 1, 3},
      {"max k2 s3 ceil", true, 7, 2, 3, 0, 3},
      {"average counts only the input", false, 5, 3, 2, 1, 3},
      {"average 6 k2 s2", false, 6, 2, 2, 0, 3},
  };
  for (const auto& c : cases) {
    char rec[96];
    std::snprintf(rec, sizeof rec, "Pooling p 1 1 data o %d %d %d %d %d %d %d", c.max ? 0 : 1, c.k, c.k, c.s, c.s, c.p,
                  c.p);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(2, 2, c.h, c.h, {rec}), WeightsBuilder().bytes()), kOk) << c.name;
    auto in = test::random_floats(static_cast<size_t>(4) * c.h * c.h, 130);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, 2, 2, c.h, c.h, &got, &out), kOk) << c.name;
    EXPECT_EQ(out.height(), c.expect) << c.name;
    // Two images of two channels are four planes. The expected side goes into the reference, so
    // the size is fixed by hand and not taken from the layer. In the padded average a corner
    // window covers 2 x 2 real cells, and its sum is divided by 4, not 9.
    auto want = test::ref_pool(in, 2, 2, c.h, c.h, c.max, c.k, c.s, c.p, c.expect, c.expect);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << c.name << " " << i;
  }
}

TEST(PoolingLayer, NaNRulesEmptyWindowsAndGlobalPooling) {
  const float nan = std::nanf("");
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 2, 1, 2, {"Pooling p 1 2 data o o2 0 1 2 1 1 0 0"}), WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    // The kernel is one row by two columns, so each channel is a single window. Scanning NaN then
    // 2, the comparison 2 <= NaN is false and 2 replaces it; scanning 2 then NaN, NaN <= 2 is
    // false as well and the NaN stays.
    ASSERT_EQ(net.run({nan, 2.0f, 2.0f, nan}, 1, 2, 1, 2, &got), kOk);
    EXPECT_EQ(got[0], 2.0f) << "a NaN followed by 2 gives 2";
    EXPECT_TRUE(std::isnan(got[1])) << "a NaN last stays";
    std::vector<kvo_blob<float>*> outs;
    // Reads the layer's output blobs inside the instance, because run returns one output only.
    ASSERT_EQ(inst_layer_outputs(&net.handle, net.inst, 0, &outs), kOk);
    EXPECT_EQ(outs[1]->data_[0], 2.0f) << "the second output is a copy";
  }
  {
    // A window wholly in the padding: no input element, 0 / 0.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 2, 2, {"Pooling p 1 1 data o 1 3 3 3 3 3 3"}), WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    // With a pad of 3 and a kernel of 3 the first window spans rows and columns -3 to -1, so
    // neither its sum nor its count receives anything.
    ASSERT_EQ(net.run({1, 2, 3, 4}, 1, 1, 2, 2, &got), kOk);
    EXPECT_TRUE(std::isnan(got[0]));
  }
  {
    // Kernel 0 takes the whole input at init and keeps that window on a later reshape: a smaller input than the
    // window is refused and the network stays as it was.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 9, 9, {"Pooling p 1 1 data o 0 0 0 1 1 0 0"}), WeightsBuilder().bytes()),
              kOk);
    EXPECT_EQ(reshape_inst_dims(&net.handle, net.inst, 1, 1, 7, 7), kLayerConditionFailed);
    std::vector<float> in(81);
    // The values rise to 49 and start over, so the maximum lies in the middle of the input. The
    // last cell holds 30, and a layer that returned the first or last value would be noticed.
    for (int i = 0; i < 81; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i % 50);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, 1, 1, 9, 9, &got, &out), kOk);
    EXPECT_EQ(out.height(), 1);
    EXPECT_EQ(got[0], 49.0f);
  }
}

TEST(PoolingLayer, SameAndValidPaddingFollowAReshape) {
  // A network reshaped to a smaller input pools it as one built for that input: the end padding of same pooling
  // depends on the size's parity, so the one derived at init must not stay.
  struct Case {
    // h0 and w0 are the size the network is built for, h and w the size it is reshaped to. With k
    // 2 and s 2, 7 rows need four windows and one row of end padding, while 6 need three windows
    // and none; a padding kept from the larger size would show in the output.
    int k, s, pad_type, h0, w0, h, w;
  } cases[] = {{2, 2, 0, 7, 9, 6, 8}, {2, 2, 0, 6, 8, 5, 7}, {3, 2, 0, 8, 8, 7, 5}, {3, 2, 1, 9, 9, 8, 6}};
  for (const auto& c : cases) {
    char rec[96];
    std::snprintf(rec, sizeof rec, "Pooling p 1 1 data o 0 %d %d %d %d 0 0 -1 -1 %d", c.k, c.k, c.s, c.s, c.pad_type);
    const std::string at = std::to_string(c.h0) + "x" + std::to_string(c.w0) + " to " + std::to_string(c.h) + "x" +
                           std::to_string(c.w) + " pad type " + std::to_string(c.pad_type);
    // Two networks get the same record and the same input: one is built large and reshaped, the
    // other is built at the final size. Both run the same code on the same sizes, so the values
    // must be equal, not just close.
    LoadedNet reshaped, fresh;
    ASSERT_EQ(reshaped.load(test::describe(1, 2, c.h0, c.w0, {rec}), WeightsBuilder().bytes()), kOk) << at;
    ASSERT_EQ(fresh.load(test::describe(1, 2, c.h, c.w, {rec}), WeightsBuilder().bytes()), kOk) << at;
    ASSERT_EQ(reshape_inst_dims(&reshaped.handle, reshaped.inst, 1, 2, c.h, c.w), kOk) << at;
    const auto in = test::random_floats(static_cast<size_t>(2) * c.h * c.w, 181, -2, 2);
    std::vector<float> got, want;
    kvo_blob<float> gotBlob, wantBlob;
    ASSERT_EQ(reshaped.run(in, 1, 2, c.h, c.w, &got, &gotBlob), kOk) << at;
    ASSERT_EQ(fresh.run(in, 1, 2, c.h, c.w, &want, &wantBlob), kOk) << at;
    EXPECT_EQ(gotBlob.height(), wantBlob.height()) << at;
    EXPECT_EQ(gotBlob.width(), wantBlob.width()) << at;
    EXPECT_EQ(got, want) << at;
  }
}

TEST(PoolingLayer, WideRowsKeepTheScanOrderRule) {
  // Rows of every width the vector paths split differently (sixteen, eight or four at a time, gathered tails,
  // windows cut by the row's end), with NaNs and zeros of both signs scattered: every window must follow the
  // scalar rule (a value replaces the running maximum unless it is <= it), scanned row by row, left to right,
  // down to the sign of a zero.
  const float nan = std::nanf("");
  struct Case {
    int k, s, p, w;
  } cases[] = {{2, 2, 0, 41}, {3, 2, 0, 41}, {3, 2, 1, 41}, {2, 2, 1, 41}, {3, 2, 0, 22}, {3, 2, 0, 9},
               {2, 2, 0, 70}, {3, 2, 0, 75}, {3, 1, 0, 23}, {3, 3, 0, 26}, {2, 2, 0, 5}, {3, 2, 1, 22}};
  for (const auto& c : cases) {
    const int H = 9, W = c.w;
    // The input is filled in three passes, and their order matters. NaNs go to the multiples of 7,
    // then zeros to indexes 3, 8, 13 and so on, negative at odd indexes and positive at even ones.
    // Where the two series meet, as at 28, the zero wins.
    auto in = test::random_floats(static_cast<size_t>(2 * H * W), 180, -2, 2);
    for (size_t i = 0; i < in.size(); i += 7) in[i] = nan;
    for (size_t i = 3; i < in.size(); i += 5) in[i] = i % 2 ? -0.0f : 0.0f;
    char rec[96];
    std::snprintf(rec, sizeof rec, "Pooling p 1 1 data o 0 %d %d %d %d %d %d", c.k, c.k, c.s, c.s, c.p, c.p);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 2, H, W, {rec}), WeightsBuilder().bytes()), kOk);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, 1, 2, H, W, &got, &out), kOk);
    // The sizes are taken from the network here, since the output size is not what this test is
    // about.
    const int OH = out.height(), OW = out.width();
    for (int pl = 0; pl < 2; ++pl)
      for (int y = 0; y < OH; ++y)
        for (int x = 0; x < OW; ++x) {
          float v = -FLT_MAX;
          // The window is cut to the input at both ends, which covers leading padding as well as a
          // last window that runs over the edge. A 41-wide row with k 2 and s 2 ends in a window
          // that holds column 40 alone.
          for (int yy = std::max(y * c.s - c.p, 0); yy < std::min(y * c.s - c.p + c.k, H); ++yy)
            for (int xx = std::max(x * c.s - c.p, 0); xx < std::min(x * c.s - c.p + c.k, W); ++xx) {
              const float a = in[static_cast<size_t>((pl * H + yy) * W + xx)];
              // The negated comparison is not the same as a > v. It lets a NaN replace the maximum
              // and lets the next value replace the NaN. Between zeros of different sign the
              // comparison holds, so the first one scanned stays, and a vector form that changed
              // the order would return the other sign.
              if (!(a <= v)) v = a;
            }
          const float g = got[static_cast<size_t>((pl * OH + y) * OW + x)];
          const std::string at = std::to_string(c.k) + "/" + std::to_string(c.s) + "/" + std::to_string(c.p) +
                                 " width " + std::to_string(W) + " at " + std::to_string(pl) + "," +
                                 std::to_string(y) + "," + std::to_string(x);
          if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(g)) << at;
          } else {
            ASSERT_EQ(g, v) << at;
            // The equality above treats both zeros as the same, so the sign needs a check of its
            // own.
            ASSERT_EQ(std::signbit(g), std::signbit(v)) << at;
          }
        }
  }
}

TEST(PoolingLayer, ChannelInnermostAverageCountsPaddingAndLeavesItsInput) {
  LoadedNet net;
  // Both layers read the network's input. The average runs first, so if it used that storage for
  // its running sums, the maximum after it would also go wrong.
  ASSERT_EQ(net.load(test::describe(1, 2, 3, 3, {"Pooling_nhwc p 1 1 data o 1 3 3 1 1 1 1", "Pooling_nhwc q 1 1 data o2 0 3 3 1 1 1 1"}),
                     WeightsBuilder().bytes()),
            kOk);
  std::vector<float> in(18);
  for (int i = 0; i < 18; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i % 7) - 2.0f;
  const auto before = in;
  kvo_blob<float> input;
  input.set_shape(1, 2, 3, 3);
  input.data_ = in.data();
  shared_blob_lists out;
  // One run returns both outputs, and the input vector is compared with its copy afterwards.
  ASSERT_EQ(forward_inst(&net.handle, net.inst, &input, {0, 1}, &out), kOk);
  EXPECT_EQ(in, before) << "the table lives in scratch, not in the input";
  const float* avg = out[0][0]->data.get();
  const float* mx = out[1][0]->data.get();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 2; ++c) {
        float sum = 0, best = -FLT_MAX;
        for (int i = -1; i <= 1; ++i)
          for (int j = -1; j <= 1; ++j) {
            const int yy = y + i, xx = x + j;
            // Cells outside the input add nothing to the sum, yet the divisor below stays 9. At a
            // corner four cells are summed and divided by 9, where the dense layer would divide by
            // 4.
            if (yy < 0 || yy >= 3 || xx < 0 || xx >= 3) continue;
            sum += in[static_cast<size_t>((yy * 3 + xx) * 2 + c)];
            best = std::max(best, in[static_cast<size_t>((yy * 3 + xx) * 2 + c)]);
          }
        EXPECT_NEAR(avg[(y * 3 + x) * 2 + c], sum / 9.0f, 1e-5f) << "the divisor counts the padding";
        EXPECT_EQ(mx[(y * 3 + x) * 2 + c], best);
      }
}

TEST(PoolingLayer, PyramidRearrangesLevels) {
  LoadedNet net;
  ASSERT_EQ(net.load(test::describe(1, 2, 10, 10, {"ArbitraryDimensionSpp s 1 1 data o 4 0"}), WeightsBuilder().bytes()),
            kOk);
  auto in = test::random_floats(200, 140);
  std::vector<float> got;
  kvo_blob<float> out;
  ASSERT_EQ(net.run(in, 1, 2, 10, 10, &got, &out), kOk);
  // The two input channels yield 100 output channels. Level 0 accounts for 2 * 36 = 72 of them and
  // the last level for 2, which leaves 26 for the two levels between.
  EXPECT_EQ(out.channel(), 100);
  EXPECT_EQ(out.height(), 5);
  EXPECT_EQ(out.width(), 5);
  // Level 0 (1x1 cells): channel (ch * 6 + u) * 6 + v at (y, x) is the input at (u + y, v + x).
  auto at = [&](int c, int y, int x) { return got[(static_cast<size_t>(c) * 5 + y) * 5 + x]; };
  // Channel 1 with u 2 and v 3 is output channel 51. Its cell (1, 4) is the input at row 3, column
  // 7 of the second plane, which starts at 100, so index 137.
  EXPECT_EQ(at((1 * 6 + 2) * 6 + 3, 1, 4), in[(100 + (2 + 1) * 10 + (3 + 4))]);
  // Level 3 (one 6x6 cell) comes last: channels 98 and 99.
  float best = -FLT_MAX;
  // The cell at (2, 1) of the last level is the maximum over rows 2 to 7 and columns 1 to 6 of the
  // second channel.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) best = std::max(best, in[static_cast<size_t>(100 + (y + 2) * 10 + x + 1)]);
  EXPECT_EQ(at(99, 2, 1), best);
}

// Checks weights in both storage orders, with several rows and with a single one, because one row
// goes through a matrix-vector product and more rows through a matrix product.
TEST(InnerProductLayer, AxesTransposeAndBias) {
  struct Case {
    int n, c, h, w, axis, out;
    bool transpose, bias;
  } cases[] = {
      {1, 256, 1, 1, 1, 128, false, true},
      {2, 8, 3, 3, 1, 5, false, true},
      {2, 8, 3, 3, 1, 5, true, true},
      {1, 4, 2, 2, 1, 3, false, false},
      {1, 6, 2, 2, 1, 7, true, true},  // one row, stored transposed
  };
  for (const auto& c : cases) {
    // The row length for a split at axis 1, the axis used by all the cases: 8 channels of 3 x 3
    // give 72.
    const int k = c.c * c.h * c.w;
    auto w = test::random_floats(static_cast<size_t>(k) * c.out, 150);
    auto b = test::random_floats(static_cast<size_t>(c.out), 151);
    // The reference reads w as one row per output. For the transposed cases the same numbers are
    // stored with the output index innermost, so both layouts must lead to one result.
    std::vector<float> stored = w;
    if (c.transpose)
      for (int r = 0; r < c.out; ++r)
        for (int i = 0; i < k; ++i) stored[static_cast<size_t>(i) * c.out + r] = w[static_cast<size_t>(r) * k + i];
    char rec[96];
    std::snprintf(rec, sizeof rec, "InnerProduct fc 1 1 data o %d %d %d %d", c.out, c.bias, c.transpose, c.axis);
    LoadedNet net;
    // Bias values are stored even for the case that has its bias switched off. The record's flag
    // must then keep them out, which is why the expected result is computed with zeros.
    ASSERT_EQ(net.load(test::describe(c.n, c.c, c.h, c.w, {rec}), WeightsBuilder().inner_product("fc", stored, b).bytes()),
              kOk);
    auto in = test::random_floats(static_cast<size_t>(c.n) * k, 152);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, c.n, c.c, c.h, c.w, &got, &out), kOk);
    EXPECT_EQ(out.num(), c.n);
    EXPECT_EQ(out.channel(), c.out);
    auto want = test::ref_fc(in, c.n, k, w, c.bias ? b : std::vector<float>(static_cast<size_t>(c.out), 0.0f), c.out);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << i;
  }
}

// Small inputs with results that can be worked out by hand, for normalisation reduced to a scale
// and a shift and for the form that takes its statistics from each plane.
TEST(NormalisationLayers, FoldedFormsAndInstanceNorm) {
  const float nan = std::nanf("");
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 2, 2, {"BatchNormCxx bn 1 1 data o"}),
                       WeightsBuilder().batchnorm("bn", {2.0f}, {}).bytes()),
              kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run({1, 1, 1, 1}, 1, 1, 2, 2, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{2, 2, 2, 2})) << "an empty shift adds nothing";
  }
  {
    // Channel-innermost with ReLU: -3 after scaling and a NaN both give +0.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 2, 1, 2, {"BatchNormCxx_Relu_nhwc bn 1 1 data o"}),
                       WeightsBuilder().batchnorm("bn", {1.0f, 3.0f}, {0.0f, 0.0f}).bytes()),
              kOk);
    std::vector<float> got;
    // Two pixels of two channels, (2, -1) and (NaN, 1). The scales 1 and 3 follow the channels, so
    // the results before the ReLU are 2, -3, NaN and 3.
    ASSERT_EQ(net.run({2.0f, -1.0f, nan, 1.0f}, 1, 2, 1, 2, &got), kOk);
    EXPECT_EQ(got[0], 2.0f);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_EQ(got[2], 0.0f);
    EXPECT_FALSE(std::signbit(got[2]));
    EXPECT_EQ(got[3], 3.0f);
  }
  {
    // Deepsmart with C = 5: channels 0-1 from the first block, 2-4 from the second.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 5, 1, 2, {"BatchNormCxx_Relu_nhwc_deepsmart bn 1 1 data o"}),
                       WeightsBuilder().batchnorm("bn", {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}).bytes()),
              kOk);
    std::vector<float> got;
    // Each block holds its own channels innermost: the first four values are the pixels (1, 2) and
    // (3, 4), the other six are (5, 6, 7) and (8, 9, 10). The output joins them pixel by pixel, so
    // 1, 2 is followed by 5, 6, 7.
    ASSERT_EQ(net.run({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 5, 1, 2, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{1, 2, 5, 6, 7, 3, 4, 8, 9, 10}));
  }
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(2, 2, 2, 2, {"InstBatchNormCxx ibn 1 1 data o"}),
                       WeightsBuilder().batchnorm("ibn", {1.0f, 2.0f}, {0.5f, 0.0f}, 43).bytes()),
              kOk);
    // Four planes of four values, two channels for each of two images. Only the first plane is
    // constant.
    std::vector<float> in = {2, 2, 2, 2, 1, 2, 3, 4, 5, 6, 7, 8, -1, 0, 1, 2};
    std::vector<float> got;
    ASSERT_EQ(net.run(in, 2, 2, 2, 2, &got), kOk);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], 0.5f) << "a constant plane gives the shift";
    // An odd plane is channel 1 of its image, with scale 2 and no shift; an even one is channel 0.
    // Statistics belong to a plane alone, so the second image must not affect the first.
    for (int pl = 1; pl < 4; ++pl) {
      const float* x = &in[static_cast<size_t>(pl) * 4];
      const float mean = (x[0] + x[1] + x[2] + x[3]) / 4;
      float v = 0;
      for (int i = 0; i < 4; ++i) v += (x[i] - mean) * (x[i] - mean);
      // The constant is added to the variance before the root, which also keeps a constant plane
      // from dividing by zero. For 1, 2, 3, 4 the mean is 2.5 and the variance 1.25, so the first
      // value becomes -1.5 / sqrt(1.251) * 2, about -2.682.
      const double sigma = std::sqrt(static_cast<double>(v / 4 + 0.001f));
      const float scale = pl % 2 ? 2.0f : 1.0f, shift = pl % 2 ? 0.0f : 0.5f;
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[static_cast<size_t>(pl) * 4 + i], (x[i] - mean) / sigma * scale + shift, 1e-5) << pl;
    }
  }
}

// Covers both sources of statistics. Stored means and variances are sums that are divided by the
// stored factor before use; with batch statistics the output depends on the input alone, but the
// run changes the stored record.
TEST(NormalisationLayers, BatchStatisticsLayer) {
  {
    // Stored statistics: factor 2, mean 4, variance 8, eps 0: (6 - 2) / 2 = 2.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"BatchNorm bn 1 1 data o 1 0.9 0"}),
                       WeightsBuilder().batchnorm_ex("bn", {4}, {8}, 2).bytes()),
              kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run({6, 2}, 1, 1, 1, 2, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{2, 0}));
  }
  {
    // Batch statistics over 1, 2, 3, 4: mean 2.5, variance 1.25; the stored record is updated.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 2, 2, {"BatchNorm bn 1 1 data o 0 0.5 0"}),
                       WeightsBuilder().batchnorm_ex("bn", {1}, {2}, 2).bytes()),
              kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run({1, 2, 3, 4}, 1, 1, 2, 2, &got), kOk);
    const float sd = std::sqrt(1.25f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[static_cast<size_t>(i)], (static_cast<float>(i + 1) - 2.5f) / sd, 1e-6f);
    // Reads the record inside the instance to see what the run stored. Each old value is
    // multiplied by the fraction 0.5 and the new one added: the factor becomes 0.5 * 2 + 1 = 2,
    // the mean 2.5 + 0.5 = 3 and the variance 1.25 + 1 = 2.25. All are exact in binary, so
    // equality is tested.
    auto* rec = dynamic_cast<batchnormex_layer_data*>(inst_layer_data(nullptr, net.inst, 0));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->factor[0], 0.5f * 2 + 1);
    EXPECT_EQ(rec->mean[0], 2.5f + 0.5f * 1);
    EXPECT_EQ(rec->variance[0], 1.25f + 0.5f * 2) << "m = 4: correction 1";
  }
}

TEST(ScaleLayer, SpansAxesAndAddsBias) {
  struct Case {
    // The axis is where the scale's shape starts and num_axes how many axes it spans. The three
    // cases are one value per channel, a single value for the whole blob (no axes) and one value
    // per pixel position, repeated for each channel.
    int axis, num_axes;
    std::vector<float> scale, bias;
  } cases[] = {
      {1, 1, {1, 2, 3}, {10, 20, 30}},
      {0, 0, {2}, {}},
      {2, 2, {1, 2, 3, 4}, {0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    char rec[64];
    // The bias flag in the record and the bias values in the weights are set from the same
    // condition, so they agree.
    std::snprintf(rec, sizeof rec, "Scale s 1 1 data o %d %d %d", c.axis, c.num_axes, c.bias.empty() ? 0 : 1);
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 3, 2, 2, {rec}),
                       WeightsBuilder().scale("s", c.scale, c.bias.empty() ? nullptr : &c.bias).bytes()),
              kOk);
    std::vector<float> in(12);
    for (int i = 0; i < 12; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i);
    std::vector<float> got;
    ASSERT_EQ(net.run(in, 1, 3, 2, 2, &got), kOk);
    // The number of elements in a row that share one scale value: the product of the axes after
    // the spanned ones, here 4, 12 and 1. In the first case element 7 uses entry (7 / 4) % 3 = 1
    // and becomes 7 * 2 + 20 = 34.
    int64_t inner = 1;
    for (int d = c.axis + c.num_axes; d < 4; ++d) inner *= (int[]){1, 3, 2, 2}[d];
    for (size_t i = 0; i < 12; ++i) {
      const size_t s = (i / static_cast<size_t>(inner)) % c.scale.size();
      const float want = in[i] * c.scale[s] + (c.bias.empty() ? 0.0f : c.bias[s]);
      EXPECT_EQ(got[i], want) << c.axis << "/" << c.num_axes << " at " << i;
    }
  }
}

TEST(ActivationLayers, ElementRules) {
  const float nan = std::nanf("");
  // A negative number, both zeros, a positive number and a NaN. The expected rows differ in what
  // becomes of the sign of zero and of the NaN: ReLU turns both into +0, while LeakyRelu keeps
  // both. Its record names no slope, and -2 is expected as -0, the product with a zero slope.
  const std::vector<float> in = {-2.0f, -0.0f, 0.0f, 0.5f, nan};
  struct Case {
    const char* type;
    std::vector<float> want;
  } cases[] = {
      {"ReLU", {0, 0, 0, 0.5f, 0}},
      {"LeakyRelu", {-0.0f, -0.0f, 0, 0.5f, nan}},
      {"Abs", {2, 0, 0, 0.5f, nan}},
  };
  for (const auto& c : cases) {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 5, {std::string(c.type) + " a 1 1 data o"}), WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run(in, 1, 1, 1, 5, &got), kOk);
    for (size_t i = 0; i < in.size(); ++i) {
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << c.type << " " << i;
      } else {
        EXPECT_EQ(got[i], c.want[i]) << c.type << " " << i;
        // Equality alone would accept a zero of the wrong sign.
        EXPECT_EQ(std::signbit(got[i]), std::signbit(c.want[i])) << c.type << " sign " << i;
      }
    }
  }
  LoadedNet sig;
  ASSERT_EQ(sig.load(test::describe(1, 1, 1, 3, {"Sigmoid s 1 1 data a", "Tanh t 1 1 data b"}), WeightsBuilder().bytes()),
            kOk);
  kvo_blob<float> input;
  // The two extremes must reach the exact limits 0, 1 and -1; an exponential that overflowed into
  // a quotient could give a NaN instead.
  std::vector<float> v = {0.0f, -1000.0f, 1000.0f};
  input.set_shape(1, 1, 1, 3);
  input.data_ = v.data();
  shared_blob_lists out;
  ASSERT_EQ(forward_inst(&sig.handle, sig.inst, &input, {0, 1}, &out), kOk);
  EXPECT_EQ(out[0][0]->data[0], 0.5f);
  EXPECT_EQ(out[0][0]->data[1], 0.0f);
  EXPECT_EQ(out[0][0]->data[2], 1.0f);
  EXPECT_EQ(out[1][0]->data[1], -1.0f);
}

TEST(ActivationLayers, PReLUBandAndChannels) {
  LoadedNet net;
  ASSERT_EQ(net.load(test::describe(1, 1, 1, 4, {"PReLU p 1 1 data o 1 0"}), WeightsBuilder().prelu("p", {0.25f}).bytes()),
            kOk);
  std::vector<float> got;
  // Values within 1e-7 of zero become 0 whatever their sign: -1e-8 and 5e-8 do, 2e-7 lies outside
  // and passes, and -1 is multiplied by the slope.
  ASSERT_EQ(net.run({-1e-8f, -1.0f, 2e-7f, 5e-8f}, 1, 1, 1, 4, &got), kOk);
  EXPECT_EQ(got, (std::vector<float>{0.0f, -0.25f, 2e-7f, 0.0f}));

  LoadedNet per_channel;
  ASSERT_EQ(per_channel.load(test::describe(2, 3, 2, 2, {"PReLU p 1 1 data o 0 0"}),
                             WeightsBuilder().prelu("p", {0.1f, 0.2f, 0.3f}).bytes()),
            kOk);
  // All inputs are -1, so each plane shows its slope directly. With two images the slopes have to
  // start again at the first one for the second image.
  std::vector<float> in(24, -1.0f);
  ASSERT_EQ(per_channel.run(in, 2, 3, 2, 2, &got), kOk);
  EXPECT_EQ(got, test::ref_prelu(in, 3, 4, {0.1f, 0.2f, 0.3f}));

  // Planes long enough for the vector forms and not a multiple of their width: each element by the scalar rule.
  LoadedNet long_planes;
  ASSERT_EQ(long_planes.load(test::describe(1, 3, 5, 7, {"PReLU p 1 1 data o 0 0"}),
                             WeightsBuilder().prelu("p", {0.1f, -0.5f, 2.0f}).bytes()),
            kOk);
  // Three planes of 35 elements. Every fourth element is then replaced by one of eight edge values
  // in turn, so that they land at different places within a vector and in the remainder.
  auto values = test::random_floats(105, 77, -2, 2);
  const float edges[] = {std::nanf(""), 1e-7f, -1e-7f, 2e-7f, -2e-7f, 0.0f, -0.0f, 5e-8f};
  for (size_t i = 0; i < values.size(); i += 4) values[i] = edges[(i / 4) % 8];
  ASSERT_EQ(long_planes.run(values, 1, 3, 5, 7, &got), kOk);
  ASSERT_EQ(got.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const float slope = (std::vector<float>{0.1f, -0.5f, 2.0f})[i / 35], v = values[i];
    // The scalar rule written out. A NaN fails both comparisons and gives +0, as does a value of
    // exactly 1e-7 or -1e-7, because the bounds are strict.
    const float want = v > 1e-7f ? v : (v < -1e-7f ? v * slope : 0.0f);
    EXPECT_EQ(got[i], want) << i;
    EXPECT_FALSE(std::signbit(got[i]) != std::signbit(want)) << i;
  }

  LoadedNet nhwc;
  ASSERT_EQ(nhwc.load(test::describe(1, 3, 2, 2, {"PReLU_nhwc p 1 1 data o 0 0"}),
                      WeightsBuilder().prelu("p", {0.1f, 0.2f, 0.3f}).bytes()),
            kOk);
  ASSERT_EQ(nhwc.run(in, 1, 3, 2, 2, &got), kOk);
  // The channel is the index modulo 3 in this order, where the dense form would take it from the
  // plane.
  for (size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(got[i], -0.1f * static_cast<float>(i % 3 + 1)) << i;
}

// Three layer types that differ in the axis they normalise over: the innermost one of the dense
// blob, the channels of a channel-innermost blob, and an axis named in the record.
TEST(SoftmaxLayers, ThreeAxisRules) {
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 3, {"Softmax s 1 1 data o"}), WeightsBuilder().bytes()), kOk);
    kvo_blob<float> out;
    std::vector<float> got;
    for (int rep = 0; rep < 2; ++rep) {  // a second run without a reshape gives the same result
      ASSERT_EQ(net.run({1, 2, 3}, 1, 1, 1, 3, &got, &out), kOk);
      // The output record becomes (1, C, 1, N) = one value; the row stays in its storage.
      EXPECT_EQ(out.count(), 1);
      EXPECT_NEAR(out.data_[0], 0.0900306f, 1e-6f);
      EXPECT_NEAR(out.data_[1], 0.2447285f, 1e-6f);
      EXPECT_NEAR(out.data_[2], 0.6652410f, 1e-6f);
    }
  }
  {
    // (2, 3, 1, 4): six rows; the first six outputs are rearranged from 2x3 to 3x2 order.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(2, 3, 1, 4, {"Softmax s 1 1 data o"}), WeightsBuilder().bytes()), kOk);
    auto in = test::random_floats(24, 160, -3, 3);
    std::vector<float> rows(24);
    // The expected rows, each normalised over its four values. Subtracting the row's maximum first
    // keeps the exponentials at 1 or below, and the quotient is not changed by it.
    for (int r = 0; r < 6; ++r) {
      float m = -FLT_MAX, s = 0;
      for (int k = 0; k < 4; ++k) m = std::max(m, in[static_cast<size_t>(r * 4 + k)]);
      for (int k = 0; k < 4; ++k) s += std::exp(in[static_cast<size_t>(r * 4 + k)] - m);
      for (int k = 0; k < 4; ++k) rows[static_cast<size_t>(r * 4 + k)] = std::exp(in[static_cast<size_t>(r * 4 + k)] - m) / s;
    }
    kvo_blob<float> out;
    std::vector<float> got;
    ASSERT_EQ(net.run(in, 2, 3, 1, 4, &got, &out), kOk);
    EXPECT_EQ(out.channel(), 3);
    EXPECT_EQ(out.width(), 2);
    // The first six normalised values, read as two rows of three, are turned into three rows of
    // two. Output 1 is therefore value 3 and output 2 is value 1.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(got[static_cast<size_t>(i * 2 + j)], rows[static_cast<size_t>(i + j * 3)], 1e-6f);
  }
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 2, 1, 2, {"Softmax_nhwc s 1 1 data o"}), WeightsBuilder().bytes()), kOk);
    std::vector<float> got;
    // Two pixels, (0, 0) and (1, 3). The first gives equal halves, the second 1 / (1 + e^2) =
    // 0.1192 and the rest.
    ASSERT_EQ(net.run({0, 0, 1, 3}, 1, 2, 1, 2, &got), kOk);
    EXPECT_NEAR(got[0], 0.5f, 1e-7f);
    EXPECT_NEAR(got[2], 0.1192029f, 1e-6f);
    EXPECT_NEAR(got[3], 0.8807971f, 1e-6f);
  }
  for (int axis : {0, 1, 3}) {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(2, 3, 2, 2, {"SoftmaxCaffe s 1 1 data o " + std::to_string(axis)}),
                       WeightsBuilder().bytes()),
              kOk);
    auto in = test::random_floats(24, 161, -5, 5);
    // Exponentials of such numbers overflow a float, so the result stays finite only if the
    // maximum is taken off first. For axis 3 the two stand in one group; for the others each meets
    // small neighbours.
    in[0] = 1000.0f;
    in[1] = 1001.0f;
    std::vector<float> got;
    ASSERT_EQ(net.run(in, 2, 3, 2, 2, &got), kOk);
    const int dims[4] = {2, 3, 2, 2};
    // Splits the blob into the elements before and after the axis. For axis 1 there are 2 * 4
    // groups, each of three values that lie 4 apart.
    int outer = 1, inner = 1;
    for (int d = 0; d < axis; ++d) outer *= dims[d];
    for (int d = axis + 1; d < 4; ++d) inner *= dims[d];
    for (int o = 0; o < outer; ++o)
      for (int k = 0; k < inner; ++k) {
        float sum = 0;
        for (int j = 0; j < dims[axis]; ++j) {
          const float v = got[static_cast<size_t>((o * dims[axis] + j) * inner + k)];
          EXPECT_TRUE(std::isfinite(v));
          sum += v;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << "axis " << axis;
      }
  }
}

TEST(ElementwiseLayers, SumMaximumAddAndMul) {
  const float nan = std::nanf("");
  std::vector<float> got;
  {
    LoadedNet net;
    // Operation 1 with two coefficients, 1 and -1, which makes the output the input minus its
    // tanh.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"Tanh t 1 1 data a", "Eltwise e 2 1 data a o 1 2 1 -1"}),
                       WeightsBuilder().bytes()),
              kOk);
    ASSERT_EQ(net.run({0.5f, 0.25f}, 1, 1, 1, 2, &got), kOk);
    EXPECT_NEAR(got[0], 0.5f - std::tanh(0.5f), 1e-6f);
    EXPECT_NEAR(got[1], 0.25f - std::tanh(0.25f), 1e-6f);
  }
  {
    // The plain sum of two keeps the sign rules of a zeroed accumulation: -0 + -0 gives +0.
    LoadedNet net;
    // The first two layers produce y as minus the absolute value, so an input of 0 arrives at the
    // sum as -0. Both inputs of the sum are the same blob, which gives 0, -3 and -4.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 3, {"Abs a 1 1 data x", "Mul m 1 1 x y", "Eltwise e 2 1 y y o 1 0"}),
                       WeightsBuilder().values("m", 42, {-1.0f}).bytes()),
              kOk);
    ASSERT_EQ(net.run({0.0f, 1.5f, -2.0f}, 1, 1, 1, 3, &got), kOk);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_FALSE(std::signbit(got[0]));
    EXPECT_EQ(got[1], -3.0f);
    EXPECT_EQ(got[2], -4.0f);
  }
  {
    // Maximum of x, relu(x) and |x| for x = {NaN, -1, 2}: a NaN never wins a comparison.
    LoadedNet net;
    // The order of the inputs matters for the NaN. It comes first and loses to the ReLU's 0, and
    // the third input's NaN then fails its comparison with that 0.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 3,
                                      {"ReLU r 1 1 data a", "Abs b 1 1 data c", "Eltwise e 3 1 data a c o 2 0"}),
                       WeightsBuilder().bytes()),
              kOk);
    ASSERT_EQ(net.run({nan, -1.0f, 2.0f}, 1, 1, 1, 3, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  }
  {
    LoadedNet net;
    EXPECT_EQ(net.load(test::describe(1, 1, 1, 2, {"Tanh t 1 1 data a", "Eltwise e 2 1 data a o 1 3 1 1 1"}),
                       WeightsBuilder().bytes()),
              kFail)
        << "three coefficients for two inputs";
  }
  {
    LoadedNet net;
    // Operation 3 is not known to the layer, but loading succeeds and the error appears only when
    // the network runs.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"Eltwise e 1 1 data o 3 0"}), WeightsBuilder().bytes()), kOk);
    EXPECT_EQ(net.run({1, 2}, 1, 1, 1, 2, &got), kUnknownEltwiseOp);
  }
  {
    LoadedNet net;
    // One input, two outputs and a stored tensor {0.5, 1.5}: the second element is 2 + 1.5 in both
    // outputs.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"Add a 1 2 data o o2"}),
                       WeightsBuilder().values("a", 38, {0.5f, 1.5f}).bytes()),
              kOk);
    kvo_blob<float> input;
    std::vector<float> v = {1, 2};
    input.set_shape(1, 1, 1, 2);
    input.data_ = v.data();
    shared_blob_lists out;
    ASSERT_EQ(forward_inst(&net.handle, net.inst, &input, {0}, &out), kOk);
    EXPECT_EQ(out[0][0]->data[1], 3.5f);
    EXPECT_EQ(out[0][1]->data[1], 3.5f) << "further outputs are copies";
  }
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"Mul m 1 1 data o"}), WeightsBuilder().values("m", 42, {-2.0f}).bytes()),
              kOk);
    ASSERT_EQ(net.run({1.5f, -3.0f}, 1, 1, 1, 2, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{-3.0f, 6.0f}));
  }
  {
    LoadedNet net;
    // One stored value cannot cover four elements. The length is checked while loading, so the run
    // never reads past the record.
    EXPECT_EQ(net.load(test::describe(1, 1, 1, 4, {"Add a 1 1 data o"}), WeightsBuilder().values("a", 38, {1.0f}).bytes()),
              kLayerConditionFailed)
        << "add data shorter than the output";
  }
}

TEST(ShapeLayers, ReshapeFlattenPermuteAndReorders) {
  struct Shape {
    // For Reshape the numbers are the first replaced axis, how many axes are replaced (-1 for all
    // that follow), the count of new sizes and the sizes. A size of 0 keeps the input's, and -1 is
    // worked out: 12 elements with a given size of 4 leave 3. Permute lists the axes that come
    // first, and those not named follow in order, so 3 alone turns (1, 3, 2, 2) into (2, 1, 3, 2).
    const char* rec;
    int n, c, h, w;
    int on, oc, oh, ow;
  } shapes[] = {
      {"Reshape r 1 1 data o 0 -1 2 0 -1", 2, 3, 4, 5, 2, 60, 1, 1},
      {"Reshape r 1 1 data o 0 -1 4 1 3 2 2", 1, 12, 1, 1, 1, 3, 2, 2},
      {"Reshape r 1 1 data o 0 -1 2 -1 4", 1, 12, 1, 1, 3, 4, 1, 1},
      {"Reshape r 1 1 data o 1 2 1 12", 2, 3, 4, 5, 2, 12, 5, 1},
      {"Flatten f 1 1 data o 1 -1", 2, 3, 4, 5, 2, 60, 1, 1},
      {"Flatten f 1 1 data o", 2, 3, 4, 5, 2, 3, 4, 5},
      {"Permute p 1 1 data o 4 0 2 3 1", 1, 3, 2, 2, 1, 2, 2, 3},
      {"Permute p 1 1 data o 1 3", 1, 3, 2, 2, 2, 1, 3, 2},
      {"ReshapeC r 1 1 data o", 1, 2, 1, 2, 1, 1, 2, 2},
  };
  for (const auto& s : shapes) {
    // This loop checks shapes only. The order of the values is checked below, for one layer of
    // each kind that moves data.
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(s.n, s.c, s.h, s.w, {s.rec}), WeightsBuilder().bytes()), kOk) << s.rec;
    auto in = test::random_floats(static_cast<size_t>(s.n) * s.c * s.h * s.w, 170);
    std::vector<float> got;
    kvo_blob<float> out;
    ASSERT_EQ(net.run(in, s.n, s.c, s.h, s.w, &got, &out), kOk) << s.rec;
    EXPECT_EQ(out.num(), s.on) << s.rec;
    EXPECT_EQ(out.channel(), s.oc) << s.rec;
    EXPECT_EQ(out.height(), s.oh) << s.rec;
    EXPECT_EQ(out.width(), s.ow) << s.rec;
  }
  // Permute {0, 2, 3, 1} of (1, 3, 2, 2): out[(h * 2 + w) * 3 + c] = in[c * 4 + h * 2 + w].
  LoadedNet p;
  // Three axes are named, 0, 2 and 3; the fourth, the channels, is added at the end. The values
  // are their own indexes, so a wrong position can be read off the result.
  ASSERT_EQ(p.load(test::describe(1, 3, 2, 2, {"Permute p 1 1 data o 3 0 2 3"}), WeightsBuilder().bytes()), kOk);
  std::vector<float> in(12), got;
  for (int i = 0; i < 12; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i);
  ASSERT_EQ(p.run(in, 1, 3, 2, 2, &got), kOk);
  for (int c = 0; c < 3; ++c)
    for (int hw = 0; hw < 4; ++hw) EXPECT_EQ(got[static_cast<size_t>(hw * 3 + c)], in[static_cast<size_t>(c * 4 + hw)]);
  // Flatten_nhwc and ReshapeC of (1, 2, 1, 2).
  LoadedNet f;
  ASSERT_EQ(f.load(test::describe(1, 2, 1, 2, {"Flatten_nhwc f 1 1 data o 0 3"}), WeightsBuilder().bytes()), kOk);
  // The input is channel-innermost, pixels (1, 10) and (2, 20), and the result lists channel 0
  // before channel 1. The ReshapeC check after it goes the other way with the same numbers.
  ASSERT_EQ(f.run({1, 10, 2, 20}, 1, 2, 1, 2, &got), kOk);
  EXPECT_EQ(got, (std::vector<float>{1, 2, 10, 20}));
  LoadedNet r;
  ASSERT_EQ(r.load(test::describe(1, 2, 1, 2, {"ReshapeC r 1 1 data o"}), WeightsBuilder().bytes()), kOk);
  ASSERT_EQ(r.run({1, 2, 10, 20}, 1, 2, 1, 2, &got), kOk);
  EXPECT_EQ(got, (std::vector<float>{1, 10, 2, 20}));
}

TEST(CopyLayers, ConcatSplitPadDropout) {
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(2, 1, 1, 2, {"Tanh t 1 1 data a", "Concat c 2 1 data a o 1"}), WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    kvo_blob<float> out;
    // Joined along the channels, image 0 gives 1, 2 and their tanh, and only then comes image 1,
    // whose first value 3 stands at index 4.
    ASSERT_EQ(net.run({1, 2, 3, 4}, 2, 1, 1, 2, &got, &out), kOk);
    EXPECT_EQ(out.channel(), 2);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_FLOAT_EQ(got[2], std::tanh(1.0f));
    EXPECT_EQ(got[4], 3.0f) << "images interleave: image 1 of both inputs after image 0";
  }
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 2, 2, {"Tanh t 1 1 data a", "Concat c 2 1 data a o 3"}), WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    // Joined along the width, a row of the first input is followed by the same row of the second.
    // Index 4 is thus the start of the second row.
    ASSERT_EQ(net.run({1, 2, 3, 4}, 1, 1, 2, 2, &got), kOk);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_FLOAT_EQ(got[2], std::tanh(1.0f));
    EXPECT_EQ(got[4], 3.0f);
  }
  {
    LoadedNet net;
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 2, {"Tanh t 1 1 data a", "Concat_nhwc c 2 1 data a o 1"}),
                       WeightsBuilder().bytes()),
              kOk);
    std::vector<float> got;
    // In this order the channels of a pixel are neighbours, so the two inputs alternate value by
    // value.
    ASSERT_EQ(net.run({1, 2}, 1, 1, 1, 2, &got), kOk);
    EXPECT_EQ(got[0], 1.0f);
    EXPECT_FLOAT_EQ(got[1], std::tanh(1.0f));
    EXPECT_EQ(got[2], 2.0f);
  }
  {
    testing::internal::CaptureStdout();
    LoadedNet net;
    // The second layer reads b, which the third one writes, so the records are in an order that
    // cannot be planned. Standard output is captured because loading may print, and the text is
    // not examined.
    EXPECT_EQ(net.load(test::describe(1, 2, 3, 3, {"Pooling p 1 1 data a 0 1 1 1 1 0 0", "Concat c 2 1 data b o 1",
                                                    "Pad b 1 1 a b 0 0 0 0 0 1"}),
                       WeightsBuilder().bytes()),
              kMemoryPlanFailed);
    testing::internal::GetCapturedStdout();
  }
  {
    LoadedNet net;
    testing::internal::CaptureStdout();
    // The padding adds one column, so the widths 3 and 4 do not match when the two are joined
    // along the channels. The warning is compared as fixed text, number included, so a change to
    // its wording breaks this test.
    EXPECT_EQ(net.load(test::describe(1, 2, 3, 3, {"Pad p 1 1 data a 0 0 0 0 0 1", "Concat c 2 1 data a o 1"}),
                       WeightsBuilder().bytes()),
              kFail);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: The current shapes could not be concatenated at line 35 init"),
              std::string::npos);
  }
  {
    LoadedNet net;
    // The last four numbers are the rows added above and below and the columns added left and
    // right: 1, 0, 1 and 2. A 2 x 2 plane becomes 3 x 5, with a row of zeros first and then 0, 1,
    // 2, 0, 0.
    ASSERT_EQ(net.load(test::describe(1, 1, 2, 2, {"Pad p 1 1 data o 0 0 1 0 1 2"}), WeightsBuilder().bytes()), kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run({1, 2, 3, 4}, 1, 1, 2, 2, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 4, 0, 0}));
  }
  {
    LoadedNet net;
    // The layer passes its input on unchanged when a network runs: the ratio of 0.5 neither drops
    // nor scales a value.
    ASSERT_EQ(net.load(test::describe(1, 1, 1, 3, {"Dropout d 1 1 data o 0.5"}), WeightsBuilder().bytes()), kOk);
    std::vector<float> got;
    ASSERT_EQ(net.run({1, -2, 3}, 1, 1, 1, 3, &got), kOk);
    EXPECT_EQ(got, (std::vector<float>{1, -2, 3}));
  }
}

}  // namespace
}  // namespace kelvo
