// The converted alignment net in kelvo against a plain-loop run of the source landmark net in its own layout
// (NHWC, HWIO filters, separate depthwise and pointwise steps). Skipped with the reason when the fetched
// package is absent.
#include "kelvo/inst/kvoctrl.h"
#include "tools/modelconv/AlignmentConverter.h"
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
  int h, w, c;
  std::vector<float> v;
  float& at(int y, int x, int k) { return v[(static_cast<size_t>(y) * w + x) * c + k]; }
};

int samePad(int in, int out, int stride, int k) { return std::max((out - 1) * stride + k - in, 0) / 2; }

// Depthwise 3 × 3 (HWC1) or plain (HWIO) convolution, SAME padding.
Map conv(const Map& x, const std::vector<float>& f, int outC, int stride, bool depthwise) {
  Map y{(x.h + stride - 1) / stride, (x.w + stride - 1) / stride, depthwise ? x.c : outC, {}};
  y.v.assign(static_cast<size_t>(y.h) * y.w * y.c, 0.0f);
  const int ph = samePad(x.h, y.h, stride, 3), pw = samePad(x.w, y.w, stride, 3);
  for (int oy = 0; oy < y.h; ++oy)
    for (int ox = 0; ox < y.w; ++ox)
      for (int o = 0; o < y.c; ++o) {
        double acc = 0;
        for (int ky = 0; ky < 3; ++ky)
          for (int kx = 0; kx < 3; ++kx) {
            const int iy = oy * stride - ph + ky, ix = ox * stride - pw + kx;
            if (iy < 0 || iy >= x.h || ix < 0 || ix >= x.w) continue;
            if (depthwise) {
              acc += double{x.v[(static_cast<size_t>(iy) * x.w + ix) * x.c + o]} * f[(static_cast<size_t>(ky) * 3 + kx) * x.c + o];
            } else {
              for (int i = 0; i < x.c; ++i)
                acc += double{x.v[(static_cast<size_t>(iy) * x.w + ix) * x.c + i]} *
                       f[((static_cast<size_t>(ky) * 3 + kx) * x.c + i) * outC + o];
            }
          }
        y.v[(static_cast<size_t>(oy) * y.w + ox) * y.c + o] = static_cast<float>(acc);
      }
  return y;
}

Map pointwise(const Map& x, const std::vector<float>& f, const std::vector<float>& bias) {
  const int outC = static_cast<int>(bias.size());
  Map y{x.h, x.w, outC, std::vector<float>(static_cast<size_t>(x.h) * x.w * outC)};
  for (int p = 0; p < x.h * x.w; ++p)
    for (int o = 0; o < outC; ++o) {
      double acc = bias[static_cast<size_t>(o)];
      for (int i = 0; i < x.c; ++i) acc += double{x.v[static_cast<size_t>(p) * x.c + i]} * f[static_cast<size_t>(i) * outC + o];
      y.v[static_cast<size_t>(p) * outC + o] = static_cast<float>(acc);
    }
  return y;
}

Map addBias(Map x, const std::vector<float>& b) {
  for (size_t i = 0; i < x.v.size(); ++i) x.v[i] += b[i % b.size()];
  return x;
}
Map relu(Map x) {
  for (float& v : x.v) v = std::max(v, 0.0f);
  return x;
}
Map add(Map a, const Map& b) {
  for (size_t i = 0; i < a.v.size(); ++i) a.v[i] += b.v[i];
  return a;
}

// The source net: 136 values, the 68 points as fractions of the input.
std::vector<float> sourceLandmarks(const std::map<std::string, WeightArray>& w, const std::vector<uint8_t>& gray) {
  Map x{112, 112, 3, {}};
  for (uint8_t p : gray)
    for (int c = 0; c < 3; ++c) x.v.push_back((p - kLandmarkMeanRgb[c]) / 255.0f);
  auto sep = [&](const Map& in, const std::string& p, int stride) {
    const auto& b = w.at(p + "/bias").values;
    return pointwise(conv(in, w.at(p + "/depthwise_filter").values, in.c, stride, true),
                     w.at(p + "/pointwise_filter").values, b);
  };
  for (int blk = 0; blk < 3; ++blk) {
    const std::string p = "dense" + std::to_string(blk);
    const Map out1 = relu(blk == 0 ? addBias(conv(x, w.at(p + "/conv0/filters").values, 32, 2, false),
                                             w.at(p + "/conv0/bias").values)
                                   : sep(x, p + "/conv0", 2));
    const Map out2 = sep(out1, p + "/conv1", 1);
    const Map in3 = relu(add(out1, out2));
    const Map out3 = sep(in3, p + "/conv2", 1);
    x = relu(add(add(out1, out2), out3));
  }
  std::vector<float> pooled(static_cast<size_t>(x.c), 0.0f);
  for (int p = 0; p < x.h * x.w; ++p)
    for (int c = 0; c < x.c; ++c) pooled[static_cast<size_t>(c)] += x.v[static_cast<size_t>(p) * x.c + c] / 196.0f;
  std::vector<float> out(136);
  for (int o = 0; o < 136; ++o) {
    double acc = w.at("fc/bias").values[static_cast<size_t>(o)];
    for (int c = 0; c < 128; ++c) acc += double{pooled[static_cast<size_t>(c)]} * w.at("fc/weights").values[static_cast<size_t>(c) * 136 + o];
    out[static_cast<size_t>(o)] = static_cast<float>(acc);
  }
  return out;
}

