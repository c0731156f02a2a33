#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"

#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"

namespace ky2d {

// ---- interpolators --------------------------------------------------------------------------------------------

namespace {
// Position of `value` between the bounds; NaN-free for empty ranges (the value then stays where it is).
bool unitPosition(float from, float value, float to, float& u) {
  if (to == from) return false;
  u = (value - from) / (to - from);
  return std::isfinite(u);
}
}  // namespace

float VxInterpolatorLinear::interpolate(float, float value, float) { return value; }

float VxInterpolatorAccelerate::interpolate(float from, float value, float to) {
  float u;
  if (!unitPosition(from, value, to, u)) return value;
  return from + std::pow(u, power) * (to - from);
}

float VxInterpolatorDecelerate::interpolate(float from, float value, float to) {
  float u;
  if (!unitPosition(from, value, to, u)) return value;
  return from + (1.0f - std::pow(1.0f - u, power)) * (to - from);
}

float VxInterpolatorAccelerateDecelerate::interpolate(float from, float value, float to) {
  float u;
  if (!unitPosition(from, value, to, u)) return value;
  const float angle = static_cast<float>(static_cast<double>(u + 1.0f) * M_PI);
  return from + (std::cos(angle) * 0.5f + 0.5f) * (to - from);
}

float VxInterpolatorBezier2::sampleCurveX(float t) {
  c_.x = 3.0f * p1_.x;
  b_.x = 3.0f * (p2_.x - p1_.x) - c_.x;
  a_.x = 1.0f - c_.x - b_.x;
  return ((a_.x * t + b_.x) * t + c_.x) * t;
}

float VxInterpolatorBezier2::sampleCurveY(float t) {
  c_.y = 3.0f * p1_.y;
  b_.y = 3.0f * (p2_.y - p1_.y) - c_.y;
  a_.y = 1.0f - c_.y - b_.y;
  return ((a_.y * t + b_.y) * t + c_.y) * t;
}

float VxInterpolatorBezier2::sampleCurveDerivativeX(float t) const {
  return (3.0f * a_.x * t + 2.0f * b_.x) * t + c_.x;
}

float VxInterpolatorBezier2::solveCurveX(float x) {
  float t = x;
  for (int i = 0; i < 13; ++i) {
    const float error = sampleCurveX(t) - x;
    if (std::fabs(static_cast<double>(error)) < 0.001) break;
    const float d = sampleCurveDerivativeX(t);
    // A flat spot of the curve would send Newton's step to infinity; stop with the best estimate so far.
    if (std::fabs(d) < 1e-6f) break;
    t -= error / d;
  }
  return t;
}

float VxInterpolatorBezier2::interpolate(float from, float value, float to) {
  float u;
  if (!unitPosition(from, value, to, u)) return value;
  const float t = solveCurveX(u);
  const float y = sampleCurveY(t);
  if (!std::isfinite(y)) return value;
  return from + y * (to - from);
}

// ---- key frames -----------------------------------------------------------------------------------------------

void VxKeyFrame::interpolate(VxKeyFrame& out, const VxKeyFrame& next, float f) {
  out.alpha = alpha + (next.alpha - alpha) * f;
  out.rotation = {rotation.x + (next.rotation.x - rotation.x) * f, rotation.y + (next.rotation.y - rotation.y) * f,
                  rotation.z + (next.rotation.z - rotation.z) * f};
  out.position = {position.x + (next.position.x - position.x) * f, position.y + (next.position.y - position.y) * f,
                  position.z + (next.position.z - position.z) * f};
  out.scale = {scale.x + (next.scale.x - scale.x) * f, scale.y + (next.scale.y - scale.y) * f,
               scale.z + (next.scale.z - scale.z) * f};
}

float vxframe_fraction(const VxBaseFrame& prev, const VxBaseFrame& next, float time) {
  float eased = time;
  if (next.interpolator) eased = next.interpolator->interpolate(prev.time, time, next.time);
  return (eased - prev.time) / (next.time - prev.time);
}

// ---- VxBaseAnimation ------------------------------------------------------------------------------------------

void VxBaseAnimation::update(float dt) {
  if (finished_) return;
  elapsed_ += dt;
  const float t = elapsed_ - delay_;
  if (t < 0.0f) {
    if (listener_) listener_->onWaiting(this);
    if (!prepared_ && prepareTime_ > std::fabs(t)) {
      if (listener_) listener_->onPrepare(this);
      prepared_ = true;
    }
    return;
  }
  if (!prepared_) {
    if (listener_) listener_->onPrepare(this);
    prepared_ = true;
  }
  if (!started_) {
    if (listener_) listener_->onStart(this);
    started_ = true;
  }

  // A zero (or invalid) duration has no cycles to divide into: its frames are applied at time 0, and the
  // animation ends unless it repeats.
  const bool hasDuration = duration_ > 0.0f && std::isfinite(duration_);
  double n = 0.0;  // completed cycles; a double so that long runs cannot overflow
  float local = 0.0f;
  if (hasDuration) {
    n = std::trunc(static_cast<double>(t / duration_));
    local = t - static_cast<float>(n) * duration_;
  } else {
    n = repeat_ ? 0.0 : 1.0;
  }
  cycleTime_ = local;

  if (!repeat_ && n >= 1.0) {
    cycleTime_ = hasDuration ? duration_ : 0.0f;
    if (target_) {
      float eased = cycleTime_;
      if (interpolator_ && hasDuration) eased = interpolator_->interpolate(0.0f, duration_, duration_);
      apply(target_, duration_, eased);
      if (listener_) listener_->onUpdate(this, dt);
    }
    finished_ = true;
    if (listener_) listener_->onEnd(this);
    return;
  }

  if (std::fmod(n, 2.0) == 1.0 && autoReverse_) {
    local = duration_ - local;
    cycleTime_ = local;
  }
  if (!target_) return;
  float eased = local;
  if (interpolator_ && hasDuration) eased = interpolator_->interpolate(0.0f, local, duration_);
  apply(target_, duration_, eased);
  if (listener_) listener_->onUpdate(this, dt);
}

void VxBaseAnimation::seek(float time) {
  elapsed_ = time;
  prepared_ = started_ = finished_ = false;
  if (listener_) listener_->onSeek(this, time);
}

void VxBaseAnimation::reset() {
  finished_ = prepared_ = started_ = false;
  elapsed_ = 0.0f;
  if (listener_) listener_->onSeek(this, 0.0f);
}

// ---- VxKeyFrameAnimation --------------------------------------------------------------------------------------

void VxKeyFrameAnimation::addKeyFrame(const std::shared_ptr<VxKeyFrame>& frame) {
  if (!frame) return;
  frames_.push_back(frame);
  sorted_ = false;
}

void VxKeyFrameAnimation::fitDurationToFrames() {
  float latest = 0.0f;
  for (const auto& f : frames_) latest = std::max(latest, f->time);
  duration_ = std::max(duration_, latest);
}

VxBaseFrame* VxKeyFrameAnimation::frameAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= frames_.size()) return nullptr;
  return frames_[static_cast<size_t>(index)].get();
}

