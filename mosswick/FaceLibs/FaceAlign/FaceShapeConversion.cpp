#include "mosswick/FaceLibs/FaceAlign/FaceShapeConversion.h"

namespace {

// Flat-list order of the 82-point layout: the components in the order the network writes them.
constexpr Ux_FaceShapeComponent kFlatOrder[Ux_FaceShapeComponentCount] = {
    Ux_LeftEyebrow, Ux_RightEyebrow, Ux_LeftEye, Ux_RightEye, Ux_Nose, Ux_Mouth, Ux_FaceProfile, Ux_Pupil};

// The point one third of the way from a to b, each coordinate in single precision.
cv::Point2f third(const cv::Point2f& a, const cv::Point2f& b) {
  return {(2.0f * a.x + b.x) / 3.0f, (2.0f * a.y + b.y) / 3.0f};
}

}  // namespace

bool UxFaceShapeHasLayout(const Ux_FaceShape& shape, const int (&counts)[Ux_FaceShapeComponentCount]) {
  for (int c = 0; c < Ux_FaceShapeComponentCount; ++c)
    if (shape.components[c].size() != static_cast<size_t>(counts[c])) return false;
  return true;
}

bool UxGroupFlat82Points(const std::vector<cv::Point2f>& points, Ux_FaceShape& shape) {
  for (auto& c : shape.components) c.clear();
  if (points.size() != 82) return false;
  size_t next = 0;
  for (Ux_FaceShapeComponent c : kFlatOrder) {
    const int n = kUxShape82Counts[c];
    shape[c].assign(points.begin() + next, points.begin() + next + n);
    next += n;
  }
  return true;
}

void Convert82ptsTo90pts(const Ux_FaceShape& in, Ux_FaceShape& out) {
  for (auto& c : out.components) c.clear();
  if (!UxFaceShapeHasLayout(in, kUxShape82Counts)) return;

  for (Ux_FaceShapeComponent c : {Ux_LeftEyebrow, Ux_RightEyebrow, Ux_LeftEye, Ux_RightEye, Ux_Pupil})
    out[c] = in[c];

  // Profile: outputs 1..19 sit at 19j/21 input spacings along the polyline; the ends are kept exactly.
  const auto& p = in[Ux_FaceProfile];
  auto& profile = out[Ux_FaceProfile];
  profile.push_back(p[0]);
  for (int j = 1; j <= 19; ++j) {
    const int s = 19 * j, k = s / 21, g = s % 21;
    const float a = static_cast<float>(21 - g), b = static_cast<float>(g);
    profile.push_back({(p[k].x * a + p[k + 1].x * b) / 21.0f, (p[k].y * a + p[k + 1].y * b) / 21.0f});
  }
  profile.push_back(p[18]);

  // Nose: n2 and n10 are not used; the bridge and the lower line get points at thirds.
  const auto& n = in[Ux_Nose];
  out[Ux_Nose] = {n[0], n[1], third(n[1], n[3]), third(n[3], n[1]), n[3], n[4], n[5],
                  n[6], n[7], n[8], n[9], third(n[9], n[1]), third(n[1], n[9])};

  // Mouth: the outer line copied, the inner line completed at thirds toward the corners.
  const auto& m = in[Ux_Mouth];
  auto& mouth = out[Ux_Mouth];
  mouth.assign(m.begin(), m.begin() + 12);
  mouth.insert(mouth.end(), {third(m[12], m[0]), third(m[12], m[13]), m[13], third(m[14], m[13]),
                             third(m[14], m[6]), third(m[15], m[6]), third(m[15], m[16]), m[16],
                             third(m[17], m[16]), third(m[17], m[0])});
}
