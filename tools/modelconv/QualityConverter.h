#pragma once
// Builds the face-quality network ("fc_eval.kvom") from the detection cascade's output net: the 112 × 112 crop
// (three planes as the image gives them, B, G, R; value × 0.0078125 − 1) is reduced to 48 × 48 by area averaging,
// written as two InnerProduct layers over rows and columns with Reshape and Permute between them (the second adds
// 1/256, moving the crop's scaling onto the output net's (v − 127.5) / 128), then the output net runs; layer 40
// passes its face probability on (the score is its second value) and layer 41 once more.
#include "tools/modelconv/KelvoNet.h"
#include "tools/modelconv/TfliteModel.h"

#include <string>
#include <vector>

namespace modelconv {

// Row-major [out][in] area-averaging weights from `in` samples to `out` (each row sums to 1).
std::vector<float> areaResampleWeights(int in, int out);

bool convertQuality(const TfModel& outputNet, KelvoNet* out, std::string* error);

inline constexpr int kQualityScoreLayer = 40;

}  // namespace modelconv
