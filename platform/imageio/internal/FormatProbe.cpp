/*
 * Reads an image's basic facts, such as size, depth, colour model, density and frame count,
 * without decoding its pixels. probeFormat picks one prober by content type and gives it a
 * ByteReader and fresh FormatFacts to fill. JPEG, PNG, PSD and BMP headers are parsed by hand,
 * while WebP, GIF, TIFF and RAW go through libraries that may fail to load. Probers report no
 * errors: on short or damaged input they stop and keep what they have filled in, so results can be
 * partial.
 */
#include "platform/imageio/internal/FormatProbe.h"


#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/imageio/GifLibrary.h"
#include "platform/imageio/WebpLibrary.h"
#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/RawLibrary.h"
#include "platform/imageio/internal/TiffLibrary.h"

namespace platform::imageio {
namespace {

// Caps that keep a hostile file from making a walk run for ever (each step also advances through the file).
constexpr int kMaxJpegSegments = 100000;
constexpr int kMaxPngChunks = 100000;
constexpr std::size_t kMaxRiffChunks = 1000000;
constexpr std::size_t kMaxGifFrames = 1000000;
// 64 MiB, the most libtiff may allocate in one piece for a file.
constexpr tmsize_t kMaxTiffAllocation = 64 << 20;

const char* colorModelForComponents(int components) {
  switch (components) {
    case 1: return "Gray";
    case 3: return "RGB";
    case 4: return "CMYK";
    default: return "";
  }
}

// Walks the marker segments and stops at the image data; the size comes from the first frame
// header, the density from a JFIF segment.
void probeJpeg(const ByteReader& r, FormatFacts& f) {
  std::uint64_t pos = 2;  // after SOI
  bool sawSof = false;
  for (int i = 0; i < kMaxJpegSegments; ++i) {
    std::uint8_t m[2];
    if (!r.readExactly(pos, m, 2)) return;
    if (m[0] != 0xFF) return;  // lost sync: stop with what we have
    if (m[1] == 0xFF) {        // fill byte
      ++pos;
      continue;
    }
    const std::uint8_t code = m[1];
    pos += 2;
    // TEM and the restart markers stand alone, with no length field to read or skip.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;
    // End of image, or start of scan: what follows a scan header is compressed data, not a chain
    // of segments.
    if (code == 0xD9 || code == 0xDA) return;
    std::uint8_t lenBytes[2];
    if (!r.readExactly(pos, lenBytes, 2)) return;
    const std::uint16_t len = be16(lenBytes);
    // The length counts its own two bytes, so a smaller value cannot be valid.
    if (len < 2) return;
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding) lie in the SOF range but are
    // not frame headers.
    const bool isSof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    // 8 is the two length bytes plus the six read here: precision, height, width and component
    // count, with height before width.
    if (isSof && !sawSof && len >= 8) {
      std::uint8_t s[6];
      if (!r.readExactly(pos + 2, s, 6)) return;
      f.depth = s[0];
      f.height = be16(s + 1);
      f.width = be16(s + 3);
      f.colorModel = colorModelForComponents(s[5]);
      sawSof = true;
    } else if (code == 0xE0 && len >= 14) {
      // Twelve bytes after the length: the "JFIF" tag with its zero (5), version (2), units at 7,
      // then the two densities at 8 and 10.
      std::uint8_t a[12];
      if (r.readExactly(pos + 2, a, 12) && std::memcmp(a, "JFIF\0", 5) == 0) {
        const int units = a[7];
        const double x = be16(a + 8), y = be16(a + 10);
        // Units 0 give only an aspect ratio, not a density.
        if (x > 0 && y > 0 && (units == 1 || units == 2)) {
          // Units 2 means dots per centimetre: 118 becomes 118 * 2.54 = 299.72 dpi.
          const double k = units == 2 ? 2.54 : 1.0;
          f.dpiWidth = x * k;
          f.dpiHeight = y * k;
        }
      }
    }
    // pos is at the length field, which len includes: a 16-byte JFIF segment at pos 4 puts the
    // next marker at 20.
    pos += len;
  }
}

void probePng(const ByteReader& r, FormatFacts& f) {
  std::uint8_t h[33];
  // The 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC) make 33
  // bytes, so the type is at 12 and the data at 16.
  if (!r.readExactly(0, h, sizeof h) || std::memcmp(h + 12, "IHDR", 4) != 0) return;
  f.width = be32(h + 16);
  f.height = be32(h + 20);
  f.depth = h[24];
  const int colorType = h[25];
  // Palette images (type 3) count as RGB, like types 2 and 6.
  f.colorModel = (colorType == 0 || colorType == 4) ? "Gray" : "RGB";
  f.hasAlpha = colorType == 4 || colorType == 6;
  std::uint64_t pos = 8;
  for (int i = 0; i < kMaxPngChunks; ++i) {
    std::uint8_t c[8];
    if (!r.readExactly(pos, c, 8)) return;
    const std::uint32_t len = be32(c);
    // The chunks looked for here must come before the first IDAT, so the walk can end there.
    if (std::memcmp(c + 4, "IDAT", 4) == 0 || std::memcmp(c + 4, "IEND", 4) == 0) return;
    if (std::memcmp(c + 4, "pHYs", 4) == 0 && len == 9) {
      std::uint8_t p[9];
      // Unit 1 is pixels per metre: 11811 * 0.0254 gives about 300 dpi. Unit 0 states only an
      // aspect ratio.
      if (r.readExactly(pos + 8, p, 9) && p[8] == 1) {
        f.dpiWidth = be32(p) * 0.0254;
        f.dpiHeight = be32(p + 4) * 0.0254;
      }
    } else if (std::memcmp(c + 4, "acTL", 4) == 0 && len == 8) {
      std::uint8_t p[4];
      if (r.readExactly(pos + 8, p, 4) && be32(p) > 0) f.imageCount = be32(p);
    } else if (std::memcmp(c + 4, "tRNS", 4) == 0) {
      // Transparency can come from this chunk even when the colour type has no alpha channel.
      f.hasAlpha = true;
    }
    // 12 is the length, type and CRC fields. The sum is 64-bit, so a length near 4 GiB cannot wrap
    // and send the walk backwards.
    pos += std::uint64_t{len} + 12;
  }
}

void probeWebp(const ByteReader& r, FormatFacts& f) {
  // The features are taken from at most the first 4096 bytes; 12 is the size of the RIFF header
  // with its "WEBP" tag.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(r.size(), 4096)));
  if (head.size() < 12 || !r.readExactly(0, head.data(), head.size())) return;
  const WebpFunctions* webp = webpLibrary();
  if (webp == nullptr) return;
  WebPBitstreamFeatures features;
  if (webp->WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK) return;
  f.width = static_cast<std::uint64_t>(std::max(features.width, 0));
  f.height = static_cast<std::uint64_t>(std::max(features.height, 0));
  f.hasAlpha = features.has_alpha != 0;
  f.colorModel = "RGB";
  f.depth = 8;
  if (!features.has_animation) return;
  // The RIFF size leaves out its own first 8 bytes. Taking the smaller end keeps the walk inside
  // the file when the header claims too much.
  const std::uint64_t riffEnd = std::min<std::uint64_t>(r.size(), std::uint64_t{le32(head.data() + 4)} + 8);
  std::size_t frames = 0;
  std::uint64_t pos = 12;
  for (std::size_t i = 0; i < kMaxRiffChunks && pos + 8 <= riffEnd; ++i) {
    std::uint8_t c[8];
    if (!r.readExactly(pos, c, 8)) break;
    if (std::memcmp(c, "ANMF", 4) == 0) ++frames;
    const std::uint64_t len = le32(c + 4);
    // Chunk data is padded to an even length: 5 bytes of data advance pos by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
  if (frames > 0) f.imageCount = frames;
}

void probePsd(const ByteReader& r, FormatFacts& f) {
  std::uint8_t h[26];
  if (!r.readExactly(0, h, sizeof h) || std::memcmp(h, "8BPS", 4) != 0) return;
  const int channels = be16(h + 12);
  f.height = be32(h + 14);
  f.width = be32(h + 18);
  f.depth = be16(h + 22);
  // The number of colour channels of the mode; more channels than that are taken as alpha, so RGB
  // with 4 channels has it. Modes not listed leave base 0 and hasAlpha untouched.
  int base = 0;
  switch (be16(h + 24)) {
    case 1: f.colorModel = "Gray"; base = 1; break;
    case 2: case 3: f.colorModel = "RGB"; base = 3; break;
    case 4: f.colorModel = "CMYK"; base = 4; break;
    case 9: f.colorModel = "Lab"; base = 3; break;
    default: break;
  }
  if (base > 0) f.hasAlpha = channels > base;
}

void probeBmp(const ByteReader& r, FormatFacts& f) {
  std::uint8_t h[46];
  // A short read is accepted, since the old 12-byte header ends at 14 + 12 = 26; the newer form
  // needs all 46 bytes, up to the end of the vertical density.
  const std::size_t n = r.readAt(0, h, sizeof h);
  if (n < 26 || h[0] != 'B' || h[1] != 'M') return;
  const std::uint32_t infoSize = le32(h + 14);
  f.colorModel = "RGB";
  f.depth = 8;
  if (infoSize == 12) {
    f.width = le16(h + 18);
    f.height = le16(h + 20);
    return;
  }
  if (infoSize < 40 || n < sizeof h) return;
  const std::int32_t w = static_cast<std::int32_t>(le32(h + 18));
  const std::int32_t hgt = static_cast<std::int32_t>(le32(h + 22));
  // A negative height marks rows stored top-down, so -600 is reported as 600. The value is widened
  // before negation.
  if (w <= 0 || hgt == 0 || hgt == INT32_MIN) return;
  f.width = static_cast<std::uint64_t>(w);
  f.height = static_cast<std::uint64_t>(hgt < 0 ? -static_cast<std::int64_t>(hgt) : hgt);
  const std::uint32_t xppm = le32(h + 38), yppm = le32(h + 42);
  if (xppm > 0 && yppm > 0) {
    // Pixels per metre to dots per inch: 3780 * 0.0254 = 96.012.
    f.dpiWidth = xppm * 0.0254;
    f.dpiHeight = yppm * 0.0254;
  }
}

// giflib reads through this cursor.
struct Cursor {
  // Borrowed. The library handle keeps the cursor's address, so the cursor must outlive the
  // handle; the TIFF procedures use the same struct.
  const ByteReader* reader;
  std::uint64_t pos;
};

// Returns fewer bytes than asked at the end of the data, which giflib takes as a read error.
int gifRead(GifFileType* gif, GifByteType* out, int length) {
  auto* c = static_cast<Cursor*>(gif->UserData);
  if (length <= 0) return 0;
  const std::size_t n = c->reader->readAt(c->pos, out, static_cast<std::size_t>(length));
  c->pos += n;
  return static_cast<int>(n);
}

void probeGif(const ByteReader& r, FormatFacts& f) {
  Cursor cursor{&r, 0};
  int err = 0;
  const auto* gifFunctions = gifLibrary();  // null when giflib cannot be loaded
  GifFileType* gif = gifFunctions != nullptr ? gifFunctions->DGifOpen(&cursor, gifRead, &err) : nullptr;
  if (gif == nullptr) return;
  // Copied here because the canvas is chosen after DGifCloseFile has freed gif.
  const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
  int left = INT_MAX, top = INT_MAX, right = 0, bottom = 0;
  f.width = static_cast<std::uint64_t>(std::max(screenWidth, 0));
  f.height = static_cast<std::uint64_t>(std::max(screenHeight, 0));
  f.colorModel = "RGB";
  f.depth = 8;
  // Count frames by walking the records and skipping their data: nothing is decoded.
  std::size_t frames = 0;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool ok = true;
  while (ok && frames < kMaxGifFrames) {
    if (giflib().DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (giflib().DGifGetImageDesc(gif) == GIF_ERROR) break;
      ++frames;
      const GifImageDesc& d = gif->Image;
      if (d.Width > 0 && d.Height > 0) {
        // Grows the box around all non-empty frames: 100x50 at (10, 20) and 30x30 at (0, 0) give
        // left 0, top 0, right 110, bottom 70.
        left = std::min(left, d.Left);
        top = std::min(top, d.Top);
        right = std::max(right, d.Left + d.Width);
        bottom = std::max(bottom, d.Top + d.Height);
      }
      int codeSize = 0;
      GifByteType* block = nullptr;
      // Gets the frame's compressed blocks without decoding them. They must be read up to the null
      // block, or the next record would be looked for inside the image data.
      ok = giflib().DGifGetCode(gif, &codeSize, &block) != GIF_ERROR;
      while (ok && block != nullptr) ok = giflib().DGifGetCodeNext(gif, &block) != GIF_ERROR;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      ok = giflib().DGifGetExtension(gif, &code, &ext) != GIF_ERROR;
      while (ok && ext != nullptr) ok = giflib().DGifGetExtensionNext(gif, &ext) != GIF_ERROR;
    } else {
      break;
    }
  }
  // Frames counted before a damaged record still count; with none, imageCount keeps its default.
  if (frames > 0) f.imageCount = frames;
  giflib().DGifCloseFile(gif, &err);
  // The size is the canvas the decoder draws on (a huge, nearly empty screen is cut down to its frames).
  if (right > 0 && bottom > 0) {
    // Reached only when some frame had a size, since right and bottom start at 0; otherwise the
    // screen size stands.
    const GifCanvas canvas = chooseGifCanvas(screenWidth, screenHeight, left, top, right, bottom);
    f.width = static_cast<std::uint64_t>(canvas.width);
    f.height = static_cast<std::uint64_t>(canvas.height);
  }
}

// libtiff reads through these procedures over the reader.
tmsize_t tiffRead(thandle_t h, void* out, tmsize_t length) {
  auto* c = static_cast<Cursor*>(h);
  if (length <= 0) return 0;
  const std::size_t n = c->reader->readAt(c->pos, out, static_cast<std::size_t>(length));
  c->pos += n;
  return static_cast<tmsize_t>(n);
}
// The file is read-only here, so a write reports failure.
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<Cursor*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = c->pos;
  else if (whence == SEEK_END) base = c->reader->size();
  // toff_t is unsigned, so a backward seek arrives as a huge number and the sum wraps to the right
  // place: position 100 with offset -10 gives 90.
  c->pos = base + offset;
  return c->pos;
}
// Nothing to release: the cursor is on probeTiff's stack and the reader belongs to its caller.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<Cursor*>(h)->reader->size(); }
// 0 tells libtiff that mapping is not available.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}
int tiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // handled: say nothing

void probeTiff(const ByteReader& r, FormatFacts& f) {
  const TiffFunctions* lib = tiff();
  if (lib == nullptr) return;
  TIFFOpenOptions* opts = lib->TIFFOpenOptionsAlloc();
  if (opts == nullptr) return;
  lib->TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAllocation);
  lib->TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffQuiet, nullptr);
  lib->TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffQuiet, nullptr);
  Cursor cursor{&r, 0};
  // "m": no memory mapping (reads go through the cursor, bounded by the reader).
  TIFF* tif = lib->TIFFClientOpenExt("image", "rm", &cursor, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                tiffMap, tiffUnmap, opts);
  // libtiff has taken over the settings by now, so the options can go whether or not the open
  // succeeded.
  lib->TIFFOpenOptionsFree(opts);
  if (tif == nullptr) return;
  std::uint32_t w = 0, h = 0;
  std::uint16_t bps = 0, spp = 0, photometric = 0, unit = RESUNIT_INCH, extraCount = 0;
  std::uint16_t* extra = nullptr;
  float xres = 0, yres = 0;
  if (lib->TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) == 1) f.width = w;
  if (lib->TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) == 1) f.height = h;
  // The defaulted getter supplies the standard's value when the tag is absent, here 1 bit per
  // sample.
  if (lib->TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps) == 1) f.depth = bps;
  lib->TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (lib->TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1) {
    switch (photometric) {
      case PHOTOMETRIC_MINISWHITE: case PHOTOMETRIC_MINISBLACK: f.colorModel = "Gray"; break;
      case PHOTOMETRIC_RGB: case PHOTOMETRIC_PALETTE: case PHOTOMETRIC_YCBCR: f.colorModel = "RGB"; break;
      case PHOTOMETRIC_SEPARATED: f.colorModel = "CMYK"; break;
      case PHOTOMETRIC_CIELAB: case PHOTOMETRIC_ICCLAB: case PHOTOMETRIC_ITULAB: f.colorModel = "Lab"; break;
      default: break;
    }
  }
  if (lib->TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1) f.hasAlpha = extraCount > 0;
  lib->TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Both densities and a real unit are needed. The unit defaults to inches; per centimetre, 118
  // becomes 299.72 dpi.
  if (lib->TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1 && lib->TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 &&
      xres > 0 && yres > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const double k = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    f.dpiWidth = xres * k;
    f.dpiHeight = yres * k;
  }
  // Each directory in the file's chain counts as one image, while the facts above describe the
  // first.
  const tdir_t pages = lib->TIFFNumberOfDirectories(tif);
  if (pages > 0) f.imageCount = pages;
  lib->TIFFClose(tif);
}

