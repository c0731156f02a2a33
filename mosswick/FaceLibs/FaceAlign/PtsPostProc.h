#pragma once
// Steadies the alignment network's 82 landmark points against the recent sets: the newest set is replaced by its
// regularised projection onto the span of the recent sets' deviations from their mean (small jitter damped, large
// changes kept); the mouth is smoothed on its own so its movement is not damped by the rest of the face.
#include <opencv2/core/types.hpp>

#include <vector>

class PtsPostProc {
 public:
  static constexpr int kMaxAge = 10;
  static constexpr int kPointCount = 82;

  // The runner's entry: same as DoFaceTracking.
  void GetStablizedPts(const std::vector<cv::Point2f>& pts, std::vector<cv::Point2f>& out);
  // Ages the history, adds `pts` and writes the stabilised set. A set that is not 82 points is passed through
  // unchanged and does not enter the history.
  void DoFaceTracking(const std::vector<cv::Point2f>& pts, std::vector<cv::Point2f>& out);
  // Forgets the history. The face service resets before every face, so a face's landmarks never depend on the
  // faces the same worker aligned before.
  void Reset();

  // Whole-face pass, then the mouth points from a mouth-only pass. An empty history leaves `out` untouched.
  static void GetStabilizedShape(const std::vector<std::vector<cv::Point2f>>& history, const std::vector<int>& ages,
                                 std::vector<cv::Point2f>& out);
  // One regularised projection over the points `mask` selects (empty: all 82); unselected points get the mean.
  static void GetSmoothedShape(const std::vector<std::vector<cv::Point2f>>& history, const std::vector<int>& ages,
                               std::vector<cv::Point2f>& out, const std::vector<int>& mask);
  // 82 entries selecting indices 43..60.
  static void GetMouthPointMask(std::vector<int>& mask);
  // The square around `pts` centred on their extent, side = larger extent × zoom rounded half up.
  static void GetVectorShapeRegion(cv::Rect& region, const std::vector<cv::Point2f>& pts, float zoom);

  size_t historySize() const { return history_.size(); }

 private:
  std::vector<std::vector<cv::Point2f>> history_;  // oldest first
  std::vector<int> ages_;                          // one per history entry; the newest has age 0
};
