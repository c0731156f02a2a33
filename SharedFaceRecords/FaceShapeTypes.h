#pragma once
// The face rectangle and the 90-point landmark shape that detection, alignment, the detection worker and the face
// records share. Only the data is here; the shape helpers (component sizes, the 82-to-90-point conversion) belong
// to the face libraries, which build on these types.
#include <opencv2/core/types.hpp>

#include <array>
#include <cstdint>
#include <vector>

// A detected face, in pixels of the analysed picture; confidence as detection scored it.
struct FaceRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  float confidence = 0;
};

enum Ux_FaceShapeComponent : int {
  Ux_FaceProfile,
  Ux_LeftEyebrow,
  Ux_RightEyebrow,
  Ux_LeftEye,
  Ux_RightEye,
  Ux_Nose,
  Ux_Mouth,
  Ux_Pupil,
  Ux_FaceShapeComponentCount
};

// Eight lists of points, one per component, in the order above.
struct Ux_FaceShape {
  std::array<std::vector<cv::Point2f>, Ux_FaceShapeComponentCount> components;
  std::vector<cv::Point2f>& operator[](Ux_FaceShapeComponent c) { return components[c]; }
  const std::vector<cv::Point2f>& operator[](Ux_FaceShapeComponent c) const { return components[c]; }
  bool empty() const {
    for (const auto& c : components)
      if (!c.empty()) return false;
    return true;
  }
  friend bool operator==(const Ux_FaceShape& a, const Ux_FaceShape& b) { return a.components == b.components; }
};
