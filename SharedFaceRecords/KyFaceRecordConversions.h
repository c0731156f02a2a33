#pragma once
// Conversions between the face records and the face libraries' types (OpenCV points, rectangles and landmark
// shapes). Kept apart from KyFaceRecords.h so that the records' users need no OpenCV headers.
#include <memory>

#include "SharedFaceRecords/FaceShapeTypes.h"
#include "SharedFaceRecords/KyFaceRecords.h"

std::shared_ptr<KyPoint> KyPointWithCVPoint2f(const cv::Point2f& p);  // widened to double
cv::Point2f cvPoint(const KyPoint& p);                                   // narrowed to float
std::shared_ptr<KyFaceRect> KyFaceRectFaceRect(const FaceRect& r);
std::shared_ptr<KyFaceShape> KyFaceShapeWithUxFaceShape(const Ux_FaceShape& shape);
Ux_FaceShape Ux_FaceShapeFromKyFaceShape(const KyFaceShape& shape);
