#pragma once
// Key-frame animations of the render core. An animation turns the engine's frame time into a local time (start
// delay, a prepare notice shortly before the start, duration, repeat, auto-reverse, end) and applies the values of
// that time to its target. The engine's animation manager owns animations; an animation does not own its target
// and must be removed before the target dies. GL thread (inside the engine's frame), one call at a time.
//
// Timeline: waiting (t < 0) -> running (t >= 0) -> finished (not repeating, one cycle done). seek() and reset()
// return to waiting or running. A duration of 0 applies the frames at time 0 and, unless repeating, ends at once.
#include <memory>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"

namespace ky2d {

class VxElement;

class VxInterpolator : public VxBase {
 public:
  // Maps a time between `from` and `to` to an eased time between the same bounds.
  virtual float interpolate(float from, float value, float to) = 0;
};

class VxInterpolatorLinear : public VxInterpolator {
 public:
  float interpolate(float from, float value, float to) override;
};

class VxInterpolatorAccelerate : public VxInterpolator {
 public:
  float interpolate(float from, float value, float to) override;
  float power = 2.0f;
};

class VxInterpolatorDecelerate : public VxInterpolator {
 public:
  float interpolate(float from, float value, float to) override;
  float power = 2.0f;
};

class VxInterpolatorAccelerateDecelerate : public VxInterpolator {
 public:
  float interpolate(float from, float value, float to) override;
};

// A cubic Bezier timing curve from (0, 0) through p1 and p2 to (1, 1).
class VxInterpolatorBezier2 : public VxInterpolator {
 public:
  VxInterpolatorBezier2() = default;
  VxInterpolatorBezier2(const VxVec2& p1, const VxVec2& p2) : p1_(p1), p2_(p2) {}
  VxInterpolatorBezier2(float x1, float y1, float x2, float y2) : p1_(x1, y1), p2_(x2, y2) {}
  void setControlPoints(const VxVec2& p1, const VxVec2& p2) { p1_ = p1; p2_ = p2; }
  void setControlPoints(float x1, float y1, float x2, float y2) { p1_ = {x1, y1}; p2_ = {x2, y2}; }
  float interpolate(float from, float value, float to) override;
  float sampleCurveX(float t);
  float sampleCurveY(float t);
  float sampleCurveDerivativeX(float t) const;
  float solveCurveX(float x);

 private:
  VxVec2 p1_{0.94f, 0.06f};
  VxVec2 p2_{0.94f, 0.06f};
  VxVec2 a_, b_, c_;  // coefficients: x in .x, y in .y
};

class VxBaseFrame : public VxBase {
 public:
  float time = 0.0f;                             // seconds from the animation's start
  std::shared_ptr<VxInterpolator> interpolator;  // easing on the way from the previous frame to this one
};

class VxKeyFrame : public VxBaseFrame {
 public:
  // out = this + (next - this) * f for alpha, rotation, position and scale; out's visible and time stay.
  virtual void interpolate(VxKeyFrame& out, const VxKeyFrame& next, float fraction);

  float alpha = 1.0f;
  VxVec3 rotation{0, 0, 0};
  VxVec3 position{0, 0, 0};
  VxVec3 scale{1, 1, 1};
  bool visible = true;
};

class VxAnimation;

// Optional observer of one animation's timeline; no listener is built in.
class VxAnimationListener {
 public:
  virtual void onWaiting(VxAnimation* animation) = 0;
  virtual void onPrepare(VxAnimation* animation) = 0;
  virtual void onStart(VxAnimation* animation) = 0;
  virtual void onUpdate(VxAnimation* animation, float dt) = 0;
  virtual void onEnd(VxAnimation* animation) = 0;
  virtual void onSeek(VxAnimation* animation, float time) = 0;

 protected:
  ~VxAnimationListener() = default;
};

class VxAnimation : public VxBase {
 public:
  virtual void update(float dt) = 0;
  virtual void seek(float time) = 0;
  virtual void reset() = 0;
  virtual float delay() const = 0;
  virtual float duration() const = 0;
  virtual bool isRepeat() const = 0;
  virtual VxTarget* target() const = 0;
};

class VxBaseAnimation : public VxAnimation {
 public:
  explicit VxBaseAnimation(VxTarget* target) : target_(target) {}
  VxBaseAnimation(VxTarget* target, float delay, float duration)
      : delay_(delay), duration_(duration), target_(target) {}

