#pragma once
// The picture face detection works on: an upright thumbnail of an image file whose longest side is exactly
// min(maxSide, the oriented image's longest side), in 8-bit blue-green-red, made by the image layer's thumbnailer
// (the frame the application's face crops assume). Safe from any thread; nothing (empty) when the file gives no
// picture.
#include <filesystem>

#include <opencv2/core/mat.hpp>

inline constexpr int kFaceThumbnailMaxSide = 500;

cv::Mat KyFaceThumbnail(const std::filesystem::path& path, int maxSide = kFaceThumbnailMaxSide);
