/*
 * Finds the orientation by walking just enough of a file's structure to reach a TIFF block.
 * orientationFromImage() picks the walker by type identifier; the JPEG, PNG and WebP walkers step
 * from segment to segment and pass the first EXIF block they meet to orientationFromTiffBlock(),
 * which has the final word.
 */
#include "platform/imageio/internal/ExifOrientation.h"

#include <cstring>

#include "platform/imageio/internal/ByteReader.h"

namespace platform::imageio {

int orientationFromTiffBlock(const std::uint8_t* b, std::size_t size) {
  if (size < 8) return 0;
  bool little;
  if (std::memcmp(b, "II*\0", 4) == 0) little = true;
  else if (std::memcmp(b, "MM\0*", 4) == 0) little = false;
  else return 0;
  auto u16 = [&](std::size_t o) { return little ? le16(b + o) : be16(b + o); };
  auto u32 = [&](std::size_t o) { return little ? le32(b + o) : be32(b + o); };
  const std::uint64_t ifd = u32(4);
  // The offset comes from the file and may be near 4 GiB; 64-bit sums keep the bounds checks from
  // wrapping.
  if (ifd + 2 > size) return 0;
  const std::uint16_t count = u16(static_cast<std::size_t>(ifd));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t e = ifd + 2 + std::uint64_t{i} * 12;
    if (e + 12 > size) return 0;
    const auto entry = static_cast<std::size_t>(e);
    if (u16(entry) != 0x0112) continue;
    // The first Orientation entry decides: if it is malformed, later ones are not tried.
    if (u16(entry + 2) != 3 || u32(entry + 4) < 1) return 0;  // SHORT, at least one value
    const int value = u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

namespace {

int fromJpeg(const std::uint8_t* b, std::size_t size) {
  std::size_t o = 2;
  while (o + 4 <= size) {
    if (b[o] != 0xFF) return 0;
    const std::uint8_t marker = b[o + 1];
    if (marker == 0xFF) {  // fill byte
      ++o;
      continue;
    }
    // These markers stand alone without a length field, so reading one would misplace the walk.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      o += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;
    const std::size_t length = be16(b + o + 2);
    if (length < 2 || o + 2 + length > size) return 0;
    if (marker == 0xE1 && length >= 8 && std::memcmp(b + o + 4, "Exif\0\0", 6) == 0) {
      // The length counts its own two bytes and the six of the "Exif" header, hence minus 8. Other
      // APP1 segments, such as XMP, are stepped over.
      return orientationFromTiffBlock(b + o + 10, length - 8);
    }
    o += 2 + length;
  }
  return 0;
}

int fromPng(const std::uint8_t* b, std::size_t size) {
  std::size_t o = 8;
  // A chunk costs 12 bytes besides its data: length, type and CRC.
  while (o + 12 <= size) {
    const std::uint64_t length = be32(b + o);
    if (std::memcmp(b + o + 4, "IDAT", 4) == 0) return 0;
    if (o + 12 + length > size) return 0;
    if (std::memcmp(b + o + 4, "eXIf", 4) == 0) return orientationFromTiffBlock(b + o + 8, length);
    o += 12 + static_cast<std::size_t>(length);
  }
  return 0;
}

int fromWebp(const std::uint8_t* b, std::size_t size) {
  std::size_t o = 12;
  while (o + 8 <= size) {
    const std::uint64_t length = le32(b + o + 4);
    if (o + 8 + length > size) return 0;
    if (std::memcmp(b + o, "EXIF", 4) == 0) {
      const std::uint8_t* p = b + o + 8;
      std::size_t n = static_cast<std::size_t>(length);
      if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) {
        p += 6;
        n -= 6;
      }
      return orientationFromTiffBlock(p, n);
    }
    // RIFF pads chunks to even sizes: a length of 5 advances by 8 + 6 = 14.
    o += 8 + static_cast<std::size_t>(length + (length & 1));
  }
  return 0;
}

}  // namespace

int orientationFromImage(const std::string& type, const std::uint8_t* b, std::size_t size) {
  if (type == "public.jpeg") return size >= 2 && b[0] == 0xFF && b[1] == 0xD8 ? fromJpeg(b, size) : 0;
  if (type == "public.png") return fromPng(b, size);
  if (type == "org.webmproject.webp") return fromWebp(b, size);
  return orientationFromTiffBlock(b, size);  // TIFF and TIFF-based RAW; anything else has no TIFF header
}

}  // namespace platform::imageio
