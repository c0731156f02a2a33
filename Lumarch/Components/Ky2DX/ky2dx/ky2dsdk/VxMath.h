#pragma once
// Vectors and the 4x4 matrix of the render core, in single precision and the OpenGL conventions: column-major
// matrices (element (row r, column c) at index c*4+r, translation at 12..14), right-handed coordinates, clip space
// -1..1. Matrix functions take radians; scene objects store degrees. Plain values: copy freely, any thread.
//
// Degenerate input never produces NaN or infinity: a zero vector normalises to zero; ortho, perspective and
// look-at with impossible bounds leave the matrix unchanged and log.

namespace ky2d {

struct VxVec2 {
  float x = 0, y = 0;
  VxVec2() = default;
  VxVec2(float x_, float y_) : x(x_), y(y_) {}
};

struct VxVec3 {
  float x = 0, y = 0, z = 0;
  VxVec3() = default;
  VxVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct VxVec4 {
  float x = 0, y = 0, z = 0, w = 0;
  VxVec4() = default;
  VxVec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

static_assert(sizeof(VxVec2) == 8 && sizeof(VxVec3) == 12 && sizeof(VxVec4) == 16,
              "vectors are handed to OpenGL as tightly packed vertex data");

struct VxMatrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
};

// --- vectors -------------------------------------------------------------------------------------------------
VxVec2 vxvec2_zero();
VxVec3 vxvec3_zero();
VxVec4 vxvec4_zero();
void vxvec2_set(VxVec2& v, float x, float y);
void vxvec3_set(VxVec3& v, float x, float y, float z);
void vxvec4_set(VxVec4& v, float x, float y, float z, float w);
void vxvec2_copy(VxVec2& out, const VxVec2& v);
void vxvec3_copy(VxVec3& out, const VxVec3& v);
void vxvec4_copy(VxVec4& out, const VxVec4& v);
void vxvec2_scale(VxVec2& v, float s);
void vxvec3_scale(VxVec3& v, float s);
void vxvec4_scale(VxVec4& v, float s);
float vxvec2_length(const VxVec2& v);
float vxvec3_length(const VxVec3& v);
float vxvec4_length(const VxVec4& v);
VxVec2 vxvec2_add(const VxVec2& a, const VxVec2& b);
VxVec3 vxvec3_add(const VxVec3& a, const VxVec3& b);
VxVec4 vxvec4_add(const VxVec4& a, const VxVec4& b);
VxVec2 vxvec2_sub(const VxVec2& a, const VxVec2& b);
VxVec3 vxvec3_sub(const VxVec3& a, const VxVec3& b);
VxVec4 vxvec4_sub(const VxVec4& a, const VxVec4& b);
VxVec2 vxvec2_mul(const VxVec2& v, float s);
VxVec3 vxvec3_mul(const VxVec3& v, float s);
VxVec4 vxvec4_mul(const VxVec4& v, float s);
VxVec2 vxvec2_div(const VxVec2& v, float s);
VxVec3 vxvec3_div(const VxVec3& v, float s);
VxVec4 vxvec4_div(const VxVec4& v, float s);
float vxvec2_length_of(float x, float y);
float vxvec3_length_of(float x, float y, float z);
float vxvec4_length_of(float x, float y, float z, float w);
VxVec2 vxvec2_normalize_of(float x, float y);
VxVec3 vxvec3_normalize_of(float x, float y, float z);
VxVec4 vxvec4_normalize_of(float x, float y, float z, float w);
VxVec2 vxvec2_normalize(const VxVec2& v);
VxVec3 vxvec3_normalize(const VxVec3& v);
VxVec4 vxvec4_normalize(const VxVec4& v);

// --- matrices ------------------------------------------------------------------------------------------------
// Pre forms multiply on the left (m = X x m), post forms on the right (m = m x X).
void vxmatrix_identity(VxMatrix& m);
const VxMatrix& vxmatrix_identity_constant();
// out = a x b. Requires: out is neither a nor b.
void vxmatrix_product(VxMatrix& out, const VxMatrix& a, const VxMatrix& b);
void vxmatrix_transform(VxVec4& out, const VxMatrix& m, const VxVec4& v);
void vxmatrix_multiply(VxMatrix& m, const VxMatrix& other);
void vxmatrix_premultiply(VxMatrix& m, const VxMatrix& other);
void vxmatrix_set_scale(VxMatrix& m, float x, float y, float z);
void vxmatrix_scale(VxMatrix& m, float x, float y, float z);
void vxmatrix_prescale(VxMatrix& m, float x, float y, float z);
void vxmatrix_set_translate(VxMatrix& m, float x, float y, float z);
void vxmatrix_translate(VxMatrix& m, float x, float y, float z);
void vxmatrix_pretranslate(VxMatrix& m, float x, float y, float z);
void vxmatrix_rotate(VxMatrix& m, float angle, float x, float y, float z);
void vxmatrix_rotate_x(VxMatrix& m, float angle);
void vxmatrix_rotate_y(VxMatrix& m, float angle);
void vxmatrix_rotate_z(VxMatrix& m, float angle);
void vxmatrix_prerotate(VxMatrix& m, float angle, float x, float y, float z);
void vxmatrix_postrotate(VxMatrix& m, float angle, float x, float y, float z);
void vxmatrix_prerotate_x(VxMatrix& m, float angle);
void vxmatrix_prerotate_y(VxMatrix& m, float angle);
void vxmatrix_prerotate_z(VxMatrix& m, float angle);
void vxmatrix_postrotate_x(VxMatrix& m, float angle);
void vxmatrix_postrotate_y(VxMatrix& m, float angle);
void vxmatrix_postrotate_z(VxMatrix& m, float angle);
// Unchanged (and logged) when aspect is 0, near equals far, or the field of view gives no finite focal length.
void vxmatrix_perspective(VxMatrix& m, float fovy, float aspect, float nearZ, float farZ);
// Unchanged (and logged) when left == right, bottom == top or near == far.
void vxmatrix_ortho(VxMatrix& m, float left, float right, float bottom, float top, float nearZ, float farZ);
// Unchanged (and logged) when the eye equals the centre or the up vector is parallel to the viewing direction.
void vxmatrix_look_at(VxMatrix& m, float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                      float upX, float upY, float upZ);
void vxmatrix_look_at(VxMatrix& m, const VxVec3& eye, const VxVec3& centre, const VxVec3& up);

}  // namespace ky2d
