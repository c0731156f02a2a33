#pragma once
// The library's side of bsdk::BImageLabel: one label network with its input preparation and result ranking.
// Used by one thread at a time (the network's buffers are reused by every run).
#include <cstdint>
#include <memory>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"
#include "Brelan/SDK/Src/classify_image_label/LabelNetwork.h"

namespace bsdk {

// Hidden from the shared library's symbol table like everything internal, except the two stage operations that the
// library has always exported.
class __attribute__((visibility("hidden"))) BImageLabel::Impl {
 public:
  // Requires: `network` is not null.
  explicit Impl(std::unique_ptr<LabelNetwork> network);

  // Loads and compiles the model with {mBandCount, mMemoryPlan}. False after the network has logged why.
  bool LoadAndCompile(const char* modelPath);

  // Resizes `image` to the network input size and writes it, normalised to -1..1 in R, G, B order, into the
  // network's first input. 0 on success; 3 (with an error line, input untouched) for an image without pixels, with
  // a channel count other than 3 or 4, smaller than 2 x 2, or with a row step shorter than a row or not a multiple
  // of the channel count; 7 when the input cannot be made.
  BSDK_EXPORT int32_t Preprocess(const SimpleImage<unsigned char>& image);

  // Runs the network; false with "Failed in execution" logged.
  bool Execute();

  // Reads the 128 features (output 0) and the 81 class scores (output 1) into `features` and the ranked `pairs`.
  // 3 for topK <= 0 ("topK MUST > 0" on standard output), 7 when the outputs do not have those shapes; both leave
  // the vectors untouched. Ranking: descending score, ties by class order, scores that are not numbers last; of the
  // first min(topK, 81) classes those below their threshold are left out, and nothing takes their place.
  BSDK_EXPORT int32_t Postprocess(int32_t topK, std::vector<ImageLabelCategoryPair>& pairs,
                                  std::vector<float>& features);

  const std::unique_ptr<LabelNetwork> mNetwork;
  int32_t mBandCount = 1;      // row bands of the input preparation; set by Init
  bool mMemoryPlan = true;
  float mMeans[3] = {1.0f, 1.0f, 1.0f};  // subtracted from R, G, B after scaling
  float mScale = 2.0f / 255.0f;           // with the means, maps 0..255 onto -1..1
  int32_t mInputHeight = 224;
  int32_t mInputWidth = 224;
};

}  // namespace bsdk
