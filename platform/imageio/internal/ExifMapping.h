#pragma once
// Turns Exiv2's EXIF data into the platform's property dictionaries: "{Exif}" from the Exif IFD, "{TIFF}" from IFD0
// and "{GPS}" from the GPS IFD, each keyed by the platform's names (ImageProperties.h). Only this library uses it.
//
// Values: rationals become reals (a zero denominator drops the value), integers stay integers, ASCII strings lose
// trailing NULs and spaces, versions ("0231") become arrays ([2, 3, 1]); GPS coordinates (degrees, minutes,
// seconds) become decimal degrees; GPS time stamps become "HH:mm:ss" (with hundredths when given). Arrays keep at
// most kMaxArrayItems items and strings kMaxStringBytes bytes, so a hostile count costs nothing. A value of the
// wrong type for its tag is left out.
#include <cstddef>

#include "platform/data/Value.h"

namespace Exiv2 {
class ExifData;
}

namespace platform::imageio {

inline constexpr std::size_t kMaxArrayItems = 64;
inline constexpr std::size_t kMaxStringBytes = 64 * 1024;

struct ExifDictionaries {
  Value::Dictionary exif;
  Value::Dictionary tiff;
  Value::Dictionary gps;
};

// Never throws: a datum that Exiv2 cannot convert is skipped.
ExifDictionaries mapExifData(const Exiv2::ExifData& data);

}  // namespace platform::imageio
