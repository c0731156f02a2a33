// libBrelanSDK as its users see it: this program includes only the public header and links only the shared
// library. It writes its own label model (random weights) in the model file format, labels synthetic images and
// checks the result against the same network computed here with plain loops.
#include <BImageLabel.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bsdk::BImageLabel;
using bsdk::ImageLabelCategoryPair;
using bsdk::ImageLabelRequest;
using bsdk::NetElapsedTime;

// ---- A small writer of the model file format ("VELK", version 3): little-endian, counts before contents.

class ModelWriter {
 public:
  // The integer is copied as it lies in memory, so the bytes come out little-endian only on a
  // little-endian machine.
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void String(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void List(const std::vector<int32_t>& list) {
    U32(static_cast<uint32_t>(list.size()));
    for (int32_t v : list) I32(v);
  }
  // The other writers all end up here, so fields land in the file in call order with no padding
  // between them. A count of zero appends nothing, which lets empty lists and strings go through
  // the same path.
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  std::vector<uint8_t> bytes;
};

// The two floats are the lower and upper bounds of a clamp: the depthwise layer below uses {5, 0,
// 6}, which the plain network repeats as a clamp to 0..6. The other kinds written here leave them
// at zero.
struct Activation {
  int32_t kind = 0;  // 0 none, 5 ReLUN, 3 ReLU, 6 Sigmoid
  float a = 0.0f, b = 0.0f;
};

// An operand is referred to by its position in the list that holds it; the name is for the file
// alone and plays no part in the wiring here.
struct Operand {
  std::string name;
  int32_t layout;
  std::vector<int32_t> sizes;
  std::vector<float> values;  // read-only operands only
};

// A label model: the first input takes the image, output 0 gives 128 features and output 1 the 81 scores.
struct LabelModel {
  // The two lists are numbered separately. An operator's weights index `ro` while its inputs and
  // outputs index `rw`, so 0 can mean the image tensor or the first weight tensor depending on the
  // field.
  std::vector<Operand> rw, ro;
  std::vector<std::vector<uint8_t>> operators;
  std::vector<int32_t> inputs, outputs;
  std::vector<int32_t> modelInLayouts{9}, modelOutLayouts{9};

  // Returns the index by which operators refer to the new tensor. Sizes are in N, C, H, W order.
  int32_t AddRW(std::vector<int32_t> sizes) {
    rw.push_back({"t" + std::to_string(rw.size()), 9, std::move(sizes), {}});
    return static_cast<int32_t>(rw.size() - 1);
  }
  int32_t AddRO(std::vector<int32_t> sizes, std::vector<float> values) {
    // The layout code equals the rank: {16, 3, 3, 3} gives 4 and a bias of {16} gives 1. It is
    // read into a local first because `sizes` is moved from in the next statement.
    const int32_t layout = static_cast<int32_t>(sizes.size());
    ro.push_back({"w" + std::to_string(ro.size()), layout, std::move(sizes), std::move(values)});
    return static_cast<int32_t>(ro.size() - 1);
  }
  // Name, kind, weights, inputs, outputs and NCHW work-space layouts; the caller appends the parameters.
  static ModelWriter Begin(const std::string& name, int32_t kind, const std::vector<int32_t>& weights,
                           const std::vector<int32_t>& in, const std::vector<int32_t>& out) {
    ModelWriter w;
    w.String(name);
    w.I32(kind);
    w.List(weights);
    w.List(in);
    w.List(out);
    w.List({9});
    w.List({9});
    w.I32(9);
    return w;
  }
  // Both bounds are written even for kinds that have none, so the record is 12 bytes long whatever
  // the kind.
  static void Act(ModelWriter& w, const Activation& a) {
    w.I32(a.kind);
    w.F32(a.a);
    w.F32(a.b);
  }
  // Eleven int32 values: kernel height and width, the SAME flag, four paddings, two strides, two
  // dilations. The dilations come last, and the dilated pooling flaw relies on that position when
  // it patches the finished bytes.
  static void Filter(ModelWriter& w, int32_t k, bool same, int32_t pad, int32_t stride) {
    for (int32_t v : {k, k, same ? 1 : 0, pad, pad, pad, pad, stride, stride, 1, 1}) w.I32(v);
  }
  // `in` and `out` are `rw` indices, `weights` and `bias` are `ro` indices. The parameters after
  // the common head must keep this order: activation, filter, then the channel counts and groups.
  void Conv(int32_t in, int32_t out, int32_t inC, int32_t outC, int32_t k, int32_t stride, bool same, int32_t pad,
            int32_t groups, Activation act, int32_t weights, int32_t bias) {
    ModelWriter w = Begin("conv" + std::to_string(operators.size()), 4, {weights, bias}, {in}, {out});
    Act(w, act);
    Filter(w, k, same, pad, stride);
    for (int32_t v : {inC, outC, groups, 1}) w.I32(v);
    operators.push_back(w.bytes);
  }
  // Three more values follow the filter block. Changing how many there are moves the dilation
  // field that WriteLabelModel overwrites by counting back from the end.
  void MaxPool(int32_t in, int32_t out, int32_t k, int32_t stride, bool ceil) {
    ModelWriter w = Begin("pool", 14, {}, {in}, {out});
    Act(w, {});
    Filter(w, k, false, 0, stride);
    for (int32_t v : {1, ceil ? 1 : 0, 0}) w.I32(v);
    operators.push_back(w.bytes);
  }
  void GlobalAverage(int32_t in, int32_t out) {
    ModelWriter w = Begin("gap", 11, {}, {in}, {out});
    Act(w, {});
    w.I32(0);
    operators.push_back(w.bytes);
  }
  // Unlike the convolutions and poolings, this operator has no activation record after the common
  // head.
  void ScaleChannel(int32_t in, int32_t out, int32_t scale, int32_t bias) {
    ModelWriter w = Begin("scale", 20, {scale, bias}, {in}, {out});
    w.I32(998);
    for (uint32_t v : {9u, 1u, 4u, 1u}) w.U32(v);
    operators.push_back(w.bytes);
  }

