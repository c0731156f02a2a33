#pragma once
// Sizes and affine transforms of the decoding classes, in the platform's drawing conventions: a size of two reals,
// and a transform (a, b, c, d, tx, ty) mapping (x, y) to (a x + c y + tx, b x + d y + ty) in a y-up space, built the
// way the platform's transform functions build it (each step is applied before the transform so far). Plain values.
#include <cmath>

struct KySize {
  double width = 0;
  double height = 0;
  bool isZero() const { return width == 0 && height == 0; }
  bool operator==(const KySize&) const = default;
};

struct KyAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static KyAffineTransform identity() { return {}; }
  // The transform that applies `first`, then `then`.
  static KyAffineTransform concat(const KyAffineTransform& first, const KyAffineTransform& then) {
    return {first.a * then.a + first.b * then.c,   first.a * then.b + first.b * then.d,
            first.c * then.a + first.d * then.c,   first.c * then.b + first.d * then.d,
            first.tx * then.a + first.ty * then.c + then.tx, first.tx * then.b + first.ty * then.d + then.ty};
  }
  KyAffineTransform translated(double x, double y) const { return concat({1, 0, 0, 1, x, y}, *this); }
  KyAffineTransform rotated(double radians) const {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return concat({cs, sn, -sn, cs, 0, 0}, *this);
  }
  KyAffineTransform scaled(double sx, double sy) const { return concat({sx, 0, 0, sy, 0, 0}, *this); }
  void apply(double x, double y, double* outX, double* outY) const {
    *outX = a * x + c * y + tx;
    *outY = b * x + d * y + ty;
  }
  // Nothing changes when the determinant is 0 (the transform then has no inverse).
  bool inverted(KyAffineTransform* out) const {
    const double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return false;
    *out = {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    return true;
  }
};
