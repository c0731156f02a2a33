// The layer model's time: when animations begin, what they show before, during and after, fill modes, removal,
// stop callbacks, pausing and resuming a layer by its speed and time offset, transactions. The media clock is driven.
#include "platform/ui/Layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/MediaClock.h"

namespace {

using platform::AnimationGroup;
using platform::BasicAnimation;
using platform::Layer;
using platform::LayerAnimation;
using platform::LayerFillMode;
using platform::LayerPoint;
using platform::LayerTransaction;
using platform::MediaClock;
using platform::TimingFunction;

class LayerTest : public ::testing::Test {
 protected:
  // Media time stands at 100, so an animation attached without a begin time starts there, and the
  // times below read as 100 plus seconds.
  void SetUp() override { MediaClock::drive(100); }
  void TearDown() override { MediaClock::release(); }

  // Leaves fill mode and removal at their defaults: once it has run out, the fade is removed and
  // the layer's own value shows again.
  static std::shared_ptr<BasicAnimation> fade(double from, double to, double duration) {
    auto a = BasicAnimation::withKeyPath("opacity");
    a->setFromValue(from);
    a->setToValue(to);
    a->setDuration(duration);
    return a;
  }

  // Pauses and resumes a layer the way the slide view does.
  static void pause(Layer& layer) {
    // Read before the speed changes, because the conversion depends on it. With speed 0 the
    // layer's time stays at the offset, so pausing at media time 101 holds it at 101.
    const double paused = layer.convertTime(MediaClock::now());
    layer.setSpeed(0);
    layer.setTimeOffset(paused);
  }
  static void resume(Layer& layer) {
    const double paused = layer.timeOffset();
    layer.setSpeed(1);
    layer.setTimeOffset(0);
    // Clears the shift left by an earlier resume, so that the conversion on the next line is not
    // affected by it.
    layer.setBeginTime(0);
    // Shifts the layer's time by the length of the pause: resuming at 160 after a pause at 101
    // gives a begin time of 59, and media time 160.5 is then 101.5 for the layer.
    layer.setBeginTime(layer.convertTime(MediaClock::now()) - paused);
  }

  std::shared_ptr<Layer> layer_ = Layer::create();
};

TEST_F(LayerTest, FillModeAndRemovalDecideWhatShowsOutsideTheActiveTime) {
  // Each row reads one fade at one moment. Half way gives 0.2 + 0.5 * 0.8 = 0.6, and where the
  // fade does not apply the layer's own 0.8 shows. A fade beginning one second late is half way at
  // 102.
  struct Row {
    const char* name;
    double beginOffset;  // relative to the attach time; 0 begins at once
    LayerFillMode fill;
    bool removedOnCompletion;
    double at;  // media time
    double opacity;
  };
  // The layer's own opacity is 0.8; the fade runs 0.2 -> 1.0 over 2 s.
  const Row rows[] = {
      {"at begin", 0, LayerFillMode::Removed, true, 100, 0.2},
      {"half way", 0, LayerFillMode::Removed, true, 101, 0.6},
      {"after end, removed", 0, LayerFillMode::Removed, true, 103, 0.8},
      {"after end, kept without fill", 0, LayerFillMode::Removed, false, 103, 0.8},
      {"after end, kept and filled", 0, LayerFillMode::Forwards, false, 103, 1.0},
      {"after end, filled but removed", 0, LayerFillMode::Forwards, true, 103, 0.8},
      {"before a later begin", 1, LayerFillMode::Removed, true, 100.5, 0.8},
      {"before a later begin, backwards", 1, LayerFillMode::Backwards, true, 100.5, 0.2},
      {"during a later begin", 1, LayerFillMode::Removed, true, 102, 0.6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Back to 100 for each row, since the row before has driven the clock on and the new fade
    // begins at the attach time.
    MediaClock::drive(100);
    auto layer = Layer::create();
    layer->setOpacity(0.8);
    auto a = fade(0.2, 1.0, 2);
    // A begin time is in the layer's own time, hence the conversion. Zero stands for the attach
    // time, so the row leaves it unset.
    if (row.beginOffset != 0) a->setBeginTime(layer->convertTime(100) + row.beginOffset);
    a->setFillMode(row.fill);
    a->setRemovedOnCompletion(row.removedOnCompletion);
    layer->addAnimation(a, "fade");
    MediaClock::drive(row.at);
    // Comes before the value is read, so that a fade that has run out is already removed where the
    // row asks for it.
    layer->advance(row.at);
    EXPECT_NEAR(layer->presentation(row.at).opacity, row.opacity, 1e-9);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.8) << "animations never change the layer's own value";
  }
}

TEST_F(LayerTest, AGroupRunsItsAnimationsOnItsOwnTimeLineAndHoldsTheEndWhenFilled) {
  // The slide view's group: fade in over 1 s, grow and drift over 5 s, fade out over the last second.
  auto appear = fade(0, 1, 1);
  // Holds opacity 1 after its own second. From 4 s on the later fade in the list decides instead,
  // which is why the order of the members matters.
  appear->setFillMode(LayerFillMode::Forwards);
  auto grow = BasicAnimation::withKeyPath("transform.scale");
  grow->setFromValue(1.0);
  grow->setToValue(1.2);
  grow->setDuration(5);
  auto drift = BasicAnimation::withKeyPath("position");
  drift->setFromValue(LayerPoint{10, 10});
  drift->setToValue(LayerPoint{40, 40});
  drift->setDuration(5);
  grow->setFillMode(LayerFillMode::Forwards);  // each member holds its end inside the held group, as the page's do
  drift->setFillMode(LayerFillMode::Forwards);
  auto disappear = fade(1, 0, 1);
  // Counted on the group's time line, so this fade begins at media time 104 and ends with the
  // group at 105.
  disappear->setBeginTime(4);
  disappear->setFillMode(LayerFillMode::Forwards);
  auto group = AnimationGroup::create();
  group->setAnimations({appear, grow, drift, disappear});
  group->setDuration(5);
  group->setFillMode(LayerFillMode::Forwards);
  group->setRemovedOnCompletion(false);
  std::vector<bool> stops;
  group->setStopHandler([&](const LayerAnimation&, bool finished) { stops.push_back(finished); });
  layer_->setPosition({10, 10});
  layer_->addAnimation(group, "Animation");

  struct Row {
    double at;
    double opacity, scale, x;
  };
  const Row rows[] = {
      {100.0, 0.0, 1.0, 10}, {100.5, 0.5, 1.02, 13}, {102.0, 1.0, 1.08, 22},
      {104.5, 0.5, 1.18, 37}, {105.0, 0.0, 1.2, 40},  {110.0, 0.0, 1.2, 40},
  };
  // At 102 the group is at 2 of 5 seconds: scale 1 + 0.4 * 0.2 = 1.08 and x = 10 + 0.4 * 30 = 22.
  // The drift is diagonal, so the x column serves for y too.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at);
    MediaClock::drive(row.at);
    const auto p = layer_->presentation(row.at);
    EXPECT_NEAR(p.opacity, row.opacity, 1e-9);
    EXPECT_NEAR(p.scale, row.scale, 1e-9);
    EXPECT_NEAR(p.position.x, row.x, 1e-9);
    EXPECT_NEAR(p.position.y, row.x, 1e-9);
    layer_->advance(row.at);
    EXPECT_EQ(stops, row.at < 105 ? std::vector<bool>{} : std::vector<bool>{true}) << "stops once, at the end";
  }
  EXPECT_NE(layer_->animationForKey("Animation"), nullptr) << "kept: not removed on completion";
  // A held group still sets the layer's values but counts as finished, so a caller that repaints
  // while advance returns true can stop.
  EXPECT_FALSE(layer_->advance(110)) << "nothing moves after the end";
  EXPECT_FALSE(layer_->hasRunningAnimations());
}

