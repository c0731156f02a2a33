#include "mosswick/FaceCluster/Services/KyFaceThumbnail.h"

#include <opencv2/imgproc.hpp>

#include "platform/imageio/ImageReader.h"

cv::Mat KyFaceThumbnail(const std::filesystem::path& path, int maxSide) {
  if (maxSide <= 0) return {};
  // The image layer's thumbnail: upright, decoded at reduced scale where the codec can, every format the program
  // shows (HEIC and camera RAW included), and the same frame the application's face crops assume.
  const auto bitmap = platform::createThumbnailAtPath(path, maxSide);
  if (!bitmap || bitmap->isNull()) return {};
  const cv::Mat rgba(bitmap->height, bitmap->width, CV_8UC4, const_cast<std::uint8_t*>(bitmap->pixels.data()),
                     bitmap->bytesPerRow());
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);  // copies: the bitmap goes when this returns
  return bgr;
}
