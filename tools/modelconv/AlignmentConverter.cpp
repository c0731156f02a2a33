#include "tools/modelconv/AlignmentConverter.h"

#include <cmath>

namespace modelconv {

namespace {

using PointMix = std::vector<std::pair<int, float>>;

// Point at parameter t along the polyline through `idx` (closed: back to the first).
PointMix along(const std::vector<int>& idx, float t, bool closed) {
  const int n = static_cast<int>(idx.size());
  const int k = static_cast<int>(std::floor(t));
  const float f = t - static_cast<float>(k);
  const int a = k % n, b = closed ? (k + 1) % n : std::min(k + 1, n - 1);
  if (f == 0.0f || a == b) return {{idx[static_cast<size_t>(a)], 1.0f}};
  return {{idx[static_cast<size_t>(a)], 1.0f - f}, {idx[static_cast<size_t>(b)], f}};
}

std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

void resample(std::vector<PointMix>& map, const std::vector<int>& idx, int count, bool closed) {
  const float span = closed ? static_cast<float>(idx.size()) : static_cast<float>(idx.size() - 1);
  const float step = span / static_cast<float>(closed ? count : count - 1);
  for (int i = 0; i < count; ++i) map.push_back(along(idx, static_cast<float>(i) * step, closed));
}

std::vector<PointMix> buildMap() {
  // 68-point layout: jaw 0-16, brows 17-21 and 22-26, nose 27-35, eyes 36-41 and 42-47, mouth 48-67 (outer
  // 48-59 from the image-left corner, inner 60-67). "Left" groups of the 82 layout are the image-left ones.
  std::vector<PointMix> m;
  resample(m, range(17, 21), 8, false);  // left eyebrow
  resample(m, range(22, 26), 8, false);  // right eyebrow
  resample(m, range(36, 41), 8, true);   // left eye
  resample(m, range(42, 47), 8, true);   // right eye
  for (int i : {30, 27, 28, 29, 31, 32, 33, 34, 35, 28, 29}) m.push_back({{i, 1.0f}});  // nose: tip first
  for (int i : range(48, 59)) m.push_back({{i, 1.0f}});                               // mouth: corners at 0 and 6
  for (int i : {61, 62, 63, 65, 66, 67}) m.push_back({{i, 1.0f}});
  resample(m, range(0, 16), 19, false);  // face profile
  for (int eye : {36, 42}) {             // pupils: eye centres
    PointMix p;
    for (int k = 0; k < 6; ++k) p.push_back({eye + k, 1.0f / 6.0f});
    m.push_back(p);
  }
  return m;
}

const WeightArray* find(const std::map<std::string, WeightArray>& s, const std::string& name, size_t count,
                        std::string* error) {
  auto it = s.find(name);
  if (it == s.end() || it->second.values.size() != count) {
    *error = "landmark weights \"" + name + "\" missing or of another size";
    return nullptr;
  }
  return &it->second;
}

// One dense OIHW 3 × 3 kernel from a depthwise (HWC1) and pointwise (11IO) pair, or a plain HWIO filter.
bool foldedKernel(const std::map<std::string, WeightArray>& s, const std::string& prefix, int in, int outCh,
                  std::vector<float>* k, std::vector<float>* bias, std::string* error) {
  k->assign(static_cast<size_t>(outCh) * in * 9, 0.0f);
  const WeightArray* b = find(s, prefix + "/bias", static_cast<size_t>(outCh), error);
  if (!b) return false;
  *bias = b->values;
  if (const auto it = s.find(prefix + "/filters"); it != s.end()) {
    const WeightArray* f = find(s, prefix + "/filters", static_cast<size_t>(9) * in * outCh, error);
    if (!f) return false;
    for (int o = 0; o < outCh; ++o)
      for (int i = 0; i < in; ++i)
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 3; ++x)
            (*k)[((static_cast<size_t>(o) * in + i) * 3 + y) * 3 + x] = f->values[((static_cast<size_t>(y) * 3 + x) * in + i) * outCh + o];
    return true;
  }
  const WeightArray* dw = find(s, prefix + "/depthwise_filter", static_cast<size_t>(9) * in, error);
  const WeightArray* pw = dw ? find(s, prefix + "/pointwise_filter", static_cast<size_t>(in) * outCh, error) : nullptr;
  if (!pw) return false;
  for (int o = 0; o < outCh; ++o)
    for (int i = 0; i < in; ++i)
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
          (*k)[((static_cast<size_t>(o) * in + i) * 3 + y) * 3 + x] =
              pw->values[static_cast<size_t>(i) * outCh + o] * dw->values[(static_cast<size_t>(y) * 3 + x) * in + i];
  return true;
}

std::string convTokens(int in, int out, int stride, int kernel) {
  return "1 " + std::to_string(in) + " " + std::to_string(out) + " " + std::to_string(kernel) + " " +
         std::to_string(kernel) + " " + std::to_string(stride) + " " + std::to_string(stride) + " 0 0 1 0 1 1";
}

}  // namespace

