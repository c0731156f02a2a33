/*
 * Checks the geometry functions and the GIF view state against values worked out by hand. Tables
 * cover the ranges and their edges, and single calls cover placement on one or two screens.
 * Results that pass through trigonometry or repeated 0.1 steps are compared with a tolerance,
 * while clamped ends and whole-number frames are compared exactly.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using G = KyPreviewGeometry;

TEST(KyPreviewGeometryTest, ScaleIsClampedToItsRangeAndNotANumberGivesTheMinimum) {
  // Covers both ends, values just outside them, and the infinities, which clamp like other large
  // numbers; not-a-number needs its own rule.
  struct Case {
    double in, out;
  } cases[] = {{1.0, 1.0},   {0.05, 0.05}, {0.049, 0.05}, {-3, 0.05},  {10, 10},
               {10.01, 10},  {1e9, 10},    {std::numeric_limits<double>::quiet_NaN(), 0.05},
               {std::numeric_limits<double>::infinity(), 10}, {-std::numeric_limits<double>::infinity(), 0.05}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(G::clampScale(c.in), c.out) << c.in;
}

TEST(KyPreviewGeometryTest, ZoomStepsStopAtTheEnds) {
  double s = 1.0;
  // Nine steps bring 1.0 to about 0.1; the tenth would reach about 0 and is stopped at 0.05.
  for (int i = 0; i < 10; ++i) s = G::clampScale(s - G::kScaleStep);
  EXPECT_DOUBLE_EQ(s, 0.05);
  EXPECT_DOUBLE_EQ(G::clampScale(9.95 + G::kScaleStep), 10);
  EXPECT_DOUBLE_EQ(G::clampScale(10 + G::kScaleStep), 10);
  EXPECT_NEAR(G::scaleAfterMagnify(1.0, 0.25), 0.8, 1e-12);  // a pinch out grows the picture by a quarter
  // The scale is a divisor, so a pinch out lowers it: 3.0 / 1.5 = 2.0.
  EXPECT_NEAR(G::scaleAfterMagnify(3.0, 0.5), 2.0, 1e-12);
}

TEST(KyPreviewGeometryTest, FitScales) {
  // 800 x 10 is as wide as the content, so it misses the strictly-smaller shortcut and still gives
  // 1 from 800 / 800. In the last two rows a single side is too long, and that side decides: 1600
  // / 800 and 1200 / 600.
  struct Case {
    double w, h, cw, ch, expected;
  } content[] = {{100, 50, 800, 600, 1.0},   {4000, 3000, 800, 600, 5.0}, {800, 10, 800, 600, 1.0},
                 {1600, 600, 800, 600, 2.0}, {10, 1200, 800, 600, 2.0}};
  for (const auto& c : content)
    EXPECT_DOUBLE_EQ(G::scaleToFitContent(c.w, c.h, c.cw, c.ch), c.expected) << c.w << "x" << c.h;
  EXPECT_DOUBLE_EQ(G::scaleToFitWindow(4000, 2000, 1000, 800), 4.0);
  // A window without size gives 0 rather than a division by zero.
  EXPECT_DOUBLE_EQ(G::scaleToFitWindow(4000, 2000, 0, 0), 0.0);
}

TEST(KyPreviewGeometryTest, LayoutCentresASmallPictureAndStartsALargeOneAtTheOrigin) {
  // The margins are (800 - 200) / 2 = 300 and (600 - 100) / 2 = 250.
  auto small = G::layout(200, 100, 1.0, 800, 600);
  EXPECT_DOUBLE_EQ(small.documentW, 800);
  EXPECT_DOUBLE_EQ(small.documentH, 600);
  EXPECT_DOUBLE_EQ(small.imageX, 300);
  EXPECT_DOUBLE_EQ(small.imageY, 250);
  auto large = G::layout(4000, 3000, 2.0, 800, 600);
  EXPECT_DOUBLE_EQ(large.displayW, 2000);
  EXPECT_DOUBLE_EQ(large.documentW, 2000);
  EXPECT_DOUBLE_EQ(large.documentH, 1500);
  EXPECT_DOUBLE_EQ(large.imageX, 0);
  EXPECT_DOUBLE_EQ(large.imageY, 0);
  auto mixed = G::layout(4000, 100, 2.0, 800, 600);  // wider than the view, lower than it
  EXPECT_DOUBLE_EQ(mixed.imageX, 0);
  EXPECT_DOUBLE_EQ(mixed.imageY, 275);
}

TEST(KyPreviewGeometryTest, FitAndTurnKeepsTheTurnedPictureInsideItsBox) {
  EXPECT_NEAR(G::fitAndTurnFactor(400, 300, 0), 1.0, 1e-12);
  // After a quarter turn the long side of 400 must fit the box's 300, hence 300 / 400. The
  // portrait case below gives the same by symmetry, and a half turn needs no shrinking.
  EXPECT_NEAR(G::fitAndTurnFactor(400, 300, M_PI / 2), 0.75, 1e-12);
  EXPECT_NEAR(G::fitAndTurnFactor(300, 400, M_PI / 2), 0.75, 1e-12);
  EXPECT_NEAR(G::fitAndTurnFactor(400, 300, M_PI), 1.0, 1e-12);
  EXPECT_NEAR(G::fitAndTurnFactor(400, 300, 3 * M_PI / 2), 0.75, 1e-12);
  EXPECT_NEAR(G::fitAndTurnFactor(0, 0, M_PI / 2), 1.0, 1e-12);
}

TEST(KyPreviewGeometryTest, RotationIsKeptWithinAFullTurn) {
  EXPECT_NEAR(G::normalizeRotation(2 * M_PI), 2 * M_PI, 1e-9);  // a full turn stays
  // 5 pi / 2 less one full turn of 2 pi leaves pi / 2.
  EXPECT_NEAR(G::normalizeRotation(5 * M_PI / 2), M_PI / 2, 1e-9);
  EXPECT_NEAR(G::normalizeRotation(-M_PI / 2), 3 * M_PI / 2, 1e-9);
  EXPECT_EQ(G::normalizeRotation(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(KyPreviewGeometryTest, ANewWindowOpensOnTheRememberedScreenWithItsOrigin) {
  // The second screen stands to the right of the first, so its x origin is 1920. Its visible frame
  // differs from its whole frame, which shows which of the two is returned.
  const std::vector<KyPreviewScreen> screens = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}},
      {{1920, 0, 1280, 1024}, {1920, 30, 1280, 994}},
  };
  const KyPreviewRect main{0, 0, 1920, 1050};
  struct Case {
    KyPreviewRect remembered;
    KyPreviewRect area;
  } cases[] = {
      {{}, main},                                      // nothing remembered
      {{1920, 0, 1280, 1024}, {1920, 30, 1280, 994}},  // the second screen
      {{5000, 0, 1280, 1024}, main},                   // no longer attached
  };
  for (const auto& c : cases) EXPECT_EQ(G::targetArea(c.remembered, screens, main), c.area);
  // Centred in the second screen's visible frame: its origin is part of the frame.
  const auto frame = G::windowFrame(640, 480, {1920, 30, 1280, 994});
  // The picture fits unscaled, so the offsets are (1280 - 640) / 2 = 320 and (994 - 480) / 2 =
  // 257.
  EXPECT_EQ(frame, (KyPreviewRect{1920 + 320, 30 + 257, 640, 480}));
  // A larger picture is fitted; an unknown size gets the minimum window.
  EXPECT_EQ(G::windowFrame(4000, 2000, {0, 0, 1000, 1000}), (KyPreviewRect{0, 250, 1000, 500}));
  // Without an image size the minimum window is centred: (1000 - 400) / 2 = 300 and (1000 - 264) /
  // 2 = 368.
  EXPECT_EQ(G::windowFrame(0, 0, {0, 0, 1000, 1000}), (KyPreviewRect{300, 368, 400, 264}));
  // The picture already fits the area at 100 wide, so only the minimum width widens the window.
  EXPECT_EQ(G::windowFrame(100, 1000, {0, 0, 1000, 1000}).width, 400);
  // Two screens with identical frames: the later one wins.
  const std::vector<KyPreviewScreen> twins = {{{0, 0, 100, 100}, {0, 0, 100, 90}}, {{0, 0, 100, 100}, {0, 5, 100, 80}}};
  // The twins differ in their visible frames alone, which is how the result reveals the screen
  // chosen.
  EXPECT_EQ(G::targetArea({0, 0, 100, 100}, twins, main), (KyPreviewRect{0, 5, 100, 80}));
}

TEST(KyPreviewGeometryTest, MovedWindowsAndToolbarsFindTheirScreen) {
  const std::vector<KyPreviewScreen> screens = {{{0, 0, 1920, 1080}, {}}, {{1920, 0, 1280, 1024}, {}}};
  EXPECT_EQ(G::screenHolding(2000, 500, screens), (KyPreviewRect{1920, 0, 1280, 1024}));
  EXPECT_EQ(G::screenHolding(1920, 500, screens), (KyPreviewRect{1920, 0, 1280, 1024}));  // shared edge: the last
  EXPECT_FALSE(G::screenHolding(-5, 500, screens));
  // Both coordinates are cut to 0, so the toolbar is centred: 1920 + (1280 - 400) / 2 = 2360.
  EXPECT_EQ(G::toolbarOrigin(0.4, 0.7, {1920, 0, 1280, 1024}, 400), (std::pair<double, double>{2360, 150}));
  EXPECT_EQ(G::toolbarOrigin(100.9, 200.2, {0, 0, 1920, 1080}, 400), (std::pair<double, double>{100, 200}));
  // A width change without a preferred place centres on the toolbar's own screen, its origin included.
  EXPECT_EQ(G::toolbarFrameForWidth(400, {}, {1920, 0, 1280, 1024}), (KyPreviewRect{2360, 150, 400, 60}));
  // The preferred centre is 100 + 600 / 2 = 400, and half the new width to its left is 200; the y
  // of 50 is kept.
  EXPECT_EQ(G::toolbarFrameForWidth(400, {100, 50, 600, 60}, {0, 0, 1920, 1080}), (KyPreviewRect{200, 50, 400, 60}));
}

TEST(KyGifViewStateTest, ZoomTurnAndFitRules) {
  KyGifViewState s;
  for (int i = 0; i < 10; ++i) s.zoom(true);
  EXPECT_NEAR(s.zoomValue, 0.1, 1e-9);
  // One more step at the minimum must not go below it.
  s.zoom(true);
  EXPECT_NEAR(s.zoomValue, 0.1, 1e-9);
  KyGifViewState up;
  // Thirty steps of 0.1 lead from 1 to about 4; the extra one makes sure the upper limit is hit,
  // which sets exactly 4.
  for (int i = 0; i < 31; ++i) up.zoom(false);
  EXPECT_DOUBLE_EQ(up.zoomValue, 4.0);
  EXPECT_NEAR(up.oneToOne(), 1.0, 1e-9);

  KyGifViewState fit;
  fit.oriWidth = 800;
  fit.oriHeight = 600;
  EXPECT_FALSE(fit.fit(800, 600));    // not grown
  EXPECT_FALSE(fit.fit(1600, 600));   // grown one way only
  ASSERT_TRUE(fit.fit(1200, 720));    // 1.5 x 1.2
  EXPECT_NEAR(fit.zoomValue, 1.2, 1e-9);
  // Both ratios are 10, so the result is cut to 4. The zoom of 1.2 left by the previous call plays
  // no part, because fit starts from the sizes alone.
  ASSERT_TRUE(fit.fit(8000, 6000));
  EXPECT_DOUBLE_EQ(fit.zoomValue, 4.0);

  KyGifViewState turn;
  const int expected[] = {-90, -180, -270, 0};
  for (int e : expected) EXPECT_EQ(turn.rotate(true), e);
  // The loop ended at 0, so a left turn gives -90 and the right turn after it returns to 0.
  turn.rotate(true);
  EXPECT_EQ(turn.rotate(false), 0);
}

}  // namespace
