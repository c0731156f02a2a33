#include "tools/modelconv/SceneConverter.h"

#include "tools/modelconv/ModelFiles.h"
#include "tools/modelconv/SceneHead.h"
#include "Velk/DNN/Base/Stream.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"
#include "Velk/DNN/Tensor/Layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <tuple>

namespace modelconv {

namespace {

using velk::dnn::NDnnModel::DnnModel;
using velk::dnn::NDnnOperand::DnnReadOnlyOperand;
using velk::dnn::NDnnOperand::DnnReadWriteOperand;
namespace op = velk::dnn::NDnnOperator;

constexpr int32_t kNCHW = velk::NTensor::TensorLayoutKindNCHW;
constexpr std::array<int, 4> kNchwView{0, 1, 2, 3};  // the graph reads N, C, H, W
constexpr std::array<int, 4> kNhwcView{0, 2, 3, 1};  // the graph reads N, H, W, C
constexpr int64_t kMaxSide = 4096;
// The graph's input as the lowering first sees it: not yet an operand (see Lowering::unitInput); the second
// detector's input likewise (Lowering::pixelInput).
constexpr int32_t kGraphInput = -2;
constexpr int32_t kSecondInput = -3;
// The second detector's nodes in the merged graph are named with this prefix.
const std::string kSecondPrefix = "second/";
// Channels of the mapped input: the 3 colours and zeros up to a whole channel block of the blocked layout, so that
// the first 3 × 3 convolution finds a fast kernel with blocks of 8 or 16 channels (a block holding fewer has none
// and runs a slow generic one).
constexpr int64_t kUnitChannels = 16;

// A value of the graph as the lowering sees it.
struct Sym {
  enum Kind { Ints, Floats, Map, Flat, Scores, Affine } kind = Ints;
  // Ints: integer values (shapes, axes, sizes) with their shape.
  std::vector<int64_t> ints, shape;
  // Floats: a constant of the graph.
  const WeightArray* constant = nullptr;
  // Map: the read-write operand holding an N, C, H, W tensor of sizes `dims`; graph axis k is operand axis view[k].
  int32_t operand = -1;
  std::array<int64_t, 4> dims{};
  std::array<int, 4> view = kNchwView;
  // A Pad the next convolution or pooling takes over (operand rows and columns before and after; its fill).
  std::array<int64_t, 4> pad{};  // top, bottom, left, right
  float fill = 0;
  bool padded = false;
  // The convolution that wrote the operand, while its bias and activation may still be fused; `alone` while nothing
  // else reads the values between it and here.
  int32_t openConv = -1;
  bool alone = false;
  // Flat: the map reshaped to (1, C, cells), `transposed` to (1, cells, C). Scores: channels [first, first + count)
  // of that map, `sigmoid` once applied.
  bool transposed = false;
  int64_t first = 0, count = 0;
  bool sigmoid = false;
  // Affine: not yet built, the map `operand` (written by the convolution `openConv`) as min(max(v × scale + shift,
  // lo), hi): the halves of a hard-swish or a hard-sigmoid while the graph spells them out in constants and Relu6.
  float scale = 1, shift = 0, lo = -INFINITY, hi = INFINITY;
};

// Sets the reason and answers false.
bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

int64_t product(const std::vector<int64_t>& shape) {
  int64_t n = 1;
  for (int64_t d : shape) n *= d;
  return n;
}

class Lowering {
 public:
  // `graph` holds the first detector and, when `secondInput` is not empty, the second's nodes (kSecondPrefix) with
  // that input; both run at `detectorSide` on the label input resized.
  Lowering(const GraphModel& graph, int side, int detectorSide, const std::string& secondInput,
           const std::string& secondScores, bool levelOutputs, DnnModel* model)
      : g_(graph), side_(side), detectorSide_(detectorSide), secondInput_(secondInput), secondScores_(secondScores),
        levelOutputs_(levelOutputs), m_(*model) {}

  bool run(SceneConversion* info, std::string* error);

 private:
  bool lower(const GraphNode& node, std::vector<Sym>* outs, std::string* why);
  bool lowerConv(const GraphNode& node, const Sym& x, const Sym& k, Sym* out, std::string* why, bool depthwise = false);
  // The exporter's fused bias and Relu or Relu6 ("fused_ops") on the convolution `out` holds open.
  bool fuseExported(const GraphNode& node, const Sym* bias, Sym* out, std::string* why);
  // A clipped affine form of a convolution's map as a map of its own: the convolution again (or, where nothing else
  // reads its values, the same one) with scaled weights and bias and the clip as its bounded ReLU.
  bool buildAffine(const Sym& a, bool inPlace, const std::string& name, Sym* out, std::string* why);
  // x × y element-wise, y of one value per channel spread over x's cells first when x has more.
  bool multiply(const std::string& name, const Sym& x, const Sym& y, Sym* out, std::string* why);
  bool lowerMaxPool(const GraphNode& node, const Sym& x, Sym* out, std::string* why);
  bool lowerResize(const GraphNode& node, const Sym& x, const Sym& size, Sym* out, std::string* why);
  bool lowerInts(const GraphNode& node, const std::vector<const Sym*>& in, Sym* out, std::string* why);
  bool head(SceneConversion* info, std::string* why);
  // The label input mapped onto the detector's [0, 1], channels 3 .. kUnitChannels - 1 zero: made on first use by a
  // 1 × 1 convolution reading the model input (which the engine runs on the plain layout).
  int32_t unitInput();
  // The label input as the second detector reads it: R, G, B pixels in [0, 255], zero channels up to kUnitChannels.
  int32_t pixelInput();
  // The label input at the detectors' size (the input itself when the sizes agree).
  int32_t detectorInput();
  int32_t mappedInput(const std::string& name, bool pixels);

  int32_t addMap(const std::array<int64_t, 4>& dims, const std::string& name);
  int32_t addConstant(const std::vector<float>& values, const std::vector<int32_t>& sizes, const std::string& name);
  op::DnnOperator newOp(int32_t kind, const std::string& name, std::vector<int32_t> in, std::vector<int32_t> out,
                        std::vector<int32_t> weights = {});
  int32_t addOp(const op::DnnOperator& o) { return m_.AddOperator(o); }
  // A plain map produced by `o` (its one output).
  Sym mapOf(int32_t operand, const std::array<int64_t, 4>& dims, const std::array<int, 4>& view);
  // Emits a 1 × 1 convolution of `in` (inC channels) into `out` (outC channels) with O, I weights and, when not
  // empty, a bias.
  void pointwise(const std::string& name, int32_t in, int32_t out, int64_t inC, int64_t outC,
                 const std::vector<float>& weights, const std::vector<float>& bias);
  // Emits a pooling over a map with the given window and explicit padding.
  int32_t pooling(const Sym& x, int32_t kind, int64_t k, int64_t stride, const std::array<int64_t, 4>& pad,
                  std::array<int64_t, 4>* dims, const std::string& name);
  // Per-value consumers in the graph.
  int consumers(const std::string& node) const {
    const auto it = consumers_.find(node);
    return it == consumers_.end() ? 0 : it->second;
  }

