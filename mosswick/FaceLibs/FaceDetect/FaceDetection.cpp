/*
 * Puts a counted set-up and a per-image call around the three-stage cascade. The folder form of
 * init gathers six strings for the list form, which sets up the nets on the first call and merely
 * counts later ones, so each successful init needs its own release. A detection may shrink the
 * image, runs one of three searches, then maps the boxes back to the caller's pixels and squares
 * them unless raw ones are wanted.
 */
#include "mosswick/FaceLibs/FaceDetect/FaceDetection.h"

#include "mosswick/FaceLibs/FaceDetect/MultitaskCnn.h"

#include "kelvo/codec/model_codec.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Initialisation count: detection runs only while it is at least 1. Init and release run from one thread, outside
// detection; detections only read it.
std::atomic<int32_t> gInitCount{0};

}  // namespace

// Takes the first stage's two thresholds as the single settings, because facedetection copies each
// into all three stages.
FaceDetectionParam::FaceDetectionParam() {
  const multitaskcnn_param d = multitaskcnn_default_param();
  min_face = d.min_face;
  max_face = d.max_face;
  factor = d.factor;
  threshold = d.thresholds[0];
  nms_threshold = d.nms_thresholds[0];
  final_threshold = d.final_threshold;
}

int32_t facedetection_init(const char* bundlePath) {
  if (!bundlePath) {
    std::fputs("bundle path is nil", stderr);
    return -1;
  }
  const std::string folder(bundlePath);
  struct Net {
    const char* proto;
    const char* weights;
    const char* failure;
  } const netFiles[3] = {{"/net1_bin.kelvoproto", "/net1.kelvomodel", "net_p_proto read failed"},
                         {"/net2_bin.kelvoproto", "/net2.kelvomodel", "net_r_proto read failed"},
                         {"/net3_bin.kelvoproto", "/net3.kelvomodel", "net_o_proto read failed"}};
  std::vector<std::string> models;
  for (const Net& net : netFiles) {
    std::string bytes;
    if (readFile(folder + net.proto, bytes, false) != 0) {
      std::fputs(net.failure, stderr);
      return -1004;
    }
    models.push_back(std::move(bytes));
    models.push_back(folder + net.weights);
  }
  return facedetection_init(models);
}

int32_t facedetection_init(const std::vector<std::string>& models) {
  if (models.size() != 6) return -1;
  // fetch_add returns the count before the call, so 0 means this caller sets up the nets; at 1 or
  // more only the list's size has been looked at.
  if (gInitCount.fetch_add(1) > 0) return 0;
  if (multitaskcnn_init(models) != 0) {
    gInitCount = 0;
    return -1;
  }
  return 0;
}

int32_t facedetection_release() {
  const int32_t before = gInitCount.load();
  // Keeps a surplus release from driving the count below 0: from -1 the next init would reach only
  // 0, and detection would still answer -2000.
  if (before <= 0) {
    gInitCount = 0;
    return 0;
  }
  gInitCount = before - 1;
  if (before == 1) multitaskcnn_release();
  return 0;
}

void facedetection_release_idle() { multitaskcnn_release(); }

int32_t facedetection(const cv::Mat& image, std::vector<FaceRect>& faces) {
  return facedetection(image, faces, FaceDetectionParam());
}

int32_t facedetection(const cv::Mat& image, std::vector<FaceRect>& faces, const FaceDetectionParam& param) {
  faces.clear();
  if (gInitCount.load() < 1) return -2000;
  if (image.empty() || image.total() == 0) return 0;
  const int minSide = std::min(image.rows, image.cols);
  cv::Mat work = image;  // shares the caller's pixels
  // The image is shrunk, never enlarged: 80 × 80 with pre_resize 40 gives scale 0.5, while 0 or a
  // value at or above the shorter side leaves it alone.
  const bool preResized = param.pre_resize > 0 && param.pre_resize < minSide;
  float scale = 1.0f;
  if (preResized) {
    scale = static_cast<float>(param.pre_resize) / static_cast<float>(minSide);
    std::fprintf(stderr, "pre_resize_scale = %f\n", scale);
    // The new size differs from the old, so resize gives work its own buffer and the caller's
    // pixels stay untouched.
    cv::resize(image, work, cv::Size(), scale, scale, cv::INTER_LINEAR);
  }
  multitaskcnn_param p = multitaskcnn_default_param();
  p.min_face = param.min_face;
  p.max_face = param.max_face;
  p.factor = param.factor;
  for (int i = 0; i < 3; ++i) {
    p.thresholds[i] = param.threshold;
    p.nms_thresholds[i] = param.nms_threshold;
  }
  p.final_threshold = param.final_threshold;

  std::vector<cv::Rect> rects;
  std::vector<float> scores;
  if (param.bigfaceonly && param.extscales >= 1)
    multitaskcnn_bigfaceonly_extscales(work, rects, scores, p, param.extscales);
  else if (param.bigfaceonly)
    multitaskcnn_bigfaceonly(work, rects, scores, p);
  else
    multitaskcnn(work, rects, scores, p);

  const float back = 1.0f / scale;
  for (size_t i = 0; i < rects.size(); ++i) {
    FaceRect f{rects[i].x, rects[i].y, rects[i].width, rects[i].height, scores[i]};
    // At scale 0.5 a box (4, 6, 32, 32) becomes (8, 12, 64, 64); fractions are cut off.
    if (preResized) {
      f.x = static_cast<int32_t>(static_cast<float>(f.x) * back);
      f.y = static_cast<int32_t>(static_cast<float>(f.y) * back);
      f.w = static_cast<int32_t>(static_cast<float>(f.w) * back);
      f.h = static_cast<int32_t>(static_cast<float>(f.h) * back);
    }
    // Squaring follows the mapping back because it clamps to the caller's image, not to the
    // shrunken one.
    if (!param.keep_raw_rect) {
      const cv::Rect sq = square_box(cv::Rect(f.x, f.y, f.w, f.h), image.cols, image.rows);
      f.x = sq.x, f.y = sq.y, f.w = sq.width, f.h = sq.height;
    }
    faces.push_back(f);
  }
  return static_cast<int32_t>(faces.size());
}

const char* facedetect_version() { return "FaceDet_3.2.4.r20170225"; }
const char* nzfacepro_sdk_version() { return "NzTrackPro_v2.0.1i"; }
