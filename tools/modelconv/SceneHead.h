#pragma once
// What the scene network computes after the detector: the 81 label scores and the 128 features the label library
// reads, from the detector's per-cell class scores and its last backbone map.
//
// Scores: for each of the detector's 80 object classes the maximum over every cell of every level; a label's score
// is the maximum over the classes mapped to it (`kSceneClassLabel`), and a label no class maps to stays 0. Only
// about thirty of the 81 labels have a source class. Features: the backbone map averaged over its cells, times a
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

// The label each detector class counts for, or -1.
extern const std::array<int8_t, kSceneClassCount> kSceneClassLabel;

// `levels`: each level's scores, cells × 80, class fastest. Returns the 81 label scores.
std::vector<float> sceneLabelScores(const std::vector<std::vector<float>>& levels);
// The projection, kSceneFeatureCount rows of `channels` values (row-major), each scaled by 1/sqrt(channels).
std::vector<float> sceneProjection(int channels);
// `map`: the backbone map, cells × channels, channel fastest. Returns the 128 features.
std::vector<float> sceneFeatures(const std::vector<float>& map, int channels);

}  // namespace modelconv
