/*
 * Checks the detection and geometry helpers against results worked out by hand, with tiny
 * rectangles, matrices and images built inside each test. The stateless helpers are called
 * directly, and related ones are chained, so that points mapped by a matrix go back through its
 * inverse and also feed the fit. The tracker tests depend on call order, because each update
 * starts from the box and hold count the one before left behind. Printed text is compared exactly
 * by capturing standard output around the calls.
 */
#include "Brelan/SDK/Src/tools/DetRectHelp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace bsdk;

// Compares with gtest's few-ulp float tolerance, so the expected numbers must be practically
// exact. A failure is reported at a line in here, and the value shown has to tell which call it
// came from.
void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.w, w);
  EXPECT_FLOAT_EQ(r.h, h);
}

// Takes the six values row by row. The copy has no length check, so a list longer than six would
// write past the 2 x 3 buffer.
SimpleImageF32 Matrix(std::initializer_list<float> values) {
  SimpleImageF32 m(2, 3, 1, 0);
  std::copy(values.begin(), values.end(), m.Data());
  return m;
}

TEST(DetRectHelpTest, BoxConvertersTakeAtMostThreeBoxesAndNeverReturnNothing) {
  std::vector<Rect> rects;
  std::vector<float> scores;
  BboxesToRectsShrunk({{0, 0.9f, 10, 10, 109, 109}}, 200, 200, rects, scores);
  ASSERT_EQ(rects.size(), 1u);
  ExpectRect(rects[0], 16, 18, 88, 96);
  EXPECT_FLOAT_EQ(scores[0], 0.9f);

  // Corners count as inclusive: the width is 95 + 4.5 + 1 = 100.5, cut to the image width of 100.
  // The height is cut to 200 - 2.25 = 197.75, which keeps its fraction.
  BboxesToRectsClipped({{0, 0.5f, -4.5f, 2.25f, 95, 300}}, 200, 100, rects, scores);
  ExpectRect(rects[0], 0, 2.25f, 100, 197.75f);

  // The height of 100 moves the top down by 3. Left 0.5 truncates to 0 and is raised to 1, and the
  // width of 99.5 truncates to 99.
  BboxesToRectsLowered({{0, 0.5f, 0.5f, 0, 99, 99}}, 1000, 1000, rects, scores);
  ExpectRect(rects[0], 1, 3, 99, 100);

  for (auto convert : {&BboxesToRectsShrunk, &BboxesToRectsClipped, &BboxesToRectsLowered}) {
    convert({}, 100, 100, rects, scores);
    ASSERT_EQ(rects.size(), 1u);
    ExpectRect(rects[0], 0, 0, 0, 0);
    EXPECT_EQ(scores, std::vector<float>{0.0f});
    convert(std::vector<Bbox>(5, Bbox{0, 0.7f, 10, 10, 20, 20}), 100, 100, rects, scores);
    EXPECT_EQ(rects.size(), 3u);
  }
}

