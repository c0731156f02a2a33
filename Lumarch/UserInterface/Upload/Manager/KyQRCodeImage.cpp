#include "Lumarch/UserInterface/Upload/Manager/KyQRCodeImage.h"

#include <qrencode.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/foundation/SharedLibrary.h"

namespace {
constexpr int kQuietZoneModules = 4;

// libqrencode is opened on the first code drawn (the program starts without it).
struct QrencodeFunctions {
  decltype(&::QRcode_encodeData) encodeData = nullptr;
  decltype(&::QRcode_free) free = nullptr;
};

const QrencodeFunctions* qrencode() {
  return platform::loadedLibraryTable<QrencodeFunctions>(
      [](std::string* error) -> std::unique_ptr<QrencodeFunctions> {
        const auto library = platform::SharedLibrary::open("libqrencode", "libqrencode.so.4", error);
        auto functions = std::make_unique<QrencodeFunctions>();
        if (!library || !library->resolve("QRcode_encodeData", &functions->encodeData, error) ||
            !library->resolve("QRcode_free", &functions->free, error)) {
          return nullptr;
        }
        return functions;
      },
      [](const std::string&) {}, nullptr);  // no code then: the caller shows none, as for a text too long
}
}  // namespace

std::vector<std::vector<bool>> KyQRCodeImage::modules(const std::string& text) {
  // 8-bit mode keeps the bytes as they are (no Kanji or alphanumeric guessing): what a reader gets back is the text.
  const QrencodeFunctions* qr = qrencode();
  if (qr == nullptr) return {};
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      qr->encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                     QR_ECLEVEL_M),
      qr->free);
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
