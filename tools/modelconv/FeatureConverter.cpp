#include "tools/modelconv/FeatureConverter.h"

#include <cmath>

namespace modelconv {

namespace {

// The frame's reference positions (eye, eye, nose tip, mouth corner, mouth corner) of the feature crop.
constexpr float kFrameAnchors[10] = {87, 99, 161, 99, 124, 138, 97, 182, 151, 182};
constexpr float kMeanRgb[3] = {122.782f, 117.001f, 104.298f};

const WeightArray* find(const std::map<std::string, WeightArray>& s, const std::string& name, size_t count,
                        std::string* error) {
  auto it = s.find(name);
  if (it == s.end() || it->second.values.size() != count) {
    *error = "recognition weights \"" + name + "\" missing or of another size";
    return nullptr;
  }
  return &it->second;
}

std::string convTokens(int in, int out, int k, int stride, int padType) {
  return "1 " + std::to_string(in) + " " + std::to_string(out) + " " + std::to_string(k) + " " + std::to_string(k) +
         " " + std::to_string(stride) + " " + std::to_string(stride) + " 0 0 1 " + std::to_string(padType) + " 1 1";
}

class Builder {
 public:
  Builder(const std::map<std::string, WeightArray>& s, KelvoNet* out, std::string* error)
      : s_(s), out_(out), error_(error) {}

  // conv (HWIO) + bias, then scale (× weights + biases), folded into one OIHW convolution.
  bool conv(const std::string& p, const std::string& in, int inC, int outC, int k, int stride, int padType,
            bool relu, bool reverseInput, std::string* name) {
    const WeightArray* f = find(s_, p + "/conv/filters", static_cast<size_t>(k) * k * inC * outC, error_);
    const WeightArray* b = f ? find(s_, p + "/conv/bias", static_cast<size_t>(outC), error_) : nullptr;
    const WeightArray* sw = b ? find(s_, p + "/scale/weights", static_cast<size_t>(outC), error_) : nullptr;
    const WeightArray* sb = sw ? find(s_, p + "/scale/biases", static_cast<size_t>(outC), error_) : nullptr;
    if (!sb) return false;
    std::vector<float> w(static_cast<size_t>(outC) * inC * k * k), bias(static_cast<size_t>(outC));
    for (int o = 0; o < outC; ++o) {
      const float m = sw->values[static_cast<size_t>(o)];
      bias[static_cast<size_t>(o)] = b->values[static_cast<size_t>(o)] * m + sb->values[static_cast<size_t>(o)];
      for (int i = 0; i < inC; ++i)
        for (int y = 0; y < k; ++y)
          for (int x = 0; x < k; ++x) {
            const int si = reverseInput ? inC - 1 - i : i;
            w[((static_cast<size_t>(o) * inC + i) * k + y) * k + x] =
                m * f->values[((static_cast<size_t>(y) * k + x) * inC + si) * outC + o];
          }
    }
    std::string layer = p;
    for (char& c : layer)
      if (c == '/') c = '_';
    out_->addLayer("Convolution", layer, {in}, convTokens(inC, outC, k, stride, padType));
    out_->addConvWeights(layer, std::move(w), std::move(bias));
    *name = layer;
    if (relu) {
      out_->addLayer("ReLU", layer + "_relu", {layer}, "");
      *name = layer + "_relu";
    }
    return true;
  }

