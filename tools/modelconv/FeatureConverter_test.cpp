// The converted feature net in kelvo against a plain-loop run of the source recognition net in its own layout
// (NHWC, HWIO filters, conv, bias and scale as separate steps, the down blocks' zero padding) on the chip the
// converted net resamples from the frame (the converted net's fixed centre added back). Skipped with the reason when the fetched package is absent.
#include "kelvo/inst/kvoctrl.h"
#include "tools/modelconv/FeatureConverter.h"
#include "tools/modelconv/ModelFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace modelconv {
namespace {

struct Map {
  int h = 0, w = 0, c = 0;
  std::vector<float> v;
};

using Weights = std::map<std::string, WeightArray>;

// conv (HWIO, SAME or VALID) + bias, × scale weights + scale biases, optional ReLU.
Map convLayer(const Weights& W, const Map& x, const std::string& p, int stride, bool valid, bool relu) {
  const WeightArray& f = W.at(p + "/conv/filters");
  const int k = f.shape[0], outC = f.shape[3];
  Map y;
  y.c = outC;
  y.h = valid ? (x.h - k) / stride + 1 : (x.h + stride - 1) / stride;
  y.w = valid ? (x.w - k) / stride + 1 : (x.w + stride - 1) / stride;
  const int ph = valid ? 0 : std::max((y.h - 1) * stride + k - x.h, 0) / 2;
  const int pw = valid ? 0 : std::max((y.w - 1) * stride + k - x.w, 0) / 2;
  y.v.assign(static_cast<size_t>(y.h) * y.w * outC, 0.0f);
  const auto& b = W.at(p + "/conv/bias").values;
  const auto& sw = W.at(p + "/scale/weights").values;
  const auto& sb = W.at(p + "/scale/biases").values;
  for (int oy = 0; oy < y.h; ++oy)
    for (int ox = 0; ox < y.w; ++ox)
      for (int o = 0; o < outC; ++o) {
        double acc = 0;
        for (int ky = 0; ky < k; ++ky)
          for (int kx = 0; kx < k; ++kx) {
            const int iy = oy * stride - ph + ky, ix = ox * stride - pw + kx;
            if (iy < 0 || iy >= x.h || ix < 0 || ix >= x.w) continue;
            const float* xp = &x.v[(static_cast<size_t>(iy) * x.w + ix) * x.c];
            for (int i = 0; i < x.c; ++i)
              acc += double{xp[i]} * f.values[((static_cast<size_t>(ky) * k + kx) * x.c + i) * outC + o];
          }
        float r = (static_cast<float>(acc) + b[static_cast<size_t>(o)]) * sw[static_cast<size_t>(o)] + sb[static_cast<size_t>(o)];
        y.v[(static_cast<size_t>(oy) * y.w + ox) * outC + o] = relu ? std::max(r, 0.0f) : r;
      }
  return y;
}

Map pool(const Map& x, bool max, int k) {
  Map y{(x.h - k) / 2 + 1, (x.w - k) / 2 + 1, x.c, {}};
  y.v.assign(static_cast<size_t>(y.h) * y.w * y.c, 0.0f);
  for (int oy = 0; oy < y.h; ++oy)
    for (int ox = 0; ox < y.w; ++ox)
      for (int c = 0; c < x.c; ++c) {
        float m = max ? -1e30f : 0.0f;
        for (int ky = 0; ky < k; ++ky)
          for (int kx = 0; kx < k; ++kx) {
            const float v = x.v[((static_cast<size_t>(oy) * 2 + ky) * x.w + ox * 2 + kx) * x.c + c];
            m = max ? std::max(m, v) : m + v / static_cast<float>(k * k);
          }
        y.v[(static_cast<size_t>(oy) * y.w + ox) * y.c + c] = m;
      }
  return y;
}

Map residual(const Weights& W, const Map& x, const std::string& p, bool down) {
  Map out = convLayer(W, convLayer(W, x, p + "/conv1", down ? 2 : 1, down, true), p + "/conv2", 1, false, false);
  Map sc = down ? pool(x, false, 2) : x;
  Map sum{sc.h, sc.w, out.c, std::vector<float>(static_cast<size_t>(sc.h) * sc.w * out.c, 0.0f)};
  for (int y = 0; y < sc.h; ++y)
    for (int xx = 0; xx < sc.w; ++xx)
      for (int c = 0; c < out.c; ++c) {
        float v = c < sc.c ? sc.v[(static_cast<size_t>(y) * sc.w + xx) * sc.c + c] : 0.0f;
        if (y < out.h && xx < out.w) v += out.v[(static_cast<size_t>(y) * out.w + xx) * out.c + c];
        sum.v[(static_cast<size_t>(y) * sum.w + xx) * sum.c + c] = std::max(v, 0.0f);
      }
  return sum;
}

std::vector<float> sourceDescriptor(const Weights& W, const Map& rgb150) {
  Map x = pool(convLayer(W, rgb150, "conv32_down", 2, true, true), true, 3);
  for (const char* b : {"conv32_1", "conv32_2", "conv32_3"}) x = residual(W, x, b, false);
  x = residual(W, x, "conv64_down", true);
  for (const char* b : {"conv64_1", "conv64_2", "conv64_3"}) x = residual(W, x, b, false);
  x = residual(W, x, "conv128_down", true);
  for (const char* b : {"conv128_1", "conv128_2"}) x = residual(W, x, b, false);
  x = residual(W, x, "conv256_down", true);
  for (const char* b : {"conv256_1", "conv256_2"}) x = residual(W, x, b, false);
  x = residual(W, x, "conv256_down_out", true);
  std::vector<float> avg(static_cast<size_t>(x.c), 0.0f), out(128);
  for (int p = 0; p < x.h * x.w; ++p)
    for (int c = 0; c < x.c; ++c) avg[static_cast<size_t>(c)] += x.v[static_cast<size_t>(p) * x.c + c] / static_cast<float>(x.h * x.w);
  for (int o = 0; o < 128; ++o) {
    double acc = 0;
    for (int c = 0; c < x.c; ++c) acc += double{avg[static_cast<size_t>(c)]} * W.at("fc").values[static_cast<size_t>(c) * 128 + o];
    out[static_cast<size_t>(o)] = static_cast<float>(acc);
  }
  return out;
}

bool loadRecognitionWeights(Weights* w, std::string* why) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string base = std::string(root ? root : "") + "/face-api/package/model/face_recognition_model";
  std::string manifest, bytes, error;
  if (!std::filesystem::exists(base + ".bin")) {
    *why = "model package not fetched (" + base + ".bin); scripts/setup.sh fetches it";
    return false;
  }
  if (!readWhole(base + "-weights_manifest.json", kMaxManifestBytes, &manifest, &error) ||
      !readWhole(base + ".bin", 64u << 20, &bytes, &error) || !readFaceApiWeights(manifest, bytes, w, &error)) {
    *why = error;
    return false;
  }
  return true;
}

