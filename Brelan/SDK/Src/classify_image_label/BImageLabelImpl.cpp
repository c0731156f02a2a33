/*
 * Turns an image into ranked labels around a LabelNetwork. Preprocess checks, resizes and
 * normalises the image into the network's input buffer, Execute runs the network, and Postprocess
 * ranks the class scores it finds in the outputs. The stages hand data on only through the
 * network's own buffers, so they must run in that order, after LoadAndCompile.
 */
#include "Brelan/SDK/Src/classify_image_label/BImageLabelImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Brelan/SDK/Src/classify_image_label/LabelLog.h"
#include "Brelan/SDK/Src/classify_image_label/LabelTables.h"
#include "Brelan/SDK/Src/tools/ImageResize.h"
#include "Brelan/SDK/Src/tools/NormalizeToTensor.h"

namespace bsdk {
namespace {

constexpr int32_t kFeatureCount = 128;

// 3 with an error line for an image the resize cannot take; 0 otherwise.
int32_t CheckImage(const SimpleImage<unsigned char>& image) {
  // Apply has already refused empty images; the test is repeated because Preprocess is exported
  // and can be entered directly.
  if (image.Empty()) {
    LogError("Input Image is empty");
    return kResultInvalidArgument;
  }
  const int32_t channels = image.Channels();
  if (channels != 3 && channels != 4) {
    LogError("Input Image's channels is not 3 or 4");
    return kResultInvalidArgument;
  }
  // Bilinear sampling needs two source pixels on each axis.
  if (image.Width() < 2 || image.Height() < 2) {
    LogError("Input Image is smaller than 2 x 2 pixels: " + std::to_string(image.Width()) + " x " +
             std::to_string(image.Height()));
    return kResultInvalidArgument;
  }
  // Widened before multiplying: 600,000,000 pixels x 4 channels would overflow 32 bits.
  const int64_t rowBytes = int64_t{image.Width()} * channels;
  // With 8 pixels of 3 channels, steps of 24 and 27 pass, while 28 fails because it is not a whole
  // number of pixels.
  if (image.Step() < rowBytes || image.Step() % channels != 0) {
    LogError("Input Image's step " + std::to_string(image.Step()) + " does not fit its width " +
             std::to_string(image.Width()) + " and " + std::to_string(channels) + " channels");
    return kResultInvalidArgument;
  }
  return kResultOk;
}

// Compares axis by axis, not by element count: 1 x 1 x 81 x 1 is refused where 1 x 1 x 1 x 81 is
// expected.
bool HasShape(const TensorView& t, int32_t n, int32_t h, int32_t w, int32_t c) {
  return t.data != nullptr && t.rank == 4 && t.sizes[0] == n && t.sizes[1] == h && t.sizes[2] == w &&
         t.sizes[3] == c;
}

struct ScoredClass {
  float score;
  int32_t index;
};

// Descending score; equal scores keep class order; NaN ranks below every number, so the order is total.
bool RanksBefore(const ScoredClass& a, const ScoredClass& b) {
  const bool aNan = std::isnan(a.score);
  const bool bNan = std::isnan(b.score);
  // Exactly one score is NaN here, and a goes first when that one is b. Plain comparisons with NaN
  // are all false, which would break the strict weak ordering std::sort requires.
  if (aNan != bNan) return bNan;
  if (!aNan && a.score != b.score) return a.score > b.score;
  // Reached for equal scores and for two NaNs. std::sort is not stable, so the index is what fixes
  // their order.
  return a.index < b.index;
}

}  // namespace

BImageLabel::Impl::Impl(std::unique_ptr<LabelNetwork> network) : mNetwork(std::move(network)) {}

bool BImageLabel::Impl::LoadAndCompile(const char* modelPath) {
  LabelCompileOptions options;
  options.bandCount = mBandCount;
  options.planMemory = mMemoryPlan;
  return mNetwork->LoadAndCompile(modelPath, options);
}

int32_t BImageLabel::Impl::Preprocess(const SimpleImage<unsigned char>& image) {
  // Checked before PrepareInput, so a refused image never disturbs the network's input.
  if (const int32_t rc = CheckImage(image); rc != kResultOk) return rc;
  const int32_t channels = image.Channels();
  float* input = mNetwork->PrepareInput(mInputHeight, mInputWidth, 3);
  if (input == nullptr) return kResultProcessingFailed;

  // The scratch image keeps the source's channel count, and its rows are dense, as the calls below
  // pass no step for it. A fourth channel is resized too and dropped during normalisation.
  SimpleImage<unsigned char> resized(mInputHeight, mInputWidth, channels, image.Order());
  if (channels == 4) {
    resize_bilinear_c4(image.Data(), image.Width(), image.Height(), image.Step(), resized.Data(), mInputWidth,
                       mInputHeight, mBandCount);
  } else {
    resize_bilinear_c3(image.Data(), image.Width(), image.Height(), image.Step(), resized.Data(), mInputWidth,
                       mInputHeight, mBandCount);
  }
  // Any non-zero order counts as 1, meaning blue first. A byte of 128 becomes 128 x 2 / 255 - 1,
  // about 0.004.
  const bool ok = NormalizeToTensor(input, resized.Data(), channels, mInputHeight, mInputWidth,
                                    image.Order() != 0 ? 1 : 0, mMeans[0], mMeans[1], mMeans[2], mScale, 0,
                                    mBandCount);
  return ok ? kResultOk : kResultProcessingFailed;
}

bool BImageLabel::Impl::Execute() {
  if (mNetwork->Run()) return true;
  LogError("Failed in execution");
  return false;
}

int32_t BImageLabel::Impl::Postprocess(int32_t topK, std::vector<ImageLabelCategoryPair>& pairs,
                                       std::vector<float>& features) {
  if (topK <= 0) {
    std::fputs("topK MUST > 0\n", stdout);
    std::fflush(stdout);
    return kResultInvalidArgument;
  }
  // A model outside the label contract is refused here rather than trusted: its outputs are read by these sizes.
  const TensorView featureOut = mNetwork->Output(0);
  const TensorView scoreOut = mNetwork->Output(1);
  if (!HasShape(featureOut, 1, 1, 1, kFeatureCount) || !HasShape(scoreOut, 1, 1, 1, kImageLabelClassCount)) {
    LogError("The model's outputs are not 1 x 1 x 1 x 128 features and 1 x 1 x 1 x 81 scores");
    return kResultProcessingFailed;
  }

  // Each score travels with its class index, because sorting loses the position by which names and
  // thresholds are looked up.
  std::vector<ScoredClass> ranked(kImageLabelClassCount);
  for (int32_t i = 0; i < kImageLabelClassCount; ++i) ranked[i] = {scoreOut.data[i], i};
  std::sort(ranked.begin(), ranked.end(), RanksBefore);

  // Built aside and swapped in, so that a failure part-way leaves the caller's vectors as they were.
  std::vector<float> newFeatures(featureOut.data, featureOut.data + kFeatureCount);
  std::vector<ImageLabelCategoryPair> newPairs;
  // The cap keeps the loop inside ranked: a topK of 100 considers 81 classes.
  const int32_t considered = std::min(topK, kImageLabelClassCount);
  // A skipped class does not end the loop, since thresholds differ by class and a lower score
  // further down may still pass.
  for (int32_t k = 0; k < considered; ++k) {
    const ScoredClass& c = ranked[k];
    // Written as "threshold > score is skipped" so that a NaN score is never skipped.
    if (kImageLabelThresholds[c.index] > c.score) continue;
    newPairs.push_back({std::string(kImageLabelNames[c.index]), c.score});
  }
  // Swapping vectors does not throw, so either both results change or neither does.
  features.swap(newFeatures);
  pairs.swap(newPairs);
  return kResultOk;
}

}  // namespace bsdk