  // residual: relu(conv2(conv1(x)) + x); residualDown: the shortcut averaged 2 × 2 and padded with zero channels,
  // the main path padded with a zero row and column where it came out smaller.
  bool residual(const std::string& p, std::string* x, int* c, int* side, bool down) {
    const int inC = *c, outC = down ? 2 * inC : inC;
    std::string a, b;
    if (!conv(p + "/conv1", *x, inC, outC, 3, down ? 2 : 1, down ? 1 : 0, true, false, &a)) return false;
    if (!conv(p + "/conv2", a, outC, outC, 3, 1, 0, false, false, &b)) return false;
    std::string shortcut = *x;
    if (down) {
      const int mainSide = (*side - 3) / 2 + 1, pooledSide = *side / 2;
      if (pooledSide != mainSide) {
        if (pooledSide != mainSide + 1) return fail("unexpected sizes in " + p);
        out_->addLayer("Pad", b + "_pad", {b}, "0 0 0 1 0 1");
        b += "_pad";
      }
      std::vector<float> w(static_cast<size_t>(outC) * inC * 4, 0.0f);
      for (int i = 0; i < inC; ++i)
        for (int e = 0; e < 4; ++e) w[(static_cast<size_t>(i) * inC + i) * 4 + static_cast<size_t>(e)] = 0.25f;
      shortcut = b + "_shortcut";
      out_->addLayer("Convolution", shortcut, {*x}, convTokens(inC, outC, 2, 2, 1));
      out_->addConvWeights(shortcut, std::move(w), std::vector<float>(static_cast<size_t>(outC), 0.0f));
      *side = pooledSide;
    }
    std::string layer = p;
    for (char& ch : layer)
      if (ch == '/') ch = '_';
    out_->addLayer("Eltwise", layer + "_sum", {b, shortcut}, "1 0");
    out_->addLayer("ReLU", layer + "_out", {layer + "_sum"}, "");
    *x = layer + "_out";
    *c = outC;
    return true;
  }

  bool fail(const std::string& why) {
    *error_ = why;
    return false;
  }