void VxKeyFrameAnimation::clearFrames() {
  frames_.clear();
  sorted_ = false;
}

VxElement* VxKeyFrameAnimation::targetElement() const {
  if (!target_ || target_->targetKind() != kVxTargetElement) return nullptr;
  return dynamic_cast<VxElement*>(static_cast<VxAnimableTarget*>(target_));
}

void VxKeyFrameAnimation::update(float dt) {
  if (!sorted_) {
    vxsort_frames(frames_, sortedFrames_, lastFrameTime_, duration_);
    sorted_ = true;
  }
  autoReverse_ = false;
  interpolator_ = nullptr;
  VxBaseAnimation::update(dt);
}

void VxKeyFrameAnimation::apply(VxTarget* target, float, float time) {
  if (!target || target->targetKind() != kVxTargetElement) return;
  auto* element = static_cast<VxAnimableTarget*>(target);
  VxKeyFrame* prev = nullptr;
  VxKeyFrame* next = nullptr;
  vxfind_frames(sortedFrames_, time, prev, next);
  const VxKeyFrame* values = nullptr;
  bool visible = true;
  if (prev && next) {
    prev->interpolate(workFrame_, *next, vxframe_fraction(*prev, *next, time));
    values = &workFrame_;
    visible = prev->visible;
  } else if (prev) {
    values = prev;
    visible = prev->visible;
  } else if (next) {
    values = next;
    visible = next->visible;
  } else {
    return;
  }
  element->setAlpha(values->alpha);
  element->setRotation(values->rotation.x, values->rotation.y, values->rotation.z);
  element->setPosition(values->position.x, values->position.y, values->position.z);
  element->setScale(values->scale.x, values->scale.y, values->scale.z);
  element->setVisible(visible);
}

}  // namespace ky2d