TEST(DetRectHelpTest, OverlapsGivesIouAndAxisRatios) {
  // The shared area is 5 x 10 = 50 and the union 100 + 100 - 50 = 150. Each axis ratio divides the
  // shared length by the joint span, so x gives 5 / 15 and y gives 10 / 10.
  const std::vector<float> o = Overlaps({0, 0, 10, 10}, {5, 0, 10, 10});
  ASSERT_EQ(o.size(), 3u);
  EXPECT_FLOAT_EQ(o[0], 50.0f / 150.0f);
  EXPECT_FLOAT_EQ(o[1], 5.0f / 15.0f);
  EXPECT_FLOAT_EQ(o[2], 1.0f);
  EXPECT_EQ(Overlaps({0, 0, 10, 10}, {10.5f, 0, 10, 10}), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(Overlaps({0, 0, 10, 10}, {9.5f, 0, 10, 10}), (std::vector<float>{0, 0, 0})) << "under a whole pixel";
}

TEST(BoxTrackerTest, HoldsTheBoxThroughMissedFramesThenLetsGo) {
  BoxTracker tracker(3, 0.5f, 0.5f, 0.8f, 0.0f);
  // This is what the converters return for a frame without detections. Its score of 0 does not
  // beat the fallback score of 0, so it counts as a miss and not as a new box.
  const std::vector<Rect> nothing = {Rect{}};
  const std::vector<float> noScore = {0.0f};
  ExpectRect(tracker.Update({{10, 10, 50, 50}}, {0.5f}), 0, 0, 0, 0);  // too weak to start
  EXPECT_FALSE(tracker.IsTracking());
  ExpectRect(tracker.Update({{10, 10, 50, 50}}, {0.9f}), 10, 10, 50, 50);

  // A detection on the box keeps it as it is; the three missed frames hold it.
  ExpectRect(tracker.Update({{12, 11, 50, 50}}, {0.9f}), 10, 10, 50, 50);
  for (int i = 0; i < 3; ++i) ExpectRect(tracker.Update(nothing, noScore), 10, 10, 50, 50);
  EXPECT_EQ(tracker.HoldLeft(), 0);
  // The fourth miss finds no hold left and drops the box, which also refills the hold count to 3.
  ExpectRect(tracker.Update(nothing, noScore), 0, 0, 0, 0);
  EXPECT_EQ(tracker.HoldLeft(), 3);

  // Far from the box, a confident first detection replaces it.
  ExpectRect(tracker.Update({{300, 300, 40, 40}}, {0.6f}), 300, 300, 40, 40);
}

TEST(BoxTrackerTest, SmoothedUpdateAveragesMatchesAndSmoothsTheResult) {
  BoxTracker tracker(3, 0.5f, 0.5f, 0.5f, 0.0f);
  tracker.UpdateSmoothed({{100, 100, 40, 40}}, {0.9f});
  ExpectRect(tracker.UpdateSmoothed({{104, 100, 40, 40}}, {0.9f}), 102, 100, 40, 40);  // first history: as is
  ExpectRect(tracker.GetBox(), 102, 100, 40, 40);                                        // average of box and match
  // The stored box moves to (102 + 110) / 2 = 106, starting from the unsmoothed 102. Only the
  // returned box lags behind, so smoothing does not feed back into matching.
  const Rect shown = tracker.UpdateSmoothed({{110, 100, 40, 40}}, {0.9f});
  ExpectRect(tracker.GetBox(), 106, 100, 40, 40);
  EXPECT_GT(shown.x, 102.0f) << "held back by the history";
  EXPECT_LT(shown.x, 106.0f);
  EXPECT_FLOAT_EQ(shown.w, 40.0f);
}

TEST(BoxTrackerTest, EvenFramesAreCountedOnlyWhileTracking) {
  BoxTracker tracker(3, 0.5f, 0.5f, 0.5f, 0.0f);
  EXPECT_FALSE(tracker.IsEvenFrame());
  // The second call matters: had the first one been counted, this one would return true.
  EXPECT_FALSE(tracker.IsEvenFrame());
  tracker.Update({{0, 0, 10, 10}}, {0.9f});
  EXPECT_FALSE(tracker.IsEvenFrame());
  EXPECT_TRUE(tracker.IsEvenFrame());
  EXPECT_FALSE(tracker.IsEvenFrame());
  EXPECT_TRUE(tracker.IsEvenFrame());
}

TEST(DetRectHelpTest, CropRectKeepsTheTargetAspectAndStaysInsideThePaddedImage) {
  Rect crop;
  // The target height comes before the target width, so 100, 200 asks for a crop twice as wide as
  // it is high. The resulting sizes are one more than the 400 x 200 span.
  CalcCropRect(1000, 1000, crop, 100, 200, false, {450, 450, 100, 100}, 0.5f, 0.5f);
  // Wanted 200 x 200 around centre (500, 500); the height decides (200 / 100 > 200 / 200): 400 x 200 at 2 : 1.
  ExpectRect(crop, 300, 400, 401, 201);

  // Near the corner the crop shrinks; with padding it may reach min(H, W) / 4 outside the image.
  CalcCropRect(400, 400, crop, 100, 100, true, {0, 0, 100, 100}, 1.0f, 1.0f);
  // The box widened by its own size on each side is 300 x 300 around (50, 50), so its left and top
  // edges land on 50 - 150 = -100, the limit set by the padding of 400 / 4.
  EXPECT_GE(crop.x, -100.0f);
  EXPECT_GE(crop.y, -100.0f);
  // The right limit is 400 + 100, plus the one extra pixel in the size.
  EXPECT_LE(crop.x + crop.w, 501.0f);
  EXPECT_FLOAT_EQ(crop.w, crop.h);

  CalcCropRect(400, 400, crop, 0, 100, false, {0, 0, 100, 100}, 1.0f, 1.0f);
  ExpectRect(crop, 0, 0, 0, 0);
}

TEST(DetRectHelpTest, CropImageZeroFillsWhatLiesOutsideTheSource) {
  // 3 x 2 RGB source, bytes 1..18; the crop starts one pixel left and one row above it and is 3 x 2.
  SimpleImageU8 src(2, 3, 3, 1);
  for (int i = 0; i < 18; ++i) src.Data()[i] = static_cast<unsigned char>(i + 1);
  SimpleImageU8 dst;
  CropImage(src, {-1, -1, 3, 2}, dst, true);
  ASSERT_EQ(dst.Height(), 2);
  ASSERT_EQ(dst.Width(), 3);
  EXPECT_EQ(dst.Order(), 1);
  EXPECT_EQ(std::vector<unsigned char>(dst.Data(), dst.Data() + 18),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        0, 0, 0, 1, 2, 3, 4, 5, 6}));
  // Column 2 of row 1 is the last source pixel, bytes 16 to 18; the two pixels to its right lie
  // outside and become zero.
  CropImage(src, {2, 1, 3, 1}, dst, false);
  EXPECT_EQ(std::vector<unsigned char>(dst.Data(), dst.Data() + 9),
            (std::vector<unsigned char>{16, 17, 18, 0, 0, 0, 0, 0, 0}));

  SimpleImageU8 untouched = dst;
  CropImage(SimpleImageU8(), {0, 0, 2, 2}, dst, true);
  // Compares addresses, not bytes: the copy shares its pixels with dst, so equal pointers show
  // that dst was not given a new image.
  EXPECT_EQ(dst.Data(), untouched.Data());
}

