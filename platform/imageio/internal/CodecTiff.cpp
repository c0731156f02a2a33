// TIFF through libtiff's RGBA interface, over the bytes in memory. Errors and warnings are swallowed per handle;
// single allocations are capped. libtiff's RGBA reader is told the picture is already top-left, so it never
// flips: the Orientation tag is applied by the caller like every other format's.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ColorProfile.h"
#include "platform/imageio/internal/TiffLibrary.h"

namespace platform::imageio {
namespace {

// Decodes a TIFF held in memory to a whole RGBA bitmap, corrects its colours and then feeds it to
// a RowSink. libtiff does its input through the callbacks below, which share one Cursor that lives
// on the stack of decodeTiff and must outlast the TIFF handle. Tags and the ICC profile are read
// while the handle is open; the pixel corrections follow after it is closed.
struct Cursor {
  Bytes in;
  std::uint64_t pos = 0;
};

// Gives a short count at the end of the data: with 100 bytes, pos 90 and length 20 it copies 10. A
// position at or beyond the end reads nothing, which seekProc relies on, as it does not check the
// range.
tmsize_t readProc(thandle_t h, void* out, tmsize_t length) {
  auto* c = static_cast<Cursor*>(h);
  if (length <= 0 || c->pos >= c->in.size) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), c->in.size - c->pos);
  std::memcpy(out, c->in.data + c->pos, static_cast<std::size_t>(n));
  c->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
// toff_t is unsigned, so a move backwards arrives as a huge offset and the sum wraps to the right
// place: from 100, an offset of -10 gives 90.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<Cursor*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = c->pos;
  else if (whence == SEEK_END) base = c->in.size;
  c->pos = base + offset;
  return c->pos;
}
// Nothing to close, as the bytes belong to the caller.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Cursor*>(h)->in.size; }
// Zero tells libtiff that there is no mapping, so it reads through readProc instead.
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}
// A nonzero result marks the message as handled and keeps libtiff from calling its global handler.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

constexpr tmsize_t kMaxTiffAllocation = 256 * 1024 * 1024;

}  // namespace

std::optional<Bitmap> decodeTiff(Bytes in, RowSink& sink, std::string& failure) {
  std::string missing;
  const TiffFunctions* lib = tiff(&missing);
  if (lib == nullptr) {
    failure = "TIFF: " + missing;
    return std::nullopt;
  }
  TIFFOpenOptions* opts = lib->TIFFOpenOptionsAlloc();
  if (opts == nullptr) return std::nullopt;
  lib->TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAllocation);
  lib->TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
  lib->TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
  Cursor cursor{in, 0};
  TIFF* tif = lib->TIFFClientOpenExt("image", "rm", &cursor, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc, opts);
  // The handle has taken over the settings by now, so the options can go whether or not the open
  // succeeded.
  lib->TIFFOpenOptionsFree(opts);
  if (tif == nullptr) {
    failure = "TIFF: cannot open";
    return std::nullopt;
  }
  std::optional<Bitmap> result;
  char message[1024] = {};
  TIFFRGBAImage img{};
  // The zero passed as the stop flag lets libtiff carry on past damaged data where it can.
  if (lib->TIFFRGBAImageOK(tif, message) == 0 || lib->TIFFRGBAImageBegin(&img, tif, 0, message) == 0) {
    failure = std::string("TIFF: ") + message;
    lib->TIFFClose(tif);
    return std::nullopt;
  }
  const std::uint64_t w = img.width, h = img.height;
  std::optional<Bitmap> whole;
  if (w == 0 || h == 0 || w * h > kMaxBitmapPixels ||
      !(whole = allocateBitmap(static_cast<int>(w), static_cast<int>(h)))) {
    failure = "TIFF: size out of range";
  } else {
    // Set after TIFFRGBAImageBegin, which fills in the orientation from the file's tag and would
    // overwrite an earlier value.
    img.req_orientation = ORIENTATION_TOPLEFT;
    img.orientation = ORIENTATION_TOPLEFT;
    if (lib->TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t*>(whole->pixels.data()), img.width, img.height) == 0) {
      failure = "TIFF: damaged";
      // An empty bitmap marks the failure; control still runs through the shared release of img
      // and tif before returning.
      whole.reset();
    }
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  const bool alpha = lib->TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0;
  std::uint32_t iccLength = 0;
  void* icc = nullptr;
  std::unique_ptr<ColorTransform> transform;
  // The profile bytes belong to tif, so the transform is created before TIFFClose. Other
  // photometric types are skipped, because a profile for them need not describe RGB.
  if (img.photometric == PHOTOMETRIC_RGB && lib->TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) == 1) {
    transform = ColorTransform::create(static_cast<const std::uint8_t*>(icc), iccLength, ColorTransform::Input::RGBA);
  }
  lib->TIFFRGBAImageEnd(&img);
  lib->TIFFClose(tif);
  if (!whole) return std::nullopt;
  // TIFFRGBAImageGet packs ABGR in a 32-bit word, which on a little-endian machine is R, G, B, A in memory; its
  // colours are premultiplied when the file says associated alpha: undo that.
  whole->hasAlpha = alpha;
  if (alpha) {
    for (std::size_t i = 0; i < whole->pixels.size(); i += 4) {
      std::uint8_t* p = &whole->pixels[i];
      if (p[3] != 0 && p[3] != 255 && img.alpha == EXTRASAMPLE_ASSOCALPHA) {
        // Colour 64 at alpha 128 becomes 64 * 255 / 128 = 127. A colour above its alpha would
        // exceed 255, as 200 at alpha 100 gives 510, and is clamped. The test above keeps zero
        // alpha out of the division.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, p[c] * 255 / p[3]));
      }
    }
  }
  // Runs after the division by alpha, since a profile describes straight colours and its curves
  // are not linear.
  if (transform) {
    for (int y = 0; y < whole->height; ++y) transform->apply(whole->pixel(0, y), whole->pixel(0, y), whole->width);
  }
  return feedBitmap(*whole, sink);
}

}  // namespace platform::imageio
