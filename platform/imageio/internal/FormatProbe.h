#pragma once
// What the format itself says about an image, read from its headers: size, colour model, bit depth, alpha, density
// and the number of images. Only this library uses it.
//
// Header layouts read here (all bounded by the file's size; a damaged header leaves the field unknown):
//   JPEG  markers from offset 2: FF xx, then a 16-bit big-endian length (which counts itself) for every marker but
//         the stand-alone ones (01, D0-D7); SOFn (C0-CF but C4, C8, CC) holds precision(1) height(2) width(2)
//         components(1); APP0 "JFIF\0" holds version(2) units(1: dpi, 2: dots/cm) xdensity(2) ydensity(2). The walk
//         stops at SOS or EOI.
//   PNG   signature(8), then chunks length(4, big-endian) type(4) data crc(4); IHDR first: width(4) height(4)
//         depth(1) colour type(1); pHYs: x(4) y(4) unit(1: per metre); acTL: frames(4); tRNS marks alpha. The walk
//         stops at IDAT.
//   WebP  "RIFF" size(4, little-endian) "WEBP", then chunks fourcc(4) size(4) data, padded to even sizes; one
//         "ANMF" chunk per frame of an animation.
//   PSD   "8BPS" version(2) reserved(6) channels(2) height(4) width(4) depth(2) mode(2), big-endian.
//   BMP   "BM", then at 14 the info header size(4); 12: width(2) height(2) planes(2) bpp(2); 40 and more: width(4)
//         height(4, negative for top-down) planes(2) bpp(2) compression(4) imagesize(4) xppm(4) yppm(4).
//   GIF and TIFF through giflib and libtiff; camera RAW sizes through LibRaw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::imageio {

class ByteReader;

struct FormatFacts {
  std::uint64_t width = 0;   // 0: unknown
  std::uint64_t height = 0;
  int depth = 0;             // bits per sample; 0: unknown
  std::string colorModel;    // "RGB", "Gray", "CMYK", "Lab"; empty: unknown
  std::optional<bool> hasAlpha;
  std::optional<double> dpiWidth;
  std::optional<double> dpiHeight;
  std::size_t imageCount = 1;
};

// The facts of the image of type `typeIdentifier` (as FileType names it) held by `reader`.
FormatFacts probeFormat(const std::string& typeIdentifier, bool isCameraRaw, const ByteReader& reader);

}  // namespace platform::imageio
