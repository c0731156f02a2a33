#pragma once
// The program's one parser of colour strings ("#efefef", "282828", "fff", "80000000").
//
// Digits, with or without a leading "#": 3 (RGB, each digit doubled), 6 (RRGGBB), 4 (ARGB, each doubled) or 8
// (AARRGGBB), case-insensitive. An empty string gives no colour; any other length, or a character that is not a
// hexadecimal digit, gives opaque white. Alpha comes first in the 4- and 8-digit forms. Pure functions.
#include <cstdint>
#include <optional>
#include <string_view>

class QColor;

namespace platform {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

// The parsed colour; nothing for an empty string (see above).
std::optional<Rgba> parseHexColor(std::string_view text);

}  // namespace platform

// The colour of `text` (an invalid QColor for an empty string). With `alpha` (0..1), the colour's alpha is replaced.
QColor hx_colorWithHexString(std::string_view text);
QColor hx_colorWithHexString(std::string_view text, double alpha);