  // Operators are written before the operands they index, so an index cannot be checked against
  // the operand tables until those have been read too. The head is 8 bytes of magic and version,
  // then the length-prefixed name, and one test patches the operator count at the offset this
  // gives.
  std::vector<uint8_t> Bytes() const {
    ModelWriter w;
    w.Raw("VELK", 4);
    w.U32(3);
    w.String("label-test");
    w.U32(static_cast<uint32_t>(operators.size()));
    for (const auto& op : operators) w.Raw(op.data(), op.size());
    w.List(inputs);
    w.List(outputs);
    w.List(modelInLayouts);
    w.List(modelOutLayouts);
    // Both operand tables share this description; read-only operands add their data straight after
    // it.
    auto desc = [&](const Operand& o) {
      w.String(o.name);
      w.I32(9);  // float32
      w.I32(o.layout);
      w.U32(static_cast<uint32_t>(o.sizes.size()));
      for (int32_t s : o.sizes) w.I32(s);
    };
    w.U32(static_cast<uint32_t>(rw.size()));
    for (const auto& o : rw) desc(o);
    w.U32(static_cast<uint32_t>(ro.size()));
    for (const auto& o : ro) {
      desc(o);
      // The length is in bytes, not in values: a bias of 16 floats is announced as 64.
      w.U32(static_cast<uint32_t>(o.values.size() * 4));
      w.Raw(o.values.data(), o.values.size() * 4);
    }
    for (int t = 0; t < 4; ++t) w.U32(0);
    return w.bytes;
  }
};

// A small generator with a fixed seed, so each run and each test gets the same weights. Unsigned
// arithmetic wraps by definition. The top 24 bits of the state fit a float exactly; dividing by
// 2^23 gives [0, 2), and subtracting 1 and scaling gives [-scale, scale).
std::vector<float> Random(size_t n, uint32_t seed, float scale) {
  std::vector<float> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) * scale;
  }
  return v;
}

// ---- The network, built both as a model file and as plain loops over NCHW buffers.

struct Weights {
  // Filters are stored output channel first, then input channel, row and column, so this one is 16
  // x 3 x 3 x 3. Each tensor has its own seed, so weights bound to the wrong layer would show up
  // in the results.
  std::vector<float> w1 = Random(16 * 3 * 9, 1, 0.3f), b1 = Random(16, 2, 0.1f);
  // One 3 x 3 filter per channel: with 16 groups each output channel sees a single input channel.
  std::vector<float> wd = Random(16 * 9, 3, 0.5f), bd = Random(16, 4, 0.1f);
  std::vector<float> scale = Random(16, 5, 1.0f), shift = Random(16, 6, 0.2f);
  std::vector<float> wf = Random(128 * 16, 7, 0.3f), bf = Random(128, 8, 0.1f);
  // The small scale lets the bias decide the ranking. Pooled values stay within 6.2 in size (6 x
  // 1.0 + 0.2), so 16 of them times 0.02 move a score by at most about 1.98 before the sigmoid.
  // Class 0 thus stays above 0.997 and classes 2 to 80 below 0.003 for any picture.
  std::vector<float> ws = Random(81 * 16, 9, 0.02f), bs = ScoreBias();
  // Class 0 clearly on, class 1 near one half, the rest clearly off.
  static std::vector<float> ScoreBias() {
    std::vector<float> b(81, -8.0f);
    b[0] = 8.0f;
    b[1] = 0.0f;
    return b;
  }
};