 private:
  const std::map<std::string, WeightArray>& s_;
  KelvoNet* out_;
  std::string* error_;
};


}  // namespace

// The mean of the net's 128 values over faces of packaged photos that the checks do not use (the opencv-doc
// tutorial images imgs.jpg, ab-1.jpg, 227943776_1.jpg, Basic_Linear_Transform_Tutorial_Result_big.jpg,
// faceDetection.png, julia_facedetect_sample.jpg, face_swapped.jpg: seven faces through detection, alignment and
// this net). The net's values share a large common part, which puts the cosine of two different people near 0.85;
// subtracting it (as the last layer's bias) spreads the cosines over the range the clustering's 0.55 and 0.75 are
// set for.
const float kFeatureCentre[128] = {
    -0.103658751f, 0.122258313f, 0.057481084f, -0.11485149f, -0.125401288f, 0.0127093727f, -0.0458385088f, -0.0787849575f,
    0.189109921f, -0.0919918194f, 0.160912082f, -0.00881036092f, -0.258635134f, 0.00197239104f, -0.0573217981f, 0.126450211f,
    -0.160306051f, -0.116699018f, -0.13336356f, -0.134185269f, 0.00903417077f, 0.0980953798f, 0.0389731489f, 0.0256890152f,
    -0.133670896f, -0.27264902f, -0.0558096431f, -0.0883969441f, 0.0287027191f, -0.108176388f, 0.0399487242f, 0.033586923f,
    -0.182163969f, -0.0404573604f, 0.0202638041f, 0.090713717f, -0.0526345037f, -0.098946549f, 0.154367894f, 0.0116393371f,
    -0.142285436f, -0.0130374506f, 0.0628679842f, 0.257087916f, 0.189933404f, 0.000177181195f, 0.0350088663f, -0.0914868712f,
    0.160916254f, -0.28033942f, 0.0728055909f, 0.118528537f, 0.103083663f, 0.0763401985f, 0.105208091f, -0.146795318f,
    0.0434099659f, 0.173200056f, -0.158848763f, 0.112541147f, 0.098537311f, -0.0868369415f, -0.0421634912f, -0.049377583f,
    0.205679685f, 0.090761587f, -0.131469563f, -0.147966057f, 0.164469093f, -0.131410047f, -0.0655440092f, 0.111190833f,
    -0.0992254615f, -0.145412207f, -0.282071561f, 0.0557123944f, 0.4235017f, 0.145090804f, -0.137447461f, -0.00958052464f,
    -0.0813169107f, 0.0146144414f, 0.01265225f, 0.0842456445f, -0.106523037f, -0.0560015664f, -0.0956176966f, 0.0465721786f,
    0.227700546f, -0.0167073347f, -0.0660420135f, 0.240873411f, 0.0322247408f, 0.00897422712f, -0.00617032824f, 0.062307518f,
    -0.13783513f, -0.0326079465f, -0.0931604952f, 0.000915875367f, 0.0386425145f, -0.0908985138f, -0.0240626633f, 0.115323626f,
    -0.147869498f, 0.159506366f, -0.0400347374f, -0.0243230145f, -0.0205332544f, -0.0152984699f, -0.0821984634f, -0.0194139779f,
    0.176826358f, -0.24821569f, 0.169288516f, 0.170456737f, 0.0536400974f, 0.146956891f, 0.064895682f, 0.0737624019f,
    0.0327115916f, -0.0125205023f, -0.119094253f, -0.10431172f, 0.0319352448f, -0.0348177478f, 0.0194077659f, 0.051450789f,
};

const float kChipAnchors[10] = {
    // The net's chips: 150 pixels for the mean face spread with a quarter of padding each side, i.e. chip = (mean
    // face position + 0.25) × 100, at the eye centres, the nose tip and the mouth corners of that mean face.
    47.55f, 46.60f, 100.48f, 46.60f, 74.01f, 76.56f, 50.41f, 103.02f, 97.61f, 103.02f};

void chipSimilarity(float* s, float* tx, float* ty) {
  // Least squares c = s f + t (no rotation: both point sets are mirror-symmetric about a vertical line).
  double fx = 0, fy = 0, cx = 0, cy = 0;
  for (int i = 0; i < 5; ++i) {
    fx += kFrameAnchors[2 * i] / 5.0;
    fy += kFrameAnchors[2 * i + 1] / 5.0;
    cx += kChipAnchors[2 * i] / 5.0;
    cy += kChipAnchors[2 * i + 1] / 5.0;
  }
  double num = 0, den = 0;
  for (int i = 0; i < 5; ++i) {
    const double dfx = kFrameAnchors[2 * i] - fx, dfy = kFrameAnchors[2 * i + 1] - fy;
    num += dfx * (kChipAnchors[2 * i] - cx) + dfy * (kChipAnchors[2 * i + 1] - cy);
    den += dfx * dfx + dfy * dfy;
  }
  *s = static_cast<float>(num / den);
  *tx = static_cast<float>(cx - num / den * fx);
  *ty = static_cast<float>(cy - num / den * fy);
}

std::vector<float> chipResampleWeights(float s, float t) {
  std::vector<float> w(static_cast<size_t>(kFeatureChip) * kFeatureFrame, 0.0f);
  for (int c = 0; c < kFeatureChip; ++c) {
    const double f = (c - t) / s;
    const int f0 = static_cast<int>(std::floor(f));
    const double a = f - f0;
    if (f0 >= 0 && f0 < kFeatureFrame) w[static_cast<size_t>(c) * kFeatureFrame + f0] += static_cast<float>(1 - a);
    if (f0 + 1 >= 0 && f0 + 1 < kFeatureFrame) w[static_cast<size_t>(c) * kFeatureFrame + f0 + 1] += static_cast<float>(a);
  }
  return w;
}

bool convertFeature(const std::map<std::string, WeightArray>& s, KelvoNet* out, std::string* error) {
  const std::string F = std::to_string(kFeatureFrame), C = std::to_string(kFeatureChip);
  out->setInput("data", "1", "3", F, F);
  float sc, tx, ty;
  chipSimilarity(&sc, &tx, &ty);
  out->addLayer("InnerProduct", "cols", {"data"}, C + " 1 0 3");
  out->addInnerProductWeights("cols", chipResampleWeights(sc, tx), std::vector<float>(kFeatureChip, 0.0f));
  out->addLayer("Reshape", "cols_map", {"cols"}, "0 -1 4 1 3 " + F + " " + C);
  out->addLayer("Permute", "cols_t", {"cols_map"}, "4 0 1 3 2");
  out->addLayer("InnerProduct", "rows", {"cols_t"}, C + " 1 0 3");
  out->addInnerProductWeights("rows", chipResampleWeights(sc, ty), std::vector<float>(kFeatureChip, 0.0f));
  out->addLayer("Reshape", "rows_map", {"rows"}, "0 -1 4 1 3 " + C + " " + C);
  out->addLayer("Permute", "chip", {"rows_map"}, "4 0 1 3 2");
  // Planes B, G, R of bytes to (v − mean) / 255; the first convolution then takes them in R, G, B order.
  std::vector<float> scale(3, 1.0f / 255.0f), bias(3);
  for (int c = 0; c < 3; ++c) bias[static_cast<size_t>(c)] = -kMeanRgb[2 - c] / 255.0f;
  out->addLayer("Scale", "normalised", {"chip"}, "1 1 1");
  out->addScaleWeights("normalised", scale, bias);

  Builder b(s, out, error);
  std::string x;
  if (!b.conv("conv32_down", "normalised", 3, 32, 7, 2, 1, true, true, &x)) return false;
  out->addLayer("Pooling", "pool", {x}, "0 3 3 2 2 0 0 -1 -1 1");
  x = "pool";
  int ch = 32, side = ((kFeatureChip - 7) / 2 + 1 - 3) / 2 + 1;
  const struct {
    const char* name;
    bool down;
  } blocks[] = {{"conv32_1", false},   {"conv32_2", false},  {"conv32_3", false},  {"conv64_down", true},
                {"conv64_1", false},   {"conv64_2", false},  {"conv64_3", false},  {"conv128_down", true},
                {"conv128_1", false},  {"conv128_2", false}, {"conv256_down", true}, {"conv256_1", false},
                {"conv256_2", false},  {"conv256_down_out", false}};
  for (const auto& blk : blocks) {
    const bool down = blk.down || std::string(blk.name) == "conv256_down_out";
    if (std::string(blk.name) == "conv256_down_out") {
      // The last down block keeps 256 channels: its shortcut is the plain average.
      std::string a, c2;
      if (!b.conv("conv256_down_out/conv1", x, ch, ch, 3, 2, 1, true, false, &a) ||
          !b.conv("conv256_down_out/conv2", a, ch, ch, 3, 1, 0, false, false, &c2))
        return false;
      const int mainSide = (side - 3) / 2 + 1, pooledSide = side / 2;
      if (pooledSide == mainSide + 1) {
        out->addLayer("Pad", c2 + "_pad", {c2}, "0 0 0 1 0 1");
        c2 += "_pad";
      } else if (pooledSide != mainSide) {
        return b.fail("unexpected sizes in the last block");
      }
      out->addLayer("Pooling", "down_out_shortcut", {x}, "1 2 2 2 2 0 0 -1 -1 1");
      out->addLayer("Eltwise", "down_out_sum", {c2, "down_out_shortcut"}, "1 0");
      out->addLayer("ReLU", "down_out", {"down_out_sum"}, "");
      x = "down_out";
      side = pooledSide;
      continue;
    }
    if (!b.residual(blk.name, &x, &ch, &side, down)) return false;
  }
  // Global average over side × side and the fully connected layer ([256][128]) less the centre, padded to 256.
  const WeightArray* fc = find(s, "fc", static_cast<size_t>(256) * 128, error);
  if (!fc) return false;
  const int cells = side * side, K = ch * cells;
  std::vector<float> w(static_cast<size_t>(256) * K, 0.0f);
  for (int o = 0; o < 128; ++o)
    for (int c = 0; c < ch; ++c)
      for (int e = 0; e < cells; ++e)
        w[static_cast<size_t>(o) * K + static_cast<size_t>(c) * cells + e] =
            fc->values[static_cast<size_t>(c) * 128 + o] / static_cast<float>(cells);
  std::vector<float> centred(256, 0.0f);
  for (int o = 0; o < 128; ++o) centred[static_cast<size_t>(o)] = -kFeatureCentre[o];
  out->addLayer("InnerProduct", "feature", {x}, "256 1 0 1");
  out->addInnerProductWeights("feature", std::move(w), std::move(centred));
  return true;
}

}  // namespace modelconv
