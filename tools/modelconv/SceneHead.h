#pragma once
// What the scene network computes after the detector: the 81 label scores and the 128 features the label library
// reads, from the detector's per-cell class scores and its last backbone map.
//
// Scores: for each of the detector's 80 object classes the maximum over every cell of every level; a label's score
// is the maximum over the classes mapped to it (`kSceneClassLabel`), and a label no class maps to stays 0. Only
// 23 of the 81 labels have a source class.
//
// The label library ranks the 81 scores and keeps, of the best three, those that reach their label's threshold
// (between 0.3 and 0.9), thresholds made for scores of another kind. So each label's score is calibrated: with p the
// detector's probability and d = logit p − logit p0, sigmoid(k × d + logit threshold) for d ≥ 0, which is the label's
// threshold exactly at the detector's operating point p0 and ranks the clearer detections first, and
// sigmoid(kBelow × d + logit threshold) below it, a fall so steep that a label just short of its operating point
// scores below every threshold. A label whose class was not found then never takes one of the three places from a
// label whose class was (a soft fall would let an animal at 0.2, calibrated to 0.5, push out a dog at 0.45). Labels
// of places and scenes (rooms, streets, landscapes) have no class: an object says little of the place it stands in.
// Features: the backbone map averaged over its cells, times a fixed projection drawn from a seeded generator
// (splitmix64, exact in every build), so one photo always gives the same 128 values.
#include <array>
#include <cstdint>
#include <vector>

namespace modelconv {

inline constexpr int kSceneClassCount = 80;
inline constexpr int kSceneLabelCount = 81;
inline constexpr int kSceneFeatureCount = 128;
inline constexpr uint64_t kSceneProjectionSeed = 0x5EED5CE7E5ULL;
inline constexpr float kSceneOperatingPoint = 0.4f;  // p0
inline constexpr float kSceneCalibrationSlope = 4.0f;  // k
inline constexpr float kSceneBelowSlope = 40.0f;       // kBelow

// The label each detector class counts for, or -1.
extern const std::array<int8_t, kSceneClassCount> kSceneClassLabel;

// `levels`: each level's scores, cells × 80, class fastest. Returns the 81 label scores, uncalibrated.
std::vector<float> sceneLabelScores(const std::vector<std::vector<float>>& levels);
// The same in two steps: each class's maximum over the cells of every level, and the labels of 80 class scores.
std::vector<float> sceneClassScores(const std::vector<std::vector<float>>& levels);
std::vector<float> sceneLabelsOfClasses(const std::vector<float>& classes);
// Two detectors' class scores as one: the sigmoid of the mean of their logits, so that a class counts as much as
// both detectors together see it (one detector's confident mistake, which the other does not share, falls below
// the operating point).
std::vector<float> sceneJointClassScores(const std::vector<float>& first, const std::vector<float>& second);
// logit p0, and the logit of a label's threshold.
float sceneOperatingLogit();
float sceneThresholdLogit(int label);
// The 81 label scores calibrated (labels without a class stay 0).
std::vector<float> sceneCalibratedScores(const std::vector<float>& labelScores);
// The projection, kSceneFeatureCount rows of `channels` values (row-major), each scaled by 1/sqrt(channels).
std::vector<float> sceneProjection(int channels);
// `map`: the backbone map, cells × channels, channel fastest. Returns the 128 features.
std::vector<float> sceneFeatures(const std::vector<float>& map, int channels);

}  // namespace modelconv
