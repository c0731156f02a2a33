#pragma once
// What the scene network computes after the detector: the 81 label scores and the 128 features the label library
// reads, from the detector's per-cell class scores and its last backbone map.
//
// Scores: for each of the detector's 80 object classes the maximum over every cell of every level; a label's score
// is the maximum over the classes mapped to it (`kSceneClassLabel`), and a label no class maps to stays 0. Only
// about thirty of the 81 labels have a source class.
//
// The label library reports a label when its score reaches that label's threshold (between 0.3 and 0.9), thresholds
// made for scores of another kind. So each label's score is calibrated: with p the detector's probability,
// sigmoid(k × (logit p − logit p0) + logit threshold), which is the label's threshold exactly at the detector's
// operating point p0 and rises or falls steeply (k) around it. A label is then reported when one of its classes
// reaches p0, and among reported labels the clearer detections rank first. Features: the backbone map averaged over its cells, times a
// fixed projection drawn from a seeded generator (splitmix64, exact in every build), so one photo always gives
// the same 128 values.
#include <array>
#include <cstdint>
#include <vector>

namespace modelconv {

inline constexpr int kSceneClassCount = 80;
inline constexpr int kSceneLabelCount = 81;
inline constexpr int kSceneFeatureCount = 128;
inline constexpr uint64_t kSceneProjectionSeed = 0x5EED5CE7E5ULL;
inline constexpr float kSceneOperatingPoint = 0.3f;  // p0
inline constexpr float kSceneCalibrationSlope = 4.0f;  // k

// The label each detector class counts for, or -1.
extern const std::array<int8_t, kSceneClassCount> kSceneClassLabel;

// `levels`: each level's scores, cells × 80, class fastest. Returns the 81 label scores, uncalibrated.
std::vector<float> sceneLabelScores(const std::vector<std::vector<float>>& levels);
// The logit offset of a label's calibrated score: k × logit(p) plus this is the logit of its calibrated score.
float sceneCalibrationOffset(int label);
// The 81 label scores calibrated (labels without a class stay 0).
std::vector<float> sceneCalibratedScores(const std::vector<float>& labelScores);
// The projection, kSceneFeatureCount rows of `channels` values (row-major), each scaled by 1/sqrt(channels).
std::vector<float> sceneProjection(int channels);
// `map`: the backbone map, cells × channels, channel fastest. Returns the 128 features.
std::vector<float> sceneFeatures(const std::vector<float>& map, int channels);

}  // namespace modelconv
