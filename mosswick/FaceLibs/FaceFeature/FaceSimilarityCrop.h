#pragma once
// The aligned face frame shared by the feature and quality networks: a similarity transform, solved by least
// squares, that puts five anchor points (pupils, nose tip, mouth corners of the 90-point shape) on five reference
// positions of a 248 × 248 frame.
#include <opencv2/core/mat.hpp>

#include <array>
#include <vector>

// Reference positions of the 248 × 248 frame, in anchor order.
inline constexpr float kFaceFrameReference[5][2] = {{87, 99}, {161, 99}, {124, 138}, {97, 182}, {151, 182}};

// (a, b, x0, y0) mapping frame coordinates to image coordinates: (u, v) -> (a·u − b·v + x0, b·u + a·v + y0); the
// fixed 4 × 10 pseudo-inverse times the anchors, in single precision. Exactly five anchors.
std::array<float, 4> FaceFrameSimilarity(const std::vector<cv::Point2f>& anchors);

// The `side` × `side` crop of the frame scaled by `scale` (1 gives the 248 × 248 frame): bilinear, black outside.
cv::Mat FaceFrameCrop(const cv::Mat& image, const std::vector<cv::Point2f>& anchors, float scale, int side);

// The five anchors of a 90-point shape in reference order, or empty when the shape lacks them.
struct Ux_FaceShape;
std::vector<cv::Point2f> FaceFrameAnchors(const Ux_FaceShape& shape);
