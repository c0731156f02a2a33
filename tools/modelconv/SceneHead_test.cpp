#include "tools/modelconv/SceneHead.h"

#include "Brelan/SDK/Src/classify_image_label/LabelTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace modelconv {
namespace {

TEST(SceneHead, LabelScoreIsTheMaximumOverCellsLevelsAndClasses) {
  std::vector<float> coarse(2 * kSceneClassCount, 0.0f), fine(3 * kSceneClassCount, 0.0f);
  coarse[1 * kSceneClassCount + 16] = 0.7f;  // dog, second cell
  fine[2 * kSceneClassCount + 16] = 0.4f;    // dog, lower elsewhere
  fine[0 * kSceneClassCount + 2] = 0.3f;     // car
  fine[1 * kSceneClassCount + 7] = 0.6f;     // truck counts for the same label as car
  fine[0 * kSceneClassCount + 9] = 0.9f;     // traffic light: no label
  const std::vector<float> s = sceneLabelScores({coarse, fine});
  ASSERT_EQ(s.size(), size_t(kSceneLabelCount));
  EXPECT_FLOAT_EQ(s[1], 0.7f);   // 狗
  EXPECT_FLOAT_EQ(s[59], 0.6f);  // 汽车
  float others = 0;
  for (int k = 0; k < kSceneLabelCount; ++k)
    if (k != 1 && k != 59) others = std::max(others, s[k]);
  EXPECT_EQ(others, 0.0f);
}

TEST(SceneHead, CalibrationMeetsEachThresholdAtTheOperatingPoint) {
  // 狗 (threshold 0.3), 人像 (0.85), 汽车 (0.9); 海 has no class.
  const struct {
    int label;
    float threshold;
  } labels[] = {{1, 0.3f}, {8, 0.85f}, {59, 0.9f}};
  for (const auto& l : labels) {
    std::vector<float> raw(kSceneLabelCount, 0.0f);
    raw[l.label] = kSceneOperatingPoint;
    raw[22] = 0.9f;
    EXPECT_NEAR(sceneCalibratedScores(raw)[l.label], l.threshold, 1e-6) << l.label;
    EXPECT_EQ(sceneCalibratedScores(raw)[22], 0.0f);
    raw[l.label] = kSceneOperatingPoint - 0.02f;  // below the operating point: below the threshold
    EXPECT_LT(sceneCalibratedScores(raw)[l.label], l.threshold) << l.label;
    raw[l.label] = kSceneOperatingPoint + 0.02f;
    EXPECT_GT(sceneCalibratedScores(raw)[l.label], l.threshold) << l.label;
  }
  std::vector<float> extremes(kSceneLabelCount, 0.0f);
  extremes[1] = 1.0f;
  const std::vector<float> c = sceneCalibratedScores(extremes);
  EXPECT_NEAR(c[1], 1.0f, 1e-6);  // certain stays certain
  EXPECT_LT(c[8], 1e-6f);         // nothing stays (nearly) nothing
}

TEST(SceneHead, ALabelShortOfItsOperatingPointNeverOutranksOneThatReachesIt) {
  // A dog just found against animals, people and cars just missed: the dog must be among the three best, and so
  // must every found label, whatever the thresholds (狗 0.3, 动物 0.9, 人像 0.85, 汽车 0.9, 自行车 0.6).
  std::vector<float> raw(kSceneLabelCount, 0.0f);
  raw[1] = kSceneOperatingPoint + 0.01f;   // 狗
  raw[64] = 0.95f;                          // 自行车
  for (int l : {5, 8, 59}) raw[l] = kSceneOperatingPoint - 0.03f;
  const std::vector<float> s = sceneCalibratedScores(raw);
  for (int found : {1, 64})
    for (int missed : {5, 8, 59}) EXPECT_GT(s[found], s[missed]) << found << " against " << missed;
  EXPECT_GE(s[1], bsdk::kImageLabelThresholds[1]);
  // Every label short of its operating point scores below the lowest threshold of all.
  float lowest = 1;
  for (float t : bsdk::kImageLabelThresholds) lowest = std::min(lowest, t);
  for (int l = 0; l < kSceneLabelCount; ++l) {
    std::vector<float> one(kSceneLabelCount, 0.0f);
    one[l] = kSceneOperatingPoint - 0.03f;
    EXPECT_LT(sceneCalibratedScores(one)[l], lowest) << l;
  }
}

TEST(SceneHead, TableCoversTheLabelsThePhotoChecksNeed) {
  // person, bird, cat, dog in the detector's order; every entry a label or none.
  EXPECT_EQ(kSceneClassLabel[0], 8);
  EXPECT_EQ(kSceneClassLabel[14], 3);
  EXPECT_EQ(kSceneClassLabel[15], 0);
  EXPECT_EQ(kSceneClassLabel[16], 1);
  for (int8_t l : kSceneClassLabel) EXPECT_TRUE(l >= -1 && l < kSceneLabelCount);
  // No label of a place, a landscape or an event comes from an object: a bed does not make a bedroom, nor a
  // toilet a bathroom, nor a television a living room.
  for (int c = 0; c < kSceneClassCount; ++c) {
    const int l = kSceneClassLabel[c];
    EXPECT_FALSE(l == 20 || (l >= 22 && l <= 50) || (l >= 53 && l <= 56) || l == 77 || l == 79 || l == 80)
        << "class " << c << " gives the place or scene label " << l;
  }
}

// Two detectors' class scores joined: the sigmoid of the mean logit. Agreement keeps a class, one detector's
// confident mistake that the other does not share falls below the operating point (the eagle taken for a dog).
TEST(SceneHead, TwoDetectorsJoinByTheMeanOfTheirLogits) {
  const struct {
    float first, second, joint;
  } cases[] = {{0.5f, 0.5f, 0.5f}, {0.9f, 0.1f, 0.5f}, {0.8f, 0.8f, 0.8f}, {0.55f, 0.16f, 0.3255f}, {0.67f, 0.25f, 0.4514f}};
  for (const auto& c : cases) {
    const std::vector<float> a{c.first, c.second}, b{c.second, c.first};
    const std::vector<float> j = sceneJointClassScores(a, b);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_NEAR(j[0], c.joint, 1e-4) << c.first << " and " << c.second;
    EXPECT_FLOAT_EQ(j[0], j[1]) << "order does not matter";
  }
  EXPECT_LT(sceneJointClassScores({0.55f}, {0.16f})[0], kSceneOperatingPoint);
  EXPECT_GT(sceneJointClassScores({0.67f}, {0.25f})[0], kSceneOperatingPoint);
  // Per class first, labels after: the maximum over a label's classes of the joined scores.
  std::vector<float> classes(kSceneClassCount, 0.0f);
  classes[17] = 0.3f, classes[23] = 0.6f;  // horse and giraffe: both animal
  EXPECT_FLOAT_EQ(sceneLabelsOfClasses(classes)[5], 0.6f);
}

TEST(SceneHead, FeaturesAreAFixedProjectionOfTheMeanMap) {
  const int channels = 4;
  // Two cells whose mean is (1, 0, 0, 0): the features are the projection's first column.
  const std::vector<float> map = {2, 1, -3, 0.5f, 0, -1, 3, -0.5f};
  const std::vector<float> f = sceneFeatures(map, channels), p = sceneProjection(channels);
  ASSERT_EQ(f.size(), size_t(kSceneFeatureCount));
  for (int k = 0; k < kSceneFeatureCount; ++k) EXPECT_NEAR(f[k], p[k * channels], 1e-6) << k;
  EXPECT_EQ(sceneProjection(channels), p);  // seeded: the same every time
  float lo = 1, hi = -1;
  for (float v : p) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, -0.5f);  // within [-1, 1) / sqrt(4)
  EXPECT_LT(hi, 0.5f);
  EXPECT_LT(lo, -0.2f);  // and spread over it
  EXPECT_GT(hi, 0.2f);
}

}  // namespace
}  // namespace modelconv

