#pragma once
// Face features: the face mapped onto the 248 × 248 aligned frame (FaceSimilarityCrop), run through the feature
// network, the network's output values handed back unchanged (256 for the shipped network). The network is loaded
// once per process ("kvn_fr_cluster_256_norelu.model" in the given directory); each extractor owns one instance.
// Codes: 0, 8193 (already set up), 8194 (invalid extractor or no network), else kelvo's code.
#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace kelvo {
class KelvoInstance;
template <typename T>
struct kvo_blob;
}  // namespace kelvo

class FrExtractorLocal {
 public:
  static cv::Mat cropImage(const cv::Mat& image, const std::vector<cv::Point2f>& anchors);
  // Planar float input: plane c holds channel c of every crop pixel as its byte value; `blob` points into `planes`.
  static void setUpInputBlob(const cv::Mat& crop, kelvo::kvo_blob<float>& blob, cv::Mat& planes);
};

class NzFaceFeatureExtractSdk {
 public:
  NzFaceFeatureExtractSdk();
  ~NzFaceFeatureExtractSdk();
  NzFaceFeatureExtractSdk(const NzFaceFeatureExtractSdk&) = delete;
  NzFaceFeatureExtractSdk& operator=(const NzFaceFeatureExtractSdk&) = delete;

  static const char* Version() { return "version 1.0.0"; }
  static int GlobalInit(const char* modelDirectory);
  static int GlobalInit(const std::string& modelDirectory);
  static void GlobalRelease();
  // The network description built into the service (installed with the shipped network); empty until then, which
  // makes GlobalInit fail with kelvo's invalid-description code.
  static void SetNetworkDescription(const std::string& text);

  bool valid() const;
  // Exactly five anchors and an 8-bit three-channel image (blue, green, red), else 8195 with `feature` untouched.
  int ExtractFaceFeature(const cv::Mat& image, const std::vector<cv::Point2f>& anchors, std::vector<float>& feature);

 private:
  kelvo::KelvoInstance* inst_ = nullptr;
  cv::Mat planes_;  // reused input planes
};