// Which part of the label contract the written model breaks, if any.
enum class Flaw { None, OneOutput, SmallFeatures, DilatedPooling };

// Builds the same network that RunPlain computes; a change to a layer, stride or activation has to
// be made in both or the comparison tests fail.
std::vector<uint8_t> WriteLabelModel(const Weights& w, Flaw flaw = Flaw::None) {
  LabelModel m;
  const int32_t features = flaw == Flaw::SmallFeatures ? 64 : 128;
  const int32_t in = m.AddRW({1, 3, 224, 224});
  // The first convolution halves 224 to 112. Pooling with ceil rounding gives ceil((112 - 3) / 2)
  // + 1 = 56, where rounding down would give 55. The depthwise layer keeps 56 through its padding
  // of 1.
  const int32_t c1 = m.AddRW({1, 16, 112, 112}), p = m.AddRW({1, 16, 56, 56}), d = m.AddRW({1, 16, 56, 56});
  const int32_t s = m.AddRW({1, 16, 56, 56}), g = m.AddRW({1, 16, 1, 1});
  const int32_t f = m.AddRW({1, features, 1, 1}), sc = m.AddRW({1, 81, 1, 1});
  // Weights are grouped by output channel, so the first 64 x 16 values form a complete filter set
  // for the model with too few features.
  std::vector<float> wf(w.wf.begin(), w.wf.begin() + features * 16), bf(w.bf.begin(), w.bf.begin() + features);
  // The two AddRO calls may run in either order, since C++ leaves argument order open. That does
  // no harm: each returns the index of the operand it added, so weights and bias stay correctly
  // bound.
  m.Conv(in, c1, 3, 16, 3, 2, true, 0, 1, {3, 0, 0}, m.AddRO({16, 3, 3, 3}, w.w1), m.AddRO({16}, w.b1));
  m.MaxPool(c1, p, 3, 2, true);
  // Four int32 values from the end is the last field of the filter block, followed by the three
  // pooling values. Writing the low byte is enough to turn a little-endian 1 into 2. This must
  // come right after MaxPool, while the pooling is still the last operator.
  if (flaw == Flaw::DilatedPooling) m.operators.back()[m.operators.back().size() - 4 * 4] = 2;  // dilationW = 2
  m.Conv(p, d, 16, 16, 3, 1, false, 1, 16, {5, 0, 6}, m.AddRO({16, 1, 3, 3}, w.wd), m.AddRO({16}, w.bd));
  m.ScaleChannel(d, s, m.AddRO({16}, w.scale), m.AddRO({16}, w.shift));
  m.GlobalAverage(s, g);
  // On a 1 x 1 map, a 1 x 1 convolution is a fully connected layer over the 16 pooled values.
  m.Conv(g, f, 16, features, 1, 1, false, 0, 1, {}, m.AddRO({features, 16, 1, 1}, wf), m.AddRO({features}, bf));
  m.Conv(g, sc, 16, 81, 1, 1, false, 0, 1, {6, 0, 0}, m.AddRO({81, 16, 1, 1}, w.ws), m.AddRO({81}, w.bs));
  m.inputs = {in};
  // The order carries meaning: features are output 0 and scores output 1.
  m.outputs = flaw == Flaw::OneOutput ? std::vector<int32_t>{f} : std::vector<int32_t>{f, sc};
  if (flaw == Flaw::OneOutput) m.modelOutLayouts = {9};
  return m.Bytes();
}

using Planes = std::vector<float>;  // C x H x W

// Only the padding before the first row and column is passed in. Padding after the last ones
// follows from OH and OW, because window positions outside the input are skipped and so count as
// zero.
Planes Conv(const Planes& x, int32_t C, int32_t H, int32_t W, int32_t outC, int32_t k, int32_t stride,
            int32_t padTop, int32_t padLeft, int32_t OH, int32_t OW, int32_t groups, const std::vector<float>& w,
            const std::vector<float>& b) {
  Planes y(size_t(outC) * OH * OW);
  // With 16 channels in 16 groups both are 1, which makes the layer depthwise; with one group each
  // output channel reads all C inputs.
  const int32_t inCg = C / groups, outCg = outC / groups;
  for (int32_t oc = 0; oc < outC; ++oc) {
    const int32_t g = oc / outCg;
    for (int32_t oh = 0; oh < OH; ++oh)
      for (int32_t ow = 0; ow < OW; ++ow) {
        // The sum is kept in double so that the rounding of this reference stays well below the
        // tolerance used to compare with it.
        double s = b[oc];
        for (int32_t ic = 0; ic < inCg; ++ic)
          for (int32_t r = 0; r < k; ++r)
            for (int32_t c = 0; c < k; ++c) {
              // For the first layer, output row 111 with r = 2 asks for input row 111 x 2 + 2 =
              // 224, one past the last, and drops it: that is the single row of padding after the
              // image.
              const int32_t ih = oh * stride - padTop + r, iw = ow * stride - padLeft + c;
              if (ih < 0 || ih >= H || iw < 0 || iw >= W) continue;
              s += double(x[(size_t(g * inCg + ic) * H + ih) * W + iw]) * w[((size_t(oc) * inCg + ic) * k + r) * k + c];
            }
        y[(size_t(oc) * OH + oh) * OW + ow] = static_cast<float>(s);
      }
  }
  return y;
}