TEST_F(LayerTest, StopCallbacksSayWhetherTheAnimationRanOut) {
  std::vector<std::pair<std::string, bool>> stops;
  // Makes a fade that reports its name and outcome. The name is stored as a std::string, which the
  // any_cast in the handler must match exactly or it throws.
  const auto tracked = [&](const std::string& name, double duration) {
    auto a = fade(0, 1, duration);
    a->setValue("name", name);
    a->setStopHandler([&](const LayerAnimation& attached, bool finished) {
      stops.emplace_back(std::any_cast<std::string>(attached.value("name")), finished);
    });
    return a;
  };
  layer_->addAnimation(tracked("short", 1), "a");
  layer_->addAnimation(tracked("replaced", 5), "b");
  // Reusing the key "b" ends the earlier animation on the spot with finished false, with no
  // advance needed; the list of keys keeps one "b".
  layer_->addAnimation(tracked("replacement", 5), "b");
  EXPECT_EQ(stops, (std::vector<std::pair<std::string, bool>>{{"replaced", false}}));
  EXPECT_EQ(layer_->animationKeys(), (std::vector<std::string>{"a", "b"}));

  // The short fade ends exactly at 101, and that moment already counts as the end: its callback
  // says true and its key is gone.
  MediaClock::drive(101);
  EXPECT_TRUE(layer_->advance(101)) << "the replacement still runs";
  EXPECT_EQ(stops.back(), (std::pair<std::string, bool>{"short", true}));
  EXPECT_EQ(layer_->animationForKey("a"), nullptr) << "removed on completion";
  layer_->advance(101.5);
  EXPECT_EQ(stops.size(), 2u) << "an ended animation stops once";

  // Only the replacement is still attached, so this adds one last callback, again with false, and
  // the total stays at three afterwards.
  layer_->removeAllAnimations();
  EXPECT_EQ(stops.back(), (std::pair<std::string, bool>{"replacement", false}));
  EXPECT_FALSE(layer_->hasAnimations());
  EXPECT_FALSE(layer_->advance(200));
  EXPECT_EQ(stops.size(), 3u);
}

