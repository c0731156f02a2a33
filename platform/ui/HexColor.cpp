#include "platform/ui/HexColor.h"

#include <algorithm>

#include <QColor>

namespace platform {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Rgba> parseHexColor(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const Rgba white{255, 255, 255, 255};
  int digits[8] = {};
  if (text.size() > 8) return white;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hexDigit(text[i]);
    if (digits[i] < 0) return white;
  }
  auto one = [&](int i) { return static_cast<std::uint8_t>(digits[i] * 17); };
  auto two = [&](int i) { return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]); };
  switch (text.size()) {
    case 3: return Rgba{one(0), one(1), one(2), 255};
    case 4: return Rgba{one(1), one(2), one(3), one(0)};
    case 6: return Rgba{two(0), two(2), two(4), 255};
    case 8: return Rgba{two(2), two(4), two(6), two(0)};
    default: return white;
  }
}

}  // namespace platform

QColor hx_colorWithHexString(std::string_view text) {
  const auto rgba = platform::parseHexColor(text);
  if (!rgba) return QColor();
  return QColor(rgba->r, rgba->g, rgba->b, rgba->a);
}

QColor hx_colorWithHexString(std::string_view text, double alpha) {
  QColor c = hx_colorWithHexString(text);
  if (c.isValid()) c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return c;
}
