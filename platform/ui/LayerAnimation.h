#pragma once
// Animations of layers (Layer.h): a basic animation moves one property of a layer from one value to another over a
// duration; a group runs several animations on one time line. They do not change the layer: while attached, they
// change only what is painted (the layer's presentation), and the layer's own values show again when they are gone.
//
// Time: an animation's local time is (parent time − beginTime) × speed + timeOffset, where the parent time is the
// layer's time for an animation attached to a layer and the group's time for one inside a group. Before its begin
// and after its duration an animation has no effect, unless its fill mode holds its first or last value. An
// animation attached with beginTime 0 begins when it is attached (the layer's current time).
//
// Plain C++ with no Qt. Main thread only, like the layers. Layer::addAnimation attaches a copy: changing an
// animation after attaching it changes nothing on the layer.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Layer geometry: points, y growing downwards as in the painting widget.
struct LayerPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const LayerPoint&, const LayerPoint&) = default;
};

struct LayerSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LayerSize&, const LayerSize&) = default;
};

struct LayerRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  LayerPoint center() const { return {x + width / 2, y + height / 2}; }
  LayerSize size() const { return {width, height}; }
  friend bool operator==(const LayerRect&, const LayerRect&) = default;
};

// The animatable properties, as one set of values (a layer's own values, or what is painted).
struct LayerProperties {
  double opacity = 1;
  double scale = 1;       // uniform scale about the layer's centre ("transform.scale")
  LayerPoint position;    // the layer's centre in its superlayer ("position")
};

// A value of an animated property: a number for "opacity" and "transform.scale", a point for "position".
using LayerValue = std::variant<double, LayerPoint>;

// Pacing of an animation over its duration: a cubic Bézier curve from (0,0) to (1,1) with two control points.
class TimingFunction {
 public:
  static TimingFunction linear() { return TimingFunction(0, 0, 1, 1); }
  static TimingFunction easeIn() { return TimingFunction(0.42, 0, 1, 1); }
  static TimingFunction easeOut() { return TimingFunction(0, 0, 0.58, 1); }
  static TimingFunction easeInEaseOut() { return TimingFunction(0.42, 0, 0.58, 1); }
  // Control points with x clamped to [0, 1].
  TimingFunction(double x1, double y1, double x2, double y2);

  // The paced fraction for a fraction of time in [0, 1] (clamped).
  double valueAt(double fraction) const;
  bool isLinear() const { return x1_ == y1_ && x2_ == y2_; }

 private:
  double x1_, y1_, x2_, y2_;
};

enum class LayerFillMode {
  Removed,    // no effect outside [0, duration]
  Forwards,   // holds the last value after the end
  Backwards,  // holds the first value before the begin
  Both,
};

class LayerAnimation {
 public:
  // Called once when the animation attached to a layer ends: finished true when its time ran out, false when it
  // was removed (or replaced under its key, or its layer went away) before that. It runs after the layer's own
  // change, never inside addAnimation; the animation passed is the attached copy (its values included; the handler may
  // change them).
  using StopHandler = std::function<void(LayerAnimation& animation, bool finished)>;

  virtual ~LayerAnimation() = default;
  virtual std::shared_ptr<LayerAnimation> clone() const = 0;

  double beginTime() const { return beginTime_; }  // default 0: when attached
  void setBeginTime(double t) { beginTime_ = t; }
  // Seconds; not positive means the default of 0.25 s.
  double duration() const { return duration_ > 0 ? duration_ : 0.25; }
  void setDuration(double seconds) { duration_ = seconds; }
  double speed() const { return speed_; }  // default 1
  void setSpeed(double s) { speed_ = s; }
  double timeOffset() const { return timeOffset_; }  // default 0
  void setTimeOffset(double t) { timeOffset_ = t; }
  LayerFillMode fillMode() const { return fillMode_; }  // default Removed
  void setFillMode(LayerFillMode m) { fillMode_ = m; }
  // Whether the layer drops the animation when it finishes (default true); kept, a forwards fill goes on showing.
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool on) { removedOnCompletion_ = on; }
  const TimingFunction& timingFunction() const { return timing_; }  // default linear
  void setTimingFunction(TimingFunction f) { timing_ = f; }
  const StopHandler& stopHandler() const { return stopHandler_; }
  void setStopHandler(StopHandler h) { stopHandler_ = std::move(h); }

  // Values kept with the animation for its owner (copied with it); an empty std::any when absent.
  std::any value(const std::string& key) const;
  void setValue(const std::string& key, std::any v);  // an empty value removes the key

  // The animation's local time for a parent time, before fill and clamping.
  double localTime(double parentTime) const { return (parentTime - beginTime_) * speed_ + timeOffset_; }
  // The time inside [0, duration] at which the animation is evaluated for a parent time, or nothing when it has no
  // effect then (outside its active time and not filled). The timing function is applied.
  std::optional<double> activeTime(double parentTime) const;
  // Whether the animation has run its course at a parent time (never while its speed is 0).
  bool hasEnded(double parentTime) const;

  // Applies the animation's effect at a parent time to `values`; `base` holds the layer's own values (the start or
  // end of an animation without a from or to value).
  virtual void apply(double parentTime, const LayerProperties& base, LayerProperties& values) const = 0;

 protected:
  LayerAnimation() = default;
  LayerAnimation(const LayerAnimation&) = default;
  LayerAnimation& operator=(const LayerAnimation&) = default;

 private:
  double beginTime_ = 0;
  double duration_ = 0;
  double speed_ = 1;
  double timeOffset_ = 0;
  LayerFillMode fillMode_ = LayerFillMode::Removed;
  bool removedOnCompletion_ = true;
  TimingFunction timing_ = TimingFunction::linear();
  StopHandler stopHandler_;
  std::map<std::string, std::any> values_;
};

// One property from `fromValue` to `toValue`; a missing end is the layer's own value. Key paths: "opacity",
// "transform.scale", "position"; any other key path (or a value of the wrong kind) has no effect.
class BasicAnimation : public LayerAnimation {
 public:
  static std::shared_ptr<BasicAnimation> withKeyPath(std::string keyPath);
  std::shared_ptr<LayerAnimation> clone() const override;

  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string k) { keyPath_ = std::move(k); }
  const std::optional<LayerValue>& fromValue() const { return from_; }
  void setFromValue(std::optional<LayerValue> v) { from_ = std::move(v); }
  const std::optional<LayerValue>& toValue() const { return to_; }
  void setToValue(std::optional<LayerValue> v) { to_ = std::move(v); }

  void apply(double parentTime, const LayerProperties& base, LayerProperties& values) const override;

 private:
  std::string keyPath_;
  std::optional<LayerValue> from_;
  std::optional<LayerValue> to_;
};

// Animations on the group's time line, applied in order (a later one wins for the same property); none runs past
// the group's duration.
class AnimationGroup : public LayerAnimation {
 public:
  using Animations = std::vector<std::shared_ptr<LayerAnimation>>;
  static std::shared_ptr<AnimationGroup> create() { return std::make_shared<AnimationGroup>(); }
  std::shared_ptr<LayerAnimation> clone() const override;  // copies the member animations too

  const Animations& animations() const { return animations_; }
  void setAnimations(Animations a) { animations_ = std::move(a); }

  void apply(double parentTime, const LayerProperties& base, LayerProperties& values) const override;

 private:
  Animations animations_;
};

}  // namespace platform