  const GraphModel& g_;
  const int side_, detectorSide_;
  const std::string secondInput_, secondScores_;
  const bool levelOutputs_;
  DnnModel& m_;
  std::map<std::string, std::vector<Sym>> values_;
  std::map<std::string, int> consumers_;
  int32_t input_ = -1;
  int32_t resized_ = -1;
  int32_t unit_ = -1;
  int32_t pixels_ = -1;
  std::string backbone_;
  int64_t backboneCells_ = 0;
};

int32_t Lowering::addMap(const std::array<int64_t, 4>& dims, const std::string& name) {
  DnnReadWriteOperand o;
  o.name = name;
  o.desc.layoutKind = kNCHW;
  o.desc.shape.SetDim(4);
  for (int k = 0; k < 4; ++k) o.desc.shape.mData[k] = static_cast<int32_t>(dims[k]);
  return m_.AddReadWriteOperand(o);
}

int32_t Lowering::addConstant(const std::vector<float>& values, const std::vector<int32_t>& sizes,
                              const std::string& name) {
  DnnReadOnlyOperand o;
  o.name = name;
  o.desc.layoutKind = static_cast<int32_t>(sizes.size());
  o.desc.shape.SetDim(static_cast<int32_t>(sizes.size()));
  for (size_t k = 0; k < sizes.size(); ++k) o.desc.shape.mData[k] = sizes[k];
  if (!values.empty()) {
    o.data.Allocate(values.size() * sizeof(float), 64);
    std::memcpy(o.data.Data(), values.data(), values.size() * sizeof(float));
  }
  return m_.AddReadOnlyOperand(o);
}

op::DnnOperator Lowering::newOp(int32_t kind, const std::string& name, std::vector<int32_t> in,
                                std::vector<int32_t> out, std::vector<int32_t> weights) {
  op::DnnOperator o;
  o.name = name;
  o.kind = kind;
  o.inputs = std::move(in);
  o.outputs = std::move(out);
  o.weights = std::move(weights);
  o.wsLayouts.inLayoutKinds = {kNCHW};
  o.wsLayouts.outLayoutKinds = {kNCHW};
  o.wsLayoutsHash = kNCHW;
  return o;
}

Sym Lowering::mapOf(int32_t operand, const std::array<int64_t, 4>& dims, const std::array<int, 4>& view) {
  Sym s;
  s.kind = Sym::Map;
  s.operand = operand;
  s.dims = dims;
  s.view = view;
  return s;
}

int32_t Lowering::pooling(const Sym& x, int32_t kind, int64_t k, int64_t stride, const std::array<int64_t, 4>& pad,
                          std::array<int64_t, 4>* dims, const std::string& name) {
  *dims = x.dims;
  (*dims)[2] = (x.dims[2] + pad[0] + pad[1] - k) / stride + 1;
  (*dims)[3] = (x.dims[3] + pad[2] + pad[3] - k) / stride + 1;
  const int32_t out = addMap(*dims, name);
  op::DnnOperator o = newOp(op::OperatorKindPooling2D, name, {x.operand}, {out});
  auto& p = o.params.Pooling2DParams;
  const int32_t K = static_cast<int32_t>(k), S = static_cast<int32_t>(stride);
  p.filter2DParams = {K, K, 0, int32_t(pad[0]), int32_t(pad[1]), int32_t(pad[2]), int32_t(pad[3]), S, S, 1, 1};
  p.poolingKind = kind;
  p.ceilMode = 0;
  p.avgIncludesPadding = 0;
  addOp(o);
  return out;
}

void Lowering::pointwise(const std::string& name, int32_t in, int32_t out, int64_t inC, int64_t outC,
                         const std::vector<float>& weights, const std::vector<float>& bias) {
  std::vector<int32_t> w{addConstant(weights, {int32_t(outC), int32_t(inC), 1, 1}, name + "/kernel")};
  if (!bias.empty()) w.push_back(addConstant(bias, {int32_t(outC)}, name + "/bias"));
  op::DnnOperator o = newOp(op::OperatorKindConv2D, name, {in}, {out}, w);
  auto& c = o.params.Conv2DParams;
  c.filter2DParams = {1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  c.inputC = int32_t(inC);
  c.outputC = int32_t(outC);
  c.groups = 1;
  c.hasBias = bias.empty() ? 0 : 1;
  addOp(o);
}

int32_t Lowering::detectorInput() {
  if (resized_ >= 0) return resized_;
  if (detectorSide_ == side_) return resized_ = input_;
  // The engine's bilinear resize (output row r reads source row r × in / out).
  resized_ = addMap({1, 3, detectorSide_, detectorSide_}, "input/resized");
  op::DnnOperator r = newOp(op::OperatorKindResize, "input/resized", {input_}, {resized_});
  auto& z = r.params.ResizeParams;
  z.resizeKind = op::ResizeKindBilinear;
  z.outH = z.outW = detectorSide_;
  z.alignCorners = 0;
  z.zoomH = z.zoomW = float(detectorSide_) / float(side_);
  addOp(r);
  return resized_;
}

int32_t Lowering::mappedInput(const std::string& name, bool pixels) {
  const std::array<int64_t, 4> dims{1, kUnitChannels, detectorSide_, detectorSide_};
  const int32_t y = addMap(dims, name);
  // v in [-1, 1] is the pixel (v + 1) × 127.5. The first detector's plane k (B, G, R) reads label channel 2 − k
  // (R, G, B) less its mean over its deviation; the second reads the pixels in the label's order.
  std::vector<float> w(kUnitChannels * 3, 0.0f), b(kUnitChannels, 0.0f);
  for (int k = 0; k < 3; ++k) {
    const float deviation = pixels ? 1.0f : kSceneDetectorStdBgr[k], mean = pixels ? 0.0f : kSceneDetectorMeanBgr[k];
    w[k * 3 + (pixels ? k : 2 - k)] = 127.5f / deviation;
    b[k] = (127.5f - mean) / deviation;
  }
  pointwise(name, detectorInput(), y, 3, kUnitChannels, w, b);
  return y;
}

int32_t Lowering::pixelInput() { return pixels_ >= 0 ? pixels_ : pixels_ = mappedInput("input/pixels", true); }

int32_t Lowering::unitInput() { return unit_ >= 0 ? unit_ : unit_ = mappedInput("input/unit", false); }

bool Lowering::lowerInts(const GraphNode& node, const std::vector<const Sym*>& in, Sym* out, std::string* why) {
  for (const Sym* s : in)
    if (s->kind != Sym::Ints) {
      *why = "integer inputs expected";
      return false;
    }
  out->kind = Sym::Ints;
  if (node.op == "Add" || node.op == "AddV2") {
    if (in.size() != 2) return fail(why, "two inputs expected");
    const Sym &a = *in[0], &b = *in[1];
    if (a.ints.empty() || b.ints.empty()) return fail(why, "empty operand");
    const bool aScalar = a.ints.size() == 1, bScalar = b.ints.size() == 1;
    if (a.ints.size() != b.ints.size() && !aScalar && !bScalar) return fail(why, "shapes do not broadcast");
    const Sym& big = a.ints.size() >= b.ints.size() ? a : b;
    out->shape = big.shape;
    for (size_t k = 0; k < big.ints.size(); ++k)
      out->ints.push_back(a.ints[aScalar ? 0 : k] + b.ints[bScalar ? 0 : k]);
    return true;
  }
  if (node.op == "SparseToDense") {
    if (in.size() != 4 || in[3]->ints.size() != 1) return fail(why, "indices, shape, values and a default expected");
    const auto &indices = in[0]->ints, &shape = in[1]->ints, &values = in[2]->ints;
    if (shape.empty() || shape.size() > 8) return fail(why, "bad dense shape");
    int64_t count = 1;
    for (int64_t d : shape) {
      if (d < 0 || d > 1024) return fail(why, "bad dense shape");
      count *= d;
      if (count > (int64_t{1} << 20)) return fail(why, "dense shape too large");
    }
    out->shape = shape;
    out->ints.assign(product(shape), in[3]->ints[0]);
    const size_t rank = shape.size();
    if (indices.size() % rank) return fail(why, "bad indices");
    const size_t points = indices.size() / rank;
    if (values.size() != points && values.size() != 1) return fail(why, "values do not match indices");
    for (size_t p = 0; p < points; ++p) {
      int64_t at = 0;
      for (size_t k = 0; k < rank; ++k) {
        const int64_t c = indices[p * rank + k];
        if (c < 0 || c >= shape[k]) return fail(why, "index out of range");
        at = at * shape[k] + c;
      }
      out->ints[at] = values[values.size() == 1 ? 0 : p];
    }
    return true;
  }
  *why = "integer operator without an engine form";
  return false;
}

bool Lowering::lowerConv(const GraphNode& node, const Sym& x, const Sym& k, Sym* out, std::string* why,
                         bool depthwise) {
  const GraphAttr* pad = nullptr;
  const GraphAttr* st = nullptr;
  const GraphAttr* dl = nullptr;
  if (auto it = node.attrs.find("padding"); it != node.attrs.end()) pad = &it->second;
  if (auto it = node.attrs.find("strides"); it != node.attrs.end()) st = &it->second;
  if (auto it = node.attrs.find("dilations"); it != node.attrs.end()) dl = &it->second;
  if (x.kind != Sym::Map || x.view != kNhwcView) return fail(why, "input is not read as N, H, W, C");
  if (k.kind != Sym::Floats || k.constant->shape.size() != 4) return fail(why, "kernel is not a constant HWIO array");
  if (!pad || (pad->text != "VALID" && pad->text != "SAME")) return fail(why, "padding must be VALID or SAME");
  if (!st || st->ints.size() != 4 || st->ints[0] != 1 || st->ints[3] != 1) return fail(why, "bad strides");
  if (dl && (dl->ints.size() != 4 || dl->ints[1] != 1 || dl->ints[2] != 1)) return fail(why, "dilation unsupported");
  if (x.padded && x.fill != 0.0f) return fail(why, "a convolution's padding must be zeros");
  const auto& ks = k.constant->shape;
  // A depthwise kernel is H, W, C, M: output channel c × M + m reads channel c alone.
  const int64_t kh = ks[0], kw = ks[1], C = ks[2], M = depthwise ? ks[3] : 1, O = depthwise ? ks[2] * ks[3] : ks[3];
  const int64_t sh = st->ints[1], sw = st->ints[2];
  if (C != x.dims[1] || kh < 1 || kw < 1 || O < 1 || sh < 1 || sw < 1 || kh > 16 || kw > 16)
    return fail(why, "kernel does not match the input");
  const bool onInput = x.operand == kGraphInput || x.operand == kSecondInput;
  if (depthwise && onInput) return fail(why, "a depthwise convolution of the input");
  std::array<int64_t, 4> p = x.padded ? x.pad : std::array<int64_t, 4>{};
  const int64_t H = x.dims[2] + p[0] + p[1], W = x.dims[3] + p[2] + p[3];
  int64_t OH, OW;
  if (pad->text == "SAME") {
    OH = (H + sh - 1) / sh, OW = (W + sw - 1) / sw;
    const int64_t th = std::max<int64_t>(0, (OH - 1) * sh + kh - H), tw = std::max<int64_t>(0, (OW - 1) * sw + kw - W);
    p[0] += th / 2, p[1] += th - th / 2, p[2] += tw / 2, p[3] += tw - tw / 2;
  } else {
    if (H < kh || W < kw) return fail(why, "window does not fit");
    OH = (H - kh) / sh + 1, OW = (W - kw) / sw + 1;
  }
  // HWIO to O, I, H, W; on the mapped input the channels past the colours get zero weights.
  const int64_t I = onInput ? kUnitChannels : C;
  const std::vector<float>& hwio = k.constant->values;
  const int64_t perGroup = depthwise ? 1 : I;
  std::vector<float> oihw(O * perGroup * kh * kw, 0.0f);
  for (int64_t o = 0; o < O; ++o)
    for (int64_t c = 0; c < (depthwise ? 1 : C); ++c)
      for (int64_t y = 0; y < kh; ++y)
        for (int64_t xx = 0; xx < kw; ++xx)
          oihw[((o * perGroup + c) * kh + y) * kw + xx] =
              depthwise ? hwio[((y * kw + xx) * C + o / M) * M + o % M] : hwio[((y * kw + xx) * C + c) * O + o];
  const int32_t w =
      addConstant(oihw, {int32_t(O), int32_t(perGroup), int32_t(kh), int32_t(kw)}, node.name + "/kernel");
  const int32_t b = addConstant(std::vector<float>(O, 0.0f), {int32_t(O)}, node.name + "/bias");
  const std::array<int64_t, 4> dims{x.dims[0], O, OH, OW};
  const int32_t y = addMap(dims, node.name);
  const int32_t from = !onInput ? x.operand : x.operand == kGraphInput ? unitInput() : pixelInput();
  op::DnnOperator o = newOp(op::OperatorKindConv2D, node.name, {from}, {y}, {w, b});
  auto& c = o.params.Conv2DParams;
  c.filter2DParams = {int32_t(kh), int32_t(kw), 0, int32_t(p[0]), int32_t(p[1]), int32_t(p[2]), int32_t(p[3]),
                      int32_t(sh), int32_t(sw), 1, 1};
  c.inputC = int32_t(I);
  c.outputC = int32_t(O);
  c.groups = depthwise ? int32_t(C) : 1;
  c.hasBias = 1;
  *out = mapOf(y, dims, kNhwcView);
  out->openConv = addOp(o);
  out->alone = true;
  return true;
}

bool Lowering::fuseExported(const GraphNode& node, const Sym* bias, Sym* out, std::string* why) {
  const auto ops = node.attrs.find("fused_ops");
  const std::vector<std::string> none, &after = ops == node.attrs.end() ? none : ops->second.texts;
  if (after.empty() || after[0] != "BiasAdd" || after.size() > 2 ||
      (after.size() == 2 && after[1] != "Relu" && after[1] != "Relu6"))
    return fail(why, "fused operations other than a bias and Relu or Relu6");
  op::DnnOperator& conv = m_.operators[out->openConv];
  const int64_t O = out->dims[1];
  if (!bias || bias->kind != Sym::Floats || static_cast<int64_t>(bias->constant->values.size()) != O)
    return fail(why, "bias does not match the channels");
  float* dst = reinterpret_cast<float*>(m_.readOnlyOperands[conv.weights[1]].data.Data());
  for (int64_t c = 0; c < O; ++c) dst[c] += bias->constant->values[c];
  if (after.size() == 2) {
    op::SetFusedActivation(conv, after[1] == "Relu" ? op::ActivationParams{op::ActivationKindReLU, 0.0f, 0.0f}
                                                   : op::ActivationParams{op::ActivationKindReLUN, 0.0f, 6.0f});
    out->openConv = -1;
    out->alone = false;
  }
  return true;
}

bool Lowering::buildAffine(const Sym& a, bool inPlace, const std::string& name, Sym* out, std::string* why) {
  // The engine's bounded ReLU clips to [0, N]; a form that is not clipped so is refused.
  if (a.openConv < 0 || !(a.scale > 0) || a.lo != 0.0f || !(a.hi > 0) || !std::isfinite(a.hi))
    return fail(why, "only a convolution's values clipped to [0, N] are built");
  op::DnnOperator conv = m_.operators[a.openConv];
  const DnnReadOnlyOperand& k = m_.readOnlyOperands[conv.weights[0]];
  const DnnReadOnlyOperand& b = m_.readOnlyOperands[conv.weights[1]];
  const size_t nk = k.data.size / sizeof(float), nb = b.data.size / sizeof(float);
  std::vector<float> kernel(nk), bias(nb);
  std::memcpy(kernel.data(), k.data.Data(), nk * sizeof(float));
  std::memcpy(bias.data(), b.data.Data(), nb * sizeof(float));
  for (float& v : kernel) v *= a.scale;
  for (float& v : bias) v = v * a.scale + a.shift;
  std::vector<int32_t> ksizes(k.desc.shape.mData, k.desc.shape.mData + k.desc.shape.Dim());
  const op::ActivationParams clip{op::ActivationKindReLUN, 0.0f, a.hi};
  if (inPlace) {
    std::memcpy(m_.readOnlyOperands[conv.weights[0]].data.Data(), kernel.data(), nk * sizeof(float));
    std::memcpy(m_.readOnlyOperands[conv.weights[1]].data.Data(), bias.data(), nb * sizeof(float));
    op::SetFusedActivation(m_.operators[a.openConv], clip);
    *out = mapOf(a.operand, a.dims, a.view);
    return true;
  }
  conv.name = name;
  conv.weights = {addConstant(kernel, ksizes, name + "/kernel"), addConstant(bias, {int32_t(nb)}, name + "/bias")};
  const int32_t y = addMap(a.dims, name);
  conv.outputs = {y};
  op::SetFusedActivation(conv, clip);
  addOp(conv);
  *out = mapOf(y, a.dims, a.view);
  return true;
}

bool Lowering::multiply(const std::string& name, const Sym& x, const Sym& y, Sym* out, std::string* why) {
  if (x.kind != Sym::Map || y.kind != Sym::Map || x.padded || y.padded || x.view != y.view || x.dims[0] != y.dims[0] ||
      x.dims[1] != y.dims[1])
    return fail(why, "a product of maps that differ");
  int32_t spread = y.operand;
  if (y.dims[2] != x.dims[2] || y.dims[3] != x.dims[3]) {
    if (y.dims[2] != 1 || y.dims[3] != 1) return fail(why, "a product of maps that differ");
    // One value per channel into every cell: a depthwise transposed convolution of ones the size of the map.
    const int64_t C = x.dims[1], H = x.dims[2], W = x.dims[3];
    spread = addMap(x.dims, name + "/spread");
    const int32_t ones = addConstant(std::vector<float>(C * H * W, 1.0f), {int32_t(C), 1, int32_t(H), int32_t(W)},
                                     name + "/ones");
    op::DnnOperator t = newOp(op::OperatorKindConv2DTranspose, name + "/spread", {y.operand}, {spread}, {ones});
    auto& c = t.params.Conv2DParams;
    c.filter2DParams = {int32_t(H), int32_t(W), 0, 0, 0, 0, 0, 1, 1, 1, 1};
    c.inputC = c.outputC = c.groups = int32_t(C);
    c.hasBias = 0;
    addOp(t);
  }
  const int32_t z = addMap(x.dims, name);
  op::DnnOperator e = newOp(op::OperatorKindElementWise, name, {x.operand, spread}, {z});
  e.params.ElementWiseParams.elementWiseKind = op::ElementWiseKindProd;
  addOp(e);
  *out = mapOf(z, x.dims, x.view);
  return true;
}

bool Lowering::lowerMaxPool(const GraphNode& node, const Sym& x, Sym* out, std::string* why) {
  const auto ks = node.attrs.find("ksize"), st = node.attrs.find("strides"), pad = node.attrs.find("padding");
  if (x.kind != Sym::Map || x.view != kNhwcView) return fail(why, "input is not read as N, H, W, C");
  if (ks == node.attrs.end() || st == node.attrs.end() || pad == node.attrs.end() || ks->second.ints.size() != 4 ||
      st->second.ints.size() != 4 || pad->second.text != "VALID")
    return fail(why, "bad window (VALID expected)");
  const int64_t k = ks->second.ints[1], s = st->second.ints[1];
  if (k != ks->second.ints[2] || s != st->second.ints[2] || k < 1 || k > 16 || s < 1 || s > 16)
    return fail(why, "only square windows");
  // Padding a max pooling leaves out is padding with minus infinity.
  if (x.padded && !(std::isinf(x.fill) && x.fill < 0)) return fail(why, "a max pooling's padding must be -inf");
  const std::array<int64_t, 4> p = x.padded ? x.pad : std::array<int64_t, 4>{};
  if (x.dims[2] + p[0] + p[1] < k || x.dims[3] + p[2] + p[3] < k) return fail(why, "window does not fit");
  std::array<int64_t, 4> dims;
  const int32_t y = pooling(x, op::PoolingKindMax, k, s, p, &dims, node.name);
  *out = mapOf(y, dims, kNhwcView);
  return true;
}

bool Lowering::lowerResize(const GraphNode& node, const Sym& x, const Sym& size, Sym* out, std::string* why) {
  const auto hp = node.attrs.find("half_pixel_centers"), ac = node.attrs.find("align_corners");
  if (ac != node.attrs.end() && ac->second.flag) return fail(why, "corner-aligned resizes unsupported");
  // Without half-pixel centres output row r reads source row r / 2 (the older TensorFlow resize).
  const bool legacy = hp == node.attrs.end() || !hp->second.flag;
  if (x.kind != Sym::Map || x.view != kNhwcView || x.padded) return fail(why, "input is not read as N, H, W, C");
  if (size.kind != Sym::Ints || size.ints.size() != 2) return fail(why, "size is not a constant pair");
  const int64_t H = x.dims[2], W = x.dims[3], OH = size.ints[0], OW = size.ints[1], C = x.dims[1];
  std::array<int64_t, 4> dims;
  if (OH == 2 * H && OW == 2 * W) {
    // Each value into a 2 x 2 block (a depthwise transposed convolution of ones) ...
    const std::array<int64_t, 4> wide{x.dims[0], C, OH, OW};
    const int32_t up = addMap(wide, node.name + "/blocks");
    const int32_t ones = addConstant(std::vector<float>(C * 4, 1.0f), {int32_t(C), 1, 2, 2}, node.name + "/ones");
    op::DnnOperator t = newOp(op::OperatorKindConv2DTranspose, node.name + "/blocks", {x.operand}, {up}, {ones});
    auto& c = t.params.Conv2DParams;
    c.filter2DParams = {2, 2, 0, 0, 0, 0, 0, 2, 2, 1, 1};
    c.inputC = c.outputC = c.groups = int32_t(C);
    c.hasBias = 0;
    addOp(t);
    const Sym blocks = mapOf(up, wide, kNhwcView);
    if (legacy) {
      // ... then averages each position with the next (the last, with padding left out, keeps its own value).
      const int32_t y = pooling(blocks, op::PoolingKindAvg, 2, 1, {0, 1, 0, 1}, &dims, node.name);
      *out = mapOf(y, dims, kNhwcView);
      return true;
    }
    // ... then averages over 2 x 2 before and after each position, padding left out.
    const int32_t half = pooling(blocks, op::PoolingKindAvg, 2, 1, {1, 0, 1, 0}, &dims, node.name + "/before");
    const int32_t y = pooling(mapOf(half, dims, kNhwcView), op::PoolingKindAvg, 2, 1, {0, 1, 0, 1}, &dims, node.name);
    *out = mapOf(y, dims, kNhwcView);
    return true;
  }
  if (2 * OH == H && 2 * OW == W && !legacy) {
    const int32_t y = pooling(x, op::PoolingKindAvg, 2, 2, {0, 0, 0, 0}, &dims, node.name);
    *out = mapOf(y, dims, kNhwcView);
    return true;
  }
  *why = "only halving and doubling resizes";
  return false;
}

bool Lowering::lower(const GraphNode& node, std::vector<Sym>* outs, std::string* why) {
  std::vector<const Sym*> in;
  for (const GraphInput& i : node.inputs) {
    const auto& v = values_.at(i.node);
    if (i.output < 0 || static_cast<size_t>(i.output) >= v.size()) return fail(why, "input has no such output");
    in.push_back(&v[i.output]);
  }
  // The mapped input exists for convolutions only; the rearranging nodes in front of them pass it on.
  const bool passes = node.op == "Conv2D" || node.op == "_FusedConv2D" || node.op == "Transpose" || node.op == "Pad" ||
                      node.op == "Identity";
  for (const Sym* s : in)
    if (s->kind == Sym::Map && (s->operand == kGraphInput || s->operand == kSecondInput) && !passes)
      return fail(why, "the input is read by other than a convolution");
  auto isScalar = [](const Sym& v) {
    return v.kind == Sym::Floats && v.constant->shape.empty() && v.constant->values.size() == 1;
  };
  // Whether the value of input k is read by this node only.
  auto aloneIn = [&](size_t k) { return in[k]->alone && consumers(node.inputs[k].node) == 1; };
  const std::string& o = node.op;
  // Which of two inputs is the scalar constant (the first only for a product), or -1.
  auto scalarAt = [&]() -> int {
    if (in.size() != 2 || isScalar(*in[0]) == isScalar(*in[1])) return -1;
    return isScalar(*in[1]) ? 1 : o == "Mul" ? 0 : -1;
  };
  Sym out;
  if (o == "Const") {
    const WeightArray& w = g_.weights.at(node.name);
    if (!w.ints.empty() || w.values.empty()) {
      out.kind = Sym::Ints;
      out.ints.assign(w.ints.begin(), w.ints.end());
      out.shape.assign(w.shape.begin(), w.shape.end());
    } else {
      out.kind = Sym::Floats;
      out.constant = &w;
    }
  } else if (in.empty()) {
    return fail(why, "operator without inputs");
  } else if (o == "Identity") {
    out = *in[0];
    out.alone = aloneIn(0);
  } else if (in[0]->kind == Sym::Ints) {
    if (!lowerInts(node, in, &out, why)) return false;
  } else if (o == "Transpose") {
    if (in.size() != 2 || in[1]->kind != Sym::Ints) return fail(why, "bad permutation");
    const auto& perm = in[1]->ints;
    out = *in[0];
    out.alone = aloneIn(0);
    if (out.kind == Sym::Map) {
      if (perm.size() != 4) return fail(why, "bad permutation");
      std::array<bool, 4> seen{};
      for (size_t k = 0; k < 4; ++k) {
        if (perm[k] < 0 || perm[k] > 3 || seen[perm[k]]) return fail(why, "bad permutation");
        seen[perm[k]] = true;
        out.view[k] = in[0]->view[perm[k]];
      }
    } else if (out.kind == Sym::Flat) {
      if (perm != std::vector<int64_t>{0, 2, 1}) return fail(why, "only the cells and channels swap");
      out.transposed = !out.transposed;
    } else if (out.kind != Sym::Scores) {
      return fail(why, "transpose of a constant");
    }
  } else if (o == "Pad" || o == "PadV2") {
    if (in[0]->kind != Sym::Map || in[0]->padded || in.size() < 2 || in[1]->kind != Sym::Ints ||
        in[1]->ints.size() != 8)
      return fail(why, "bad padding");
    out = *in[0];
    out.openConv = -1;
    out.padded = true;
    out.fill = 0;
    if (o == "PadV2") {
      if (in.size() != 3 || in[2]->kind != Sym::Floats || in[2]->constant->values.size() != 1)
        return fail(why, "bad fill value");
      out.fill = in[2]->constant->values[0];
    }
    out.pad = {};
    for (int k = 0; k < 4; ++k) {
      const int64_t before = in[1]->ints[2 * k], after = in[1]->ints[2 * k + 1];
      if (before < 0 || after < 0 || before > 16 || after > 16) return fail(why, "bad padding");
      const int axis = in[0]->view[k];
      if (axis < 2 && (before || after)) return fail(why, "only rows and columns are padded");
      if (axis == 2) out.pad[0] = before, out.pad[1] = after;
      if (axis == 3) out.pad[2] = before, out.pad[3] = after;
    }
  } else if (o == "Conv2D") {
    if (in.size() != 2 || !lowerConv(node, *in[0], *in[1], &out, why)) return false;
  } else if (o == "DepthwiseConv2dNative") {
    if (in.size() != 2 || !lowerConv(node, *in[0], *in[1], &out, why, true)) return false;
  } else if (o == "_FusedConv2D" || o == "FusedDepthwiseConv2dNative") {
    if (in.size() != 3 || !lowerConv(node, *in[0], *in[1], &out, why, o != "_FusedConv2D") ||
        !fuseExported(node, in[2], &out, why))
      return false;
  } else if ((o == "Add" || o == "AddV2" || o == "Mul") && scalarAt() >= 0) {
    // A scalar constant (of no shape, unlike a bias) added to or multiplying a convolution's values: kept as an
    // affine form until the hard-swish or hard-sigmoid it belongs to is complete.
    const size_t c = static_cast<size_t>(scalarAt());
    const Sym& x = *in[1 - c];
    const float v = in[c]->constant->values[0];
    if (x.kind == Sym::Map && x.openConv >= 0 && !x.padded) {
      out = x;
      out.kind = Sym::Affine;
      out.scale = 1, out.shift = 0, out.lo = -INFINITY, out.hi = INFINITY;
    } else if (x.kind == Sym::Affine) {
      out = x;
    } else {
      return fail(why, "a constant applied to other than a convolution's values");
    }
    out.alone = aloneIn(1 - c);
    if (o == "Mul") {
      if (!(v > 0)) return fail(why, "only positive scales");
      out.scale *= v, out.shift *= v, out.lo *= v, out.hi *= v;
    } else {
      if (std::isfinite(out.lo) || std::isfinite(out.hi)) return fail(why, "a shift after the clip");
      out.shift += v;
    }
  } else if (o == "Relu6" && in[0]->kind == Sym::Affine) {
    if (std::isfinite(in[0]->lo) || std::isfinite(in[0]->hi)) return fail(why, "clipped twice");
    out = *in[0];
    out.alone = aloneIn(0);
    out.lo = 0, out.hi = 6;
  } else if (o == "Mul") {
    if (in.size() != 2) return fail(why, "two inputs expected");
    const Sym &a = *in[0], &b = *in[1];
    if (a.kind == Sym::Affine && b.kind == Sym::Affine) {
      // Hard-swish: (v × s) × clip(v × s2 + t2, 0, h) = v × clip(v × s s2 + s t2, 0, s h), one map's two forms.
      const bool aLinear = a.shift == 0 && std::isinf(a.lo) && std::isinf(a.hi);
      const Sym& linear = aLinear ? a : b;
      const Sym& clipped = aLinear ? b : a;
      if (a.operand != b.operand || linear.shift != 0 || std::isfinite(linear.lo) || std::isfinite(linear.hi))
        return fail(why, "a product of affine forms other than a hard-swish");
      Sym gate = clipped;
      gate.scale *= linear.scale, gate.shift *= linear.scale, gate.lo *= linear.scale, gate.hi *= linear.scale;
      Sym gated, values = mapOf(a.operand, a.dims, a.view);
      if (!buildAffine(gate, false, node.name + "/gate", &gated, why) || !multiply(node.name, values, gated, &out, why))
        return false;
    } else {
      // A squeeze-excite's scale (one value per channel, maybe a hard-sigmoid still to build) times a map.
      const size_t g = a.kind == Sym::Affine || (a.kind == Sym::Map && a.dims[2] * a.dims[3] < b.dims[2] * b.dims[3]) ? 0 : 1;
      Sym gate = *in[g];
      if (gate.kind == Sym::Affine && !buildAffine(gate, aloneIn(g), node.name + "/gate", &gate, why)) return false;
      if (!multiply(node.name, *in[1 - g], gate, &out, why)) return false;
    }
  } else if (o == "Mean") {
    const Sym& x = *in[0];
    const auto keep = node.attrs.find("keep_dims");
    if (in.size() != 2 || x.kind != Sym::Map || x.padded || in[1]->kind != Sym::Ints || in[1]->ints.size() != 2 ||
        keep == node.attrs.end() || !keep->second.flag)
      return fail(why, "only a spatial mean, kept");
    std::array<int, 2> axes{x.view[in[1]->ints[0] & 3], x.view[in[1]->ints[1] & 3]};
    std::sort(axes.begin(), axes.end());
    if (in[1]->ints[0] < 0 || in[1]->ints[0] > 3 || in[1]->ints[1] < 0 || in[1]->ints[1] > 3 || axes != std::array<int, 2>{2, 3})
      return fail(why, "only a spatial mean, kept");
    const std::array<int64_t, 4> dims{x.dims[0], x.dims[1], 1, 1};
    const int32_t y = addMap(dims, node.name);
    op::DnnOperator pool = newOp(op::OperatorKindGlobalPooling2D, node.name, {x.operand}, {y});
    pool.params.GlobalPooling2DParams.poolingKind = op::PoolingKindAvg;
    addOp(pool);
    out = mapOf(y, dims, x.view);
  } else if ((o == "Add" || o == "AddV2") && in.size() == 2 && in[1]->kind == Sym::Floats) {
    // A convolution's bias: one value per output channel, on the channel axis.
    const Sym& x = *in[0];
    const WeightArray& b = *in[1]->constant;
    if (x.kind != Sym::Map || x.openConv < 0 || !aloneIn(0)) return fail(why, "a constant added to other than a convolution");
    op::DnnOperator& conv = m_.operators[x.openConv];
    const int64_t O = x.dims[1];
    if (static_cast<int64_t>(b.values.size()) != O || x.view[3] != 1) return fail(why, "bias does not match the channels");
    DnnReadOnlyOperand& bias = m_.readOnlyOperands[conv.weights[1]];
    float* dst = reinterpret_cast<float*>(bias.data.Data());
    for (int64_t c = 0; c < O; ++c) dst[c] += b.values[c];
    out = x;
    out.alone = true;
  } else if (o == "Add" || o == "AddV2") {
    if (in.size() != 2) return fail(why, "two inputs expected");
    const Sym &a = *in[0], &b = *in[1];
    if (a.kind != Sym::Map || b.kind != Sym::Map || a.padded || b.padded || a.dims != b.dims ||
        a.view != b.view)
      return fail(why, "maps of different shapes");
    const int32_t y = addMap(a.dims, node.name);
    op::DnnOperator e = newOp(op::OperatorKindElementWise, node.name, {a.operand, b.operand}, {y});
    e.params.ElementWiseParams.elementWiseKind = op::ElementWiseKindSum;
    addOp(e);
    out = mapOf(y, a.dims, a.view);
  } else if (o == "LeakyRelu" || o == "Relu" || o == "Relu6" || (o == "Sigmoid" && in[0]->kind == Sym::Map)) {
    const Sym& x = *in[0];
    if (x.kind != Sym::Map || x.padded) return fail(why, "activation of other than a map");
    op::ActivationParams a{op::ActivationKindSigmoid, 0.0f, 0.0f};
    if (o == "Relu") a = {op::ActivationKindReLU, 0.0f, 0.0f};
    if (o == "Relu6") a = {op::ActivationKindReLUN, 0.0f, 6.0f};
    if (o == "LeakyRelu") {
      const auto alpha = node.attrs.find("alpha");
      a = {op::ActivationKindReLU, alpha != node.attrs.end() && !alpha->second.floats.empty() ? alpha->second.floats[0] : 0.2f,
           0.0f};
    }
    out = x;
    if (x.openConv >= 0 && aloneIn(0)) {
      op::SetFusedActivation(m_.operators[x.openConv], a);
    } else {
      const int32_t y = addMap(x.dims, node.name);
      op::DnnOperator act = newOp(op::OperatorKindActivation, node.name, {x.operand}, {y});
      act.params.ActivationParams = a;
      addOp(act);
      out = mapOf(y, x.dims, x.view);
    }
    out.openConv = -1;
    out.alone = false;
  } else if (o == "Sigmoid") {
    if (in[0]->kind != Sym::Scores || in[0]->sigmoid || in[0]->first != 0) return fail(why, "sigmoid of other than class scores");
    out = *in[0];
    out.sigmoid = true;
  } else if (o == "MaxPool") {
    if (!lowerMaxPool(node, *in[0], &out, why)) return false;
  } else if (o == "ConcatV2") {
    if (in.size() < 3 || in.back()->kind != Sym::Ints || in.back()->ints.size() != 1) return fail(why, "bad axis");
    const Sym& a = *in[0];
    const int64_t axis = in.back()->ints[0] < 0 ? in.back()->ints[0] + 4 : in.back()->ints[0];
    if (a.kind != Sym::Map || axis < 0 || axis > 3) return fail(why, "bad axis");
    const int engineAxis = a.view[axis];
    std::array<int64_t, 4> dims = a.dims;
    dims[engineAxis] = 0;
    std::vector<int32_t> parts;
    for (size_t p = 0; p + 1 < in.size(); ++p) {
      const Sym& s = *in[p];
      if (s.kind != Sym::Map || s.padded || s.view != a.view) return fail(why, "parts read differently");
      for (int k = 0; k < 4; ++k)
        if (k != engineAxis && s.dims[k] != a.dims[k]) return fail(why, "parts differ");
      dims[engineAxis] += s.dims[engineAxis];
      parts.push_back(s.operand);
    }
    const int32_t y = addMap(dims, node.name);
    op::DnnOperator c = newOp(op::OperatorKindConcat, node.name, parts, {y});
    c.params.ConcatParams.axis = engineAxis;
    addOp(c);
    out = mapOf(y, dims, a.view);
    // The backbone's last map: the concatenation with the fewest cells, the later one on a tie.
    const int64_t cells = dims[2] * dims[3];
    if (node.name.rfind(kSecondPrefix, 0) != 0 && (backbone_.empty() || cells <= backboneCells_))
      backbone_ = node.name, backboneCells_ = cells;
  } else if (o == "ResizeBilinear") {
    if (in.size() != 2 || !lowerResize(node, *in[0], *in[1], &out, why)) return false;
  } else if (o == "Reshape") {
    if (in.size() != 2 || in[1]->kind != Sym::Ints) return fail(why, "bad shape");
    const Sym& x = *in[0];
    out = x;
    if (x.kind == Sym::Map) {
      // The map as (1, channels, cells): only from the graph's own N, C, H, W reading.
      const auto& s = in[1]->ints;
      const int64_t cells = x.dims[2] * x.dims[3];
      if (x.view != kNchwView || x.padded || x.dims[0] != 1 || s.size() != 3 || s[0] != 1 || s[1] != x.dims[1] ||
          (s[2] != cells && s[2] != -1))
        return fail(why, "only a map's cells are flattened");
      out.kind = Sym::Flat;
      out.transposed = false;
    } else if (x.kind != Sym::Scores) {
      return fail(why, "reshape of other than a map or class scores");
    }
  } else if (o == "SplitV") {
    // Channels of a map (read in any order but not padded), or of a flattened map read as (1, cells, channels).
    const Sym& x = *in[0];
    if (in.size() != 3 || in[1]->kind != Sym::Ints || in[2]->kind != Sym::Ints || in[2]->ints.size() != 1)
      return fail(why, "bad sizes or axis");
    const int64_t rank = x.kind == Sym::Map ? 4 : 3;
    const int64_t axis = in[2]->ints[0] < 0 ? in[2]->ints[0] + rank : in[2]->ints[0];
    const bool channels = (x.kind == Sym::Map && !x.padded && axis >= 0 && axis < 4 && x.view[axis] == 1) ||
                          (x.kind == Sym::Flat && x.transposed && axis == 2);
    if (!channels) return fail(why, "only the channels of a map split");
    int64_t at = 0;
    for (int64_t n : in[1]->ints) {
      if (n < 1) return fail(why, "bad sizes");
      Sym part = x;
      part.kind = Sym::Scores;
      part.first = at;
      part.count = n;
      part.openConv = -1;
      at += n;
      outs->push_back(part);
    }
    if (at != x.dims[1]) return fail(why, "sizes do not add up");
    return true;
  } else {
    return fail(why, "operator without an engine form");
  }
  outs->push_back(std::move(out));
  return true;
}

bool Lowering::head(SceneConversion* info, std::string* why) {
  // The class scores of each level: a signature output that is the sigmoid of a map's first channels.
  std::vector<const Sym*> levels;
  for (const std::string& name : g_.outputs) {
    if (values_.at(name).empty()) continue;
    const Sym& s = values_.at(name).front();
    if (s.kind != Sym::Scores || !s.sigmoid) continue;
    if (s.count != kSceneClassCount) return fail(why, name + ": " + std::to_string(s.count) + " classes");
    levels.push_back(&s);
    info->levelOutputs.push_back(name);
  }
  if (levels.empty()) return fail(why, "no output carries class scores");
  if (backbone_.empty()) return fail(why, "no backbone map");
  const std::array<int64_t, 4> one{1, levels[0]->dims[1], 1, 1};
  std::vector<int32_t> pooled;
  for (const Sym* s : levels) {
    if (s->dims[1] != one[1]) return fail(why, "levels differ in channels");
    const int32_t y = addMap(one, "head/level" + std::to_string(pooled.size()));
    op::DnnOperator p = newOp(op::OperatorKindGlobalPooling2D, m_.readWriteOperands[y].name, {s->operand}, {y});
    p.params.GlobalPooling2DParams.poolingKind = op::PoolingKindMax;
    addOp(p);
    pooled.push_back(y);
  }
  int32_t best = pooled[0];
  if (pooled.size() > 1) {
    best = addMap(one, "head/levels");
    op::DnnOperator e = newOp(op::OperatorKindElementWise, "head/levels", pooled, {best});
    e.params.ElementWiseParams.elementWiseKind = op::ElementWiseKindMax;
    addOp(e);
  }
  // The second detector: its class logits' maxima over the cells, beside the first's; each label then reads the
  // mean of the two logits (SceneHead.h).
  const int64_t first = one[1];
  int64_t C = first;
  const Sym* second = nullptr;
  if (!secondScores_.empty()) {
    const auto it = values_.find(secondScores_);
    if (it == values_.end() || it->second.empty() || it->second[0].kind != Sym::Map ||
        it->second[0].dims[1] != kSceneClassCount || it->second[0].padded)
      return fail(why, "the second detector's class logits are not a map of 80 channels");
    second = &it->second[0];
    const int32_t y = addMap({1, kSceneClassCount, 1, 1}, "head/second");
    op::DnnOperator p = newOp(op::OperatorKindGlobalPooling2D, "head/second", {second->operand}, {y});
    p.params.GlobalPooling2DParams.poolingKind = op::PoolingKindMax;
    addOp(p);
    C = first + kSceneClassCount;
    const int32_t both = addMap({1, C, 1, 1}, "head/both");
    op::DnnOperator c = newOp(op::OperatorKindConcat, "head/both", {best, y}, {both});
    c.params.ConcatParams.axis = 1;
    addOp(c);
    best = both;
  }
  // Per label its classes; selection j takes each label's j-th class (its first again when it has fewer).
  std::vector<std::vector<int>> classes(kSceneLabelCount);
  for (int c = 0; c < kSceneClassCount; ++c)
    if (kSceneClassLabel[c] >= 0) classes[kSceneClassLabel[c]].push_back(c);
  size_t selections = 1;
  for (const auto& c : classes) selections = std::max(selections, c.size());
  const std::array<int64_t, 4> labels{1, kSceneLabelCount, 1, 1};
  std::vector<int32_t> picked;
  for (size_t j = 0; j < selections; ++j) {
    // The class logit less the operating point's (SceneHead.h).
    std::vector<float> w(kSceneLabelCount * C, 0.0f), b(kSceneLabelCount, kSceneNoClassBias);
    for (int l = 0; l < kSceneLabelCount; ++l) {
      if (classes[l].empty()) continue;
      const int c = classes[l][j < classes[l].size() ? j : 0];
      w[l * C + c] = second ? 0.5f : 1.0f;
      if (second) w[l * C + first + c] = 0.5f;
      b[l] = -sceneOperatingLogit();
    }
    const std::string name = "head/select" + std::to_string(j);
    const int32_t y = addMap(labels, name);
    pointwise(name, best, y, C, kSceneLabelCount, w, b);
    picked.push_back(y);
  }
  const op::ActivationParams fall{op::ActivationKindReLU, kSceneBelowSlope / kSceneCalibrationSlope, 0.0f};
  int32_t margin = picked[0];
  if (picked.size() > 1) {
    margin = addMap(labels, "head/margin");
    op::DnnOperator e = newOp(op::OperatorKindElementWise, "head/margin", picked, {margin});
    e.params.ElementWiseParams.elementWiseKind = op::ElementWiseKindMax;
    op::SetFusedActivation(e, fall);
    addOp(e);
  } else {
    op::SetFusedActivation(m_.operators.back(), fall);
  }
  // Each label's calibration: the slope above the operating point and the logit of its threshold.
  std::vector<float> w(kSceneLabelCount * kSceneLabelCount, 0.0f), b(kSceneLabelCount, kSceneNoClassBias);
  for (int l = 0; l < kSceneLabelCount; ++l) {
    if (classes[l].empty()) continue;
    w[l * kSceneLabelCount + l] = kSceneCalibrationSlope;
    b[l] = sceneThresholdLogit(l);
  }
  const int32_t scores = addMap(labels, "head/scores");
  pointwise("head/scores", margin, scores, kSceneLabelCount, kSceneLabelCount, w, b);
  const op::ActivationParams sigmoid{op::ActivationKindSigmoid, 0.0f, 0.0f};
  op::SetFusedActivation(m_.operators.back(), sigmoid);
  // Features: the backbone's last map averaged, times the projection.
  const Sym& map = values_.at(backbone_).front();
  const int64_t B = map.dims[1];
  const int32_t mean = addMap({1, B, 1, 1}, "head/backbone");
  op::DnnOperator avg = newOp(op::OperatorKindGlobalPooling2D, "head/backbone", {map.operand}, {mean});
  avg.params.GlobalPooling2DParams.poolingKind = op::PoolingKindAvg;
  addOp(avg);
  const int32_t features = addMap({1, kSceneFeatureCount, 1, 1}, "head/features");
  pointwise("head/features", mean, features, B, kSceneFeatureCount, sceneProjection(int(B)), {});
  info->backboneNode = backbone_;
  std::vector<int32_t> outputs{features, scores};
  if (second) {
    levels.push_back(second);
    info->levelOutputs.push_back(secondScores_);
  }
  for (size_t k = 0; levelOutputs_ && k < levels.size(); ++k) {
    const std::string name = "head/classes" + std::to_string(k);
    const int32_t y = addMap(levels[k]->dims, name);
    op::DnnOperator a = newOp(op::OperatorKindActivation, name, {levels[k]->operand}, {y});
    a.params.ActivationParams = sigmoid;
    addOp(a);
    outputs.push_back(y);
  }
  if (!m_.SetInputsOutputs({input_}, outputs)) return fail(why, "bad inputs or outputs");
  return true;
}

bool Lowering::run(SceneConversion* info, std::string* error) {
  if (g_.inputs.size() != (secondInput_.empty() ? 1u : 2u)) return fail(error, "graph without exactly one input");
  if (side_ < 8 || side_ > kMaxSide) return fail(error, "bad input size");
  m_.Clear();
  m_.version = "halcyra scene labels " + std::to_string(side_) + (secondInput_.empty() ? "" : " two detectors");
  m_.wsLayouts.inLayoutKinds = {kNCHW};
  m_.wsLayouts.outLayoutKinds = {kNCHW};
  for (const GraphNode& n : g_.nodes)
    for (const GraphInput& i : n.inputs) ++consumers_[i.node];
  // The label input in [-1, 1], mapped onto the detector's [0, 1].
  if (detectorSide_ < 8 || detectorSide_ > kMaxSide) return fail(error, "bad detector size");
  input_ = addMap({1, 3, side_, side_}, "input");
  const std::array<int64_t, 4> dims{1, 3, detectorSide_, detectorSide_};
  for (const std::string& i : g_.inputs) values_[i] = {mapOf(i == secondInput_ ? kSecondInput : kGraphInput, dims,
                                                              i == secondInput_ ? kNhwcView : kNchwView)};
  std::vector<bool> done(g_.nodes.size(), false);
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t k = 0; k < g_.nodes.size(); ++k) {
      const GraphNode& node = g_.nodes[k];
      if (done[k] || values_.count(node.name)) {
        done[k] = true;
        continue;
      }
      bool ready = true;
      for (const GraphInput& i : node.inputs) ready = ready && values_.count(i.node);
      if (!ready) continue;
      std::vector<Sym> outs;
      std::string why;
      if (!lower(node, &outs, &why)) return fail(error, node.name + " (" + node.op + "): " + why);
      values_[node.name] = std::move(outs);
      done[k] = progress = true;
    }
  }
  for (const std::string& o : g_.outputs)
    if (!values_.count(o)) return fail(error, "output " + o + " not reached");
  std::string why;
  if (!head(info, &why)) return fail(error, "scene head: " + why);
  if (!m_.Validate(false)) return fail(error, "the engine refuses the converted model");
  return true;
}

}  // namespace

