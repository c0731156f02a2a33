/*
 * Checks that parameter animations hand the right interpolated values to their targets, and that a
 * cross frame follows its arc or, failing that, a line. The twist cases need no GL: a probe
 * overrides the effect's setters and stores what arrives. The filter cases run on a GL fixture and
 * look at the filter's own getters and render count after each update. Updates accumulate within
 * an animation, so the expected numbers depend on the order of the calls.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilterAnimation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEffectViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

// Makes a frame at the given time with its other fields at their defaults, so a test sets just
// what it is about.
template <typename Frame>
std::shared_ptr<Frame> at(float time) {
  auto f = std::make_shared<Frame>();
  f->time = time;
  return f;
}

// An effect target that records what reaches it.
class TwistProbe : public VxTwistEffect {
 public:
  // Neither override calls the base setter, so the probe needs no filter or GL context behind it.
  void setEffectEnabled(bool e) override { enabled = e; }
  void setIntensity(float v) override { values.push_back(v); }
  bool enabled = false;
  std::vector<float> values;
};

TEST(VxFilterAnimationTest, FramesApplyInTimeOrderWithTheirEasing) {
  TwistProbe probe;
  VxTwistAnimation animation(&probe, 0.0f, 0.5f);
  auto f2 = at<VxTwistFrame>(2.0f);
  f2->value = 10.0f;
  auto f0 = at<VxTwistFrame>(0.0f);
  f0->enabled = false;
  auto f1 = at<VxTwistFrame>(1.0f);
  f1->value = 4.0f;
  animation.addFrame(f2);
  animation.addFrame(f0);
  animation.addFrame(f1);
  // Local time 0.5 lies halfway between the frames at 0 and 1, so the value is 0 + 0.5 * 4 = 2.
  // The frames were added as 2, 0, 1, so without sorting the wrong pair would be picked. Sorting
  // also raises the duration from 0.5 to the last frame's time, 2.
  animation.update(0.5f);
  EXPECT_FLOAT_EQ(animation.duration(), 2.0f);
  EXPECT_NEAR(probe.values.back(), 2.0f, 1e-5f);
  EXPECT_FALSE(probe.enabled) << "the earlier frame's flag";
  // Time is now 1.5, halfway from 4 to 10; the flag comes from the frame at 1.
  animation.update(1.0f);
  EXPECT_NEAR(probe.values.back(), 7.0f, 1e-5f);
  EXPECT_TRUE(probe.enabled);
  animation.update(5.0f);
  EXPECT_NEAR(probe.values.back(), 10.0f, 1e-5f) << "after the last frame its value stays";

  TwistProbe eased;
  VxTwistAnimation withEasing(&eased, 0.0f, 2.0f);
  auto start = at<VxTwistFrame>(0.0f);
  auto end = at<VxTwistFrame>(2.0f);
  end->value = 10.0f;
  // The easing of a segment is taken from the frame it arrives at: halfway, accelerating gives 0.5
  // * 0.5 = 0.25, and a quarter of 10 is 2.5.
  end->interpolator = std::make_shared<VxInterpolatorAccelerate>();
  withEasing.addFrame(start);
  withEasing.addFrame(end);
  withEasing.update(1.0f);
  EXPECT_NEAR(eased.values.back(), 2.5f, 1e-5f);

  TwistProbe early;
  VxTwistAnimation beforeFirst(&early, 0.0f, 2.0f);
  auto only = at<VxTwistFrame>(1.0f);
  only->value = 10.0f;
  beforeFirst.addFrame(only);
  beforeFirst.update(0.5f);
  EXPECT_EQ(early.values.back(), 10.0f) << "before the first frame, the first frame's value";
}

class VxFilterAnimationGlTest : public testing::GlTest {};

TEST_F(VxFilterAnimationGlTest, FilterAnimationsDriveFiltersThroughTheirThresholds) {
  VxTrackFilter track(8, 8, 8, 8);
  VxTrackFilterAnimation trackAnimation(&track, 0.0f, 1.0f);
  auto a = at<VxTrackFilterFrame>(0.0f);
  auto b = at<VxTrackFilterFrame>(1.0f);
  a->sections = 5;
  b->sections = 8;
  b->orientation = static_cast<float>(M_PI / 2);
  trackAnimation.addFrame(a);
  trackAnimation.addFrame(b);
  // Sections at 0.4 are 5 + 0.4 * 3 = 6.2, cut to 6; after the next update, at 0.7, they are 7.1,
  // cut to 7.
  trackAnimation.update(0.4f);
  EXPECT_EQ(track.sections(), 6);  // 5 + 1.2 truncated
  trackAnimation.update(0.3f);
  EXPECT_EQ(track.sections(), 7);
  EXPECT_NEAR(track.direction().x, std::cos(0.7f * M_PI / 2), 1e-5f);

  // A grey ramp from 1 to 0.99 never re-renders a still input: every step is under the threshold.
  const std::uint32_t texture = testing::makeTexture(testing::noise(8, 8, 9));
  VxGrayFilter grey(8, 8, 8, 8);
  grey.setup();
  grey.setTexture(0, VxTextureInfo{0, 8, 8, texture, false});
  grey.process(0.0f);
  VxGrayFilterAnimation greyAnimation(&grey, 0.0f, 1.0f);
  EXPECT_TRUE(grey.isDynamic()) << "an animated filter's output is marked dynamic";
  grey.setDynamic(false);
  auto g0 = at<VxGrayFilterFrame>(0.0f);
  auto g1 = at<VxGrayFilterFrame>(1.0f);
  g1->strength = 0.99f;
  greyAnimation.addFrame(g0);
  greyAnimation.addFrame(g1);
  // The count is read after this pass, so the loop below measures just what the animation causes.
  grey.process(0.0f);
  const int renders = grey.renderCount();
  // The threshold compares with the stored strength, which stays 1, so even the whole ramp adds up
  // to a change of 0.01, below 0.02.
  for (int i = 0; i < 10; ++i) {
    greyAnimation.update(0.1f);
    grey.process(0.1f);
  }
  EXPECT_EQ(grey.renderCount(), renders);
  grey.release();

  VxBlurFilter blur(8, 8, 8, 8);
  VxBlurFilterAnimation blurAnimation(&blur, 0.0f, 1.0f);
  blur.setTexture(0, VxTextureInfo{0, 8, 8, texture, false});
  // The input was passed with its flag false; the output is dynamic because the animation's
  // constructor marked the filter.
  EXPECT_TRUE(blur.textureInfo().dynamic);
  EXPECT_EQ(blurAnimation.filter(), &blur);
  testing::deleteTexture(texture);
}

TEST(VxCrossFrameTest, MovesAlongTheArcThroughTheControlPoint) {
  struct Case {
    bool clockwise;
    float k;
    float x, y;
  };
  const Case cases[] = {
      {false, 0.5f, 1.0f, 1.0f},   // angle falls from pi to 0 through pi/2
      {true, 0.5f, 1.0f, -1.0f},   // end angle becomes 2 pi: the lower half
      {false, 1.0f, 2.0f, 0.0f},
  };
  // The arc is computed once per frame object, so each case builds a fresh one. The three points
  // give the circle around (1, 0) with radius 1, starting at angle pi. The control point fixes the
  // circle but not the side: with the clockwise flag the path takes the half opposite to it.
  for (const Case& c : cases) {
    VxCrossFrame from;
    from.position = {0, 0, 5};
    from.controlPoint = {1, 1, 0};
    from.clockwise = c.clockwise;
    VxKeyFrame to;
    to.position = {2, 0, 5};
    VxKeyFrame out;
    from.interpolate(out, to, c.k);
    EXPECT_NEAR(out.position.x, c.x, 1e-5f) << c.clockwise << " " << c.k;
    EXPECT_NEAR(out.position.y, c.y, 1e-5f) << c.clockwise << " " << c.k;
    // The arc lies in the plane: z comes out as 0 although both ends have 5.
    EXPECT_EQ(out.position.z, 0.0f);
    EXPECT_NEAR(from.radius(), 1.0f, 1e-6f);
  }
  // Collinear points have no circle: the frame moves on the straight line, never to NaN.
  VxCrossFrame line;
  line.position = {0, 0, 0};
  line.controlPoint = {1, 1, 0};
  VxKeyFrame to;
  to.position = {4, 4, 0};
  VxKeyFrame out;
  // A quarter of the way from (0, 0) to (4, 4) is (1, 1).
  line.interpolate(out, to, 0.25f);
  EXPECT_TRUE(line.isStraight());
  EXPECT_NEAR(out.position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(out.position.y, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace ky2d