  void update(float dt) override;
  void seek(float time) override;
  void reset() override;
  float delay() const override { return delay_; }
  float duration() const override { return duration_; }
  bool isRepeat() const override { return repeat_; }
  VxTarget* target() const override { return target_; }

  void setDelay(float delay) { delay_ = delay; }
  void setPrepareTime(float seconds) { prepareTime_ = seconds; }
  float prepareTime() const { return prepareTime_; }
  void setDuration(float duration) { duration_ = duration; }
  void setUserValue(float value) { userValue_ = value; }
  float userValue() const { return userValue_; }
  void setRepeat(bool repeat) { repeat_ = repeat; }
  void setAutoReverse(bool autoReverse) { autoReverse_ = autoReverse; }
  bool isAutoReverse() const { return autoReverse_; }
  void setTarget(VxTarget* target) { target_ = target; }
  void setInterpolator(VxInterpolator* interpolator) { interpolator_ = interpolator; }
  VxInterpolator* interpolator() const { return interpolator_; }
  void setListener(VxAnimationListener* listener) { listener_ = listener; }
  float cycleTime() const { return cycleTime_; }
  float elapsed() const { return elapsed_; }
  bool isPrepared() const { return prepared_; }
  bool isStarted() const { return started_; }
  bool isFinished() const { return finished_; }

  virtual int frameCount() const = 0;
  virtual VxBaseFrame* frameAt(int index) const = 0;
  virtual void clearFrames() = 0;
  virtual void apply(VxTarget* target, float duration, float time) = 0;

 protected:
  float delay_ = 0.0f;
  float prepareTime_ = 0.5f;
  float duration_ = 0.0f;
  float userValue_ = 0.0f;
  float cycleTime_ = 0.0f;
  bool repeat_ = false;
  bool autoReverse_ = false;
  float elapsed_ = 0.0f;
  bool prepared_ = false;
  bool started_ = false;
  bool finished_ = false;
  VxTarget* target_ = nullptr;
  VxInterpolator* interpolator_ = nullptr;
  VxAnimationListener* listener_ = nullptr;
};

// Key frames keep their own easing, so the animation-level auto-reverse and interpolator are cleared on every
// update. The frames are sorted by time lazily; the duration grows to the last frame's time.
class VxKeyFrameAnimation : public VxBaseAnimation {
 public:
  using VxBaseAnimation::VxBaseAnimation;

  void addKeyFrame(const std::shared_ptr<VxKeyFrame>& frame);
  void fitDurationToFrames();
  int frameCount() const override { return static_cast<int>(frames_.size()); }
  VxBaseFrame* frameAt(int index) const override;
  void clearFrames() override;
  VxElement* targetElement() const;

  void update(float dt) override;
  void apply(VxTarget* target, float duration, float time) override;

 private:
  std::vector<std::shared_ptr<VxKeyFrame>> frames_;
  std::vector<std::shared_ptr<VxKeyFrame>> sortedFrames_;
  float lastFrameTime_ = 0.0f;
  bool sorted_ = false;
  VxKeyFrame workFrame_;
};

// Lazily sorted frame list shared by the key-frame animations: a copy sorted by time, its last time, and the
// duration grown to it. Returns the last frame time, or leaves `duration` when that time is not a number.
template <typename Frame>
void vxsort_frames(const std::vector<std::shared_ptr<Frame>>& frames, std::vector<std::shared_ptr<Frame>>& sorted,
                   float& lastFrameTime, float& duration);

// Finds the frames around `time` in a sorted list: prev = last frame at or before it, next = first after it.
template <typename Frame>
void vxfind_frames(const std::vector<std::shared_ptr<Frame>>& sorted, float time, Frame*& prev, Frame*& next);

// The eased fraction between two frames, using next's interpolator.
float vxframe_fraction(const VxBaseFrame& prev, const VxBaseFrame& next, float time);

}  // namespace ky2d

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation_inl.h"