// The features are raw network values; the scores have already been through the sigmoid.
struct Expected {
  std::vector<float> features, scores;
};

// The network on an R, G, B image of 224 x 224 (the label input size, so the resize keeps every pixel).
Expected RunPlain(const Weights& w, const std::vector<uint8_t>& rgb) {
  // Turns interleaved bytes into one plane per channel and maps 0 to -1 and 255 to 1, the
  // normalisation the library has to match.
  Planes x(3 * 224 * 224);
  for (int32_t i = 0; i < 224 * 224; ++i)
    for (int32_t c = 0; c < 3; ++c) x[size_t(c) * 224 * 224 + i] = rgb[size_t(i) * 3 + c] * (2.0f / 255.0f) - 1.0f;
  // 3x3 stride 2 SAME on 224: one pad after.
  Planes a = Conv(x, 3, 224, 224, 16, 3, 2, 0, 0, 112, 112, 1, w.w1, w.b1);
  for (float& v : a) v = std::max(v, 0.0f);
  // 3x3 stride 2 max pooling, ceil rounding: 56 windows, the last one cut by the border.
  Planes p(16 * 56 * 56, -INFINITY);
  for (int32_t c = 0; c < 16; ++c)
    for (int32_t oh = 0; oh < 56; ++oh)
      for (int32_t ow = 0; ow < 56; ++ow)
        for (int32_t r = 0; r < 3; ++r)
          for (int32_t q = 0; q < 3; ++q) {
            // Window 55 covers rows 110, 111 and 112, and the last does not exist. Starting from
            // minus infinity means the result is the maximum of real samples only; a zero start
            // would happen to work after the ReLU but would hide negative inputs.
            const int32_t ih = oh * 2 + r, iw = ow * 2 + q;
            if (ih < 112 && iw < 112)
              p[(size_t(c) * 56 + oh) * 56 + ow] = std::max(p[(size_t(c) * 56 + oh) * 56 + ow], a[(size_t(c) * 112 + ih) * 112 + iw]);
          }
  Planes d = Conv(p, 16, 56, 56, 16, 3, 1, 1, 1, 56, 56, 16, w.wd, w.bd);
  for (float& v : d) v = std::min(std::max(v, 0.0f), 6.0f);
  std::vector<float> pooled(16);
  for (int32_t c = 0; c < 16; ++c) {
    double s = 0;
    // Scale and shift are applied per pixel, before averaging, as in the written model. The shift
    // is added 56 x 56 times and the division below brings it back to once.
    for (int32_t i = 0; i < 56 * 56; ++i) s += double(d[size_t(c) * 56 * 56 + i]) * w.scale[c] + w.shift[c];
    pooled[c] = static_cast<float>(s / (56 * 56));
  }
  Expected e;
  e.features = Conv(pooled, 16, 1, 1, 128, 1, 1, 0, 0, 1, 1, 1, w.wf, w.bf);
  e.scores = Conv(pooled, 16, 1, 1, 81, 1, 1, 0, 0, 1, 1, 1, w.ws, w.bs);
  // Only the scores get an activation; the feature layer has none in the model either.
  for (float& v : e.scores) v = 1.0f / (1.0f + std::exp(-v));
  return e;
}

// Needs at least 2 x 2 pixels, because both ramps divide by the size minus one. Red rises to the
// right, green rises downwards and blue is a checkerboard of 16-pixel squares at 20 and 220, so
// swapped channels or axes would change the network's input.
std::vector<uint8_t> SyntheticRgb(int32_t h, int32_t wdt) {
  std::vector<uint8_t> rgb(size_t(h) * wdt * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < wdt; ++x) {
      uint8_t* px = &rgb[(size_t(y) * wdt + x) * 3];
      px[0] = static_cast<uint8_t>((x * 255) / (wdt - 1));
      px[1] = static_cast<uint8_t>((y * 255) / (h - 1));
      px[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) * 200 + 20);
    }
  return rgb;
}