const std::vector<std::vector<std::pair<int, float>>>& landmarkMap68To82() {
  static const std::vector<PointMix> map = buildMap();
  return map;
}

bool convertAlignment(const std::map<std::string, WeightArray>& s, KelvoNet* out, std::string* error) {
  out->setInput("data", "1", "1", "112", "112");
  // Layer 0: gray (p − 128) / 128 to (p − mean) / 255 per channel.
  std::vector<float> w0(3, 128.0f / 255.0f), b0(3);
  for (int c = 0; c < 3; ++c) b0[static_cast<size_t>(c)] = (128.0f - kLandmarkMeanRgb[c]) / 255.0f;
  out->addLayer("Convolution", "rgb", {"data"}, convTokens(1, 3, 1, 1));
  out->addConvWeights("rgb", w0, b0);
  std::string x = "rgb";
  int in = 3;
  const int widths[3] = {32, 64, 128};
  for (int blk = 0; blk < 3; ++blk) {
    const std::string p = "dense" + std::to_string(blk);
    const int ch = widths[blk];
    std::vector<float> k, b;
    if (!foldedKernel(s, p + "/conv0", in, ch, &k, &b, error)) return false;
    out->addLayer("Convolution", p + "_conv0", {x}, convTokens(in, ch, 2, 3));
    out->addConvWeights(p + "_conv0", k, b);
    out->addLayer("ReLU", p + "_out1", {p + "_conv0"}, "");
    if (!foldedKernel(s, p + "/conv1", ch, ch, &k, &b, error)) return false;
    for (int c = 0; c < ch; ++c) k[((static_cast<size_t>(c) * ch + c) * 3 + 1) * 3 + 1] += 1.0f;  // + out1
    out->addLayer("Convolution", p + "_sum12", {p + "_out1"}, convTokens(ch, ch, 1, 3));
    out->addConvWeights(p + "_sum12", k, b);
    out->addLayer("ReLU", p + "_in3", {p + "_sum12"}, "");
    if (!foldedKernel(s, p + "/conv2", ch, ch, &k, &b, error)) return false;
    out->addLayer("Convolution", p + "_conv2", {p + "_in3"}, convTokens(ch, ch, 1, 3));
    out->addConvWeights(p + "_conv2", k, b);
    out->addLayer("Eltwise", p + "_sum", {p + "_sum12", p + "_conv2"}, "1 0");
    out->addLayer("ReLU", p + "_out", {p + "_sum"}, "");
    x = p + "_out";
    in = ch;
  }
  // Layer 22: pooling, fully connected (weights [in][out]), × 112 and the 68-to-82 map in one product.
  const WeightArray* fw = find(s, "fc/weights", static_cast<size_t>(128) * 136, error);
  const WeightArray* fb = fw ? find(s, "fc/bias", 136, error) : nullptr;
  if (!fb) return false;
  const auto& map = landmarkMap68To82();
  const int K = 128 * 14 * 14;
  std::vector<float> w(static_cast<size_t>(164) * K, 0.0f), b(164, 0.0f);
  for (size_t pt = 0; pt < map.size(); ++pt)
    for (int axis = 0; axis < 2; ++axis) {
      const size_t row = 2 * pt + static_cast<size_t>(axis);
      for (const auto& [src, weight] : map[pt]) {
        const size_t col68 = 2 * static_cast<size_t>(src) + static_cast<size_t>(axis);
        b[row] += 112.0f * weight * fb->values[col68];
        for (int c = 0; c < 128; ++c) {
          const float v = 112.0f * weight * fw->values[static_cast<size_t>(c) * 136 + col68] / 196.0f;
          for (int e = 0; e < 196; ++e) w[row * K + static_cast<size_t>(c) * 196 + static_cast<size_t>(e)] += v;
        }
      }
    }
  const int pointsLayer = out->addLayer("InnerProduct", "points", {x}, "164 1 0 1");
  out->addInnerProductWeights("points", std::move(w), std::move(b));
  if (pointsLayer != 22) {
    *error = "landmark layers out of place";
    return false;
  }
  std::string last = "points";
  for (int i = 23; i < 32; ++i) {
    const std::string name = "pass" + std::to_string(i);
    out->addLayer("Dropout", name, {last}, "0");
    last = name;
  }
  out->addLayer("InnerProduct", "score", {last}, "2 1 0 1");
  out->addInnerProductWeights("score", std::vector<float>(2 * 164, 0.0f), {0.0f, 1.0f});
  return true;
}

}  // namespace modelconv
