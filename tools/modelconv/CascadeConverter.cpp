#include "tools/modelconv/CascadeConverter.h"

#include <map>
#include <set>

namespace modelconv {

namespace {

constexpr int32_t kNeg = 59, kExp = 47, kSub = 41, kDiv = 42, kSum = 74, kReduceMax = 82;

const CascadeLayout kLayouts[3] = {
    {"pnet", "pnet/conv4-2/BiasAdd", 9, 10, 12.0f, 0},
    {"rnet", "rnet/conv5-2/conv5-2", 12, 13, 1.0f, 24},
    {"onet", "onet/conv6-2/conv6-2", 15, 16, 1.0f, 48},
};

// Corner offsets (x1, y1, x2, y2) to position and size offsets (x, y, w, h), times `s`, applied to the rows of
// the layer that produces them: row' = M row with M = s [[1,0,0,0],[0,1,0,0],[-1,0,1,0],[0,-1,0,1]].
void recombine(std::vector<float>& rows, std::vector<float>& bias, float s) {
  const size_t n = rows.size() / 4;
  std::vector<float> r = rows, b = bias;
  for (size_t k = 0; k < n; ++k) {
    rows[0 * n + k] = s * r[0 * n + k];
    rows[1 * n + k] = s * r[1 * n + k];
    rows[2 * n + k] = s * (r[2 * n + k] - r[0 * n + k]);
    rows[3 * n + k] = s * (r[3 * n + k] - r[1 * n + k]);
  }
  bias = {s * b[0], s * b[1], s * (b[2] - b[0]), s * (b[3] - b[1])};
}

class GraphConverter {
 public:
  GraphConverter(const TfModel& m, KelvoNet* out, std::string prefix, std::string* error)
      : m_(m), out_(out), prefix_(std::move(prefix)), error_(error) {}

  // Converts every operator needed for `wanted`, the graph input read from blob `input`. The offsets tensor's
  // producer gets `offsetScale` recombination. Returns false on anything unexpected.
  bool run(const std::string& input, const std::set<int32_t>& wanted, int32_t offsetsTensor, float offsetScale) {
    if (m_.inputs.size() != 1 || m_.inputs[0] < 0) return fail("the graph must have one input");
    // Every operator reads at least one tensor and writes exactly one (the patterns below index them freely).
    for (const TfOperator& op : m_.operators) {
      if (op.inputs.empty() || op.outputs.size() != 1) return fail("operator of an unexpected arity");
      for (int32_t t : op.inputs)
        if (t < 0) return fail("operator with an omitted input");
      if (op.outputs[0] < 0) return fail("operator with an omitted output");
    }
    blob_[m_.inputs[0]] = input;
    firstConv_ = true;
    const std::vector<bool> needed = neededOps(wanted);
    const auto& ops = m_.operators;
    for (size_t i = 0; i < ops.size(); ++i) {
      if (!needed[i]) continue;
      const TfOperator& op = ops[i];
      if (op.builtin == tfop::kRelu && matchPrelu(i)) {
        if (!prelu(i)) return false;
        i += 5;
      } else if (op.builtin == kReduceMax && matchSoftmax(i)) {
        if (!softmax(i)) return false;
        i += 4;
      } else if (op.builtin == tfop::kConv2D) {
        if (!conv(op, op.outputs[0] == offsetsTensor ? offsetScale : 0.0f)) return false;
      } else if (op.builtin == tfop::kMaxPool2D) {
        if (!pool(op)) return false;
      } else if (op.builtin == tfop::kFullyConnected) {
        if (!fc(op, op.outputs[0] == offsetsTensor ? offsetScale : 0.0f)) return false;
      } else {
        return fail("operator " + std::to_string(op.builtin) + " outside the known patterns");
      }
    }
    return true;
  }
  const std::string* blobOf(int32_t tensor) const {
    auto it = blob_.find(tensor);
    return it == blob_.end() ? nullptr : &it->second;
  }
  int layerOf(int32_t tensor) const {
    auto it = layer_.find(tensor);
    return it == layer_.end() ? -1 : it->second;
  }