#include "tools/modelconv/GraphRunner.h"
#include "tools/modelconv/SceneConverter.h"
#include "tools/modelconv/ModelFiles.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>

namespace modelconv {
namespace {

// The source detector and the scene head on packaged photos, at the label library's 224 with the detector's own
// input form (channels first, B, G, R less the mean over the deviation): the expected label among the three best, reaching its threshold. Needs the fetched human-models
// package and darknet.
TEST(SceneHead, SourceDetectorLabelsPackagedPhotos) {
  constexpr int kSide = 224;
  const char* root = std::getenv("HALCYRA_MODEL_SOURCES");
  const std::string dir = std::string(root ? root : "") + "/human-models/package/models/";
  if (!std::filesystem::exists(dir + "nanodet.json")) GTEST_SKIP() << "model package not fetched (" << dir << ")";
  if (!std::filesystem::exists("/usr/share/darknet/data/dog.jpg")) GTEST_SKIP() << "darknet's data images absent";
  std::string json, bytes, error;
  ASSERT_TRUE(readWhole(dir + "nanodet.json", kMaxGraphJsonBytes, &json, &error)) << error;
  ASSERT_TRUE(readWhole(dir + "nanodet.bin", 64u << 20, &bytes, &error)) << error;
  GraphModel m;
  ASSERT_TRUE(readGraphModel(json, bytes, &m, &error)) << error;
  ASSERT_TRUE(rescaleGraphInput(&m, 416, kSide, &error)) << error;
  const struct {
    const char* photo;
    int label;
  } cases[] = {{"dog.jpg", 1}, {"giraffe.jpg", 5}, {"person.jpg", 8}};
  for (const auto& c : cases) {
    cv::Mat bgr = cv::imread(std::string("/usr/share/darknet/data/") + c.photo, cv::IMREAD_COLOR), thumb, small;
    ASSERT_FALSE(bgr.empty()) << c.photo;
    // As the label pass sees it: a thumbnail of at most 500 × 500, resized by the label library.
    const double scale = std::min(1.0, 500.0 / std::max(bgr.cols, bgr.rows));
    cv::resize(bgr, thumb, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::resize(thumb, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
    std::vector<float> label(3 * kSide * kSide);  // the label input: R, G, B in [-1, 1]
    for (int i = 0; i < kSide * kSide; ++i)
      for (int k = 0; k < 3; ++k) label[i * 3 + k] = small.data[i * 3 + (2 - k)] * (2.0f / 255.0f) - 1.0f;
    const Tensor x = sceneDetectorInput(label, kSide);
    GraphRunner r(m);
    ASSERT_TRUE(r.run(x, &error)) << error;
    std::vector<std::vector<float>> levels;
    for (const char* out : {"Identity", "Identity_1", "Identity_2"}) levels.push_back(r.tensor(out)->data);
    const std::vector<float> s = sceneCalibratedScores(sceneLabelScores(levels));
    std::vector<int> order(s.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + 3, order.end(), [&](int a, int b) { return s[a] > s[b]; });
    EXPECT_TRUE(std::find(order.begin(), order.begin() + 3, c.label) != order.begin() + 3)
        << c.photo << ": best " << order[0] << " (" << s[order[0]] << "), " << order[1] << ", " << order[2]
        << "; expected " << c.label << " (" << s[c.label] << ")";
    EXPECT_GE(s[c.label], bsdk::kImageLabelThresholds[c.label]) << c.photo;
  }
}

}  // namespace
}  // namespace modelconv
