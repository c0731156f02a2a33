/*
 * Works out what an animation contributes at a given time. activeTime() turns the parent's time
 * into local time, applies the fill mode and the pacing curve, and returns nothing when there is
 * no effect. BasicAnimation::apply() turns that time back into a fraction and blends two values,
 * while AnimationGroup::apply() hands it to its members as their parent time.
 */
#include "platform/ui/LayerAnimation.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

// One coordinate of the Bézier curve through 0, p1, p2, 1 at parameter t.
double bezier(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double p1, double p2, double t) {
  const double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

double lerp(double a, double b, double f) { return a + (b - a) * f; }

}  // namespace

TimingFunction::TimingFunction(double x1, double y1, double x2, double y2)
    : x1_(std::clamp(x1, 0.0, 1.0)), y1_(y1), x2_(std::clamp(x2, 0.0, 1.0)), y2_(y2) {}

double TimingFunction::valueAt(double fraction) const {
  const double x = std::clamp(fraction, 0.0, 1.0);
  if (isLinear() || x == 0 || x == 1) return x;
  // x(t) is monotonic for control x in [0, 1]: Newton steps, then bisection where the slope is too flat.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double err = bezier(x1_, x2_, t) - x;
    if (std::fabs(err) < 1e-9) return bezier(y1_, y2_, t);
    const double slope = bezierSlope(x1_, x2_, t);
    if (std::fabs(slope) < 1e-6) break;
    // The clamp keeps a Newton step from leaving the curve's parameter range.
    t = std::clamp(t - err / slope, 0.0, 1.0);
  }
  // Bisection starts afresh from the whole range; each round moves the bound on t's side of the
  // target, so the solution stays between lo and hi.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    const double v = bezier(x1_, x2_, t);
    if (std::fabs(v - x) < 1e-9) break;
    (v < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return bezier(y1_, y2_, t);
}

std::any LayerAnimation::value(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::any() : it->second;
}

void LayerAnimation::setValue(const std::string& key, std::any v) {
  if (v.has_value()) {
    values_[key] = std::move(v);
  } else {
    values_.erase(key);
  }
}

std::optional<double> LayerAnimation::activeTime(double parentTime) const {
  const double d = duration();
  double t = localTime(parentTime);
  if (t < 0) {
    if (fillMode_ != LayerFillMode::Backwards && fillMode_ != LayerFillMode::Both) return std::nullopt;
    t = 0;
  } else if (t >= d) {
    if (fillMode_ != LayerFillMode::Forwards && fillMode_ != LayerFillMode::Both) return std::nullopt;
    t = d;
  }
  // With duration 2 and local time 0.5, linear pacing gives 2 * 0.25 = 0.5. Control points with y
  // outside [0, 1] can push the result outside [0, d].
  return d * timing_.valueAt(t / d);
}

bool LayerAnimation::hasEnded(double parentTime) const {
  // A negative speed also never counts as ended, since local time then runs backwards.
  return speed_ > 0 && localTime(parentTime) >= duration();
}

std::shared_ptr<BasicAnimation> BasicAnimation::withKeyPath(std::string keyPath) {
  auto a = std::make_shared<BasicAnimation>();
  a->setKeyPath(std::move(keyPath));
  return a;
}

std::shared_ptr<LayerAnimation> BasicAnimation::clone() const { return std::make_shared<BasicAnimation>(*this); }

void BasicAnimation::apply(double parentTime, const LayerProperties& base, LayerProperties& values) const {
  const auto t = activeTime(parentTime);
  if (!t) return;
  // Undoes the multiplication in activeTime(). The division is safe from zero because duration()
  // falls back to 0.25.
  const double f = *t / duration();
  if (keyPath_ == "opacity" || keyPath_ == "transform.scale") {
    const double own = keyPath_ == "opacity" ? base.opacity : base.scale;
    // A missing end points at the layer's own value; an end of the wrong kind yields null and
    // leaves values untouched. From 1 to 0 at f = 0.25 gives 0.75.
    const double* from = from_ ? std::get_if<double>(&*from_) : &own;
    const double* to = to_ ? std::get_if<double>(&*to_) : &own;
    if (!from || !to) return;
    (keyPath_ == "opacity" ? values.opacity : values.scale) = lerp(*from, *to, f);
  } else if (keyPath_ == "position") {
    const LayerPoint* from = from_ ? std::get_if<LayerPoint>(&*from_) : &base.position;
    const LayerPoint* to = to_ ? std::get_if<LayerPoint>(&*to_) : &base.position;
    if (!from || !to) return;
    values.position = {lerp(from->x, to->x, f), lerp(from->y, to->y, f)};
  }
}

std::shared_ptr<LayerAnimation> AnimationGroup::clone() const {
  // The copy constructor copies just the member pointers, so the loop replaces them with clones;
  // otherwise later edits to the source's members would show in the attached copy.
  auto copy = std::make_shared<AnimationGroup>(*this);
  for (auto& a : copy->animations_) {
    if (a) a = a->clone();
  }
  return copy;
}

void AnimationGroup::apply(double parentTime, const LayerProperties& base, LayerProperties& values) const {
  const auto t = activeTime(parentTime);
  if (!t) return;
  for (const auto& a : animations_) {
    // The time passed on is already paced, so the group's timing function bends its members' time
    // as well.
    if (a) a->apply(*t, base, values);
  }
}

}  // namespace platform
