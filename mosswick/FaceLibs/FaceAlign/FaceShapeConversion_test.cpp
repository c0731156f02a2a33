/*
 * Checks the grouping of the flat 82-point list and the widening to 90 points against hand-written
 * expectations. Most tests start from shape82(), whose points are all distinct, so a point taken
 * from a wrong index or component shows up as a mismatch. Failing input and reused output shapes
 * are covered too, because both functions must replace whatever the output held.
 */
#include "mosswick/FaceLibs/FaceAlign/FaceShapeConversion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A point set where every point is distinct and says where it came from.
cv::Point2f pt(int component, int index) { return {100.0f * component + index, 7.0f * index - component}; }

Ux_FaceShape shape82() {
  Ux_FaceShape s;
  for (int c = 0; c < Ux_FaceShapeComponentCount; ++c)
    for (int i = 0; i < kUxShape82Counts[c]; ++i) s.components[c].push_back(pt(c, i));
  return s;
}

// Computes in the same order and precision as the converter, since the nose and mouth are compared
// for exact equality.
cv::Point2f third(cv::Point2f a, cv::Point2f b) { return {(2 * a.x + b.x) / 3, (2 * a.y + b.y) / 3}; }

}  // namespace

TEST(FaceShapeConversion, GroupsTheFlatListByTheNetworksOrder) {
  std::vector<cv::Point2f> flat;
  for (int i = 0; i < 82; ++i) flat.push_back({float(i), float(-i)});
  Ux_FaceShape s;
  // Three pupils where the layout has two: appending instead of replacing would fail the layout
  // check below.
  s[Ux_Pupil] = {{1, 1}, {2, 2}, {3, 3}};  // old contents are replaced
  ASSERT_TRUE(UxGroupFlat82Points(flat, s));
  ASSERT_TRUE(UxFaceShapeHasLayout(s, kUxShape82Counts));
  struct Range { Ux_FaceShapeComponent c; int first; };
  // Each start is the sum of the counts before it: four components of 8 put the nose at 32, its 11
  // points put the mouth at 43, 18 more the profile at 61, and 19 more the pupils at 80.
  for (Range r : {Range{Ux_LeftEyebrow, 0}, {Ux_RightEyebrow, 8}, {Ux_LeftEye, 16}, {Ux_RightEye, 24},
                  {Ux_Nose, 32}, {Ux_Mouth, 43}, {Ux_FaceProfile, 61}, {Ux_Pupil, 80}})
    for (size_t i = 0; i < s[r.c].size(); ++i) EXPECT_EQ(s[r.c][i], flat[r.first + i]) << r.c << " " << i;

  // With 81 points the call must also empty `s`, which still holds the grouping from above.
  flat.pop_back();
  EXPECT_FALSE(UxGroupFlat82Points(flat, s));
  EXPECT_TRUE(s.empty());
}

TEST(FaceShapeConversion, CopiesAndInterpolatesEveryComponent) {
  const Ux_FaceShape in = shape82();
  Ux_FaceShape out;
  Convert82ptsTo90pts(in, out);
  ASSERT_TRUE(UxFaceShapeHasLayout(out, kUxShape90Counts));
  for (auto c : {Ux_LeftEyebrow, Ux_RightEyebrow, Ux_LeftEye, Ux_RightEye, Ux_Pupil}) EXPECT_EQ(out[c], in[c]);

  const auto& n = in[Ux_Nose];
  const std::vector<cv::Point2f> nose = {n[0], n[1], third(n[1], n[3]), third(n[3], n[1]), n[3], n[4], n[5],
                                         n[6], n[7], n[8], n[9], third(n[9], n[1]), third(n[1], n[9])};
  EXPECT_EQ(out[Ux_Nose], nose);

  const auto& m = in[Ux_Mouth];
  std::vector<cv::Point2f> mouth(m.begin(), m.begin() + 12);
  for (auto p : {third(m[12], m[0]), third(m[12], m[13]), m[13], third(m[14], m[13]), third(m[14], m[6]),
                 third(m[15], m[6]), third(m[15], m[16]), m[16], third(m[17], m[16]), third(m[17], m[0])})
    mouth.push_back(p);
  EXPECT_EQ(out[Ux_Mouth], mouth);
  // The fixed anchors other code reads: mouth corners 0 and 6 are the input's corners.
  EXPECT_EQ(out[Ux_Mouth][0], m[0]);
  EXPECT_EQ(out[Ux_Mouth][6], m[6]);
}

TEST(FaceShapeConversion, ResamplesAStraightProfileOnItsLine) {
  Ux_FaceShape in = shape82();
  auto& p = in[Ux_FaceProfile];
  // Equal steps on a straight line make the expected point a plain linear formula, whichever
  // segment it falls in.
  for (int i = 0; i < 19; ++i) p[i] = {10.0f + 3.0f * i, 20.0f + 2.0f * i};
  Ux_FaceShape out;
  Convert82ptsTo90pts(in, out);
  const auto& q = out[Ux_FaceProfile];
  ASSERT_EQ(q.size(), 21u);
  EXPECT_EQ(q[0], p[0]);
  EXPECT_EQ(q[20], p[18]);
  for (int j = 1; j <= 19; ++j) {
    const float along = 19.0f * j / 21.0f;  // input spacings from P0
    EXPECT_NEAR(q[j].x, 10.0f + 3.0f * along, 1e-4) << j;
    EXPECT_NEAR(q[j].y, 20.0f + 2.0f * along, 1e-4) << j;
  }
  // Point 19 lies between P17 and P18, at 361/21 spacings.
  EXPECT_GT(q[19].x, p[17].x);
  // For j = 19, 361 = 17 · 21 + 4, so the point is (17 · P17 + 4 · P18) / 21: x is about 61.57,
  // between 61 and 64. This is the last segment, so P18 is the highest index read.
  EXPECT_LT(q[19].x, p[18].x);
}

TEST(FaceShapeConversion, IgnoresUnusedNosePointsAndReplacesOldOutput) {
  const Ux_FaceShape in = shape82();
  Ux_FaceShape first;
  Convert82ptsTo90pts(in, first);

  Ux_FaceShape changed = in;
  // Points 2 and 10 feed no output, so even far-off values must leave the result identical.
  changed[Ux_Nose][2] = {-50, -50};
  changed[Ux_Nose][10] = {999, 999};
  Ux_FaceShape again = first;  // converting into a full shape must not append
  Convert82ptsTo90pts(changed, again);
  EXPECT_EQ(again, first);
}

TEST(FaceShapeConversion, RejectsAShapeNotInThe82Layout) {
  Ux_FaceShape in = shape82();
  in[Ux_Mouth].pop_back();
  // Starts full, so the empty result proves that a rejected input still clears the old output.
  Ux_FaceShape out = shape82();
  Convert82ptsTo90pts(in, out);
  EXPECT_TRUE(out.empty());
}
