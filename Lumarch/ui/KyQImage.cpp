#include "Lumarch/ui/KyQImage.h"

#include <memory>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "platform/imageio/Bitmap.h"

namespace {
QImage::Format formatOf(const platform::Bitmap& b) {
  return b.hasAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888;
}
}  // namespace

QImage KyQImageFromCGImage(const CGImagePtr& image) {
  if (!image || image.get()->isNull()) return {};
  const platform::Bitmap* bitmap = image.get();
  auto* keep = new std::shared_ptr<const platform::Bitmap>(image.shared());
  return QImage(
      bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow()),
      formatOf(*bitmap), [](void* info) { delete static_cast<std::shared_ptr<const platform::Bitmap>*>(info); },
      keep);
}

QImage KyQImageFromBitmap(const platform::Bitmap& b) {
  if (b.isNull()) return {};
  return QImage(b.pixels.data(), b.width, b.height, static_cast<qsizetype>(b.bytesPerRow()), formatOf(b)).copy();
}