TEST(DetRectHelpTest, LandmarkRectanglesMoveWithTheFace) {
  PointList face(106);
  for (size_t i = 0; i < face.size(); ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / 106.0;
    // The points lie on an ellipse around (100, 120), and the i % 7 term makes them uneven so that
    // symmetry cannot hide an error.
    face[i] = {static_cast<float>(100 + 40 * std::cos(a) + (i % 7)), static_cast<float>(120 + 55 * std::sin(a))};
  }
  PointList shifted = face;
  for (auto& p : shifted) p = {p.x + 16.0f, p.y - 8.0f};
  for (auto rectOf : {&RectFrom43Points, &RectFrom5Points, &RectFromLandmarkSpread}) {
    const Rect a = rectOf(face);
    const Rect b = rectOf(shifted);
    EXPECT_GT(a.w, 0.0f);
    EXPECT_NEAR(b.x - a.x, 16.0f, 1e-3f);
    EXPECT_NEAR(b.y - a.y, -8.0f, 1e-3f);
    EXPECT_NEAR(b.w, a.w, 1e-3f);
    // 42 points are one short of the smallest minimum, so all three functions must refuse them.
    ExpectRect(rectOf(PointList(42)), 0, 0, 0, 0);
  }
  const Rect square = RectFrom43Points(face);
  EXPECT_FLOAT_EQ(square.w, square.h);
}

