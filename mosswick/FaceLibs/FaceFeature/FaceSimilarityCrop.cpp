/*
 * Fits a similarity transform from the reference frame to five image anchors and warps the image
 * through it, so crops of different sizes share one geometry. The solver depends only on the
 * reference positions, so each call costs one small matrix product.
 */
#include "mosswick/FaceLibs/FaceFeature/FaceSimilarityCrop.h"

#include "SharedFaceRecords/FaceShapeTypes.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// S = (AᵀA)⁻¹Aᵀ with rows (u, −v, 1, 0) and (v, u, 0, 1) per reference position; fixed, so solved once.
const cv::Mat& solver() {
  static const cv::Mat s = [] {
    cv::Mat A(10, 4, CV_64F);
    for (int i = 0; i < 5; ++i) {
      const double u = kFaceFrameReference[i][0], v = kFaceFrameReference[i][1];
      double r0[4] = {u, -v, 1, 0}, r1[4] = {v, u, 0, 1};
      for (int k = 0; k < 4; ++k) {
        // Even columns of S therefore weight anchor x and odd columns anchor y, the interleaving
        // FaceFrameSimilarity relies on.
        A.at<double>(2 * i, k) = r0[k];
        A.at<double>(2 * i + 1, k) = r1[k];
      }
    }
    cv::Mat S = (A.t() * A).inv(cv::DECOMP_LU) * A.t();
    cv::Mat f;
    S.convertTo(f, CV_32F);
    return f;
  }();
  return s;
}

}  // namespace

std::array<float, 4> FaceFrameSimilarity(const std::vector<cv::Point2f>& anchors) {
  std::array<float, 4> p{0, 0, 0, 0};
  // A wrong count yields the all-zero transform, not an error, so callers must check the count
  // first.
  if (anchors.size() != 5) return p;
  const cv::Mat& S = solver();
  for (int r = 0; r < 4; ++r) {
    float sum = 0;
    for (int i = 0; i < 5; ++i) {
      sum += S.at<float>(r, 2 * i) * anchors[i].x;
      sum += S.at<float>(r, 2 * i + 1) * anchors[i].y;
    }
    p[r] = sum;
  }
  return p;
}

cv::Mat FaceFrameCrop(const cv::Mat& image, const std::vector<cv::Point2f>& anchors, float scale, int side) {
  const auto [a, b, x0, y0] = FaceFrameSimilarity(anchors);
  const double f = scale > 0 ? 1.0 / static_cast<double>(scale) : 1.0;
  // Only the linear part is scaled: the shift is already in image pixels. At scale 14/31, f is
  // 31/14, so crop pixel 56 samples frame position 124.
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a * f, -b * f, x0, b * f, a * f, y0);
  cv::Mat crop;
  // M already maps crop to image; without WARP_INVERSE_MAP, warpAffine would invert it first.
  cv::warpAffine(image, crop, M, cv::Size(side, side), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                 cv::Scalar::all(0));
  return crop;
}

std::vector<cv::Point2f> FaceFrameAnchors(const Ux_FaceShape& shape) {
  const auto& pupil = shape[Ux_Pupil];
  const auto& nose = shape[Ux_Nose];
  const auto& mouth = shape[Ux_Mouth];
  if (pupil.size() < 2 || nose.empty() || mouth.size() < 7) return {};
  return {pupil[0], pupil[1], nose[0], mouth[0], mouth[6]};
}
