#include "tools/modelconv/SceneHead.h"

#include "Brelan/SDK/Src/classify_image_label/LabelTables.h"

#include <algorithm>
#include <cmath>

namespace modelconv {

// Detector classes in their published order; labels by their index in the label library's table.
const std::array<int8_t, kSceneClassCount> kSceneClassLabel = {
    8,                                   // person: portrait
    64, 59, -1, 61, 59, 62, 59, 63,      // bicycle, car, motorcycle, aeroplane, bus, train, truck, boat
    -1, -1, -1, -1, -1,                  // traffic light, fire hydrant, stop sign, parking meter, bench
    3, 0, 1,                             // bird, cat, dog
    5, 5, 5, 5, 5, 5, 5,                 // horse, sheep, cow, elephant, bear, zebra, giraffe: animal
    72, -1, 72, 73, 72,                  // backpack, umbrella, handbag, tie (clothes), suitcase
    78, 78, 78, 78, 78, 78, 78, 78, 78, 78,  // frisbee .. tennis racket: sport
    15, 17, 15,                          // bottle, wine glass (alcohol), cup: drinks
    -1, -1, -1, -1,                      // fork, knife, spoon, bowl: no dish of themselves
    16, 16, 12, 16,                      // banana, apple, sandwich, orange
    12, 12, 12, 12,                      // broccoli, carrot, hot dog, pizza: dishes
    14, 14,                              // donut, cake: desserts
    58, 57, 21, -1, 58, -1,              // chair, couch, potted plant, bed, dining table, toilet
    -1, -1, -1, -1, -1, -1,              // tv, laptop, mouse, remote, keyboard, cell phone
    -1, -1, -1, -1, -1,                  // microwave, oven, toaster, sink, refrigerator
    66, -1, -1, -1, 75, -1, -1,          // book, clock, vase, scissors, teddy bear (toys), hair drier, toothbrush
};

std::vector<float> sceneClassScores(const std::vector<std::vector<float>>& levels) {
  std::vector<float> best(kSceneClassCount, 0.0f);
  for (const auto& level : levels)
    for (size_t k = 0; k + kSceneClassCount <= level.size(); k += kSceneClassCount)
      for (int c = 0; c < kSceneClassCount; ++c) best[c] = std::max(best[c], level[k + c]);
  return best;
}

std::vector<float> sceneLabelsOfClasses(const std::vector<float>& classes) {
  std::vector<float> labels(kSceneLabelCount, 0.0f);
  for (int c = 0; c < kSceneClassCount && c < int(classes.size()); ++c)
    if (kSceneClassLabel[c] >= 0) labels[kSceneClassLabel[c]] = std::max(labels[kSceneClassLabel[c]], classes[c]);
  return labels;
}

std::vector<float> sceneLabelScores(const std::vector<std::vector<float>>& levels) {
  return sceneLabelsOfClasses(sceneClassScores(levels));
}

namespace {
double logitOf(double p) {
  p = std::clamp(p, 1e-30, 1.0 - 1e-7);
  return std::log(p / (1.0 - p));
}
}  // namespace

std::vector<float> sceneJointClassScores(const std::vector<float>& first, const std::vector<float>& second) {
  std::vector<float> out(std::min(first.size(), second.size()));
  for (size_t c = 0; c < out.size(); ++c)
    out[c] = static_cast<float>(1.0 / (1.0 + std::exp(-(logitOf(first[c]) + logitOf(second[c])) / 2.0)));
  return out;
}

namespace {
double logit(double p) { return std::log(p / (1.0 - p)); }
}  // namespace

float sceneOperatingLogit() { return static_cast<float>(logit(kSceneOperatingPoint)); }

float sceneThresholdLogit(int label) { return static_cast<float>(logit(bsdk::kImageLabelThresholds[label])); }

std::vector<float> sceneCalibratedScores(const std::vector<float>& labelScores) {
  std::vector<float> out(labelScores.size(), 0.0f);
  std::array<bool, kSceneLabelCount> hasClass{};
  for (int8_t l : kSceneClassLabel)
    if (l >= 0) hasClass[l] = true;
  for (size_t l = 0; l < out.size() && l < size_t(kSceneLabelCount); ++l) {
    if (!hasClass[l]) continue;
    const double p = std::clamp<double>(labelScores[l], 1e-30, 1.0 - 1e-7);
    const double d = logit(p) - sceneOperatingLogit();
    const double z = (d >= 0 ? kSceneCalibrationSlope * d : kSceneBelowSlope * d) + sceneThresholdLogit(int(l));
    out[l] = static_cast<float>(1.0 / (1.0 + std::exp(-z)));
  }
  return out;
}

std::vector<float> sceneProjection(int channels) {
  std::vector<float> p(static_cast<size_t>(kSceneFeatureCount) * std::max(channels, 0));
  uint64_t state = kSceneProjectionSeed;
  const float scale = channels > 0 ? 1.0f / std::sqrt(static_cast<float>(channels)) : 0.0f;
  for (float& v : p) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 24 bits as a uniform value in [-1, 1): exact in float.
    v = (static_cast<float>(z >> 40) / 8388608.0f - 1.0f) * scale;
  }
  return p;
}

std::vector<float> sceneFeatures(const std::vector<float>& map, int channels) {
  std::vector<float> out(kSceneFeatureCount, 0.0f);
  if (channels <= 0 || map.size() < static_cast<size_t>(channels) || map.size() % channels) return out;
  const size_t cells = map.size() / channels;
  std::vector<double> mean(channels, 0.0);
  for (size_t k = 0; k < map.size(); ++k) mean[k % channels] += map[k];
  const std::vector<float> p = sceneProjection(channels);
  for (int f = 0; f < kSceneFeatureCount; ++f) {
    double acc = 0;
    for (int c = 0; c < channels; ++c) acc += p[static_cast<size_t>(f) * channels + c] * (mean[c] / cells);
    out[f] = static_cast<float>(acc);
  }
  return out;
}

}  // namespace modelconv
