#pragma once
// Converts face-api's tiny 68-point landmark net into the alignment network the face service reads
// ("net_align.kelvomodel"): input one gray plane of 112 × 112, (pixel − 128) / 128; layer 22 the 82 points as
// x, y pairs in pixels of the input; layer 32 two values, the second a fixed score of 1 (the service ignores it).
//
// Layers: 0 a 1 × 1 convolution from the gray plane to the source's normalised R, G, B ((p − mean) / 255, the
// same gray in the three channels); then per dense block: convolution (the first a plain 3 × 3, the others the
// depthwise and pointwise pair folded into one convolution), ReLU, the second folded convolution plus the identity
// of its input (out1 + out2), ReLU, the third folded convolution, Add (out1 + out2 + out3), ReLU; layer 22 one
// InnerProduct holding the 14 × 14 average pooling, the fully connected layer, the scale to 112 pixels and the fixed
// 68-to-82 point map; layers 23 to 31 pass it on; layer 32 the constant score.
#include "tools/modelconv/FaceApiWeights.h"
#include "tools/modelconv/KelvoNet.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace modelconv {

// The 68-to-82 point map: for each of the 82 points (flat 82-point order: eyebrows, eyes, nose, mouth, profile,
// pupils), the 68-point indices and weights whose sum it is.
const std::vector<std::vector<std::pair<int, float>>>& landmarkMap68To82();

bool convertAlignment(const std::map<std::string, WeightArray>& source, KelvoNet* out, std::string* error);

// The source's channel means of its R, G, B input (0..255).
inline constexpr float kLandmarkMeanRgb[3] = {122.782f, 117.001f, 104.298f};

}  // namespace modelconv
