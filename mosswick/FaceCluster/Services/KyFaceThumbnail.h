#pragma once
// The picture face detection works on: an upright thumbnail of an image file whose longest side is exactly
// min(maxSide, the oriented image's longest side), in 8-bit blue-green-red. Today it decodes through OpenCV and
// turns the pixels by the orientation the image layer reads; this one function is where the image layer's
// thumbnail service takes over. Safe from any thread; nothing (empty) when the file gives no picture.
#include <filesystem>

#include <opencv2/core/mat.hpp>

inline constexpr int kFaceThumbnailMaxSide = 500;

cv::Mat KyFaceThumbnail(const std::filesystem::path& path, int maxSide = kFaceThumbnailMaxSide);