TEST_F(LayerTest, PausingBySpeedAndTimeOffsetFreezesTheLayerAndResumingGoesOnFromThere) {
  auto a = fade(0, 1, 2);
  bool finished = false;
  a->setStopHandler([&](const LayerAnimation&, bool f) { finished = f; });
  layer_->addAnimation(a, "fade");
  // Half of the two seconds have passed, so the pause freezes the opacity at 0.5 and the 49
  // seconds up to 150 do not count.
  MediaClock::drive(101);
  pause(*layer_);
  MediaClock::drive(150);
  EXPECT_NEAR(layer_->presentation(150).opacity, 0.5, 1e-9);
  EXPECT_FALSE(layer_->advance(150)) << "a paused layer does not move";
  EXPECT_FALSE(layer_->hasRunningAnimations());
  EXPECT_FALSE(finished);

  // An animation added while paused waits too.
  auto b = BasicAnimation::withKeyPath("transform.scale");
  // Attached while the layer's time stands at 101, so it begins there and shows its first value
  // until the layer runs again.
  b->setFromValue(1.0);
  b->setToValue(2.0);
  b->setDuration(1);
  layer_->addAnimation(b, "grow");
  MediaClock::drive(160);
  EXPECT_NEAR(layer_->presentation(160).scale, 1.0, 1e-9);

  resume(*layer_);
  // The layer's time is now 101.5: the fade has run 1.5 of 2 seconds, 0.75, and the growth 0.5 of
  // 1 second, scale 1.5.
  MediaClock::drive(160.5);
  EXPECT_NEAR(layer_->presentation(160.5).opacity, 0.75, 1e-9);
  EXPECT_NEAR(layer_->presentation(160.5).scale, 1.5, 1e-9);
  EXPECT_TRUE(layer_->advance(160.5));
  // The layer's time reaches 102, the end of the fade begun at 100, although 61 seconds of media
  // time have passed.
  MediaClock::drive(161);
  layer_->advance(161);
  EXPECT_TRUE(finished) << "ends one second after the resume";

  // A sublayer follows its superlayer's time.
  auto child = Layer::create();
  // The child is given no speed or offset of its own. Pausing its superlayer right after the fade
  // is attached must keep it at the first value, 0, nine seconds later.
  layer_->addSublayer(child);
  child->addAnimation(fade(0, 1, 2), "fade");
  pause(*layer_);
  MediaClock::drive(170);
  EXPECT_NEAR(child->presentation(170).opacity, 0.0, 1e-9);
}

TEST_F(LayerTest, EaseOutStartsFastAndArrivesGently) {
  const TimingFunction easeOut = TimingFunction::easeOut();
  EXPECT_DOUBLE_EQ(easeOut.valueAt(0), 0);
  EXPECT_DOUBLE_EQ(easeOut.valueAt(1), 1);
  // Above the input at both points, so the curve runs ahead of a straight line: 0.3781 at a
  // quarter and 0.6846 at half.
  EXPECT_NEAR(easeOut.valueAt(0.25), 0.3781, 1e-3);
  EXPECT_NEAR(easeOut.valueAt(0.5), 0.6846, 1e-3);
  // Walks the curve in steps of a hundredth; a value below the one before would make an animation
  // step backwards.
  double last = 0;
  for (int i = 1; i <= 100; ++i) {
    const double v = easeOut.valueAt(i / 100.0);
    EXPECT_GE(v, last);
    last = v;
  }
  auto a = fade(0, 1, 2);
  a->setTimingFunction(easeOut);
  layer_->addAnimation(a, "fade");
  // The curve bends the progress before the values are mixed: one of two seconds is 0.5, and the
  // fade from 0 to 1 shows 0.6846.
  EXPECT_NEAR(layer_->presentation(101).opacity, 0.6846, 1e-3);
}

TEST_F(LayerTest, ChangesInATransactionReachTheHandlerOnceAtTheEnd) {
  int changes = 0;
  // Set on the superlayer only, so the counts also show that changes to a sublayer reach its
  // handler.
  layer_->setChangeHandler([&] { ++changes; });
  auto child = Layer::create();
  layer_->addSublayer(child);
  EXPECT_EQ(changes, 1) << "outside a transaction every change is told at once";
  {
    LayerTransaction outer;
    LayerTransaction::setDisableActions(true);
    child->setHidden(true);
    {
      // Closing the inner transaction tells nothing yet. The changes wait for the outermost one,
      // so the count is still 1 after the fade is added.
      LayerTransaction inner;
      child->setFrame({0, 0, 10, 10});
      child->setOpacity(0.4);
    }
    child->addAnimation(fade(0, 1, 1), "fade");
    EXPECT_EQ(changes, 1);
  }
  // Four changes to the child, made at two levels, arrive as a single call.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(child->frame(), (platform::LayerRect{0, 0, 10, 10}));
  EXPECT_TRUE(child->isHidden());
  EXPECT_DOUBLE_EQ(child->opacity(), 0.4) << "set at once: no implicit animation";
  // The clock still stands at 100, where the fade was attached, so asking for 100.5 gives half of
  // its one second. The layer's own 0.4 plays no part while the fade runs.
  EXPECT_DOUBLE_EQ(child->presentation(100.5).opacity, 0.5) << "the explicit fade ran half way";
}

}  // namespace