std::string sceneSource() { return "human-models/package/models/nanodet.json"; }

namespace {

// A graph model's JSON and the weight files its manifest names, beside it.
bool readGraphFiles(const std::string& jsonPath, GraphModel* graph, std::string* error) {
  const std::string dir = std::filesystem::path(jsonPath).parent_path().string();
  std::string json, bytes, part;
  std::vector<std::string> paths;
  if (!readWhole(jsonPath, kMaxGraphJsonBytes, &json, error) || !graphModelPaths(json, &paths, error)) return false;
  for (const std::string& p : paths) {
    if (!readWhole(dir + "/" + p, 64u << 20, &part, error)) return false;
    bytes += part;
  }
  return readGraphModel(json, bytes, graph, error);
}

}  // namespace

bool loadSceneGraph(const std::string& jsonPath, int side, GraphModel* graph, std::string* error) {
  constexpr int kExportedSide = 416;  // the size the package's graph was exported for
  return readGraphFiles(jsonPath, graph, error) &&
         (side == kExportedSide || rescaleGraphInput(graph, kExportedSide, side, error));
}

bool convertScene(const GraphModel& graph, int side, DnnModel* model, SceneConversion* info, std::string* error,
                  bool levelOutputs) {
  *info = SceneConversion();
  Lowering lowering(graph, side, side, "", "", levelOutputs, model);
  return lowering.run(info, error);
}

