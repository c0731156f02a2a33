/*
 * Copies points, face rectangles and landmark shapes between the face libraries' types and the
 * shared record objects. The shape loops match the two component enums by number, so their orders
 * must stay the same.
 */
#include "SharedFaceRecords/KyFaceRecordConversions.h"

std::shared_ptr<KyPoint> KyPointWithCVPoint2f(const cv::Point2f& p) {
  return std::make_shared<KyPoint>(static_cast<double>(p.x), static_cast<double>(p.y));
}

// Loses nothing for a point that came from KyPointWithCVPoint2f, as its doubles hold float values.
cv::Point2f cvPoint(const KyPoint& p) { return cv::Point2f(static_cast<float>(p.x()), static_cast<float>(p.y())); }

std::shared_ptr<KyFaceRect> KyFaceRectFaceRect(const FaceRect& r) {
  return std::make_shared<KyFaceRect>(r.x, r.y, r.w, r.h, static_cast<double>(r.confidence));
}

std::shared_ptr<KyFaceShape> KyFaceShapeWithUxFaceShape(const Ux_FaceShape& shape) {
  auto out = std::make_shared<KyFaceShape>();
  for (int c = 0; c < Ux_FaceShapeComponentCount; ++c) {
    KyFaceShape::Points points;
    points.reserve(shape.components[c].size());
    for (const auto& p : shape.components[c]) points.push_back(KyPointWithCVPoint2f(p));
    out->setComponent(static_cast<KyFaceShape::Component>(c), std::move(points));
  }
  return out;
}

Ux_FaceShape Ux_FaceShapeFromKyFaceShape(const KyFaceShape& shape) {
  Ux_FaceShape out;
  // Null points are left out, so a component with 5 entries, one of them null, comes back with 4
  // points.
  for (int c = 0; c < Ux_FaceShapeComponentCount; ++c)
    for (const auto& p : shape.component(static_cast<KyFaceShape::Component>(c)))
      if (p) out.components[c].push_back(cvPoint(*p));
  return out;
}