TEST(FeatureConversion, MatchesTheSourceNetOnTheResampledChip) {
  Weights w;
  std::string why, error;
  if (!loadRecognitionWeights(&w, &why)) GTEST_SKIP() << why;
  KelvoNet net;
  ASSERT_TRUE(convertFeature(w, &net, &error)) << error;
  kelvo::kelvo ctrl;
  kelvo::new_ctrl(&ctrl);
  const std::string weights = net.weights();
  ASSERT_EQ(kelvo::init_ctrl_from_memory(&ctrl, net.description().c_str(), weights.data(), weights.size()), 0);
  kelvo::KelvoInstance* inst = nullptr;
  ASSERT_EQ(kelvo::create_inst_into(&ctrl, &inst), 0);

  constexpr int F = kFeatureFrame, C = kFeatureChip;
  std::mt19937 rng(7);
  std::vector<float> frame(3 * F * F);  // planes B, G, R of byte values
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < F; ++y)
      for (int x = 0; x < F; ++x)
        frame[(static_cast<size_t>(c) * F + y) * F + x] =
            static_cast<float>((std::uniform_int_distribution<int>(0, 90)(rng) + 2 * x + y + 40 * c) % 256);
  kelvo::kvo_blob<float> in;
  in.set_shape(1, 3, F, F);
  in.data_ = frame.data();
  kelvo::kvo_blob<float> result;
  ASSERT_EQ(kelvo::forward_inst_plain(&ctrl, inst, &in, &result), 0);
  ASSERT_EQ(result.count(), 256);

  // The chip as the converted net samples it, in the source's R, G, B and normalisation.
  float s, tx, ty;
  chipSimilarity(&s, &tx, &ty);
  const std::vector<float> wx = chipResampleWeights(s, tx), wy = chipResampleWeights(s, ty);
  const float mean[3] = {122.782f, 117.001f, 104.298f};
  Map chip{C, C, 3, std::vector<float>(static_cast<size_t>(C) * C * 3)};
  for (int v = 0; v < C; ++v)
    for (int u = 0; u < C; ++u)
      for (int c = 0; c < 3; ++c) {
        double acc = 0;
        for (int y = 0; y < F; ++y) {
          const float a = wy[static_cast<size_t>(v) * F + y];
          if (a == 0) continue;
          for (int x = 0; x < F; ++x)
            acc += double{a} * wx[static_cast<size_t>(u) * F + x] * frame[(static_cast<size_t>(2 - c) * F + y) * F + x];
        }
        chip.v[(static_cast<size_t>(v) * C + u) * 3 + c] = (static_cast<float>(acc) - mean[c]) / 255.0f;
      }
  const std::vector<float> want = sourceDescriptor(w, chip);
  float maxError = 0, lo = 1e30f, hi = -1e30f;
  for (int i = 0; i < 128; ++i) {
    maxError = std::max(maxError, std::fabs(want[static_cast<size_t>(i)] - (result.data_[i] + kFeatureCentre[i])));
    lo = std::min(lo, want[static_cast<size_t>(i)]);
    hi = std::max(hi, want[static_cast<size_t>(i)]);
  }
  for (int i = 128; i < 256; ++i) EXPECT_EQ(result.data_[i], 0.0f);
  std::printf("fidelity feature: max error %.3g of range %.3g\n", maxError, hi - lo);
  EXPECT_LE(maxError, 1e-3f * (hi - lo));
  kelvo::destroy_inst(&ctrl, inst);
  kelvo::delete_ctrl(&ctrl);
}

TEST(FeatureConversion, ChipSimilarityPlacesTheFrameAnchorsNearTheChipAnchors) {
  float s, tx, ty;
  chipSimilarity(&s, &tx, &ty);
  const float frame[10] = {87, 99, 161, 99, 124, 138, 97, 182, 151, 182};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(s * frame[2 * i] + tx, kChipAnchors[2 * i], 5.0f) << i;  // the fit's residual: mouths are wider
    EXPECT_NEAR(s * frame[2 * i + 1] + ty, kChipAnchors[2 * i + 1], 5.0f) << i;
  }
  for (float t : {tx, ty}) {
    const std::vector<float> w = chipResampleWeights(s, t);
    for (int c = 0; c < kFeatureChip; ++c) {
      float sum = 0;
      for (int f = 0; f < kFeatureFrame; ++f) sum += w[static_cast<size_t>(c) * kFeatureFrame + f];
      EXPECT_NEAR(sum, 1.0f, 1e-6f);  // the chip lies inside the frame
    }
  }
}

}  // namespace
}  // namespace modelconv