TEST(DetRectHelpTest, SimilarityRoundTripAngleAndFit) {
  // Rotation by 30 degrees, scale 2, translation (5, -3): [c d a; -d c b] with c = 2 cos, d = 2 sin.
  const float c = 2.0f * std::cos(std::numbers::pi_v<float> / 6);
  const float d = 2.0f * std::sin(std::numbers::pi_v<float> / 6);
  const SimpleImageF32 m = Matrix({c, d, 5, -d, c, -3});
  const PointList points = {{0, 0}, {10, 0}, {3, 7}, {-4, 9}};
  PointList mapped;
  TransformPoints(m, points, mapped);
  PointList back;
  TransformPoints(InvertSimilarity(m), mapped, back);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(back[i].x, points[i].x, 1e-4f);
    EXPECT_NEAR(back[i].y, points[i].y, 1e-4f);
  }
  // The angle is that of the mapped x axis, (c, -d), hence -30 degrees. The quarter turns below
  // have m0 = 0, where a plain m3 / m0 would divide by zero.
  EXPECT_NEAR(RotationAngle(m), -std::numbers::pi_v<float> / 6, 1e-6f);
  EXPECT_FLOAT_EQ(RotationAngle(Matrix({0, -1, 0, 1, 0, 0})), std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(RotationAngle(Matrix({0, 1, 0, -1, 0, 0})), -std::numbers::pi_v<float> / 2);

  // The fit may move its source points, so it gets a copy. The all-zero rectangle sums to 0, not
  // above 1, which leaves them in place here.
  PointList src = points;
  const SimpleImageF32 fit = FitSimilarity(src, mapped, {1, 1, 1, 1}, Rect{});
  const float* f = fit.Data();
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(f[i], m.Data()[i], 1e-3f) << i;

  EXPECT_TRUE(InvertSimilarity(SimpleImageF32()).Empty());
}

TEST(DetRectHelpTest, AffineTransformSamplesNearestPixelsRepeatsEdgesThenGoesGrey) {
  // 40 x 2 source (edge border 40 / 20 = 2 pixels); the destination reads it shifted 3 pixels to the left.
  SimpleImageU8 src(2, 40, 3, 0);
  for (int x = 0; x < 40; ++x) {
    for (int y = 0; y < 2; ++y) {
      unsigned char* p = src.Data() + y * src.Step() + x * 3;
      // Each pixel holds its own column number, so a sampled value tells which column it was read
      // from.
      p[0] = p[1] = p[2] = static_cast<unsigned char>(x);
    }
  }
  SimpleImageU8 dst(1, 6, 3, 0);
  affineTransform(Matrix({1, 0, 3, 0, 1, 0}), src, dst);  // dst x maps to src x - 3
  std::vector<unsigned char> firstChannel;
  for (int x = 0; x < 6; ++x) firstChannel.push_back(dst.Data()[x * 3]);
  // Destination columns 0 to 5 read source columns -3 to 2: -3 lies beyond the 2-pixel border and
  // turns grey, while -2 and -1 repeat column 0.
  EXPECT_EQ(firstChannel, (std::vector<unsigned char>{127, 0, 0, 0, 1, 2}));

  SimpleImageU8 fourChannels(1, 6, 4, 0);
  std::fill_n(fourChannels.Data(), 24, 9);
  testing::internal::CaptureStdout();
  affineTransform(Matrix({1, 0, 3, 0, 1, 0}), src, fourChannels);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Error]: void affineTransform(const SimpleImageF32 aff_mat, const SimpleImageU8 img_src, "
            "SimpleImageU8& img_dst) in File DetRectHelp !\n");
  EXPECT_EQ(fourChannels.Data()[0], 9);
}

TEST(DetRectHelpTest, PrintersWriteTheirLines) {
  testing::internal::CaptureStdout();
  PrintPoints({{1, 2}, {3.5f, 4}});
  PrintRect({1, 2, 3, 4});
  // The printed size is the plain corner difference, 11 - 1 = 10 and 22 - 2 = 20, without the
  // extra pixel the converters add.
  PrintBboxes({{0, 0.9f, 1, 2, 11, 22}});
  PrintMatrix(Matrix({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(1,2) (3.5,4) \n"
            "Rect(1,2,3,4)\n"
            "----- bboxes ------\n"
            "Bbox(1,2,11,22) \t inRect(1,2,10,20)\n"
            "[[1, 2, 3],\n"
            "[4, 5, 6],\n"
            "\n");
}

}  // namespace
