#pragma once
// A JPEG's shot date, EXIF pixel dimensions and GPS position read straight from its EXIF segment, for callers that
// need only these: the values the full property dictionary gives for them (Exiv2's decoding mapped by
// ExifMapping), at a fraction of the cost. Only the plain case is answered; anything unusual answers nothing, and
// the caller reads the file through Exiv2 as before. Only this library uses it.
//
// What is read (every offset and length checked against the bytes at hand):
//   FF D8, then segments FF xx <be16 length, itself included> up to the scan (FF DA); FF fill bytes may precede a
//   marker. The one APP1 (FF E1) segment starting "Exif\0\0" holds a TIFF stream: "II" or "MM", 42, the offset of
//   IFD0. An IFD is <u16 n> n x {u16 tag, u16 type, u32 count, u32 value or offset} <u32 next>; a value of more
//   than four bytes lies at its offset from the stream's start.
//   IFD0 0x8769 -> Exif IFD: 0x9003 DateTimeOriginal (ASCII), 0xA002 / 0xA003 PixelX/YDimension (SHORT or LONG).
//   IFD0 0x8825 -> GPS IFD: 1 / 3 LatitudeRef / LongitudeRef (ASCII), 2 / 4 Latitude / Longitude (RATIONAL).
// Answered only when: one EXIF segment; at most one ICC profile, whole and of a size that fits its segment; no
// Photoshop (APP13) segment; a clean walk to the scan; IFDs of at most 256 entries inside the stream, three distinct
// ones; every entry of them of a known type, a sane count and its data inside the stream; each tag read at most
// once, of the type expected; an Exif IFD with a DateTimeOriginal; no maker note (Exiv2 decodes a vendor's note with
// its own rules); and, with a GPS IFD, both coordinates readable.
#include <optional>

#include "platform/data/Value.h"

namespace platform::imageio {

class ByteReader;

// Nothing unless `reader` holds a plain JPEG as above. The dictionary holds "{Exif}" (DateTimeOriginal, and the
// pixel dimensions when present) and, when the file has a GPS IFD, "{GPS}" with the two coordinates (decimal
// degrees) and whichever references are present: the same keys, values and dictionaries the full property
// dictionary has for them. It holds nothing else.
std::optional<Value::Dictionary> jpegDatePlaceProperties(const ByteReader& reader);

}  // namespace platform::imageio