 private:
  bool fail(const std::string& why) {
    *error_ = why;
    return false;
  }
  std::vector<bool> neededOps(const std::set<int32_t>& wanted) const {
    std::set<int32_t> live = wanted;
    std::vector<bool> needed(m_.operators.size(), false);
    for (size_t i = m_.operators.size(); i-- > 0;) {
      const TfOperator& op = m_.operators[i];
      bool any = false;
      for (int32_t o : op.outputs) any = any || live.count(o);
      if (!any) continue;
      needed[i] = true;
      for (int32_t t : op.inputs) live.insert(t);
    }
    return needed;
  }
  const TfOperator* at(size_t i) const { return i < m_.operators.size() ? &m_.operators[i] : nullptr; }
  bool is(size_t i, int32_t code) const { return at(i) && at(i)->builtin == code; }
  bool takes(size_t i, int32_t tensor) const {
    for (int32_t t : at(i)->inputs)
      if (t == tensor) return true;
    return false;
  }
  // relu(x)=a; neg(x)=b; relu(b)=c; neg(c)=d; mul(alpha,d)=e; add(a,e)
  bool matchPrelu(size_t i) const {
    if (!(is(i + 1, kNeg) && is(i + 2, tfop::kRelu) && is(i + 3, kNeg) && is(i + 4, tfop::kMul) && is(i + 5, tfop::kAdd)))
      return false;
    const int32_t x = at(i)->inputs[0];
    return takes(i + 1, x) && takes(i + 2, at(i + 1)->outputs[0]) && takes(i + 3, at(i + 2)->outputs[0]) &&
           takes(i + 4, at(i + 3)->outputs[0]) && takes(i + 5, at(i)->outputs[0]) && takes(i + 5, at(i + 4)->outputs[0]);
  }
  // max(x)=m; sub(x,m)=s; exp(s)=e; sum(e)=z; div(e,z)
  bool matchSoftmax(size_t i) const {
    if (!(is(i + 1, kSub) && is(i + 2, kExp) && is(i + 3, kSum) && is(i + 4, kDiv))) return false;
    const int32_t x = at(i)->inputs[0];
    return takes(i + 1, x) && takes(i + 2, at(i + 1)->outputs[0]) && takes(i + 3, at(i + 2)->outputs[0]) &&
           takes(i + 4, at(i + 2)->outputs[0]) && takes(i + 4, at(i + 3)->outputs[0]);
  }
  bool input(int32_t tensor, std::string* blob) {
    const std::string* b = blobOf(tensor);
    if (!b) return fail("tensor \"" + (tensor >= 0 ? m_.tensors[static_cast<size_t>(tensor)].name : "") +
                        "\" used before it is computed");
    *blob = *b;
    return true;
  }
  std::string layerName(int32_t outTensor) const {
    std::string n = m_.tensors[static_cast<size_t>(outTensor)].name;
    for (char& c : n)
      if (c == ' ' || c == ',') c = '_';
    return prefix_ + n;
  }
  void record(int32_t outTensor, int layer) {
    blob_[outTensor] = out_->layerName(layer);
    layer_[outTensor] = layer;
  }
  bool constant(int32_t tensor, std::vector<float>* v) {
    std::string err;
    *v = m_.constant(tensor, &err);
    return !v->empty() || fail(err);
  }

