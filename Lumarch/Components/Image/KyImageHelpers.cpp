/*
 * Turns a picture, or the file at a path, into encoded bytes or another picture, keeping no state
 * between calls and leaving the input picture unchanged. The scale-down path first hands back
 * pictures with alpha, then compares the pixel count with the limit, and only then computes a
 * target for resize(). The two file functions read the pixel size through the image reader and use
 * it to size the preview they request from the platform.
 */
#include "Lumarch/Components/Image/KyImageHelpers.h"

#include <cmath>

#include "Lumarch/Components/Image/KyBitmapDrawing.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/QuickLook.h"

std::optional<platform::Data> KyImageHelpers::JPEGRepresentation(const CGImagePtr& image, double factor) {
  if (!image) return std::nullopt;
  return platform::ImageEncoder::jpeg(*image.get(), factor);
}

std::optional<platform::Data> KyImageHelpers::PNGRepresentation(const CGImagePtr& image) {
  if (!image) return std::nullopt;
  return platform::ImageEncoder::png(*image.get());
}

CGImagePtr KyImageHelpers::imageTintedWithColor(const CGImagePtr& image,
                                                std::optional<std::array<std::uint8_t, 4>> rgba) {
  if (!image) return {};
  platform::Bitmap copy = *image.get();
  if (rgba) {
    const unsigned a = (*rgba)[3];
    for (std::size_t i = 0; i + 3 < copy.pixels.size(); i += 4) {
      if (copy.pixels[i + 3] == 0) continue;  // source-atop paints only where the picture is
      // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 over 10 gives
      // (25600 + 1270 + 127) / 255 = 105. At alpha 255 the colour comes out exactly.
      for (int c = 0; c < 3; ++c)
        copy.pixels[i + c] = static_cast<std::uint8_t>(((*rgba)[c] * a + copy.pixels[i + c] * (255 - a) + 127) / 255);
    }
  }
  return CGImagePtr::make(std::move(copy));
}

CGImagePtr KyImageHelpers::resize(const CGImagePtr& image, KySize size) {
  // The negated comparisons also reject NaN, and the upper bound keeps the casts to int in range.
  if (!image || !(size.width >= 1) || !(size.height >= 1) || size.width > 1e6 || size.height > 1e6) return {};
  platform::Bitmap out = KyMakeBitmap(static_cast<int>(size.width), static_cast<int>(size.height));
  if (out.isNull()) return {};
  KyDrawBitmap(out, *image.get(), KyAffineTransform::identity(), out.width, out.height);
  out.hasAlpha = image.get()->hasAlpha;
  return CGImagePtr::make(std::move(out));
}

bool KyImageHelpers::shouldDecodeImage(const CGImagePtr& image) { return image && !image.get()->hasAlpha; }

bool KyImageHelpers::shouldScaleDownImage(const CGImagePtr& image) {
  // Widened before multiplying, so that large sides cannot overflow int.
  return image && static_cast<std::uint64_t>(image.get()->width) * static_cast<std::uint64_t>(image.get()->height) >
                      kScaleDownPixels;
}

KySize KyImageHelpers::scaledDownSize(double width, double height) {
  if (!(height > 0)) return {};
  const float s = static_cast<float>(kScaledDownHeight / height);
  return {std::floor(width * s), std::floor(height * s)};
}

CGImagePtr KyImageHelpers::ky_decodedImageWithImage(const CGImagePtr& image) {
  // The platform's pictures are already plain decoded bitmaps: an opaque one is handed back as it is.
  return image;
}

CGImagePtr KyImageHelpers::decodedAndScaledDownImageWithImage(const CGImagePtr& image) {
  // Tested before the size, so a picture with alpha keeps its full size however large it is. An
  // empty picture also leaves here.
  if (!shouldDecodeImage(image)) return image;
  if (!shouldScaleDownImage(image)) return ky_decodedImageWithImage(image);
  const KySize target = scaledDownSize(image.get()->width, image.get()->height);
  auto scaled = resize(image, target);
  // A very narrow picture can floor to width 0 (100 × 200,000 gives 0.1), which resize() refuses;
  // the input is then kept.
  return scaled ? scaled : image;
}

CGImagePtr KyImageHelpers::getOriginalImageForPath(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const auto reader = platform::ImageReader::createWithPath(path);
  // No readable size: the platform's answer for an unknown picture, 1000 × 1000.
  const int w = reader && reader->width() > 0 ? reader->width() : 1000;
  const int h = reader && reader->height() > 0 ? reader->height() : 1000;
  auto picture = platform::QuickLook::thumbnail(path, w, h);
  return picture ? CGImagePtr::make(std::move(*picture)) : CGImagePtr();
}

CGImagePtr KyImageHelpers::getPreviewImageForPath(const std::filesystem::path& path) {
  if (path.empty()) return {};
  const auto reader = platform::ImageReader::createWithPath(path);
  const double w = reader && reader->width() > 0 ? reader->width() : 1000;
  const double h = reader && reader->height() > 0 ? reader->height() : 1000;
  // Capped before the cast because a double beyond int's range has no defined conversion. A 10 ×
  // 4000 picture gives 0, which the next line raises to 1.
  const int maxWidth = static_cast<int>(std::min(1e6, std::floor(w * kPreviewHeight / h)));
  auto picture = platform::QuickLook::thumbnail(path, std::max(1, maxWidth), kPreviewHeight);
  return picture ? CGImagePtr::make(std::move(*picture)) : CGImagePtr();
}
