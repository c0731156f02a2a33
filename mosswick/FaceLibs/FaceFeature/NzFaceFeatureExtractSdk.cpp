#include "mosswick/FaceLibs/FaceFeature/NzFaceFeatureExtractSdk.h"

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

constexpr int kSide = 248;
constexpr int kBadInput = 8195;

}  // namespace

cv::Mat FrExtractorLocal::cropImage(const cv::Mat& image, const std::vector<cv::Point2f>& anchors) {
  return FaceFrameCrop(image, anchors, 1.0f, kSide);
}

void FrExtractorLocal::setUpInputBlob(const cv::Mat& crop, kelvo::kvo_blob<float>& blob, cv::Mat& planes) {
  const int ch = crop.channels(), n = crop.rows;
  if (planes.rows != ch * n || planes.cols != crop.cols || planes.type() != CV_32F) planes.create(ch * n, crop.cols, CV_32F);
  for (int c = 0; c < ch; ++c)
    for (int y = 0; y < n; ++y) {
      const unsigned char* src = crop.ptr<unsigned char>(y);
      float* dst = planes.ptr<float>(c * n + y);
      for (int x = 0; x < crop.cols; ++x) dst[x] = static_cast<float>(src[x * ch + c]);
    }
  blob.set_shape(1, ch, n, crop.cols);
  blob.data_ = planes.ptr<float>();
}

NzFaceFeatureExtractSdk::NzFaceFeatureExtractSdk() {
  if (!registry().isSet()) return;
  std::fputs("start create frext net\n", stderr);
  int32_t code = 0;
  inst_ = registry().createInstance(&code);
  std::fputs("end create frext net\n", stderr);
}

NzFaceFeatureExtractSdk::~NzFaceFeatureExtractSdk() { registry().destroyInstance(inst_); }

int NzFaceFeatureExtractSdk::GlobalInit(const char* modelDirectory) {
  return GlobalInit(std::string(modelDirectory ? modelDirectory : ""));
}

int NzFaceFeatureExtractSdk::GlobalInit(const std::string& modelDirectory) {
  if (registry().isSet()) return 8193;
  return registry().load(description(), modelDirectory + "/" + "kvn_fr_cluster_256_norelu.model");
}

void NzFaceFeatureExtractSdk::GlobalRelease() { registry().release(); }
void NzFaceFeatureExtractSdk::SetNetworkDescription(const std::string& text) { description() = text; }

bool NzFaceFeatureExtractSdk::valid() const {
  return registry().withInstance(inst_, false, [](kelvo::kelvo*) { return 0; }) == 0;
}

int NzFaceFeatureExtractSdk::ExtractFaceFeature(const cv::Mat& image, const std::vector<cv::Point2f>& anchors,
                                                std::vector<float>& feature) {
  if (!valid()) return 8194;
  if (anchors.size() != 5 || image.empty() || image.type() != CV_8UC3) return kBadInput;
  const cv::Mat crop = FrExtractorLocal::cropImage(image, anchors);
  kelvo::kvo_blob<float> input;
  FrExtractorLocal::setUpInputBlob(crop, input, planes_);
  kelvo::kvo_blob<float> output;
  const int32_t r = registry().withInstance(
      inst_, false, [&](kelvo::kelvo* net) { return kelvo::forward_inst_plain(net, inst_, &input, &output); });
  if (r != 0) return r;
  if (!output.data_ || output.count64() <= 0) return 8194;
  feature.assign(output.data_, output.data_ + output.count64());
  return 0;
}