std::string sceneSecondSource() { return "human-models/package/models/centernet.json"; }

bool loadSecondSceneGraph(const std::string& jsonPath, int side, GraphModel* graph, std::string* error) {
  constexpr int kExportedSide = 512;
  return readGraphFiles(jsonPath, graph, error) && keepGraphOutputs(graph, {kSceneSecondScores}, error) &&
         rescaleGraphInput(graph, kExportedSide, side, error);
}

bool convertScenePair(const GraphModel& first, const GraphModel& second, int side, int detectorSide, DnnModel* model,
                      SceneConversion* info, std::string* error, bool levelOutputs) {
  *info = SceneConversion();
  if (first.inputs.size() != 1 || second.inputs.size() != 1) return fail(error, "graph without exactly one input");
  // One graph of both: the second's names prefixed, its constants and outputs with them.
  GraphModel both = first;
  for (const GraphNode& n : second.nodes) {
    GraphNode m = n;
    m.name = kSecondPrefix + n.name;
    for (GraphInput& i : m.inputs) i.node = kSecondPrefix + i.node;
    if (both.byName.count(m.name)) return fail(error, "graph node \"" + m.name + "\" named twice");
    both.byName[m.name] = both.nodes.size();
    both.nodes.push_back(std::move(m));
  }
  for (const auto& [name, w] : second.weights) both.weights[kSecondPrefix + name] = w;
  for (const std::string& o : second.outputs) both.outputs.push_back(kSecondPrefix + o);
  both.inputs.push_back(kSecondPrefix + second.inputs[0]);
  std::sort(both.inputs.begin(), both.inputs.end());
  const std::string scores = kSecondPrefix + kSceneSecondScores;
  if (!both.byName.count(scores)) return fail(error, "the second detector has no " + std::string(kSceneSecondScores));
  Lowering lowering(both, side, detectorSide, kSecondPrefix + second.inputs[0], scores, levelOutputs, model);
  if (!lowering.run(info, error)) return false;
  // The second detector's scores as the checks name them in its own graph.
  for (std::string& o : info->levelOutputs)
    if (o == scores) o = kSceneSecondScores;
  return true;
}

