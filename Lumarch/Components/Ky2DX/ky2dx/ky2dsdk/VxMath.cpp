/*
 * Implements the vector helpers and builds, combines and applies 4x4 column-major matrices.
 * Functions that set a matrix, such as rotate, ortho or look-at, overwrite it, while the
 * translate, scale, pre- and post- forms build a temporary and multiply it into the existing one.
 * Those products go through vxmatrix_product, whose callers here copy the operands first because
 * it writes its output while still reading its inputs. Projection and look-at check their input
 * before the first write, so a rejected call logs and leaves the matrix as it was.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxMath.h"

#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"

namespace ky2d {

VxVec2 vxvec2_zero() { return {}; }
VxVec3 vxvec3_zero() { return {}; }
VxVec4 vxvec4_zero() { return {}; }
void vxvec2_set(VxVec2& v, float x, float y) { v = {x, y}; }
void vxvec3_set(VxVec3& v, float x, float y, float z) { v = {x, y, z}; }
void vxvec4_set(VxVec4& v, float x, float y, float z, float w) { v = {x, y, z, w}; }
void vxvec2_copy(VxVec2& out, const VxVec2& v) { out = v; }
void vxvec3_copy(VxVec3& out, const VxVec3& v) { out = v; }
void vxvec4_copy(VxVec4& out, const VxVec4& v) { out = v; }
// The scale forms change their argument in place; the mul forms further down return a new vector.
void vxvec2_scale(VxVec2& v, float s) { v.x *= s; v.y *= s; }
void vxvec3_scale(VxVec3& v, float s) { v.x *= s; v.y *= s; v.z *= s; }
void vxvec4_scale(VxVec4& v, float s) { v.x *= s; v.y *= s; v.z *= s; v.w *= s; }
float vxvec2_length_of(float x, float y) { return std::sqrt(x * x + y * y); }
float vxvec3_length_of(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
float vxvec4_length_of(float x, float y, float z, float w) { return std::sqrt(x * x + y * y + z * z + w * w); }
float vxvec2_length(const VxVec2& v) { return vxvec2_length_of(v.x, v.y); }
float vxvec3_length(const VxVec3& v) { return vxvec3_length_of(v.x, v.y, v.z); }
float vxvec4_length(const VxVec4& v) { return vxvec4_length_of(v.x, v.y, v.z, v.w); }
VxVec2 vxvec2_add(const VxVec2& a, const VxVec2& b) { return {a.x + b.x, a.y + b.y}; }
VxVec3 vxvec3_add(const VxVec3& a, const VxVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VxVec4 vxvec4_add(const VxVec4& a, const VxVec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
VxVec2 vxvec2_sub(const VxVec2& a, const VxVec2& b) { return {a.x - b.x, a.y - b.y}; }
VxVec3 vxvec3_sub(const VxVec3& a, const VxVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VxVec4 vxvec4_sub(const VxVec4& a, const VxVec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
VxVec2 vxvec2_mul(const VxVec2& v, float s) { return {v.x * s, v.y * s}; }
VxVec3 vxvec3_mul(const VxVec3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
VxVec4 vxvec4_mul(const VxVec4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
VxVec2 vxvec2_div(const VxVec2& v, float s) { return {v.x / s, v.y / s}; }
VxVec3 vxvec3_div(const VxVec3& v, float s) { return {v.x / s, v.y / s, v.z / s}; }
VxVec4 vxvec4_div(const VxVec4& v, float s) { return {v.x / s, v.y / s, v.z / s, v.w / s}; }

namespace {
// 1 / length, or 0 for a zero-length vector so that normalising it yields the zero vector instead of NaN.
float inverseLength(float squared) {
  // Written as a negated comparison so that NaN also takes this exit; squared <= 0 would let it
  // through.
  if (!(squared > 0.0f)) return 0.0f;
  // Squares overflow or vanish before the length itself does. A component of 1e20 squares to
  // infinity and gives 1 / infinity = 0, and one of 1e-23 squares to 0, so both vectors normalise
  // to zero.
  float inv = 1.0f / std::sqrt(squared);
  return std::isfinite(inv) ? inv : 0.0f;
}
}  // namespace

VxVec2 vxvec2_normalize_of(float x, float y) {
  float k = inverseLength(x * x + y * y);
  return {x * k, y * k};
}
VxVec3 vxvec3_normalize_of(float x, float y, float z) {
  float k = inverseLength(x * x + y * y + z * z);
  return {x * k, y * k, z * k};
}
VxVec4 vxvec4_normalize_of(float x, float y, float z, float w) {
  float k = inverseLength(x * x + y * y + z * z + w * w);
  return {x * k, y * k, z * k, w * k};
}
VxVec2 vxvec2_normalize(const VxVec2& v) { return vxvec2_normalize_of(v.x, v.y); }
VxVec3 vxvec3_normalize(const VxVec3& v) { return vxvec3_normalize_of(v.x, v.y, v.z); }
VxVec4 vxvec4_normalize(const VxVec4& v) { return vxvec4_normalize_of(v.x, v.y, v.z, v.w); }

void vxmatrix_identity(VxMatrix& m) { m = VxMatrix(); }

// The static is initialised once, on first use and thread-safely, and callers share the returned
// reference.
const VxMatrix& vxmatrix_identity_constant() {
  static const VxMatrix identity;
  return identity;
}

// Column c of the result is a applied to column c of b. Used on a column vector, the product
// therefore applies b first and a second.
void vxmatrix_product(VxMatrix& out, const VxMatrix& a, const VxMatrix& b) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      out.m[c * 4 + r] =
          a.m[r] * b.m[c * 4] + a.m[4 + r] * b.m[c * 4 + 1] + a.m[8 + r] * b.m[c * 4 + 2] + a.m[12 + r] * b.m[c * 4 + 3];
    }
  }
}

// The result is collected in r before out is written, so out may be the same object as v. No
// division by w takes place.
void vxmatrix_transform(VxVec4& out, const VxMatrix& m, const VxVec4& v) {
  const float in[4] = {v.x, v.y, v.z, v.w};
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = m.m[i] * in[0] + m.m[4 + i] * in[1] + m.m[8 + i] * in[2] + m.m[12 + i] * in[3];
  out = {r[0], r[1], r[2], r[3]};
}

// Both operands are copied because m is also the output. This also makes multiplying a matrix by
// itself work.
void vxmatrix_multiply(VxMatrix& m, const VxMatrix& other) {
  VxMatrix a = m, b = other;
  vxmatrix_product(m, a, b);
}

void vxmatrix_premultiply(VxMatrix& m, const VxMatrix& other) {
  VxMatrix a = other, b = m;
  vxmatrix_product(m, a, b);
}

void vxmatrix_set_scale(VxMatrix& m, float x, float y, float z) {
  m = VxMatrix();
  m.m[0] = x;
  m.m[5] = y;
  m.m[10] = z;
}

// The scale acts before what m already does. If m moves x by 10, scaling by 2 sends x = 1 to 2 +
// 10 = 12; vxmatrix_prescale would give (1 + 10) * 2 = 22.
void vxmatrix_scale(VxMatrix& m, float x, float y, float z) {
  VxMatrix s;
  vxmatrix_set_scale(s, x, y, z);
  vxmatrix_multiply(m, s);
}

void vxmatrix_prescale(VxMatrix& m, float x, float y, float z) {
  VxMatrix s;
  vxmatrix_set_scale(s, x, y, z);
  vxmatrix_premultiply(m, s);
}

void vxmatrix_set_translate(VxMatrix& m, float x, float y, float z) {
  m = VxMatrix();
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
}

// The offset passes through m, so a rotation or scale already in m also applies to it. With
// vxmatrix_pretranslate the offset is added afterwards, unaffected by m.
void vxmatrix_translate(VxMatrix& m, float x, float y, float z) {
  VxMatrix t;
  vxmatrix_set_translate(t, x, y, z);
  vxmatrix_multiply(m, t);
}

void vxmatrix_pretranslate(VxMatrix& m, float x, float y, float z) {
  VxMatrix t;
  vxmatrix_set_translate(t, x, y, z);
  vxmatrix_premultiply(m, t);
}

// Replaces m with a rotation about an axis through the origin, counterclockwise when the axis
// points at the viewer. The axis may have any non-zero length, since it is normalised first. A
// quarter turn about z gives m[0] = 0, m[1] = 1 and m[4] = -1, which sends (1, 0, 0) to (0, 1, 0).
void vxmatrix_rotate(VxMatrix& m, float angle, float ax, float ay, float az) {
  VxVec3 n = vxvec3_normalize_of(ax, ay, az);
  const float x = n.x, y = n.y, z = n.z;
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  for (float& e : m.m) e = 0.0f;
  m.m[0] = x * x * t + c;
  m.m[1] = x * y * t + z * s;
  m.m[2] = x * z * t - y * s;
  m.m[4] = x * y * t - z * s;
  m.m[5] = y * y * t + c;
  m.m[6] = y * z * t + x * s;
  m.m[8] = x * z * t + y * s;
  m.m[9] = y * z * t - x * s;
  m.m[10] = z * z * t + c;
  m.m[15] = 1.0f;
}

// These three discard the previous contents of m; to add a turn to an existing matrix, use the
// prerotate or postrotate forms.
void vxmatrix_rotate_x(VxMatrix& m, float angle) { vxmatrix_rotate(m, angle, 1, 0, 0); }
void vxmatrix_rotate_y(VxMatrix& m, float angle) { vxmatrix_rotate(m, angle, 0, 1, 0); }
void vxmatrix_rotate_z(VxMatrix& m, float angle) { vxmatrix_rotate(m, angle, 0, 0, 1); }

void vxmatrix_prerotate(VxMatrix& m, float angle, float x, float y, float z) {
  VxMatrix r;
  vxmatrix_rotate(r, angle, x, y, z);
  vxmatrix_premultiply(m, r);
}

void vxmatrix_postrotate(VxMatrix& m, float angle, float x, float y, float z) {
  VxMatrix r;
  vxmatrix_rotate(r, angle, x, y, z);
  vxmatrix_multiply(m, r);
}

void vxmatrix_prerotate_x(VxMatrix& m, float angle) { vxmatrix_prerotate(m, angle, 1, 0, 0); }
void vxmatrix_prerotate_y(VxMatrix& m, float angle) { vxmatrix_prerotate(m, angle, 0, 1, 0); }
void vxmatrix_prerotate_z(VxMatrix& m, float angle) { vxmatrix_prerotate(m, angle, 0, 0, 1); }
void vxmatrix_postrotate_x(VxMatrix& m, float angle) { vxmatrix_postrotate(m, angle, 1, 0, 0); }
void vxmatrix_postrotate_y(VxMatrix& m, float angle) { vxmatrix_postrotate(m, angle, 0, 1, 0); }
void vxmatrix_postrotate_z(VxMatrix& m, float angle) { vxmatrix_postrotate(m, angle, 0, 0, 1); }

// Maps the view volume in front of the camera, which looks along -z, to clip space. With near = 1
// and far = 3, m[10] = -2 and m[14] = -3: z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1
// after the division by w.
void vxmatrix_perspective(VxMatrix& m, float fovy, float aspect, float nearZ, float farZ) {
  if (aspect == 0.0f) {
    vxlog_error(nullptr, "matrix aspect == 0");
    return;
  }
  if (nearZ == farZ) {
    vxlog_error(nullptr, "matrix near == far");
    return;
  }
  const float f = 1.0f / std::tan(fovy / 2.0f);
  // Computed before m is touched, so the finite check can still reject them. A fovy of 0, for
  // instance, makes f infinite.
  const float values[3] = {f / aspect, (nearZ + farZ) / (nearZ - farZ), 2.0f * farZ * nearZ / (nearZ - farZ)};
  for (float v : values) {
    if (!std::isfinite(v) || !std::isfinite(f)) {
      vxlog_error(nullptr, "matrix perspective out of range");
      return;
    }
  }
  for (float& e : m.m) e = 0.0f;
  m.m[0] = values[0];
  m.m[5] = f;
  m.m[10] = values[1];
  // Copies -z into w, which makes distant points shrink in the later division. m[15] has to stay 0
  // for this.
  m.m[11] = -1.0f;
  m.m[14] = values[2];
}

// Maps the box linearly to -1..1 on each axis. For left = 0 and right = 800, m[0] = 0.0025 and
// m[12] = -1, so x = 0 goes to -1 and x = 800 to 1. Swapped bounds are accepted and mirror that
// axis.
void vxmatrix_ortho(VxMatrix& m, float left, float right, float bottom, float top, float nearZ, float farZ) {
  if (left == right) {
    vxlog_error(nullptr, "matrix left == right");
    return;
  }
  if (bottom == top) {
    vxlog_error(nullptr, "matrix bottom == top");
    return;
  }
  if (nearZ == farZ) {
    vxlog_error(nullptr, "matrix near == far");
    return;
  }
  for (float& e : m.m) e = 0.0f;
  m.m[0] = 2.0f / (right - left);
  m.m[5] = 2.0f / (top - bottom);
  // Negative because visible points have negative z: z = -nearZ goes to -1 and z = -farZ to 1.
  m.m[10] = -2.0f / (farZ - nearZ);
  m.m[12] = -(right + left) / (right - left);
  m.m[13] = -(top + bottom) / (top - bottom);
  m.m[14] = -(farZ + nearZ) / (farZ - nearZ);
  m.m[15] = 1.0f;
}

void vxmatrix_look_at(VxMatrix& m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                      float upX, float upY, float upZ) {
  const VxVec3 f = vxvec3_normalize_of(centreX - eyeX, centreY - eyeY, centreZ - eyeZ);
  // Comparing with exact zero works because normalising a zero-length vector yields exact zeros.
  if (f.x == 0.0f && f.y == 0.0f && f.z == 0.0f) {
    vxlog_error(nullptr, "matrix look at: eye == centre");
    return;
  }
  // s = normalise(f x up)
  const VxVec3 s = vxvec3_normalize_of(f.y * upZ - f.z * upY, f.z * upX - f.x * upZ, f.x * upY - f.y * upX);
  if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f) {
    vxlog_error(nullptr, "matrix look at: up parallel to the view direction");
    return;
  }
  // u = s x f (not normalised again)
  const VxVec3 u = {s.y * f.z - s.z * f.y, s.z * f.x - s.x * f.z, s.x * f.y - s.y * f.x};
  for (float& e : m.m) e = 0.0f;
  // The rows of the rotation part are s, u and -f, so each vector is spread over three columns.
  // This turns the viewing direction into -z.
  m.m[0] = s.x; m.m[1] = u.x; m.m[2] = -f.x;
  m.m[4] = s.y; m.m[5] = u.y; m.m[6] = -f.y;
  m.m[8] = s.z; m.m[9] = u.z; m.m[10] = -f.z;
  m.m[15] = 1.0f;
  // Adds the move that brings the eye to the origin, using the finished rotation part, so it must
  // come last. With the eye at (0, 0, 5) looking at the origin, m[14] becomes -5. For i = 3 the
  // subtracted terms are zero and m[15] stays 1.
  for (int i = 0; i < 4; ++i) m.m[12 + i] -= m.m[i] * eyeX + m.m[4 + i] * eyeY + m.m[8 + i] * eyeZ;
}

void vxmatrix_look_at(VxMatrix& m, const VxVec3& eye, const VxVec3& centre, const VxVec3& up) {
  vxmatrix_look_at(m, eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
}

}  // namespace ky2d
