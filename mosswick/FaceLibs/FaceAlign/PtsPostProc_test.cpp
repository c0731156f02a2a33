/*
 * Checks the stabiliser through its public calls: the length of the history, the reset, the
 * pass-through of odd sizes and the numbers themselves. The numeric test compares it with
 * reference(), which solves the same problem by another route in double precision. face() supplies
 * synthetic grids whose position and size are easy to vary.
 */
#include "mosswick/FaceLibs/FaceAlign/PtsPostProc.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <random>

namespace {

// Lays the points on a grid nine wide; the tenth row holds only the last point. At scale 1 the
// extent is 96 × 99, so the side is 99 and lambda is 9801 / 20 = 490 after integer division.
std::vector<cv::Point2f> face(float dx, float dy, float scale = 1.0f) {
  std::vector<cv::Point2f> pts;
  for (int i = 0; i < 82; ++i) pts.push_back({dx + scale * (i % 9) * 12.0f, dy + scale * (i / 9) * 11.0f});
  return pts;
}

// The regularised projection written out on the 164-coordinate form, in double precision:
// d = X^T (X X^T + lambda I)^-1 X y, equal to (X^T X + lambda I)^-1 X^T X y.
std::vector<cv::Point2f> reference(const std::vector<std::vector<cv::Point2f>>& history, const std::vector<int>& mask) {
  const int t = int(history.size());
  std::vector<int> sel;
  for (int i = 0; i < 82; ++i)
    if (mask.empty() || mask[i] > 0) sel.push_back(i);
  std::vector<cv::Point2d> mean(82);
  for (int i = 0; i < 82; ++i) {
    for (const auto& h : history) mean[i] += cv::Point2d(h[i]);
    mean[i] *= 1.0 / t;
  }
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (int i : sel) {
    minX = std::min(minX, mean[i].x), maxX = std::max(maxX, mean[i].x);
    minY = std::min(minY, mean[i].y), maxY = std::max(maxY, mean[i].y);
  }
  const unsigned side = unsigned(std::max(maxX - minX, maxY - minY) + 0.5);
  // The division has to stay on unsigned integers as in GetSmoothedShape; a fractional lambda
  // would be a different projection.
  const double lambda = double(side * side / 20u);
  const int w = int(sel.size());
  cv::Mat X(t, 2 * w, CV_64F);
  for (int r = 0; r < t; ++r)
    for (int j = 0; j < w; ++j) {
      X.at<double>(r, 2 * j) = history[r][sel[j]].x - mean[sel[j]].x;
      X.at<double>(r, 2 * j + 1) = history[r][sel[j]].y - mean[sel[j]].y;
    }
  cv::Mat y = X.row(t - 1).t();
  // Inverts a matrix as wide as the coordinates, 164 for the whole face and 36 for the mouth,
  // where the class inverts one as wide as the history. Cholesky needs a positive definite matrix,
  // which a lambda above zero guarantees.
  cv::Mat d = (X.t() * X + lambda * cv::Mat::eye(2 * w, 2 * w, CV_64F)).inv(cv::DECOMP_CHOLESKY) * X.t() * X * y;
  std::vector<cv::Point2f> out;
  for (int i = 0; i < 82; ++i) out.push_back(cv::Point2f(mean[i]));
  for (int j = 0; j < w; ++j) out[sel[j]] += cv::Point2f(float(d.at<double>(2 * j)), float(d.at<double>(2 * j + 1)));
  return out;
}

void expectNear(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b, float tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, tol) << i;
    EXPECT_NEAR(a[i].y, b[i].y, tol) << i;
  }
}

}  // namespace

TEST(PtsPostProc, FirstAndRepeatedSetsComeOutUnchanged) {
  PtsPostProc proc;
  const auto pts = face(30, 40);
  std::vector<cv::Point2f> out;
  proc.GetStablizedPts(pts, out);
  // Exact equality holds because the mean of one set is that set and its deviations are all zero.
  EXPECT_EQ(out, pts);
  proc.GetStablizedPts(pts, out);
  expectNear(out, pts, 1e-4f);
}

TEST(PtsPostProc, KeepsTheTenNewestSets) {
  PtsPostProc proc;
  std::vector<cv::Point2f> out;
  // The size climbs to 10 at the tenth call and must stay there for the other fifteen.
  for (int call = 1; call <= 25; ++call) {
    proc.GetStablizedPts(face(float(call), 0), out);
    EXPECT_EQ(proc.historySize(), size_t(std::min(call, 10))) << call;
  }
}

TEST(PtsPostProc, MatchesTheProjectionOnTheWholeFaceAndTheMouthSeparately) {
  std::mt19937 rng(7);
  std::normal_distribution<float> jitter(0.0f, 2.0f);
  PtsPostProc proc;
  std::vector<std::vector<cv::Point2f>> history;
  std::vector<cv::Point2f> out;
  // Thirteen calls make the last three drop the oldest set, so eviction is compared as well as
  // growth.
  for (int call = 0; call < 13; ++call) {
    auto pts = face(50, 60, 1.0f + 0.01f * call);
    for (auto& p : pts) p += cv::Point2f(jitter(rng), jitter(rng));
    history.push_back(pts);
    if (history.size() > 10) history.erase(history.begin());
    proc.GetStablizedPts(pts, out);

    std::vector<int> mouth;
    PtsPostProc::GetMouthPointMask(mouth);
    const auto whole = reference(history, {});
    const auto mouthOnly = reference(history, mouth);
    std::vector<cv::Point2f> expected = whole;
    // The same merge as GetStabilizedShape: indices 43 to 60 come from the projection that saw
    // only the mouth.
    for (int i = 43; i <= 60; ++i) expected[i] = mouthOnly[i];
    // The tolerance covers float arithmetic in the class against double in the reference.
    expectNear(out, expected, 2e-2f);
  }
}

TEST(PtsPostProc, ResetForgetsEarlierFaces) {
  PtsPostProc proc;
  std::vector<cv::Point2f> out;
  proc.GetStablizedPts(face(0, 0), out);
  proc.GetStablizedPts(face(200, 100, 2.0f), out);
  proc.Reset();
  const auto pts = face(10, 10, 1.5f);
  proc.GetStablizedPts(pts, out);
  // Exact equality would fail if either earlier face were still in the mean.
  EXPECT_EQ(out, pts);
  EXPECT_EQ(proc.historySize(), 1u);
}

TEST(PtsPostProc, TinyFaceWithSingularGramGivesTheMean) {
  // Every point on one spot: the region is 0, so lambda is 0, and two differing sets give a singular X X^T of
  // rank one... with t = 2 the deviations are opposite, so the gram matrix is singular and the inverse all zeros.
  std::vector<cv::Point2f> a(82, cv::Point2f(5, 5)), b(82, cv::Point2f(6, 5)), out;
  PtsPostProc proc;
  proc.GetStablizedPts(a, out);
  proc.GetStablizedPts(b, out);
  // Each x deviates by 0.5 from the mean, so the whole-face gram matrix is 20.5 on the diagonal
  // and -20.5 off it, with a determinant of exactly zero. The mouth pass has 4.5 in the same
  // pattern, so both passes return the mean.
  for (const auto& p : out) EXPECT_EQ(p, cv::Point2f(5.5f, 5.0f));
}

TEST(PtsPostProc, PassesASetOfTheWrongSizeThrough) {
  PtsPostProc proc;
  std::vector<cv::Point2f> pts(5, cv::Point2f(1, 2)), out;
  proc.GetStablizedPts(pts, out);
  EXPECT_EQ(out, pts);
  EXPECT_EQ(proc.historySize(), 0u);
}
