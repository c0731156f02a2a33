/*
 * Checks the vector and matrix helpers by their numeric results, with no drawing involved. Plain
 * vector and default-value checks come first, then tables of matrix builders whose result is
 * applied to a point, and last the projection and camera matrices, including inputs they must
 * refuse. The tables hold a callable per case, and the loops give each case a fresh matrix, so no
 * case depends on the one before. Elements are addressed in GL's column-major order, with the
 * translation in elements 12 to 14.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d {
namespace {

constexpr float kPi = 3.14159265f;

// A tolerance of 0 demands equal values, which callers use where no rounding is expected. The
// label and element number go into the message because one call covers 16 checks.
void expectMatrixNear(const VxMatrix& expected, const VxMatrix& actual, float tolerance, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual.m[i], tolerance) << what << " element " << i;
}

VxVec4 apply(const VxMatrix& m, VxVec4 v) {
  VxVec4 out;
  vxmatrix_transform(out, m, v);
  return out;
}

// A default VxVec4 has w = 0, so a point that a translation should move must set w = 1 itself, as
// the cases further down do.
TEST(VxMathTest, DefaultsAreZeroVectorsAndIdentity) {
  VxVec4 v;
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.w, 0.0f);
  VxMatrix m;
  expectMatrixNear(vxmatrix_identity_constant(), m, 0.0f, "default");
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[12], 0.0f);
}

TEST(VxMathTest, VectorOperations) {
  const VxVec3 a{3, 4, 0}, b{1, 2, 3};
  EXPECT_FLOAT_EQ(vxvec3_length(a), 5.0f);
  const VxVec3 sum = vxvec3_add(a, b);
  EXPECT_FLOAT_EQ(sum.z, 3.0f);
  const VxVec3 diff = vxvec3_sub(a, b);
  EXPECT_FLOAT_EQ(diff.x, 2.0f);
  const VxVec2 q = vxvec2_div(VxVec2{1, 3}, 3.0f);
  EXPECT_EQ(q.y, 1.0f);  // a division, not a multiplication by 1/3
  const VxVec3 n = vxvec3_normalize(a);
  EXPECT_NEAR(n.x, 0.6f, 1e-6f);
  EXPECT_NEAR(n.y, 0.8f, 1e-6f);
  VxVec4 s{1, 2, 3, 4};
  vxvec4_scale(s, 2.0f);
  EXPECT_FLOAT_EQ(s.w, 8.0f);
}

// The length here is 0, so dividing by it would give 0/0, which is NaN. The separate isnan check
// makes that failure recognisable among other wrong values.
TEST(VxMathTest, ZeroVectorsNormaliseToZero) {
  const VxVec2 a = vxvec2_normalize_of(0, 0);
  const VxVec3 b = vxvec3_normalize(VxVec3{});
  const VxVec4 c = vxvec4_normalize_of(0, 0, 0, 0);
  for (float f : {a.x, a.y, b.x, b.y, b.z, c.x, c.y, c.z, c.w}) {
    EXPECT_FALSE(std::isnan(f));
    EXPECT_EQ(f, 0.0f);
  }
}

TEST(VxMathTest, TransformsMapPointsAsTheGlConventionsSay) {
  struct Case {
    const char* name;
    std::function<void(VxMatrix&)> build;
    VxVec4 in;
    VxVec4 out;
  };
  const Case cases[] = {
      {"rotate z by pi/2", [](VxMatrix& m) { vxmatrix_rotate_z(m, kPi / 2); }, {1, 0, 0, 1}, {0, 1, 0, 1}},
      {"rotate x by pi/2", [](VxMatrix& m) { vxmatrix_rotate_x(m, kPi / 2); }, {0, 1, 0, 1}, {0, 0, 1, 1}},
      {"translate then scale moves by the unscaled offset",
       [](VxMatrix& m) {
         // Later calls act on the point first: (1, 1) is scaled to (2, 2) and then moved by 10 to
         // (12, 2).
         vxmatrix_translate(m, 10, 0, 0);
         vxmatrix_scale(m, 2, 2, 2);
       },
       {1, 1, 0, 1},
       {12, 2, 0, 1}},
      {"prescale after translate scales the offset",
       [](VxMatrix& m) {
         // The pre form is applied after what the matrix already holds: (1, 1) moves to (11, 1)
         // and is then doubled to (22, 2).
         vxmatrix_translate(m, 10, 0, 0);
         vxmatrix_prescale(m, 2, 2, 2);
       },
       {1, 1, 0, 1},
       {22, 2, 0, 1}},
      {"set translate", [](VxMatrix& m) { vxmatrix_set_translate(m, 1, 2, 3); }, {0, 0, 0, 1}, {1, 2, 3, 1}},
      {"pretranslate after rotation", [](VxMatrix& m) {
         vxmatrix_rotate_z(m, kPi / 2);
         vxmatrix_pretranslate(m, 5, 0, 0);
       },
       {1, 0, 0, 1},
       {5, 1, 0, 1}},
      {"postrotate after translate turns about the moved origin", [](VxMatrix& m) {
         // The half turn takes (1, 0) to (-1, 0) before the offset of 5 is added, giving 4.
         vxmatrix_set_translate(m, 5, 0, 0);
         vxmatrix_postrotate_z(m, kPi);
       },
       {1, 0, 0, 1},
       {4, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Must be created inside the loop: most builders extend the matrix they are given, so they
    // rely on starting from identity.
    VxMatrix m;
    c.build(m);
    const VxVec4 r = apply(m, c.in);
    EXPECT_NEAR(r.x, c.out.x, 1e-5f) << c.name;
    EXPECT_NEAR(r.y, c.out.y, 1e-5f) << c.name;
    EXPECT_NEAR(r.z, c.out.z, 1e-5f) << c.name;
    EXPECT_NEAR(r.w, c.out.w, 1e-5f) << c.name;
  }
}

TEST(VxMathTest, ProductWithIdentityAndTransformAgree) {
  VxMatrix b;
  vxmatrix_rotate(b, 0.7f, 1, 2, 3);
  vxmatrix_translate(b, 4, 5, 6);
  VxMatrix out;
  // Multiplying by ones and adding zeros does not round, so the comparison can be exact.
  vxmatrix_product(out, vxmatrix_identity_constant(), b);
  expectMatrixNear(b, out, 0.0f, "identity x b");
  VxMatrix aliasFree = b;
  vxmatrix_multiply(aliasFree, aliasFree);  // in-place forms accept the same matrix twice
  VxMatrix twice;
  // The separate output matrix serves as the reference. An in-place product that overwrote
  // elements it still had to read would differ from it.
  vxmatrix_product(twice, b, b);
  expectMatrixNear(twice, aliasFree, 1e-5f, "b x b");
}

TEST(VxMathTest, OrthoAndLookAtAsTheEnginePassesUseThem) {
  VxMatrix o;
  vxmatrix_ortho(o, -50, 50, -25, 25, 10, -10);
  // With near 10 and far -10 the depth scale is -2 / (far - near) = -2 / -20 = 0.1, positive
  // because the range is reversed. The x and y scales are 2 / 100 and 2 / 50.
  EXPECT_FLOAT_EQ(o[10], 0.1f);
  EXPECT_FLOAT_EQ(o[14], 0.0f);
  EXPECT_FLOAT_EQ(o[0], 0.02f);
  EXPECT_FLOAT_EQ(o[5], 0.04f);

  VxMatrix view;
  vxmatrix_look_at(view, 0, 0, 7, 0, 0, 0, 0, 1, 0);
  VxMatrix expected;
  // An eye on +z looking at the origin with +y up needs no rotation, so the view is identity apart
  // from moving the world by -7 along z.
  expected[14] = -7.0f;
  expectMatrixNear(expected, view, 1e-6f, "look at");

  VxMatrix p;
  vxmatrix_perspective(p, kPi / 3, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(p[5], 1.0f / std::tan(kPi / 6), 1e-5f);
  EXPECT_NEAR(p[0], p[5] / 2.0f, 1e-5f);
  // Elements 11 and 15 make the resulting w equal to -z, which gives the perspective divide.
  EXPECT_EQ(p[11], -1.0f);
  EXPECT_EQ(p[15], 0.0f);
}

TEST(VxMathTest, DegenerateProjectionsLeaveTheMatrixUnchangedAndLog) {
  struct Case {
    const char* name;
    std::function<void(VxMatrix&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"ortho left == right", [](VxMatrix& m) { vxmatrix_ortho(m, 1, 1, 0, 2, 0, 1); }, "matrix left == right"},
      {"ortho bottom == top", [](VxMatrix& m) { vxmatrix_ortho(m, 0, 1, 3, 3, 0, 1); }, "matrix bottom == top"},
      {"ortho near == far", [](VxMatrix& m) { vxmatrix_ortho(m, 0, 1, 0, 1, 5, 5); }, "matrix near == far"},
      {"perspective aspect 0", [](VxMatrix& m) { vxmatrix_perspective(m, 1.0f, 0.0f, 1, 10); }, "aspect"},
      {"perspective fov 0", [](VxMatrix& m) { vxmatrix_perspective(m, 0.0f, 1.0f, 1, 10); }, "perspective"},
      {"look at with parallel up", [](VxMatrix& m) { vxmatrix_look_at(m, 0, 0, 5, 0, 0, 0, 0, 0, 1); }, "parallel"},
      {"look at the eye itself", [](VxMatrix& m) { vxmatrix_look_at(m, 1, 1, 1, 1, 1, 1, 0, 1, 0); }, "eye"},
  };
  for (const Case& c : cases) {
    testing::LogCapture log;
    VxMatrix m;
    // Starting from a translation rather than identity lets the test notice a function that resets
    // the matrix before it refuses the input.
    vxmatrix_set_translate(m, 1, 2, 3);
    const VxMatrix before = m;
    c.call(m);
    expectMatrixNear(before, m, 0.0f, c.name);
    EXPECT_TRUE(log.contains(c.message)) << c.name;
  }
}

}  // namespace
}  // namespace ky2d
