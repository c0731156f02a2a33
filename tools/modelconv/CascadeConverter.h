#pragma once
// Converts the three networks of the face-detection cascade from the source's TFLite graphs into kelvo networks
// the detection library runs:
// - the source's PReLU (relu, neg, relu, neg, mul, add) and softmax (max, sub, exp, sum, div) patterns become one
//   PReLU and one channel softmax layer;
// - the source runs on transposed images (rows and columns swapped, R, G, B): kernels have their two spatial axes
//   swapped, fully connected columns are reordered from the transposed NHWC flattening to ours, and the first
//   convolution takes planes B, G, R, so the kelvo net reads the image as the detection library gives it;
// - the box offsets are recombined from corner offsets (x1, y1, x2, y2 as fractions of the box) to what the search
//   reads: x, y, width and height offsets (in level pixels for the proposal net);
// - the score and offset outputs sit at the layer ids the detection library reads (net1 9 and 10, net2 12 and 13,
//   net3 15 and 16); a pass-through layer fills the gap; unused heads (landmarks) are dropped;
// - net1's input declaration carries the two "%d" (height, width) of the template.
#include "tools/modelconv/KelvoNet.h"
#include "tools/modelconv/TfliteModel.h"

#include <string>

namespace modelconv {

enum class CascadeStage { Proposal, Refine, Output };

struct CascadeLayout {
  std::string prefix;         // tensor name prefix of the source graph ("pnet", "rnet", "onet")
  std::string offsetsTensor;  // the source's box-offset output
  int scoreId, offsetsId;     // kelvo layer ids of the two outputs
  float offsetScale;          // offsets are multiplied by this (the proposal net's 12-pixel cell)
  int inputSide;              // fixed input side, 0 for the size-templated proposal net
};
const CascadeLayout& cascadeLayout(CascadeStage stage);

// Builds the kelvo net of `stage` from `source`; false with `error` set when the graph is not what is expected.
// With `layerPrefix` the layer names get that prefix (the quality net embeds the output net that way).
bool convertCascade(const TfModel& source, CascadeStage stage, KelvoNet* out, std::string* error,
                    const std::string& inputName = "data");

// Appends the output net's layers to `out` reading from blob `input` (48 × 48, planes B, G, R in -1..1), names
// prefixed with `prefix`; returns the layer index of its softmax, or -1 with `error` set.
int appendOutputNet(const TfModel& source, const std::string& input, const std::string& prefix, KelvoNet* out,
                    std::string* error);

}  // namespace modelconv
