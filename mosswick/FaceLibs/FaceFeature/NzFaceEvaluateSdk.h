#pragma once
// Face quality: the aligned face frame reduced by 14/31 to 112 × 112, centred input scaling, the score read from the
// second value of layer 40's first output. Network "fc_eval.kvom" in the given directory, loaded once per process;
// one instance per evaluator. Codes: 0, 12289 (already set up), 12290 (invalid evaluator or no network), 12291 (bad
// input), else kelvo's code.
#include <opencv2/core/mat.hpp>

#include <string>
#include <vector>

namespace kelvo {
class KelvoInstance;
}

struct FaceEvaluateLocal {
  static constexpr const char* modelPath = "fc_eval.kvom";
  static constexpr float scale = 14.0f / 31.0f;
  static constexpr int layerId = 40;
  // The crop side: trunc(scale × 248) in single precision (112); 248 when scale is not above 0.
  static int cropSide();
  static cv::Mat cropImage(const cv::Mat& image, const std::vector<cv::Point2f>& anchors);
};

class NzFaceEvaluateSdk {
 public:
  NzFaceEvaluateSdk();
  ~NzFaceEvaluateSdk();
  NzFaceEvaluateSdk(const NzFaceEvaluateSdk&) = delete;
  NzFaceEvaluateSdk& operator=(const NzFaceEvaluateSdk&) = delete;

  static const char* Version() { return "version 0.1.0"; }
  static int GlobalInit(const char* modelDirectory);
  static int GlobalInit(const std::string& modelDirectory);
  static void GlobalRelease();
  static void SetNetworkDescription(const std::string& text);

  bool valid() const;
  int EvaluateFace(const cv::Mat& image, const std::vector<cv::Point2f>& anchors, float& score);

 private:
  kelvo::KelvoInstance* inst_ = nullptr;
};
