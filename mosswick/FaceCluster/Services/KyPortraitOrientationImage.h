#pragma once
// Loads an image file with its properties and makes an upright copy: the pixels turned and mirrored as the
// file's orientation tag says, and stretched along the axis of lower resolution so non-square pixels become
// square. Can write the upright copy as a JPEG file. A self-contained utility of the face service.
// Not thread-safe: one object per thread (the upright copy is made on first request and kept).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "platform/data/Value.h"

class KyPortraitOrientationImage {
 public:
  // The affine transform that makes the image upright: x' = a·x + c·y + tx, y' = b·x + d·y + ty, in the
  // bottom-left-origin coordinates of the drawing context.
  struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  };

  // The decoded first image and its properties; null when the file gives no image.
  static std::unique_ptr<KyPortraitOrientationImage> initWithContentsOfFile(const std::filesystem::path& path);

  const cv::Mat& CGImage() const { return image_; }  // 8-bit, blue-green-red
  const platform::Value::Dictionary& imageProperties() const { return properties_; }
  float dpiWidth() const;    // 72 when missing or 0
  float dpiHeight() const;   // 72 when missing or 0
  std::uint32_t orientation() const;  // 1 when missing or outside 1 to 8
  std::pair<double, double> imageSize() const;

  AffineTransform imageTransform() const;
  // The upright copy (made on first request, then kept); empty when the image could not be turned.
  const cv::Mat& portraitOrientationImage();
  // Writes the upright copy as JPEG, atomically (temporary file, rename). False when nothing could be written.
  bool saveTo(const std::filesystem::path& path);

  // Turns and mirrors `image` as EXIF orientation `orientation` (1 to 8) says; any other value leaves it.
  static cv::Mat orientedImage(const cv::Mat& image, std::uint32_t orientation);

 private:
  KyPortraitOrientationImage() = default;
  cv::Mat image_;
  platform::Value::Dictionary properties_;
  cv::Mat upright_;
};
