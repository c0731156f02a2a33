#include "tools/modelconv/SceneHead.h"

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

TEST(SceneHead, TableCoversTheLabelsThePhotoChecksNeed) {
  // person, bird, cat, dog in the detector's order; every entry a label or none.
  EXPECT_EQ(kSceneClassLabel[0], 8);
  EXPECT_EQ(kSceneClassLabel[14], 3);
  EXPECT_EQ(kSceneClassLabel[15], 0);
  EXPECT_EQ(kSceneClassLabel[16], 1);
  for (int8_t l : kSceneClassLabel) EXPECT_TRUE(l >= -1 && l < kSceneLabelCount);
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
