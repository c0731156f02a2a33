#include "Lumarch/UserInterface/Upload/Manager/KyQRCodeImage.h"

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace {
constexpr int kQuietZoneModules = 4;
}

std::vector<std::vector<bool>> KyQRCodeImage::modules(const std::string& text) {
  // 8-bit mode keeps the bytes as they are (no Kanji or alphanumeric guessing): what a reader gets back is the text.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return {};
  const int w = code->width;
  const int n = w + 2 * kQuietZoneModules;
  std::vector<std::vector<bool>> out(n, std::vector<bool>(n, false));
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x) out[y + kQuietZoneModules][x + kQuietZoneModules] = code->data[y * w + x] & 1;
  return out;
}

QImage KyQRCodeImage::ky_createNonInterpolatedImage(const std::vector<std::vector<bool>>& modules, double sidePixels) {
  const int side = static_cast<int>(std::lround(sidePixels));
  const int n = static_cast<int>(modules.size());
  if (side < 1 || n == 0) return {};
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRgb dark = qRgb(0, 0, 0);
  const int scale = side / n;
  if (scale >= 1) {
    // Whole pixels a module, centred: every module the same size, so readers see a clean grid.
    const int offset = (side - scale * n) / 2;
    for (int my = 0; my < n; ++my)
      for (int mx = 0; mx < n; ++mx) {
        if (!modules[my][mx]) continue;
        for (int y = 0; y < scale; ++y) {
          auto* line = reinterpret_cast<QRgb*>(image.scanLine(offset + my * scale + y));
          for (int x = 0; x < scale; ++x) line[offset + mx * scale + x] = dark;
        }
      }
    return image;
  }
  // Fewer pixels than modules: each pixel takes the module under its centre.
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const int my = std::min(n - 1, static_cast<int>((y + 0.5) * n / side));
    for (int x = 0; x < side; ++x) {
      const int mx = std::min(n - 1, static_cast<int>((x + 0.5) * n / side));
      if (modules[my][mx]) line[x] = dark;
    }
  }
  return image;
}

QImage KyQRCodeImage::ky_QRCodeFromString(const std::string& text, double sidePixels) {
  if (!(sidePixels >= 1)) return {};
  return ky_createNonInterpolatedImage(modules(text), sidePixels);
}
