#pragma once
// The EXIF orientation of an image, read straight from the format's bytes (no Exiv2: a thumbnail of a folder full
// of photos needs it thousands of times). Only this library uses it.
//
// Where it is found (every offset bounded by the buffer; damage gives 0):
//   TIFF block  "II*\0" or "MM\0*", IFD0 offset(4), IFD0: count(2) then 12-byte entries tag(2) type(2) count(4)
//               value(4); Orientation is tag 0x0112, type SHORT, value in the first two bytes of the value field.
//   JPEG        markers from offset 2 up to SOS; APP1 (FF E1) whose data starts "Exif\0\0" holds a TIFF block.
//   PNG         the "eXIf" chunk holds a TIFF block (the walk stops at IDAT; eXIf after IDAT is not read).
//   WebP        the RIFF chunk "EXIF" holds a TIFF block (some writers put "Exif\0\0" in front).
//   TIFF, DNG and TIFF-based RAW files are a TIFF block themselves.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::imageio {

// The orientation 1-8 of the TIFF block in `bytes`, 0 when there is none or it is out of range.
int orientationFromTiffBlock(const std::uint8_t* bytes, std::size_t size);

// The orientation of an image of type `typeIdentifier` whose file starts with `bytes`; 0 when unknown.
int orientationFromImage(const std::string& typeIdentifier, const std::uint8_t* bytes, std::size_t size);

}  // namespace platform::imageio