std::vector<float> sceneResizedInput(const std::vector<float>& nhwc, int side, int to) {
  // As the engine's bilinear resize: output row r reads source row r × side / to (float), blending with the next.
  auto table = [&](int o) {
    const float scale = static_cast<float>(side) / static_cast<float>(to);
    const float f = static_cast<float>(o) * scale;
    const int i0 = std::min(static_cast<int>(f), side - 1);
    return std::tuple<int, int, float>{i0, std::min(i0 + 1, side - 1), f - static_cast<float>(i0)};
  };
  std::vector<float> out(size_t(to) * to * 3);
  for (int y = 0; y < to; ++y) {
    const auto [y0, y1, fy] = table(y);
    for (int x = 0; x < to; ++x) {
      const auto [x0, x1, fx] = table(x);
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int yy, int xx) { return nhwc[(size_t(yy) * side + xx) * 3 + c]; };
        const float top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * fx;
        const float bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * fx;
        out[(size_t(y) * to + x) * 3 + c] = top + (bottom - top) * fy;
      }
    }
  }
  return out;
}

Tensor sceneDetectorInput(const std::vector<float>& nhwc, int side) {
  const size_t plane = size_t(side) * side;
  Tensor x{{1, 3, side, side}, std::vector<float>(3 * plane)};
  for (int k = 0; k < 3; ++k)
    for (size_t i = 0; i < plane && (i + 1) * 3 <= nhwc.size(); ++i)
      x.data[k * plane + i] =
          ((nhwc[i * 3 + (2 - k)] + 1.0f) * 127.5f - kSceneDetectorMeanBgr[k]) / kSceneDetectorStdBgr[k];
  return x;
}

bool sceneModelBytes(const DnnModel& model, std::string* bytes, std::string* error) {
  velk::NStream::CSequentialOutputMem stream;
  if (!model.SaveToStream(stream)) return fail(error, "the engine's writer refused the model");
  bytes->assign(stream.Bytes().begin(), stream.Bytes().end());
  return true;
}

}  // namespace modelconv
