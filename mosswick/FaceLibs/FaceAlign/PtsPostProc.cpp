/*
 * Keeps a short history of landmark sets and rebuilds the newest one from it. DoFaceTracking ages,
 * trims and extends the history, then GetStabilizedShape runs GetSmoothedShape twice, once over
 * all points and once over the mouth, and merges the results. The static functions hold no state;
 * the only state is the pair of parallel vectors history_ and ages_, which must change together.
 */
#include "mosswick/FaceLibs/FaceAlign/PtsPostProc.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

void PtsPostProc::GetStablizedPts(const std::vector<cv::Point2f>& pts, std::vector<cv::Point2f>& out) {
  DoFaceTracking(pts, out);
}

void PtsPostProc::Reset() {
  history_.clear();
  ages_.clear();
}

void PtsPostProc::DoFaceTracking(const std::vector<cv::Point2f>& pts, std::vector<cv::Point2f>& out) {
  // This check comes before the ageing, so a rejected set neither ages nor evicts the stored ones.
  if (pts.size() != kPointCount) {
    out = pts;
    return;
  }
  for (int& age : ages_) ++age;
  // Ages rise by one per call, so at most the oldest entry reaches the limit: keeps ten sets with the new one.
  for (size_t i = 0; i < ages_.size(); ++i) {
    if (ages_[i] >= kMaxAge && !history_.empty()) {
      history_.erase(history_.begin());
      ages_.erase(ages_.begin());
      // At i = 0 the unsigned index wraps and the loop's ++i brings it back to 0, so the entry
      // that moved into the freed slot is examined too.
      --i;
    }
  }
  // Added before smoothing, so the newest set counts in the mean and is the last row of the
  // projection.
  history_.push_back(pts);
  ages_.push_back(0);
  GetStabilizedShape(history_, ages_, out);
}

void PtsPostProc::GetStabilizedShape(const std::vector<std::vector<cv::Point2f>>& history, const std::vector<int>& ages,
                                     std::vector<cv::Point2f>& out) {
  if (history.empty()) return;
  std::vector<cv::Point2f> whole, mouth;
  GetSmoothedShape(history, ages, whole, {});
  std::vector<int> mask;
  GetMouthPointMask(mask);
  GetSmoothedShape(history, ages, mouth, mask);
  out = whole;
  for (int i = 0; i < kPointCount; ++i)
    if (mask[i] > 0) out[i] = mouth[i];
}

void PtsPostProc::GetMouthPointMask(std::vector<int>& mask) {
  mask.assign(kPointCount, 0);
  for (int i = 43; i <= 60; ++i) mask[i] = 1;
}

void PtsPostProc::GetVectorShapeRegion(cv::Rect& region, const std::vector<cv::Point2f>& pts, float zoom) {
  if (pts.empty()) {
    region = cv::Rect();
    return;
  }
  float minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  for (const auto& p : pts) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  // The extent is never negative, so adding 0.5 and truncating rounds half up: 99.5 gives 100.
  const int side = static_cast<int>(std::max(maxX - minX, maxY - minY) * zoom + 0.5f);
  const float cx = (minX + maxX) / 2.0f, cy = (minY + maxY) / 2.0f;
  region = cv::Rect(static_cast<int>(cx - side / 2.0f), static_cast<int>(cy - side / 2.0f), side, side);
}

void PtsPostProc::GetSmoothedShape(const std::vector<std::vector<cv::Point2f>>& history, const std::vector<int>&,
                                   std::vector<cv::Point2f>& out, const std::vector<int>& maskIn) {
  const int t = static_cast<int>(history.size());
  if (t == 0) return;
  for (const auto& set : history)
    if (set.size() != kPointCount) return;  // outside the contract: never read beyond a set
  // A mask of any length other than 82, the empty one included, selects all points.
  std::vector<int> mask = maskIn.size() == kPointCount ? maskIn : std::vector<int>(kPointCount, 1);
  std::vector<int> selected;
  for (int i = 0; i < kPointCount; ++i)
    if (mask[i] > 0) selected.push_back(i);
  const int w = static_cast<int>(selected.size());

  std::vector<cv::Point2f> mean(kPointCount, cv::Point2f(0, 0));
  for (int i = 0; i < kPointCount; ++i) {
    float sx = 0, sy = 0;
    for (const auto& set : history) {
      sx += set[i].x;
      sy += set[i].y;
    }
    mean[i] = {sx / static_cast<float>(t), sy / static_cast<float>(t)};
  }
  out = mean;
  if (w == 0) return;

  std::vector<cv::Point2f> sel;
  for (int i : selected) sel.push_back(mean[i]);
  cv::Rect region;
  GetVectorShapeRegion(region, sel, 1.0f);
  const unsigned side = static_cast<unsigned>(region.width);
  // The strength of the damping grows with the area of the selected points. The division is on
  // integers: side 100 gives 500, while side 4 gives 16 / 20 = 0, hence no damping.
  const float lambda = static_cast<float>((side * side) / 20u);

  cv::Mat X(t, 2 * w, CV_32F), y(2 * w, 1, CV_32F);
  for (int r = 0; r < t; ++r)
    for (int j = 0; j < w; ++j) {
      X.at<float>(r, 2 * j) = history[r][selected[j]].x - mean[selected[j]].x;
      X.at<float>(r, 2 * j + 1) = history[r][selected[j]].y - mean[selected[j]].y;
    }
  for (int j = 0; j < w; ++j) {
    y.at<float>(2 * j) = history[t - 1][selected[j]].x - mean[selected[j]].x;
    y.at<float>(2 * j + 1) = history[t - 1][selected[j]].y - mean[selected[j]].y;
  }
  // Solving in t × t form keeps the matrix at 10 × 10 or less, not 164 × 164. The rows of X sum to
  // zero, so X * X.t() alone is singular; lambda makes it invertible. Example: two sets whose
  // deviations are -a and +a with |a|² = 250, and lambda 500, give d = a * 500 / (500 + 500), so
  // half the deviation is kept.
  cv::Mat gram = X * X.t() + lambda * cv::Mat::eye(t, t, CV_32F);
  cv::Mat inv = gram.inv(cv::DECOMP_LU);  // all zeros when singular: the output is then the mean
  cv::Mat alpha = inv * X * y;
  cv::Mat d = X.t() * alpha;
  for (int j = 0; j < w; ++j) {
    out[selected[j]].x += d.at<float>(2 * j);
    out[selected[j]].y += d.at<float>(2 * j + 1);
  }
}
