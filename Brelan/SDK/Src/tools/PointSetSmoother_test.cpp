#include "Brelan/SDK/Src/tools/PointSetSmoother.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using bsdk::MarkPointVisibility;
using bsdk::PointList;
using bsdk::PointSetSmoother;

PointList Row(size_t n, float dx) {
  PointList points(n);
  for (size_t i = 0; i < n; ++i) points[i] = {static_cast<float>(i) * 10.0f + dx, 50.0f};
  return points;
}

TEST(PointSetSmootherTest, FirstSetFillsTheRingSoSmoothingKeepsIt) {
  PointSetSmoother smoother(5, 3);
  PointList points = {{1.25f, 2.5f}, {100.1f, -3.3f}, {7.0f, 7.0f}};
  PointList pushed = points;
  EXPECT_EQ(smoother.Push(pushed, 40.0), 40.0);
  PointList out;
  smoother.Smooth(out);
  ASSERT_EQ(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].x, points[i].x);
    EXPECT_EQ(out[i].y, points[i].y);
  }
}

TEST(PointSetSmootherTest, AJumpIsPulledBackTowardTheHistoryAndMissingValuesAreFilledIn) {
  PointSetSmoother smoother(3, 2, 1.0, 0.001f, 0.5f);
  PointList first = {{10.0f, 10.0f}, {20.0f, 20.0f}};
  smoother.Push(first, 1.0);
  PointList next = {{14.0f, 10.0f}, {std::numeric_limits<float>::quiet_NaN(), 20.0f}};
  smoother.Push(next, 2.0);
  EXPECT_EQ(next[1].x, 20.0f) << "a missing coordinate takes the newest slot's";
  PointList out;
  smoother.Smooth(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_GT(out[0].x, 10.0f);
  EXPECT_LT(out[0].x, 14.0f);
  EXPECT_EQ(out[0].y, 10.0f);
  EXPECT_EQ(out[1].x, 20.0f);
}

TEST(PointSetSmootherTest, WithoutTimeStampsTheAgeIsTheSlotDistance) {
  // Two smoothers fed the same sets: stamps 1, 2, 3 one unit apart behave exactly like no stamps at all.
  PointSetSmoother timed(3, 1, 1.0, 0.0f, 0.5f);
  PointSetSmoother counted(3, 1, 1.0, 0.0f, 0.5f);
  for (int i = 0; i < 3; ++i) {
    PointList a = {{static_cast<float>(i * i), 0.0f}};
    PointList b = a;
    timed.Push(a, 1.0 + i);
    counted.Push(b, -1.0);
  }
  EXPECT_FALSE(counted.useTimestamps);
  PointList outTimed;
  PointList outCounted;
  timed.Smooth(outTimed);
  counted.Smooth(outCounted);
  EXPECT_FLOAT_EQ(outTimed[0].x, outCounted[0].x);
}

TEST(PointSetSmootherTest, ContourPointOutOfStepWithItsNeighboursIsPulledIntoLine) {
  PointSetSmoother smoother(2, 59);
  PointList first = Row(59, 0.0f);
  smoother.Push(first, 1.0);

  // Every point moves right by 1 except point 2, which jumps by 5. Point 1 is one of the fixed points and stays;
  // point 2 becomes (31 (14 + 4) + 11 (6 + 4)) / (14 + 6 + 8) from its incoming neighbours 11 and 31.
  PointList moved = Row(59, 1.0f);
  moved[2].x = 25.0f;
  smoother.Push(moved, 2.0);
  EXPECT_FLOAT_EQ(moved[2].x, (31.0f * 18.0f + 11.0f * 10.0f) / 28.0f);
  EXPECT_EQ(moved[1].x, 11.0f);
  EXPECT_EQ(moved[30].x, 301.0f);
  EXPECT_EQ(moved[2].y, 50.0f);

  // A set that barely moved is left as it is.
  PointList still = moved;
  still[10].x += 0.001f;
  const PointList before = still;
  smoother.Push(still, 3.0);
  EXPECT_EQ(still[10].x, before[10].x);
}

TEST(MarkPointVisibilityTest, SkeletonHidesBorderPointsAndWristsOfHiddenElbows) {
  PointSetSmoother layout(1, 17);
  // A figure in a 540 x 540 image (border margin 20); shoulders 5/6 at y 100, elbows 7/8 at 200, wrists 9/10 at 290,
  // hips 11/12 at 300, knees 13/14 at 400, ankles 15/16 at 490.
  PointList p(17, {270.0f, 60.0f});
  p[5] = {200, 100}, p[6] = {340, 100}, p[7] = {200, 200}, p[8] = {340, 200}, p[9] = {200, 290}, p[10] = {340, 290};
  p[11] = {220, 300}, p[12] = {320, 300}, p[13] = {220, 400}, p[14] = {320, 400}, p[15] = {220, 490};
  p[16] = {320, 530};  // inside the border margin
  std::vector<float> conf(17, 0.9f);
  conf[7] = 0.2f;  // elbow below the threshold
  MarkPointVisibility(layout, conf, p, 540, 540, 0.5f);
  EXPECT_EQ(conf[7], 0.0f);
  EXPECT_EQ(conf[9], 0.0f) << "the wrist of a hidden elbow is hidden too";
  EXPECT_EQ(conf[16], 0.0f);
  EXPECT_EQ(conf[8], 0.9f);
  EXPECT_EQ(conf[10], 0.9f);
  EXPECT_EQ(conf[13], 0.9f);
}

TEST(MarkPointVisibilityTest, OtherLayoutsMarkBorderPoints) {
  for (int count : {21, 5}) {
    SCOPED_TRACE(count);
    PointSetSmoother layout(1, count);
    PointList p(static_cast<size_t>(count), {100.0f, 100.0f});
    p[0] = {3.0f, 100.0f};
    p[1] = {100.0f, 197.0f};
    std::vector<float> conf(static_cast<size_t>(count), 0.8f);
    MarkPointVisibility(layout, conf, p, 270, 200, 0.5f);  // margin 200 / 27
    EXPECT_EQ(conf[0], 0.1f);
    EXPECT_EQ(conf[1], 0.1f);
    EXPECT_EQ(conf[2], 0.8f);
  }
}

}  // namespace
