#pragma once
// Converts face-api's face recognition net (a ResNet over 150 × 150 aligned chips) into the feature network the
// face service reads ("kvn_fr_cluster_256_norelu.model"): input the 248 × 248 aligned frame as three planes of
// byte values in B, G, R order; output 256 values, the net's 128 followed by 128 zeros.
//
// Layers: the chip is resampled from the frame by a similarity (least squares from the frame's five reference
// positions to where the net's chips put eyes, nose tip and mouth corners) with bilinear weights, as two
// InnerProduct layers over columns and rows with Reshape and Permute between them; a Scale layer gives
// (v − mean) / 255 per channel; then per residual block Convolution (the source's conv, bias and scale folded),
// ReLU, Convolution, Eltwise sum with the shortcut, ReLU; a down block's shortcut is one 2 × 2 stride-2
// convolution (average pooling and the zero channels), and a Pad layer gives the zero row and column the source
// adds where the sizes differ; the global average and the fully connected layer are one InnerProduct, whose bias
// subtracts the values' common part (a fixed centre measured on packaged photos) so that cosines of different
// people fall near 0 and those of one person near 1.
#include "tools/modelconv/FaceApiWeights.h"
#include "tools/modelconv/KelvoNet.h"

#include <map>
#include <string>
#include <vector>

namespace modelconv {

inline constexpr int kFeatureFrame = 248, kFeatureChip = 150;

// Where the net's 150 × 150 chips hold the two eye centres, the nose tip and the two mouth corners (x, y pairs).
extern const float kChipAnchors[10];
// The common part of the net's 128 values that the last layer subtracts.
extern const float kFeatureCentre[128];

// Row-major [chip][frame] bilinear weights of one axis: chip coordinate c samples frame coordinate (c − t) / s.
std::vector<float> chipResampleWeights(float s, float t);
// The least-squares scale and translations (s, tx, ty) from the frame's reference positions to kChipAnchors.
void chipSimilarity(float* s, float* tx, float* ty);

bool convertFeature(const std::map<std::string, WeightArray>& source, KelvoNet* out, std::string* error);

}  // namespace modelconv
