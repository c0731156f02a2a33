/*
 * Drives filters and effects from key frames. An apply call asks around() for the frames beside
 * the given time and the blend factor k, casts the target to the class it expects, blends the
 * frame values and hands them to the target's setters; a target of another kind or class is left
 * alone. The enabled flag is taken from a frame, not blended. The last part moves a position along
 * a circular arc instead of a straight line, with the circle worked out once and kept in the
 * frame.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilterAnimation.h"

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEffectViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"

namespace ky2d {

template <typename Frame>
VxFilterAnimation<Frame>::VxFilterAnimation(VxFilter* filter, float delay, float duration)
    : VxFramedAnimation<Frame>(filter ? static_cast<VxTarget*>(filter) : nullptr, delay, duration) {
  // The animated values change even when the input picture is still, so the output has to count as
  // changing for whatever samples it.
  if (filter) filter->setDynamic(true);
}

template <typename Frame>
VxFilter* VxFilterAnimation<Frame>::filter() const {
  VxTarget* t = this->target_;
  if (!t || t->targetKind() != kVxTargetFilter) return nullptr;
  return static_cast<VxFilter*>(t);
}

// The template's members are defined in this file, so a new frame type needs its own line here to
// link.
template class VxFilterAnimation<VxBlurFilterFrame>;
template class VxFilterAnimation<VxGrayFilterFrame>;
template class VxFilterAnimation<VxTrackFilterFrame>;

namespace {

float mix(float a, float b, float k) { return a + (b - a) * k; }

// The filter of a filter target, cast to the class the animation drives; null for any other target.
template <typename F>
F* filterOf(VxTarget* target) {
  // The kind makes the static_cast valid; the dynamic_cast then turns a filter of another class
  // into null.
  if (!target || target->targetKind() != kVxTargetFilter) return nullptr;
  return dynamic_cast<F*>(static_cast<VxFilter*>(target));
}

template <typename E>
E* effectOf(VxTarget* target) {
  if (!target || target->targetKind() != kVxTargetEffect) return nullptr;
  return dynamic_cast<E*>(static_cast<VxEffect*>(target));
}

// Values of the frames around t: both (interpolated), the earlier one, or the later one; the flag of the one used
// (the earlier when both).
template <typename Frame, typename Get>
bool valueAt(Frame* prev, Frame* next, float k, Get get, decltype(get(*prev))& out, bool& enabled) {
  // With radii 4 and 12 and k = 0.25 the result is 4 + 8 * 0.25 = 6. The flag cannot be blended,
  // so the earlier frame's is used for the whole interval.
  if (prev && next) {
    out = mix(get(*prev), get(*next), k);
    enabled = prev->enabled;
  } else if (prev) {
    out = get(*prev);
    enabled = prev->enabled;
  } else if (next) {
    out = get(*next);
    enabled = next->enabled;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void VxBlurFilterAnimation::apply(VxTarget* target, float, float time) {
  VxBlurFilterFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  // Without frames to use, the filter keeps the values it last had.
  if (!around(time, prev, next, k)) return;
  auto* blur = filterOf<VxBlurFilter>(target);
  if (!blur) return;
  float radius = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxBlurFilterFrame& f) { return f.radius; }, radius, enabled);
  blur->setRadius(radius);
  blur->setEnabled(enabled);
}

void VxGrayFilterAnimation::apply(VxTarget* target, float, float time) {
  VxGrayFilterFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* grey = filterOf<VxGrayFilter>(target);
  if (!grey) return;
  float strength = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxGrayFilterFrame& f) { return f.strength; }, strength, enabled);
  grey->setStrength(strength);
  grey->setEnabled(enabled);
}

void VxTrackFilterAnimation::apply(VxTarget* target, float, float time) {
  VxTrackFilterFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* track = filterOf<VxTrackFilter>(target);
  if (!track) return;
  float orientation = 0.0f, length = 0.0f;
  bool enabled = true;
  // The angle is blended as a plain number: from 6.0 to 0.2 radians it passes 3.1 halfway and does
  // not take the short way over zero.
  valueAt(prev, next, k, [](const VxTrackFilterFrame& f) { return f.orientation; }, orientation, enabled);
  valueAt(prev, next, k, [](const VxTrackFilterFrame& f) { return f.length; }, length, enabled);
  int sections;
  // The cast drops the fraction: from 2 to 5 sections, k = 0.5 gives 3.5, hence 3, and 5 is
  // reached at k = 1. A single frame's count is used as it stands, so around() has to supply at
  // least one.
  if (prev && next)
    sections = static_cast<int>(static_cast<float>(next->sections - prev->sections) * k +
                                static_cast<float>(prev->sections));
  else
    sections = prev ? prev->sections : next->sections;
  track->setLength(length);
  track->setSections(sections);
  track->setDirectionVector(VxVec2(std::cos(orientation), std::sin(orientation)));
  track->setEnabled(enabled);
}

VxHazeAnimation::VxHazeAnimation(VxHazeEffect* target, float delay, float duration)
    : VxEffectAnimation(target, delay, duration) {}

void VxHazeAnimation::apply(VxTarget* target, float, float time) {
  VxHazeFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* haze = effectOf<VxHazeEffect>(target);
  if (!haze) return;
  float value = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxHazeFrame& f) { return f.value; }, value, enabled);
  haze->setMaxRadius(value);
  haze->setEffectEnabled(enabled);
}

VxTwistAnimation::VxTwistAnimation(VxTwistEffect* target, float delay, float duration)
    : VxEffectAnimation(target, delay, duration) {}

void VxTwistAnimation::apply(VxTarget* target, float, float time) {
  VxTwistFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* twist = effectOf<VxTwistEffect>(target);
  if (!twist) return;
  float value = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxTwistFrame& f) { return f.value; }, value, enabled);
  twist->setIntensity(value);
  twist->setEffectEnabled(enabled);
}

VxVariousAnimation::VxVariousAnimation(VxVariousEffect* target, float delay, float duration)
    : VxEffectAnimation(target, delay, duration) {}

void VxVariousAnimation::apply(VxTarget* target, float, float time) {
  VxVariousFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* various = effectOf<VxVariousEffect>(target);
  if (!various) return;
  float value = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxVariousFrame& f) { return f.value; }, value, enabled);
  various->setIntensity(value);
  various->setEffectEnabled(enabled);
}

VxInciseAnimation::VxInciseAnimation(VxInciseEffect* target, float delay, float duration)
    : VxEffectAnimation(target, delay, duration) {}

void VxInciseAnimation::apply(VxTarget* target, float, float time) {
  VxInciseFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* incise = effectOf<VxInciseEffect>(target);
  if (!incise) return;
  float hori = 0.0f, vert = 0.0f;
  bool enabled = true;
  valueAt(prev, next, k, [](const VxInciseFrame& f) { return f.horiRate; }, hori, enabled);
  valueAt(prev, next, k, [](const VxInciseFrame& f) { return f.vertRate; }, vert, enabled);
  incise->setHoriRate(hori);
  incise->setVertRate(vert);
  incise->setEffectEnabled(enabled);
}

VxRollerAnimation::VxRollerAnimation(VxRollerEffect* target, float delay, float duration)
    : VxEffectAnimation(target, delay, duration) {}

void VxRollerAnimation::apply(VxTarget* target, float, float time) {
  VxRollerFrame *prev = nullptr, *next = nullptr;
  float k = 0.0f;
  if (!around(time, prev, next, k)) return;
  auto* roller = effectOf<VxRollerEffect>(target);
  if (!roller) return;
  VxVec2 start, end;
  bool enabled = true;
  // Points are blended as vectors: a start going from (0, 0) to (100, 40) is at (25, 10) for k =
  // 0.25.
  if (prev && next) {
    start = vxvec2_add(prev->startPosition, vxvec2_mul(vxvec2_sub(next->startPosition, prev->startPosition), k));
    end = vxvec2_add(prev->endPosition, vxvec2_mul(vxvec2_sub(next->endPosition, prev->endPosition), k));
    enabled = prev->enabled;
  } else {
    const VxRollerFrame* f = prev ? prev : next;
    start = f->startPosition;
    end = f->endPosition;
    enabled = f->enabled;
  }
  roller->setStartPosition(start.x, start.y);
  roller->setEndPosition(end.x, end.y);
  roller->setEffectEnabled(enabled);
}

// ---- VxCrossFrame -----------------------------------------------------------------------------------------------

namespace {
// Gives radians from 0 to 2 pi. acos covers the half with y >= 0, and a negative y mirrors it: (0,
// -1) gives pi / 2, then 3 pi / 2. The clamp keeps a rounding error beyond 1 from making acos
// return NaN.
float angleOf(float x, float y) {
  const VxVec2 n = vxvec2_normalize_of(x, y);
  float a = std::fabs(std::acos(std::clamp(n.x, -1.0f, 1.0f)));
  if (n.y < 0.0f) a = static_cast<float>(2.0 * M_PI) - a;
  return a;
}
}  // namespace

// The base call comes first and fills the frame; the arc then overwrites just the position. The
// circle is solved on the first call and cached, so later changes to the points or another next
// frame do not alter it.
void VxCrossFrame::interpolate(VxKeyFrame& out, const VxKeyFrame& next, float k) {
  VxKeyFrame::interpolate(out, next, k);
  if (!nextFrame_) {
    nextFrame_ = &next;
    const float x1 = position.x, y1 = position.y;
    const float x2 = controlPoint.x, y2 = controlPoint.y;
    const float x3 = next.position.x, y3 = next.position.y;
    // The centre is equally far from all three points, which gives two linear equations, solved by
    // Cramer's rule. For (0, 0), control (1, 1) and (2, 0): a1, b1, c1 = 2, 2, 2 and a2, b2, c2 =
    // 2, -2, 2, so det = -8, the centre is (1, 0) and the radius 1.
    const double a1 = 2.0 * (x2 - x1), b1 = 2.0 * (y2 - y1);
    const double c1 = double(x2) * x2 - double(x1) * x1 + double(y2) * y2 - double(y1) * y1;
    const double a2 = 2.0 * (x3 - x2), b2 = 2.0 * (y3 - y2);
    const double c2 = double(x3) * x3 - double(x2) * x2 + double(y3) * y3 - double(y2) * y2;
    const double det = a1 * b2 - a2 * b1;
    // Collinear (or coincident) points: there is no circle; keep to the straight line.
    const double scale = std::max({std::fabs(a1 * b2), std::fabs(a2 * b1), 1e-12});
    // The tolerance is relative, so the size of the figure does not matter; the floor in scale
    // covers products that are both zero.
    if (std::fabs(det) <= 1e-6 * scale) {
      straight_ = true;
    } else {
      centre_ = {static_cast<float>((c1 * b2 - c2 * b1) / det), static_cast<float>((a1 * c2 - a2 * c1) / det)};
      radius_ = vxvec2_length_of(x1 - centre_.x, y1 - centre_.y);
      startAngle_ = angleOf(x1 - centre_.x, y1 - centre_.y);
      endAngle_ = angleOf(x3 - centre_.x, y3 - centre_.y);
    }
  }
  if (straight_) {
    out.position.z = 0.0f;
    return;
  }
  double end = endAngle_;
  // Shifts the end by a full turn so the angle grows when clockwise is set and falls otherwise. In
  // the example above the angles are pi and 0: clockwise ends at 2 pi and passes (1, -1) halfway,
  // the other way passes the control point (1, 1).
  if (clockwise && end <= startAngle_) end += 2.0 * M_PI;
  if (!clockwise && end > startAngle_) end -= 2.0 * M_PI;
  const float theta = startAngle_ + (static_cast<float>(end) - startAngle_) * k;
  out.position = {centre_.x + radius_ * std::cos(theta), centre_.y + radius_ * std::sin(theta), 0.0f};
}

}  // namespace ky2d
