#include "mosswick/FaceCluster/Services/KyFaceThumbnail.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "mosswick/FaceCluster/Services/KyPortraitOrientationImage.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"

cv::Mat KyFaceThumbnail(const std::filesystem::path& path, int maxSide) {
  if (maxSide <= 0) return {};
  const auto props = platform::imagePropertiesAtPath(path);
  if (!props) return {};
  auto number = [&](const char* key) {
    auto it = props->find(key);
    return it == props->end() ? 0.0 : it->second.doubleValue(0);
  };
  const double o = number(platform::imageprop::kOrientation);
  const auto orientation = (o >= 1 && o <= 8) ? static_cast<std::uint32_t>(o) : 1u;
  // Let the decoder scale down (JPEG decodes at 1/2, 1/4, 1/8 directly) while every side stays at least the
  // thumbnail's, so the final resize only ever shrinks.
  const double longest = std::max(number(platform::imageprop::kPixelWidth), number(platform::imageprop::kPixelHeight));
  int flags = cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
  if (longest >= 8.0 * maxSide) flags |= cv::IMREAD_REDUCED_COLOR_8;
  else if (longest >= 4.0 * maxSide) flags |= cv::IMREAD_REDUCED_COLOR_4;
  else if (longest >= 2.0 * maxSide) flags |= cv::IMREAD_REDUCED_COLOR_2;
  cv::Mat image;
  try {
    image = cv::imread(path.string(), flags);
  } catch (const cv::Exception&) {
    return {};
  }
  if (image.empty()) return {};
  image = KyPortraitOrientationImage::orientedImage(image, orientation);
  // The target comes from the file's own size, so a reduced decode that rounded a side does not change it.
  const double fullW = number(platform::imageprop::kPixelWidth) > 0 ? number(platform::imageprop::kPixelWidth) : image.cols;
  const double fullH = number(platform::imageprop::kPixelHeight) > 0 ? number(platform::imageprop::kPixelHeight) : image.rows;
  const bool swapped = orientation >= 5;
  const double w = swapped ? fullH : fullW, h = swapped ? fullW : fullH;
  const double scale = std::min(1.0, maxSide / std::max(w, h));
  const int tw = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int th = std::max(1, static_cast<int>(std::lround(h * scale)));
  if (tw != image.cols || th != image.rows) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
    return out;
  }
  return image;
}