void probeRaw(const ByteReader& r, FormatFacts& f) {
  const RawFunctions* lib = libraw();
  if (lib == nullptr) return;
  libraw_data_t* raw = lib->libraw_init(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (raw == nullptr) return;
  int rc = LIBRAW_UNSPECIFIED_ERROR;
  if (const Data* bytes = r.data()) {
    // LibRaw does not write into the buffer; its interface just lacks the const.
    rc = lib->libraw_open_buffer(raw, const_cast<std::uint8_t*>(bytes->data()), bytes->size());
  } else {
    // Without bytes in memory LibRaw opens the path itself, bypassing the reader.
    rc = lib->libraw_open_file(raw, r.path().c_str());
  }
  // Opening reads the headers and unpacks no sensor data. The depth of 16 is set for all RAW
  // files, not read from this one.
  if (rc == LIBRAW_SUCCESS && raw->sizes.width > 0 && raw->sizes.height > 0) {
    f.width = raw->sizes.width;
    f.height = raw->sizes.height;
    f.colorModel = "RGB";
    f.depth = 16;
  }
  // Reached after a failed open too, since the handle from libraw_init must be released either
  // way.
  lib->libraw_close(raw);
}

}  // namespace

// isCameraRaw is tested before the type, so it wins even for a file typed "public.tiff". A type
// not listed returns the default facts.
FormatFacts probeFormat(const std::string& type, bool isCameraRaw, const ByteReader& reader) {
  FormatFacts f;
  if (isCameraRaw) probeRaw(reader, f);
  else if (type == "public.jpeg") probeJpeg(reader, f);
  else if (type == "public.png") probePng(reader, f);
  else if (type == "com.compuserve.gif") probeGif(reader, f);
  else if (type == "public.tiff") probeTiff(reader, f);
  else if (type == "org.webmproject.webp") probeWebp(reader, f);
  else if (type == "com.adobe.photoshop-image") probePsd(reader, f);
  else if (type == "com.microsoft.bmp") probeBmp(reader, f);
  return f;
}

}  // namespace platform::imageio
