#pragma once
// Face alignment: 90 landmarks on one detected face. `UFA` owns the process-wide alignment network
// ("net_align.kelvomodel" in the model directory) and one instance per object; it crops the face out of a gray
// copy, runs the network (82 points from layer 22, a two-class score from layer 32) and decodes. The runner pairs
// one UFA with one stabiliser and hands out the 90-point shape. Every forward pass of the process is serialised by
// the alignment lock. Messages go to standard output.
#include "SharedFaceRecords/FaceShapeTypes.h"
#include "mosswick/FaceLibs/FaceAlign/PtsPostProc.h"

#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
class KelvoInstance;
}

class UFA {
 public:
  UFA();
  ~UFA();
  UFA(const UFA&) = delete;
  UFA& operator=(const UFA&) = delete;

  static int Init(const std::string& modelDirectory);
  static int Release();
  // The network description built into the service (installed with the shipped network); empty until then, which
  // makes Init fail with kelvo's invalid-description code.
  static void SetNetworkDescription(const std::string& text);

  // Rectangle crop (112 × 112, aspect not kept), forward, decode into image coordinates.
  int TrackWithCls(const cv::Mat& gray, const cv::Rect& rect, std::vector<cv::Point2f>& points, float& score);
  // Warped crop through the 2 × 3 transform, forward, points in crop pixels.
  int TrackWithCls(const cv::Mat& gray, const cv::Mat& transform, std::vector<cv::Point2f>& points, float& score);

 private:
  int forwardAndDecode(const cv::Mat& crop, std::vector<float>& landmarks, float& score);
  kelvo::KelvoInstance* inst_ = nullptr;
};

class Ux_FaceAlignmentRunner {
 public:
  Ux_FaceAlignmentRunner();
  ~Ux_FaceAlignmentRunner();

  static void iOS_setupEnvironment(const std::string& modelDirectory, const unsigned char* unused = nullptr);
  static int Release();
  static const char* Version() { return "FaceAlign_5_3_0_r201706"; }
  static const char* VersionStable() { return "FaceStable_2_0_0_r201706"; }

  // 0, or -1 for an image that is not 3-channel, a rectangle that is empty or not wholly inside, a missing network
  // or not 82 points; else the engine's code. `shape` is written only on success. The stabiliser is reset for each
  // face, so a face's landmarks never depend on which faces the same runner aligned before.
  int doFaceAlignmentWithCls(const cv::Mat& image, const cv::Rect& rect, Ux_FaceShape& shape, float& score);
  // Follows a face from its previous 90-point shape: -10001 bad image or empty shape, -10002 no overlap.
  int doFaceAlignmentTrackWithCls(const cv::Mat& image, const Ux_FaceShape& previous, Ux_FaceShape& shape,
                                  float& score);

 private:
  int finish(const std::vector<cv::Point2f>& points, Ux_FaceShape& shape);
  std::unique_ptr<UFA> ufa_;
  std::unique_ptr<PtsPostProc> stabiliser_;
};