bool loadLandmarkWeights(std::map<std::string, WeightArray>* w, std::string* why) {
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string base = std::string(root ? root : "") + "/face-api/package/model/face_landmark_68_tiny_model";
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

TEST(AlignmentConversion, MatchesTheSourceNetThroughThePointMap) {
  std::map<std::string, WeightArray> w;
  std::string why, error;
  if (!loadLandmarkWeights(&w, &why)) GTEST_SKIP() << why;
  KelvoNet net;
  ASSERT_TRUE(convertAlignment(w, &net, &error)) << error;
  kelvo::kelvo ctrl;
  kelvo::new_ctrl(&ctrl);
  const std::string weights = net.weights();
  ASSERT_EQ(kelvo::init_ctrl_from_memory(&ctrl, net.description().c_str(), weights.data(), weights.size()), 0);
  kelvo::KelvoInstance* inst = nullptr;
  ASSERT_EQ(kelvo::create_inst_into(&ctrl, &inst), 0);
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> gray(112 * 112);
    for (int y = 0; y < 112; ++y)
      for (int x = 0; x < 112; ++x)
        gray[static_cast<size_t>(y) * 112 + x] = static_cast<uint8_t>((std::uniform_int_distribution<int>(0, 120)(rng) + x + y) % 256);
    std::vector<float> planes;
    for (uint8_t p : gray) planes.push_back((p - 128.0f) * 0.0078125f);
    kelvo::kvo_blob<float> in;
    in.set_shape(1, 1, 112, 112);
    in.data_ = planes.data();
    kelvo::shared_blob_lists outs;
    ASSERT_EQ(kelvo::forward_inst(&ctrl, inst, &in, {22, 32}, &outs), 0);
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_EQ(outs[0][0]->count(), 164);
    ASSERT_GE(outs[1][0]->count(), 2);
    EXPECT_EQ(outs[1][0]->data[1], 1.0f);

    const std::vector<float> src = sourceLandmarks(w, gray);
    const auto& map = landmarkMap68To82();
    float maxError = 0, lo = 1e30f, hi = -1e30f;
    for (size_t pt = 0; pt < 82; ++pt)
      for (int axis = 0; axis < 2; ++axis) {
        double want = 0;
        for (const auto& [i, f] : map[pt]) want += 112.0 * f * src[2 * static_cast<size_t>(i) + static_cast<size_t>(axis)];
        const float got = outs[0][0]->data[static_cast<std::ptrdiff_t>(2 * pt + static_cast<size_t>(axis))];
        maxError = std::max(maxError, std::fabs(static_cast<float>(want) - got));
        lo = std::min(lo, static_cast<float>(want));
        hi = std::max(hi, static_cast<float>(want));
      }
    std::printf("fidelity alignment seed %u: max error %.3g of range %.3g\n", seed, maxError, hi - lo);
    EXPECT_LE(maxError, 1e-3f * (hi - lo));
  }
  kelvo::destroy_inst(&ctrl, inst);
  kelvo::delete_ctrl(&ctrl);
}

TEST(AlignmentConversion, PointMapKeepsTheAnchorsTheFeaturesRead) {
  const auto& map = landmarkMap68To82();
  ASSERT_EQ(map.size(), 82u);
  for (const auto& mix : map) {
    float sum = 0;
    for (const auto& [i, f] : mix) {
      EXPECT_TRUE(i >= 0 && i < 68);
      sum += f;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);  // every point an affine mix: the map commutes with moving the face
  }
  // Nose tip, mouth corners (flat 82 order: nose 32-42, mouth 43-60).
  EXPECT_EQ(map[32], (std::vector<std::pair<int, float>>{{30, 1.0f}}));
  EXPECT_EQ(map[43], (std::vector<std::pair<int, float>>{{48, 1.0f}}));
  EXPECT_EQ(map[49], (std::vector<std::pair<int, float>>{{54, 1.0f}}));
}

}  // namespace
}  // namespace modelconv
