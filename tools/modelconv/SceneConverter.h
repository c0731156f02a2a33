#pragma once
// The scene network in the label library's model format (image_label81.velk, written by the engine's own writer,
// Velk/DNN/Model/FORMAT.md): the packaged detector (a TensorFlow.js graph, GraphModel.h) at the label input size
// with the scene head of SceneHead.h behind it, as one model of the label engine.
//
// Input: 1 × 3 × side × side (N, C, H, W operand; the label library binds it in N, H, W, C), R, G, B in [-1, 1]; a
// 1 × 1 convolution maps it onto the detector's own input, the form it was trained on: planes B, G, R of
// (v − mean) / std in pixel units (the package's graph has no normalisation of its own, and fed R, G, B in [0, 1]
// it sees a washed-out, colour-swapped picture and misses or mistakes the plainer subjects). Zero channels are added
// up to 16 (the first 3 × 3 convolution has a fast kernel on whole channel blocks of 8 or 16, none on 3 channels;
// the zeros add nothing).
// Outputs: 0 the 128 features (1 × 128 × 1 × 1), 1 the 81 label scores (1 × 81 × 1 × 1).
//
// How the graph's operators map onto the engine's (every operand is N, C, H, W; the graph's transposes only change
// how later operators read an operand's axes and cost nothing):
// - Pad / PadV2 become the explicit padding of the convolution or pooling that reads them (zero fill for a
//   convolution; minus infinity, that is padding left out, for a max pooling);
// - Conv2D (HWIO kernel) a Conv2D with an O, I, H, W kernel, the following bias Add and LeakyRelu fused into it
//   (the engine's ReLU with a slope) where nothing else reads the values in between;
// - Add of two maps an element-wise sum, ConcatV2 a concatenation on the engine's axis;
// - ResizeBilinear with half-pixel centres: halving is a 2 × 2 average pooling of stride 2; doubling is a
//   depthwise transposed convolution of ones (each value into a 2 × 2 block), then two 2 × 2 average poolings of
//   stride 1 that leave the padding out (the first padded before, the second after). On the doubled map the two
//   averages weigh the neighbours 1/4, 1/2, 1/4, which is bilinear weighting at half-pixel centres, and at the borders
//   they repeat the edge value as the half-pixel resize clamps it;
// - the detector's per-level head (Reshape, Transpose, SplitV, Sigmoid and the integer shape arithmetic before them)
//   is not built: the scene head reads the class channels of each level's last convolution directly.
// Scene head: per level a global max pooling, the maximum over the levels, then per label the maximum over its
// classes as selection convolutions (1 × 1, one class per label each, offset by the operating point; labels without
// a class get a large negative bias) and an element-wise maximum, the steep fall below the operating point as a
// ReLU with a slope above 1, and the label's calibration of SceneHead.h as a last 1 × 1 convolution with a fused
// sigmoid (every step is monotonic, so they commute with the maxima).
// Features: a global average pooling of the backbone's last map (its smallest concatenation) and a 1 × 1 convolution
// with the seeded projection of SceneHead.h.
//
// The MobileNetV3 forms of the second detector (convertScenePair): depthwise convolutions as grouped ones; the
// exporter's fused bias and Relu or Relu6 into the convolution; a single constant added or multiplied, and Relu6
// on that, kept as an affine form of the convolution's values until its hard-swish (v × clip(v / 6 + 1/2, 0, 1))
// or hard-sigmoid is complete, then built as the convolution again with scaled weights and bias and a bounded ReLU
// (or, where nothing else reads the values, the same convolution changed) and an element-wise product;
// squeeze-excite scales (one value per channel) spread over the map by a depthwise transposed convolution of ones
// before the product; spatial means as global average poolings; legacy doubling resizes (row r reads r / 2) as the
// doubling above with one average pooling padded after.
// Anything else in the graph is refused with the node's name.
#include "tools/modelconv/GraphModel.h"
#include "tools/modelconv/SourceRunner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velk::dnn::NDnnModel {
class DnnModel;
}

namespace modelconv {

inline constexpr int kSceneInputSide = 224;
// Both detectors run on the label input resized to this side (at 224 they see the plainer subjects too small: the
// dog of darknet's dog.jpg falls below the second detector's operating point).
inline constexpr int kSceneDetectorSide = 320;
// The second detector's class logits (before its sigmoid), where its graph is cut.
inline constexpr const char* kSceneSecondScores = "tower_0/CenternetHead/centernet_cls_output/BiasAdd";
// The detector's input form: planes B, G, R, each (pixel − mean) / std.
inline constexpr float kSceneDetectorMeanBgr[3] = {103.53f, 116.28f, 123.675f};
inline constexpr float kSceneDetectorStdBgr[3] = {57.375f, 57.12f, 58.395f};
// The bias of a selection convolution's label without a class: the sigmoid of it is 0 in float.
inline constexpr float kSceneNoClassBias = -1000.0f;

struct SceneConversion {
  std::string backboneNode;              // the graph node whose map the features pool
  std::vector<std::string> levelOutputs; // the signature outputs whose class scores the head reads
};

// The packaged detector's files, relative to the source root.
std::string sceneSource();
// Reads the packaged detector (`json` and the weight files its manifest names, beside it) and rescales it to `side`.
bool loadSceneGraph(const std::string& jsonPath, int side, GraphModel* graph, std::string* error);

// Builds the scene model from `graph`, already run at `side` (rescaleGraphInput). False with `error` set on any
// operator or pattern the engine has no form for. With `levelOutputs` (for checks) the model has one more output per
// level of `info->levelOutputs`: the sigmoid of that level's map, N, C, H, W, its first 80 channels the classes.
bool convertScene(const GraphModel& graph, int side, velk::dnn::NDnnModel::DnnModel* model, SceneConversion* info,
                  std::string* error, bool levelOutputs = false);

// The package's second detector (a MobileNetV3 CenterNet: N, H, W, C input of R, G, B pixels in [0, 255], one
// class map at a quarter of the input), cut at its class logits and rescaled to `side`.
std::string sceneSecondSource();
bool loadSecondSceneGraph(const std::string& jsonPath, int side, GraphModel* graph, std::string* error);

// The scene model of two detectors: both run at `detectorSide` on the label input resized (the engine's bilinear
// resize), the first as convertScene reads it, the second on the pixels; each label reads the mean of the two
// detectors' class logits (sceneJointClassScores). With `levelOutputs` the second's sigmoid map is the last level.
bool convertScenePair(const GraphModel& first, const GraphModel& second, int side, int detectorSide,
                      velk::dnn::NDnnModel::DnnModel* model, SceneConversion* info, std::string* error,
                      bool levelOutputs = false);
// The label input (side × side × 3) resized to `to` as the pair model's first operator does.
std::vector<float> sceneResizedInput(const std::vector<float>& nhwc, int side, int to);

// The detector's input (1 × 3 × side × side, N, C, H, W) for the label input `nhwc` (side × side × 3, R, G, B in
// [-1, 1]), as the model's first convolution makes it: what its source graph is run on in the checks.
Tensor sceneDetectorInput(const std::vector<float>& nhwc, int side);

// The model file's bytes, as the engine's writer makes them.
bool sceneModelBytes(const velk::dnn::NDnnModel::DnnModel& model, std::string* bytes, std::string* error);

}  // namespace modelconv
