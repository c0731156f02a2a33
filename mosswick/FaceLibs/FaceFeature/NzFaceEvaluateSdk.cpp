/*
 * Scores a face by cropping it to the aligned frame, rescaling the bytes into planes and running
 * the network on them. All evaluators share one process-wide registry and description. The order
 * is SetNetworkDescription, GlobalInit, then construction: an evaluator built earlier keeps a null
 * instance, because nothing creates one later.
 */
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"

#include "mosswick/FaceLibs/FaceFeature/FaceSimilarityCrop.h"
#include "mosswick/FaceLibs/KelvoNetRegistry.h"

#include <cstdio>

namespace {

KelvoNetRegistry& registry() {
  static KelvoNetRegistry r;
  return r;
}

std::string& description() {
  static std::string d;
  return d;
}

}  // namespace

int FaceEvaluateLocal::cropSide() {
  const float s = scale;
  return s > 0 ? static_cast<int>(s * 248.0f) : 248;
}

cv::Mat FaceEvaluateLocal::cropImage(const cv::Mat& image, const std::vector<cv::Point2f>& anchors) {
  // The fallback of 1 pairs with the 248 side that cropSide returns for the same case.
  return FaceFrameCrop(image, anchors, scale > 0 ? scale : 1.0f, cropSide());
}

NzFaceEvaluateSdk::NzFaceEvaluateSdk() {
  if (!registry().isSet()) return;
  std::fputs("start create freval net\n", stderr);
  int32_t code = 0;
  inst_ = registry().createInstance(&code);
  std::fputs("end create freval net\n", stderr);
}

NzFaceEvaluateSdk::~NzFaceEvaluateSdk() { registry().destroyInstance(inst_); }

int NzFaceEvaluateSdk::GlobalInit(const char* modelDirectory) {
  return GlobalInit(std::string(modelDirectory ? modelDirectory : ""));
}

int NzFaceEvaluateSdk::GlobalInit(const std::string& modelDirectory) {
  // A description set while a network is loaded is not read until GlobalRelease and another
  // GlobalInit.
  if (registry().isSet()) return 12289;
  return registry().load(description(), modelDirectory + "/" + FaceEvaluateLocal::modelPath);
}

void NzFaceEvaluateSdk::GlobalRelease() { registry().release(); }
void NzFaceEvaluateSdk::SetNetworkDescription(const std::string& text) { description() = text; }

bool NzFaceEvaluateSdk::valid() const {
  return registry().withInstance(inst_, false, [](kelvo::kelvo*) { return 0; }) == 0;
}

int NzFaceEvaluateSdk::EvaluateFace(const cv::Mat& image, const std::vector<cv::Point2f>& anchors, float& score) {
  if (!valid()) return 12290;
  if (anchors.size() != 5 || image.empty() || image.type() != CV_8UC3) return 12291;
  const cv::Mat crop = FaceEvaluateLocal::cropImage(image, anchors);
  const int n = crop.rows, ch = crop.channels();
  // Planes are stacked vertically, with channel c, row y at matrix row c * n + y. The fresh
  // allocation is contiguous, so one pointer covers the whole input.
  cv::Mat planes(ch * n, n, CV_32F);
  for (int c = 0; c < ch; ++c)
    for (int y = 0; y < n; ++y) {
      const unsigned char* src = crop.ptr<unsigned char>(y);
      float* dst = planes.ptr<float>(c * n + y);
      // Byte 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875.
      for (int x = 0; x < n; ++x) dst[x] = static_cast<float>(src[x * ch + c]) * 0.0078125f - 1.0f;
    }
  kelvo::kvo_blob<float> input;
  input.set_shape(1, ch, n, n);
  // The blob points into planes, which must outlive the forward run.
  input.data_ = planes.ptr<float>();
  kelvo::shared_blob_lists out;
  const int32_t r = registry().withInstance(inst_, false, [&](kelvo::kelvo* net) {
    return kelvo::forward_inst(net, inst_, &input, {FaceEvaluateLocal::layerId, FaceEvaluateLocal::layerId + 1},
                               &out);
  });
  if (r != 0) return r;
  // The count check guards index 1 below; score keeps its old value on every failing return.
  if (out.empty() || out[0].empty() || out[0][0]->count() < 2) return 12290;
  score = out[0][0]->data.get()[1];
  return 0;
}
