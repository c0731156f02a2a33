/*
 * Wraps Impl in the public object: checks state and arguments, times the stages and turns standard
 * exceptions into result codes. Init must succeed before Apply, which runs Preprocess, Execute and
 * Postprocess in that order and stops at the first failure. A non-null mImpl is the whole
 * initialised state, so after Release a new Init can load another model.
 */
#include "Brelan/SDK/Include/BImageLabel.h"

#include <chrono>
#include <exception>

#include "Brelan/SDK/Src/classify_image_label/BImageLabelImpl.h"
#include "Brelan/SDK/Src/classify_image_label/LabelLog.h"

namespace bsdk {
namespace {

using Clock = std::chrono::steady_clock;

// Scaled in double and narrowed last: 1,500,000 ns gives 0.0015 s, then 1.5 ms.
float MillisecondsSince(Clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  return static_cast<float>(static_cast<double>(ns) * 1e-9 * 1000.0);
}

}  // namespace

BImageLabel::BImageLabel() = default;

BImageLabel::~BImageLabel() { Release(); }

BImageLabel::BImageLabel(BImageLabel&& other) noexcept = default;

BImageLabel& BImageLabel::operator=(BImageLabel&& other) noexcept = default;

int32_t BImageLabel::Init(const std::string& modelPath, int32_t bandCount) {
  // A repeated Init succeeds without looking at its arguments; the loaded model stays until
  // Release.
  if (mImpl) return kResultOk;
  if (modelPath.empty()) {
    LogError("Model path is empty");
    return kResultInvalidArgument;
  }
  // The input preparation divides its rows into this many bands.
  if (bandCount < 1) {
    LogError("bandCount MUST >= 1");
    return kResultInvalidArgument;
  }
  // Nothing may throw out of the library: a failed allocation while loading is a failed load.
  try {
    std::unique_ptr<LabelNetwork> network = CreateLabelNetwork();
    if (!network) {
      LogError("load model error.");
      return kResultModelFailed;
    }
    auto impl = std::make_unique<Impl>(std::move(network));
    // Both settings must be in place before LoadAndCompile, which copies them into the compile
    // options.
    impl->mBandCount = bandCount;
    impl->mMemoryPlan = true;
    if (!impl->LoadAndCompile(modelPath.c_str())) {
      LogError("load model error.");
      return kResultModelFailed;
    }
    // Stored only after a complete load, so a failed Init leaves the object uninitialised and can
    // be repeated.
    mImpl = std::move(impl);
    return kResultOk;
  } catch (const std::exception& e) {
    LogError(std::string("load model error: ") + e.what());
    return kResultModelFailed;
  }
}

int32_t BImageLabel::Apply(const ImageLabelRequest& request, std::vector<ImageLabelCategoryPair>& pairs,
                           std::vector<float>& features, NetElapsedTime& times) {
  if (!mImpl) return kResultNotInitialized;
  if (request.image.Empty()) {
    LogError("Input Image is empty");
    return kResultInvalidArgument;
  }
  try {
    Clock::time_point start = Clock::now();
    if (const int32_t rc = mImpl->Preprocess(request.image); rc != kResultOk) return rc;
    // Each time is written only once its stage has succeeded; after a failure the remaining fields
    // keep the caller's values.
    times.preprocessMs = MillisecondsSince(start);

    start = Clock::now();
    if (!mImpl->Execute()) return kResultProcessingFailed;
    times.netMs = MillisecondsSince(start);

    start = Clock::now();
    if (const int32_t rc = mImpl->Postprocess(request.topK, pairs, features); rc != kResultOk) return rc;
    times.postprocessMs = MillisecondsSince(start);
    return kResultOk;
  } catch (const std::exception& e) {
    LogError(std::string("Failed in processing: ") + e.what());
    return kResultProcessingFailed;
  }
}

void BImageLabel::Release() { mImpl.reset(); }

bool BImageLabel::IsInited() const { return mImpl != nullptr; }

}  // namespace bsdk