// Stores the same picture either as R, G, B or as B, G, R plus a filler sample of 77, with the
// order flag to match. Stepping through pixels by a single running index works because the
// allocating constructor makes dense rows.
SimpleImage<unsigned char> ImageFrom(const std::vector<uint8_t>& rgb, int32_t h, int32_t w, bool bgrx) {
  SimpleImage<unsigned char> image(h, w, bgrx ? 4 : 3, bgrx ? 1 : 0);
  for (size_t i = 0; i < size_t(h) * w; ++i) {
    unsigned char* px = image.Data() + i * image.Channels();
    if (bgrx) {
      px[0] = rgb[i * 3 + 2], px[1] = rgb[i * 3 + 1], px[2] = rgb[i * 3], px[3] = 77;
    } else {
      std::memcpy(px, &rgb[i * 3], 3);
    }
  }
  return image;
}

::testing::AssertionResult Near(const std::vector<float>& actual, const std::vector<float>& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
  // The allowed error is absolute plus relative: for an expected 1.0 it is 0.0022, for 0 it is
  // 0.0002. The comparison is written negated so that a NaN, for which `<=` is false, counts as a
  // mismatch.
  for (size_t i = 0; i < actual.size(); ++i)
    if (!(std::fabs(actual[i] - expected[i]) <= 2e-4f + 2e-3f * std::fabs(expected[i])))
      return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " vs " << expected[i];
  return ::testing::AssertionSuccess();
}

// Gives each test its own temporary folder holding a well-formed model, so tests running at the
// same time do not share files.
class BImageLabelAbi : public testing::Test {
 protected:
  void SetUp() override {
    // An empty TMPDIR is treated like an unset one. mkdtemp replaces the X characters inside the
    // string itself, which is why the folder name is read from `pattern` after the call.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brelan-abi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    modelPath_ = Write("label.velk", WriteLabelModel(weights_));
  }
  void TearDown() override {
    // With an error code passed in, a failed clean-up is ignored rather than thrown out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is handed on to a reader.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  Weights weights_;
  std::string dir_, modelPath_;
};

TEST_F(BImageLabelAbi, LabelsASyntheticImageAsThePlainNetworkDoes) {
  const std::vector<uint8_t> rgb = SyntheticRgb(224, 224);
  const Expected expected = RunPlain(weights_, rgb);
  // One expected result serves every row, since channel order, the fourth channel and the number
  // of bands must not affect the outcome.
  struct Row {
    const char* name;
    bool bgrx;
    int32_t bands;
  } rows[] = {{"RGB", false, 1}, {"BGRX", true, 1}, {"RGB in 3 bands", false, 3}};
  for (const Row& r : rows) {
    // A new object per row is needed: Init on an initialised object keeps what it has, so a reused
    // one would never take up the row's band count.
    BImageLabel label;
    ASSERT_EQ(label.Init(modelPath_, r.bands), 0) << r.name;
    ImageLabelRequest request;
    request.image = ImageFrom(rgb, 224, 224, r.bgrx);
    request.topK = 3;
    std::vector<ImageLabelCategoryPair> pairs;
    std::vector<float> features;
    NetElapsedTime times;
    ASSERT_EQ(label.Apply(request, pairs, features, times), 0) << r.name;
    EXPECT_TRUE(Near(features, expected.features)) << r.name;
    // Class 0 is on, class 1 sits near one half (above its threshold 0.3), the third best is far below its own.
    ASSERT_EQ(pairs.size(), 2u) << r.name;
    EXPECT_EQ(pairs[0].label, "猫");
    EXPECT_EQ(pairs[1].label, "狗");
    EXPECT_NEAR(pairs[0].score, expected.scores[0], 1e-4f);
    EXPECT_NEAR(pairs[1].score, expected.scores[1], 1e-4f);
    // The short stages may measure as zero if the clock does not advance between two readings; the
    // network run is expected to take measurable time.
    EXPECT_GE(times.preprocessMs, 0.0f);
    EXPECT_GT(times.netMs, 0.0f);
    EXPECT_GE(times.postprocessMs, 0.0f);
  }
}

TEST_F(BImageLabelAbi, OneObjectLabelsImagesOfAnySize) {
  BImageLabel label;
  ASSERT_EQ(label.Init(modelPath_, 1), 0);
  // The object goes from larger to smaller images and back, so anything it keeps from one size
  // must not leak into the next. 2 x 2 is the smallest image accepted.
  for (auto [h, w] : {std::pair{300, 400}, std::pair{97, 61}, std::pair{224, 224}, std::pair{2, 2}}) {
    ImageLabelRequest request;
    request.image = ImageFrom(SyntheticRgb(h, w), h, w, true);
    // More than the 81 classes there are, so the request has to be limited to the class count
    // rather than read past the scores.
    request.topK = 100;
    std::vector<ImageLabelCategoryPair> pairs;
    std::vector<float> features;
    NetElapsedTime times;
    ASSERT_EQ(label.Apply(request, pairs, features, times), 0) << h << "x" << w;
    ASSERT_EQ(features.size(), 128u);
    for (float f : features) EXPECT_TRUE(std::isfinite(f));
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs[0].label, "猫");
    for (size_t i = 1; i < pairs.size(); ++i) EXPECT_GE(pairs[i - 1].score, pairs[i].score);
  }
}

