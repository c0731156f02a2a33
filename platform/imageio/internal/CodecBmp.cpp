// Windows bitmaps, read here (small enough not to need a library).
// Layout: "BM" size(4) reserved(4) pixelOffset(4); info header: size(4) (40 or more: width(4) height(4, negative =
// top-down) planes(2) bpp(2) compression(4) ...; 12: width(2) height(2) planes(2) bpp(2)); palette of 4-byte
// (3-byte for the 12-byte header) BGR entries after the info header; rows padded to 4 bytes, bottom-up unless the
// height is negative. Read here: uncompressed 1, 4, 8, 24 and 32 bits (BI_RGB, and BI_BITFIELDS with the usual
// 8-bit masks for 32 bits). RLE and JPEG/PNG-in-BMP are refused.
#include <cstring>
#include <vector>

#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Codecs.h"

namespace platform::imageio {

std::optional<Bitmap> decodeBmp(Bytes in, RowSink& sink, std::string& failure) {
  const std::uint8_t* b = in.data;
  if (in.size < 26 || b[0] != 'B' || b[1] != 'M') {
    failure = "BMP: no header";
    return std::nullopt;
  }
  const std::uint32_t pixelOffset = le32(b + 10);
  const std::uint32_t infoSize = le32(b + 14);
  std::int64_t width = 0, height = 0;
  int bpp = 0;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::size_t paletteEntry = 4;
  if (infoSize == 12) {
    width = le16(b + 18);
    height = le16(b + 20);
    bpp = le16(b + 24);
    paletteEntry = 3;
  } else if (infoSize >= 40 && in.size >= 14 + 40) {
    width = static_cast<std::int32_t>(le32(b + 18));
    height = static_cast<std::int32_t>(le32(b + 22));
    bpp = le16(b + 28);
    compression = le32(b + 30);
    colorsUsed = le32(b + 46);
  } else {
    failure = "BMP: unknown info header";
    return std::nullopt;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBitmapPixels) {
    failure = "BMP: size out of range";
    return std::nullopt;
  }
  const bool bitfields32 = compression == 3 && bpp == 32;
  if (!(compression == 0 || bitfields32) || !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32)) {
    failure = "BMP: unsupported encoding";
    return std::nullopt;
  }
  std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (bitfields32) {
    if (in.size < 14 + 40 + 12) return std::nullopt;
    masks[0] = le32(b + 54);
    masks[1] = le32(b + 58);
    masks[2] = le32(b + 62);
    if (infoSize >= 56 && in.size >= 14 + 56) masks[3] = le32(b + 66);
    auto shiftOf = [](std::uint32_t m) { return m == 0xFF ? 0 : m == 0xFF00 ? 8 : m == 0xFF0000 ? 16 : m == 0xFF000000u ? 24 : -1; };
    if (shiftOf(masks[0]) < 0 || shiftOf(masks[1]) < 0 || shiftOf(masks[2]) < 0 || (masks[3] != 0 && shiftOf(masks[3]) < 0)) {
      failure = "BMP: unsupported bit fields";
      return std::nullopt;
    }
  }
  // Palette.
  std::vector<std::uint8_t> palette;  // RGBA entries
  if (bpp <= 8) {
    std::size_t entries = colorsUsed != 0 ? colorsUsed : (std::size_t{1} << bpp);
    if (entries > 256) entries = 256;
    const std::size_t start = 14 + infoSize;
    palette.assign(256 * 4, 0);
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t o = start + i * paletteEntry;
      if (o + 3 > in.size) break;
      palette[i * 4] = b[o + 2];
      palette[i * 4 + 1] = b[o + 1];
      palette[i * 4 + 2] = b[o];
      palette[i * 4 + 3] = 255;
    }
  }
  const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bpp + 31) / 32) * 4;
  if (pixelOffset > in.size || stride * static_cast<std::uint64_t>(height) > in.size - pixelOffset) {
    failure = "BMP: truncated";
    return std::nullopt;
  }
  // 32-bit BI_RGB files mostly leave the fourth byte 0: treat it as alpha only when some pixel uses it.
  bool alpha = bitfields32 && masks[3] != 0;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!sink.begin(w, h, alpha)) {
    failure = "BMP: cannot hold the picture";
    return std::nullopt;
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    const int fileRow = topDown ? y : h - 1 - y;
    const std::uint8_t* src = b + pixelOffset + stride * static_cast<std::uint64_t>(fileRow);
    for (int x = 0; x < w; ++x) {
      std::uint8_t* o = &row[static_cast<std::size_t>(x) * 4];
      if (bpp <= 8) {
        const int bitPos = x * bpp;
        const int index = (src[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1 << bpp) - 1);
        std::memcpy(o, &palette[static_cast<std::size_t>(index) * 4], 4);
      } else if (bpp == 24) {
        o[0] = src[x * 3 + 2];
        o[1] = src[x * 3 + 1];
        o[2] = src[x * 3];
        o[3] = 255;
      } else {
        const std::uint32_t v = le32(src + static_cast<std::size_t>(x) * 4);
        auto channel = [v](std::uint32_t m) -> std::uint8_t {
          if (m == 0) return 255;
          int s = 0;
          while (((m >> s) & 1) == 0) ++s;
          return static_cast<std::uint8_t>((v & m) >> s);
        };
        o[0] = channel(masks[0]);
        o[1] = channel(masks[1]);
        o[2] = channel(masks[2]);
        o[3] = alpha ? channel(masks[3]) : 255;
      }
    }
    sink.row(y, row.data());
  }
  return sink.finish();
}

}  // namespace platform::imageio