  bool conv(const TfOperator& op, float offsetScale) {
    std::string in;
    std::vector<float> w, b;
    if (op.inputs.size() != 3 || !input(op.inputs[0], &in) || !constant(op.inputs[1], &w) || !constant(op.inputs[2], &b))
      return fail("convolution without input, weights and bias");
    const TfTensor& wt = m_.tensors[static_cast<size_t>(op.inputs[1])];
    if (wt.shape.size() != 4 || op.activation != 0 || op.dilationH != 1 || op.dilationW != 1 ||
        op.strideH != op.strideW)
      return fail("convolution of an unsupported form");
    const int32_t O = wt.shape[0], KH = wt.shape[1], KW = wt.shape[2], I = wt.shape[3];
    if (static_cast<int32_t>(b.size()) != O) return fail("convolution bias size");
    // OHWI of the transposed image to OIHW of ours: kernel axes swapped; the first layer reads planes B, G, R.
    std::vector<float> k(w.size());
    for (int32_t o = 0; o < O; ++o)
      for (int32_t i = 0; i < I; ++i)
        for (int32_t y = 0; y < KW; ++y)
          for (int32_t x = 0; x < KH; ++x) {
            const int32_t si = firstConv_ && I == 3 ? 2 - i : i;
            k[((static_cast<size_t>(o) * I + i) * KW + y) * KH + x] = w[((static_cast<size_t>(o) * KH + x) * KW + y) * I + si];
          }
    firstConv_ = false;
    if (offsetScale != 0.0f) {
      if (O != 4) return fail("offset layer without four outputs");
      recombine(k, b, offsetScale);
    }
    const std::string name = layerName(op.outputs[0]);
    const std::string tokens = "1 " + std::to_string(I) + " " + std::to_string(O) + " " + std::to_string(KW) + " " +
                               std::to_string(KH) + " " + std::to_string(op.strideH) + " " + std::to_string(op.strideW) +
                               " 0 0 1 " + std::to_string(op.padding == 0 ? 0 : 1) + " 1 1";
    record(op.outputs[0], out_->addLayer("Convolution", name, {in}, tokens));
    out_->addConvWeights(name, std::move(k), std::move(b));
    return true;
  }
  bool pool(const TfOperator& op) {
    std::string in;
    if (!input(op.inputs[0], &in)) return false;
    if (op.activation != 0 || op.strideH != op.strideW || op.filterH != op.filterW)
      return fail("pooling of an unsupported form");
    const std::string name = layerName(op.outputs[0]);
    const std::string tokens = "0 " + std::to_string(op.filterW) + " " + std::to_string(op.filterH) + " " +
                               std::to_string(op.strideW) + " " + std::to_string(op.strideH) + " 0 0 -1 -1 " +
                               std::to_string(op.padding == 0 ? 0 : 1);
    record(op.outputs[0], out_->addLayer("Pooling", name, {in}, tokens));
    return true;
  }
  bool fc(const TfOperator& op, float offsetScale) {
    std::string in;
    std::vector<float> w, b;
    if (op.inputs.size() != 3 || !input(op.inputs[0], &in) || !constant(op.inputs[1], &w) || !constant(op.inputs[2], &b))
      return fail("fully connected layer without input, weights and bias");
    if (op.activation != 0) return fail("fused activation on a fully connected layer");
    const TfTensor& wt = m_.tensors[static_cast<size_t>(op.inputs[1])];
    const TfTensor& xt = m_.tensors[static_cast<size_t>(op.inputs[0])];
    if (wt.shape.size() != 2) return fail("fully connected weights not two-dimensional");
    const int32_t O = wt.shape[0], K = wt.shape[1];
    if (static_cast<int32_t>(b.size()) != O) return fail("fully connected bias size");
    std::vector<float> k = w;
    if (xt.shape.size() == 4) {
      // The source flattens its (transposed) NHWC map (hs, ws, c); ours flattens (c, y, x) with y = ws, x = hs.
      const int32_t Hs = xt.shape[1], Ws = xt.shape[2], C = xt.shape[3];
      if (int64_t{Hs} * Ws * C != K) return fail("fully connected input size");
      for (int32_t o = 0; o < O; ++o)
        for (int32_t c = 0; c < C; ++c)
          for (int32_t y = 0; y < Ws; ++y)
            for (int32_t x = 0; x < Hs; ++x)
              k[static_cast<size_t>(o) * K + (static_cast<size_t>(c) * Ws + y) * Hs + x] =
                  w[static_cast<size_t>(o) * K + (static_cast<size_t>(x) * Ws + y) * C + c];
    }
    if (offsetScale != 0.0f) {
      if (O != 4) return fail("offset layer without four outputs");
      recombine(k, b, offsetScale);
    }
    const std::string name = layerName(op.outputs[0]);
    record(op.outputs[0], out_->addLayer("InnerProduct", name, {in}, std::to_string(O) + " 1 0 1"));
    out_->addInnerProductWeights(name, std::move(k), std::move(b));
    return true;
  }
  bool prelu(size_t i) {
    const TfOperator& mul = *at(i + 4);
    const int32_t alphaTensor = mul.inputs[0] == at(i + 3)->outputs[0] ? mul.inputs[1] : mul.inputs[0];
    std::string in;
    std::vector<float> alpha;
    if (!input(at(i)->inputs[0], &in) || !constant(alphaTensor, &alpha)) return false;
    const int32_t outTensor = at(i + 5)->outputs[0];
    const std::string name = layerName(outTensor);
    record(outTensor, out_->addLayer("PReLU", name, {in}, alpha.size() == 1 ? "1 0" : "0 0"));
    out_->addPreluWeights(name, std::move(alpha));
    return true;
  }
  bool softmax(size_t i) {
    std::string in;
    if (!input(at(i)->inputs[0], &in)) return false;
    const int32_t outTensor = at(i + 4)->outputs[0];
    record(outTensor, out_->addLayer("SoftmaxCaffe", layerName(outTensor), {in}, "1"));
    return true;
  }