TEST_F(BImageLabelAbi, PaddedRowsGiveTheSameLabelsAsDenseRows) {
  // 150 x 3 + 9 = 459 bytes, still a multiple of three as the library requires. The padding is
  // filled with 0xEE, so reading it as pixels would alter the result.
  const int32_t h = 120, w = 150, step = w * 3 + 9;
  const std::vector<uint8_t> rgb = SyntheticRgb(h, w);
  std::vector<unsigned char> padded(size_t(step) * h, 0xEE);
  for (int32_t y = 0; y < h; ++y) std::memcpy(&padded[size_t(y) * step], &rgb[size_t(y) * w * 3], size_t(w) * 3);
  BImageLabel label;
  ASSERT_EQ(label.Init(modelPath_, 1), 0);
  std::vector<float> dense, fromPadded;
  std::vector<ImageLabelCategoryPair> pairs;
  NetElapsedTime times;
  ImageLabelRequest request;
  request.image = ImageFrom(rgb, h, w, false);
  ASSERT_EQ(label.Apply(request, pairs, dense, times), 0);
  // This image only views `padded`, which is declared before `request` and therefore outlives it.
  request.image = SimpleImage<unsigned char>(h, w, 3, step, 0, padded.data());
  ASSERT_EQ(label.Apply(request, pairs, fromPadded, times), 0);
  // Exact equality is intended: the same object sees the same samples, so no tolerance is due.
  EXPECT_EQ(fromPadded, dense);
}

TEST_F(BImageLabelAbi, UnusableImagesAreRefusedAndLeaveTheOutputsAlone) {
  // Large enough for each view below that points into it. Cases with a negative size or an odd row
  // step have to use the viewing constructor, because the allocating one throws on negative sizes
  // and always makes dense rows.
  std::vector<unsigned char> pixels(64 * 64 * 5, 100);
  struct Row {
    const char* name;
    SimpleImage<unsigned char> image;
    int32_t topK;
    int32_t code;
  } rows[] = {
      {"no buffer", SimpleImage<unsigned char>(), 3, 3},
      {"no pixels", SimpleImage<unsigned char>(8, 8, 3, 24, 0, nullptr), 3, 3},
      {"zero size", SimpleImage<unsigned char>(0, 0, 3, 0), 3, 3},
      {"zero width", SimpleImage<unsigned char>(10, 0, 3, 0, 0, pixels.data()), 3, 3},
      {"one pixel", SimpleImage<unsigned char>(1, 1, 3, 0), 3, 3},
      {"one channel", SimpleImage<unsigned char>(64, 64, 1, 0), 3, 3},
      {"five channels", SimpleImage<unsigned char>(64, 64, 5, 0), 3, 3},
      {"row step not a whole pixel", SimpleImage<unsigned char>(32, 32, 3, 32 * 3 + 1, 0, pixels.data()), 3, 3},
      {"row step shorter than a row", SimpleImage<unsigned char>(32, 32, 4, 32 * 3, 0, pixels.data()), 3, 3},
      {"negative size", SimpleImage<unsigned char>(-5, 10, 3, 30, 0, pixels.data()), 3, 3},
      {"topK 0", SimpleImage<unsigned char>(64, 64, 3, 64 * 3, 0, pixels.data()), 0, 3},
  };
  // One object goes through all rows, so a refused call must also leave it fit for the next one.
  BImageLabel label;
  ASSERT_EQ(label.Init(modelPath_, 1), 0);
  for (auto& r : rows) {
    // Marker values that a call would have to overwrite or clear to be noticed. The topK 0 row
    // matters most here, since that check comes after the network has run.
    std::vector<ImageLabelCategoryPair> pairs = {{"before", 0.5f}};
    std::vector<float> features = {42.0f};
    NetElapsedTime times;
    ImageLabelRequest request;
    request.image = r.image;
    request.topK = r.topK;
    EXPECT_EQ(label.Apply(request, pairs, features, times), r.code) << r.name;
    ASSERT_EQ(pairs.size(), 1u) << r.name;
    EXPECT_EQ(pairs[0].label, "before") << r.name;
    EXPECT_EQ(features, std::vector<float>{42.0f}) << r.name;
    EXPECT_TRUE(label.IsInited()) << r.name;
  }
}

