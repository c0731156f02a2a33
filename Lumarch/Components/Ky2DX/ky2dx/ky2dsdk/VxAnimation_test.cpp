/*
 * Checks the animation timeline, the interpolators, key frames, the animation manager and the
 * engine's handling of cameras and frames. The timeline tests feed time deltas to a probe
 * animation that holds no frames and notes each time it is asked to apply, while a listener notes
 * the notices in order. The key-frame tests look at the element itself after each update. The
 * engine tests build a real engine on the GL fixture and render frames with zero elapsed time.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

// Records every listener call and every applied time.
class Recorder : public VxAnimationListener {
 public:
  void onWaiting(VxAnimation*) override { events.push_back("wait"); }
  void onPrepare(VxAnimation*) override { events.push_back("prepare"); }
  void onStart(VxAnimation*) override { events.push_back("start"); }
  void onUpdate(VxAnimation*, float) override { events.push_back("update"); }
  void onEnd(VxAnimation*) override { events.push_back("end"); }
  void onSeek(VxAnimation*, float) override { events.push_back("seek"); }
  // Hands over the events and empties the list, so each comparison covers only what happened since
  // the previous one.
  std::vector<std::string> take() {
    auto e = events;
    events.clear();
    return e;
  }
  std::vector<std::string> events;
};

// Has no frames of its own: it exposes the local time the base class computes from start,
// duration, repeat and reverse, before any key-frame logic comes in.
class TimeProbe : public VxBaseAnimation {
 public:
  using VxBaseAnimation::VxBaseAnimation;
  int frameCount() const override { return 0; }
  VxBaseFrame* frameAt(int) const override { return nullptr; }
  void clearFrames() override {}
  void apply(VxTarget*, float, float time) override { applied.push_back(time); }
  std::vector<float> applied;
};

class Element : public VxEmptyNode {};

TEST(VxAnimationTest, TimelineGivesNoticesAndAppliesInOrder) {
  Element element;
  TimeProbe animation(&element, 2.0f, 1.0f);
  Recorder recorder;
  animation.setListener(&recorder);
  struct Step {
    float elapsed;
    std::vector<std::string> events;
    std::vector<float> applied;
  };
  // The animation starts at 2 s and lasts 1 s, and elapsed is the total time so far. Prepare comes
  // at 1.6 s, 0.4 s ahead of the start, but not yet at 1.4 s. Applied times count from the start,
  // so 3 s applies 1, and after the end nothing more is reported.
  const Step steps[] = {
      {1.0f, {"wait"}, {}},
      {1.4f, {"wait"}, {}},
      {1.6f, {"wait", "prepare"}, {}},
      {2.0f, {"start", "update"}, {0.0f}},
      {3.0f, {"update", "end"}, {1.0f}},
      {4.0f, {}, {}},
  };
  float last = 0.0f;
  for (const Step& s : steps) {
    animation.applied.clear();
    // The table holds totals but update takes a delta, hence the subtraction.
    animation.update(s.elapsed - last);
    last = s.elapsed;
    EXPECT_EQ(recorder.take(), s.events) << "at " << s.elapsed;
    ASSERT_EQ(animation.applied.size(), s.applied.size()) << "at " << s.elapsed;
    for (size_t i = 0; i < s.applied.size(); ++i) EXPECT_NEAR(animation.applied[i], s.applied[i], 1e-5f);
  }
  EXPECT_TRUE(animation.isFinished());
  // Seeking revives a finished animation. The seek itself only reports; the next update, even with
  // no time passing, repeats prepare and start and applies 2.5 - 2 = 0.5.
  animation.seek(2.5f);
  EXPECT_EQ(recorder.take(), std::vector<std::string>{"seek"});
  animation.update(0.0f);
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"prepare", "start", "update"}));
  EXPECT_NEAR(animation.applied.back(), 0.5f, 1e-5f);
}

TEST(VxAnimationTest, RepeatAutoReverseAndZeroDuration) {
  Element element;
  TimeProbe reversing(&element, 0.0f, 1.0f);
  reversing.setRepeat(true);
  reversing.setAutoReverse(true);
  // 1.25 s is a quarter into the second pass, which runs backwards: 1 - 0.25 = 0.75. One second
  // later the third pass runs forwards again, giving 0.25.
  reversing.update(1.25f);
  EXPECT_NEAR(reversing.applied.back(), 0.75f, 1e-5f);
  reversing.update(1.0f);
  EXPECT_NEAR(reversing.applied.back(), 0.25f, 1e-5f);
  EXPECT_FALSE(reversing.isFinished());

  // A zero duration applies time 0 and ends at once, unless it repeats; never a NaN.
  TimeProbe once(&element, 0.0f, 0.0f);
  once.update(0.016f);
  ASSERT_EQ(once.applied.size(), 1u);
  EXPECT_EQ(once.applied[0], 0.0f);
  EXPECT_TRUE(once.isFinished());
  TimeProbe forever(&element, 0.0f, 0.0f);
  forever.setRepeat(true);
  forever.setInterpolator(new VxInterpolatorAccelerate());  // must not be asked for 0/0
  forever.update(0.016f);
  forever.update(0.016f);
  // The test frees the interpolator it allocated, after the last update that could use it.
  delete forever.interpolator();
  ASSERT_EQ(forever.applied.size(), 2u);
  EXPECT_EQ(forever.applied[1], 0.0f);
  EXPECT_FALSE(forever.isFinished());
}

TEST(VxAnimationTest, InterpolatorsEaseBetweenTheirBounds) {
  struct Case {
    const char* name;
    std::shared_ptr<VxInterpolator> interpolator;
    float from, value, to, expected, tolerance;
  };
  // Results lie in the range from..to, not in 0..1: halfway between 2 and 4, accelerate has
  // covered a quarter of the range (2.5) and decelerate three quarters (3.5). The Bezier cases get
  // a wider tolerance. The empty range must return exactly 1, though its fraction would be 0/0.
  const Case cases[] = {
      {"linear", std::make_shared<VxInterpolatorLinear>(), 0, 0.3f, 1, 0.3f, 1e-6f},
      {"accelerate", std::make_shared<VxInterpolatorAccelerate>(), 2, 3, 4, 2.5f, 1e-5f},
      {"decelerate", std::make_shared<VxInterpolatorDecelerate>(), 2, 3, 4, 3.5f, 1e-5f},
      {"accelerate-decelerate", std::make_shared<VxInterpolatorAccelerateDecelerate>(), 2, 3, 4, 3.0f, 1e-5f},
      {"bezier straight", std::make_shared<VxInterpolatorBezier2>(0, 0, 1, 1), 0, 0.37f, 1, 0.37f, 2e-3f},
      {"bezier default at the end", std::make_shared<VxInterpolatorBezier2>(), 0, 1, 1, 1.0f, 2e-3f},
      {"empty range stays", std::make_shared<VxInterpolatorDecelerate>(), 1, 1, 1, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float v = c.interpolator->interpolate(c.from, c.value, c.to);
    EXPECT_NEAR(v, c.expected, c.tolerance) << c.name;
  }
  // An ease-in-out curve must never run backwards as its input grows; 1e-3 allows for small
  // numeric error.
  VxInterpolatorBezier2 ease(0.42f, 0.0f, 0.58f, 1.0f);
  float previous = 0.0f;
  for (int i = 1; i <= 10; ++i) {
    const float v = ease.interpolate(0, i / 10.0f, 1);
    EXPECT_GE(v, previous - 1e-3f);
    EXPECT_FALSE(std::isnan(v));
    previous = v;
  }
}

TEST(VxAnimationTest, KeyFramesDriveTheElementInTimeOrder) {
  Element element;
  VxKeyFrameAnimation animation(&element, 0.0f, 0.5f);
  auto frame = [](float time, float alpha, float x, bool visible) {
    auto f = std::make_shared<VxKeyFrame>();
    f->time = time;
    f->alpha = alpha;
    f->position = {x, 0, 0};
    f->visible = visible;
    return f;
  };
  // Added out of time order on purpose; the results below hold only if the frames are sorted
  // before use.
  animation.addKeyFrame(frame(2.0f, 0.0f, 20, true));
  animation.addKeyFrame(frame(0.0f, 0.0f, 0, false));
  animation.addKeyFrame(frame(1.0f, 1.0f, 10, true));
  animation.setAutoReverse(true);  // discarded by key-frame animations
  struct Step {
    float dt, alpha, x;
    bool visible;
  };
  // Each dt adds up: 0.5, 1, 1.75 and 2.75 s. At 1.75 s, three quarters of the way from frame 1 to
  // frame 2, alpha is 1 - 0.75 = 0.25 and x is 10 + 0.75 * 10 = 17.5.
  const Step steps[] = {
      {0.5f, 0.5f, 5, false},  // between frames 0 and 1: values eased, visibility of the earlier frame
      {0.5f, 1.0f, 10, true},
      {0.75f, 0.25f, 17.5f, true},
      {1.0f, 0.0f, 20, true},  // the duration grew to the last frame (2 s): ended on the last frame's values
  };
  for (const Step& s : steps) {
    animation.update(s.dt);
    EXPECT_NEAR(element.alpha(), s.alpha, 1e-5f);
    EXPECT_NEAR(element.position().x, s.x, 1e-4f);
    EXPECT_EQ(element.isVisible(), s.visible);
  }
  EXPECT_FLOAT_EQ(animation.duration(), 2.0f);
  EXPECT_TRUE(animation.isFinished());
  EXPECT_FALSE(animation.isAutoReverse());

  // A single frame applies its values before and after it.
  Element other;
  VxKeyFrameAnimation single(&other, 0.0f, 2.0f);
  single.addKeyFrame(frame(1.0f, 0.3f, 7, true));
  single.update(0.5f);
  EXPECT_NEAR(other.alpha(), 0.3f, 1e-6f);
  EXPECT_NEAR(other.position().x, 7.0f, 1e-6f);
}

TEST(VxAnimationTest, ManagerEndTimeAndTargets) {
  Element a, b;
  VxAnimationManager manager;
  EXPECT_EQ(manager.endTime(false), 0.0f);
  auto first = std::make_shared<TimeProbe>(&a, 1.0f, 2.0f);
  auto second = std::make_shared<TimeProbe>(&b, 0.0f, 10.0f);
  second->setRepeat(true);
  manager.add(first);
  manager.add(second);
  // Without repeating animations only the first counts, 1 + 2 = 3; with them the second adds one
  // pass, 0 + 10 = 10.
  EXPECT_FLOAT_EQ(manager.endTime(false), 3.0f);
  EXPECT_FLOAT_EQ(manager.endTime(true), 10.0f);
  EXPECT_EQ(manager.findForTarget(&b), second.get());
  manager.removeForTarget(&a);
  EXPECT_EQ(manager.findForTarget(&a), nullptr);
  EXPECT_EQ(manager.count(), 1u);
}

class VxEngineTest : public testing::GlTest {};

TEST_F(VxEngineTest, CameraChangesInvalidateWorldMatricesOnlyWhenTheViewChanges) {
  std::unique_ptr<VxEngine> engine(VxEngine::create());
  auto node = std::make_shared<Element>();
  engine->world()->addChild(node);
  engine->setStoryCamera(200, 100);
  // Rendering once makes the node's world matrix valid, so the checks below can tell which camera
  // call invalidates it. A new projection leaves it valid; a new view does not.
  engine->renderFrame(0.0f);
  EXPECT_TRUE(node->isWorldValid());
  engine->setPerspective(45.0f, 2.0f, 1.0f, 100.0f);
  EXPECT_TRUE(node->isWorldValid());
  engine->setLookAt(0, 0, 50, 0, 0, 0, 0, 1, 0);
  EXPECT_FALSE(node->isWorldValid());

  const VxMatrix before = engine->view();
  // Setting the same flip twice must not cancel it, and switching it off must restore all sixteen
  // elements.
  engine->setFlipY(true);
  engine->setFlipY(true);
  EXPECT_FLOAT_EQ(engine->view()[5], -before[5]);  // flipped once
  engine->setFlipY(false);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(engine->view()[i], before[i]);
}

TEST_F(VxEngineTest, RenderFrameAppliesAnimationsEvenWithoutTime) {
  std::unique_ptr<VxEngine> engine(VxEngine::create());
  auto node = std::make_shared<Element>();
  engine->world()->addChild(node);
  auto animation = std::make_shared<VxKeyFrameAnimation>(node.get(), 0.0f, 1.0f);
  auto f = std::make_shared<VxKeyFrame>();
  f->alpha = 0.4f;
  animation->addKeyFrame(f);
  engine->animationManager()->add(animation);
  engine->setStoryCamera(10, 10);
  // No time passes, yet the frame's alpha must reach the node, so the first picture already shows
  // animated values.
  engine->renderFrame(0.0f);
  EXPECT_NEAR(node->alpha(), 0.4f, 1e-6f);
  engine->releaseResources();
  EXPECT_EQ(engine->world()->childCount(), 0);
  EXPECT_EQ(engine->animationManager()->count(), 0u);
}

}  // namespace
}  // namespace ky2d