  const TfModel& m_;
  KelvoNet* out_;
  std::string prefix_;
  std::string* error_;
  bool firstConv_ = true;
  std::map<int32_t, std::string> blob_;
  std::map<int32_t, int> layer_;
};

}  // namespace

const CascadeLayout& cascadeLayout(CascadeStage stage) { return kLayouts[static_cast<int>(stage)]; }

bool convertCascade(const TfModel& source, CascadeStage stage, KelvoNet* out, std::string* error,
                    const std::string& inputName) {
  const CascadeLayout& L = cascadeLayout(stage);
  const int32_t prob = source.findTensor(L.prefix + "/prob1");
  const int32_t offsets = source.findTensor(L.offsetsTensor);
  if (prob < 0 || offsets < 0) {
    *error = "the " + L.prefix + " graph lacks its score or offset output";
    return false;
  }
  if (L.inputSide == 0)
    out->setInput(inputName, "1", "3", "%d", "%d");
  else
    out->setInput(inputName, "1", "3", std::to_string(L.inputSide), std::to_string(L.inputSide));
  GraphConverter g(source, out, "", error);
  if (!g.run(inputName, {prob, offsets}, offsets, L.offsetScale)) return false;
  if (g.layerOf(prob) != L.scoreId || g.layerOf(offsets) >= L.offsetsId) {
    *error = "the " + L.prefix + " graph does not place its outputs where the detection reads them";
    return false;
  }
  out->addLayer("Dropout", "offsets", {*g.blobOf(offsets)}, "0");
  return out->layerCount() == L.offsetsId + 1 || (*error = "unexpected layer count", false);
}

int appendOutputNet(const TfModel& source, const std::string& input, const std::string& prefix, KelvoNet* out,
                    std::string* error) {
  const int32_t prob = source.findTensor("onet/prob1");
  if (prob < 0) {
    *error = "the onet graph lacks its score output";
    return -1;
  }
  GraphConverter g(source, out, prefix, error);
  if (!g.run(input, {prob}, -1, 0.0f)) return -1;
  return g.layerOf(prob);
}

}  // namespace modelconv