TEST_F(BImageLabelAbi, BadModelsFailInitWithoutStoppingTheProcess) {
  const std::vector<uint8_t> good = WriteLabelModel(weights_);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  std::vector<uint8_t> badMagic = good;
  badMagic[0] = 'X';
  std::vector<uint8_t> hugeCount = good;
  // The name's length sits at byte 8 and its ten characters at 12, so the count starts at byte 22.
  // Overwriting its two low bytes turns 7 operators into 65535, far more than the file contains.
  hugeCount[8 + 4 + 10] = 0xFF, hugeCount[8 + 4 + 11] = 0xFF;  // operator count after "VELK", 3, "label-test"
  struct Row {
    const char* name;
    std::string path;
    int32_t code;
  } rows[] = {
      {"empty path", "", 3},
      {"missing file", dir_ + "/missing.velk", 2},
      {"a folder", dir_, 2},
      {"empty file", Write("empty.velk", {}), 2},
      {"text file", Write("text.velk", {'h', 'e', 'l', 'l', 'o'}), 2},
      {"truncated", Write("truncated.velk", truncated), 2},
      {"bad magic", Write("magic.velk", badMagic), 2},
      {"huge operator count", Write("huge.velk", hugeCount), 2},
      {"one output", Write("one-output.velk", WriteLabelModel(weights_, Flaw::OneOutput)), 2},
      {"dilated pooling (no oneDNN pooling)", Write("dilated.velk", WriteLabelModel(weights_, Flaw::DilatedPooling)), 2},
  };
  for (const Row& r : rows) {
    BImageLabel label;
    EXPECT_EQ(label.Init(r.path, 1), r.code) << r.name;
    EXPECT_FALSE(label.IsInited()) << r.name;
  }
  // A model that loads but whose outputs are not the label shapes fails each Apply instead.
  BImageLabel label;
  ASSERT_EQ(label.Init(Write("small.velk", WriteLabelModel(weights_, Flaw::SmallFeatures)), 1), 0);
  // The image itself is usable, so code 7 can only come from the model's 64 features where 128 are
  // expected.
  ImageLabelRequest request;
  request.image = ImageFrom(SyntheticRgb(50, 50), 50, 50, false);
  std::vector<ImageLabelCategoryPair> pairs;
  std::vector<float> features;
  NetElapsedTime times;
  EXPECT_EQ(label.Apply(request, pairs, features, times), 7);
}

TEST_F(BImageLabelAbi, ObjectsOnManyThreadsAtOnceAgree) {
  const std::vector<uint8_t> rgb = SyntheticRgb(224, 224);
  const Expected expected = RunPlain(weights_, rgb);
  constexpr int kThreads = 8, kRounds = 3;
  // The workers only count failures; the check is made once, on the main thread, after they have
  // finished.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. The
    // rest is shared by reference and, apart from the atomic counter, only read.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // As the application does it: a fresh object per image.
        BImageLabel label;
        // Band counts run through 1, 2 and 3 while the pixel format alternates with `t`, so eight
        // threads cover all six combinations.
        if (label.Init(modelPath_, 1 + t % 3) != 0) {
          ++failures;
          continue;
        }
        ImageLabelRequest request;
        request.image = ImageFrom(rgb, 224, 224, t % 2 == 0);
        std::vector<ImageLabelCategoryPair> pairs;
        std::vector<float> features;
        NetElapsedTime times;
        if (label.Apply(request, pairs, features, times) != 0 || !Near(features, expected.features) ||
            pairs.size() != 2 || pairs[0].label != "猫")
          ++failures;
      }
    });
  }
  // Joining comes before the counter is read and before the locals the threads refer to go out of
  // scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---- The exported helpers.

// A version 1.0 .npy file of 8-bit samples.
std::vector<uint8_t> Npy(const std::string& descr, const std::vector<int>& shape, bool fortran,
                         const std::vector<uint8_t>& data) {
  std::string header = "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': (";
  for (size_t i = 0; i < shape.size(); ++i) header += (i ? ", " : "") + std::to_string(shape[i]);
  // A Python tuple of one element needs the trailing comma.
  header += shape.size() == 1 ? ",), }" : "), }";
  while ((10 + header.size() + 1) % 16 != 0) header += ' ';
  // The newline ends the header, and the spaces before it bring the data to a multiple of 16
  // bytes, counting 10 bytes of magic, version and length. For "|u1" with shape (1, 2, 3, 3) in C
  // order, 65 characters get 4 spaces, so the header is 70 bytes and the data starts at 80.
  header += '\n';
  std::string file = "\x93NUMPY";
  file += '\x01';
  // Appended as a character, because a zero byte in a string literal would end the text there.
  file += '\x00';
  // The header length is a 16-bit little-endian number, low byte first.
  file += static_cast<char>(header.size() & 0xFF);
  file += static_cast<char>(header.size() >> 8);
  file += header;
  file.append(data.begin(), data.end());
  const std::vector<uint8_t> bytes(file.begin(), file.end());
  return bytes;
}

TEST_F(BImageLabelAbi, NumpyImagesLoadTheirFirstItem) {
  // One item is 2 x 3 x 3 = 18 bytes. The C-order data holds two items with the values 0 to 35, so
  // a loader that took the second would return 18 onwards.
  std::vector<uint8_t> cOrder(36), fortran(18);
  for (int i = 0; i < 36; ++i) cOrder[i] = static_cast<uint8_t>(i);
  // The same 1x2x3x3 array in Fortran order: element (0, y, x, c) at y + 2 * (x + 3 * c).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) fortran[y + 2 * (x + 3 * c)] = static_cast<uint8_t>((y * 3 + x) * 3 + c);
  // Expected from all three files. In the Fortran file, pixel (1, 2) channel 0 has the value 15
  // and lies at offset 1 + 2 x 2 = 5, so the loader has to reorder it to offset 15.
  const std::vector<uint8_t> first18(cOrder.begin(), cOrder.begin() + 18);
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
  } rows[] = {
      {"C order", Npy("|u1", {1, 2, 3, 3}, false, first18)},
      {"Fortran order", Npy("|u1", {1, 2, 3, 3}, true, fortran)},
      {"two items", Npy("|u1", {2, 2, 3, 3}, false, cOrder)},
  };
  for (const Row& r : rows) {
    const std::string path = Write("image.npy", r.file);
    SimpleImage<unsigned char> rgb, bgr;
    ASSERT_TRUE(LoadRgbDataFromNumpy(rgb, path.c_str())) << r.name;
    ASSERT_TRUE(LoadBgrDataFromNumpy(bgr, path.c_str())) << r.name;
    EXPECT_EQ(rgb.Height(), 2);
    EXPECT_EQ(rgb.Width(), 3);
    EXPECT_EQ(rgb.Channels(), 3);
    EXPECT_EQ(rgb.Step(), 9);
    EXPECT_EQ(rgb.Order(), 0);
    EXPECT_EQ(bgr.Order(), 1);
    // Both loaders must return the stored bytes in the same order: they differ in the order flag
    // they set, not in the samples.
    EXPECT_EQ(std::vector<uint8_t>(rgb.Data(), rgb.Data() + 18), first18) << r.name;
    EXPECT_EQ(std::vector<uint8_t>(bgr.Data(), bgr.Data() + 18), first18) << r.name;
  }
}

TEST_F(BImageLabelAbi, UnusableNumpyFilesAreRefusedWithoutTouchingTheImage) {
  // Twelve floats of four bytes, exactly what the shape (1, 2, 2, 3) asks for, so this file can be
  // refused only for its sample type.
  std::vector<uint8_t> floats(4 * 12, 0);
  struct Row {
    const char* name;
    std::string path;
  } rows[] = {
      {"missing", dir_ + "/missing.npy"},
      {"floats", Write("floats.npy", Npy("<f4", {1, 2, 2, 3}, false, floats))},
      {"three dimensions", Write("three.npy", Npy("|u1", {2, 2, 3}, false, std::vector<uint8_t>(12)))},
      {"short data", Write("short.npy", Npy("|u1", {1, 4, 4, 3}, false, std::vector<uint8_t>(10)))},
      {"zero dimension", Write("zero.npy", Npy("|u1", {1, 0, 4, 3}, false, {}))},
      {"not numpy", Write("text.npy", {'n', 'o', 'p', 'e'})},
  };
  for (const Row& r : rows) {
    SimpleImage<unsigned char> image(1, 1, 3, 0);
    // An unchanged pixel pointer shows that the image still holds its old buffer.
    unsigned char* before = image.Data();
    // The capture has to be closed before the next one starts, so the output is collected before
    // it is checked.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadRgbDataFromNumpy(image, r.path.c_str())) << r.name;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LoadFromNumpy() failed."), std::string::npos) << r.name;
    EXPECT_EQ(image.Data(), before) << r.name;
  }
  SimpleImage<unsigned char> image;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LoadBgrDataFromNumpy(image, nullptr));
  testing::internal::GetCapturedStdout();
}

// Needs no model or folder, hence no fixture. The paths begin with "./" because this program never
// gives the engine a module folder, and the file named need not exist.
TEST(BImageLabelAbiHelpers, PathAndThreadRole) {
  EXPECT_EQ(MakePath("image_label81.velk"), "./image_label81.velk");
  EXPECT_EQ(MakePath(""), "./");
  EXPECT_EQ(MakePath(nullptr), "./");
  EXPECT_TRUE(SetOpenMPThreadsRole(4, CPUCoreRole::Big));
  EXPECT_TRUE(SetOpenMPThreadsRole(0, CPUCoreRole::All));
}

}  // namespace
