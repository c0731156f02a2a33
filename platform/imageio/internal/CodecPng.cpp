// PNG through libpng. libpng's fatal errors longjmp back here (with no jump buffer it would abort); warnings are
// dropped. Rows stream to the sink, except for interlaced files, whose passes need the whole picture first.
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ColorProfile.h"

namespace platform::imageio {
namespace {

// Decodes a PNG held in memory to 8-bit RGBA rows and feeds them to a RowSink. libpng pulls its
// input through readFn, which advances a Reader, and reports fatal errors to errorFn, which stores
// the text in the caller's failure string and jumps to the cleanup branch in decodePng. The
// transformations are set up between reading the header and the first row, so that every colour
// type arrives as four bytes per pixel. Plain files then go row by row, while interlaced ones are
// gathered in a bitmap first.
struct Reader {
  Bytes in;
  std::size_t offset = 0;
};

void readFn(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // offset never passes the size, so the subtraction cannot wrap. With 100 bytes, offset 90 and
  // length 20, only 10 remain and png_error jumps away before the copy.
  if (r->in.size - r->offset < length) png_error(png, "truncated");
  std::memcpy(out, r->in.data + r->offset, length);
  r->offset += length;
}

void errorFn(png_structp png, png_const_charp message) {
  auto* failure = static_cast<std::string*>(png_get_error_ptr(png));
  if (failure != nullptr) *failure = std::string("PNG: ") + message;
  // libpng requires that an error handler does not return.
  png_longjmp(png, 1);
}
void warningFn(png_structp, png_const_charp) {}

}  // namespace

std::optional<Bitmap> decodePng(Bytes in, RowSink& sink, std::string& failure) {
  if (in.size < 8 || png_sig_cmp(in.data, 0, 8) != 0) {
    failure = "PNG: no signature";
    return std::nullopt;
  }
  Reader reader{in, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, errorFn, warningFn);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  // Survive the longjmp: declared before setjmp, touched only through these pointers afterwards.
  std::vector<std::uint8_t> row;
  std::optional<Bitmap> whole;
  std::unique_ptr<ColorTransform> transform;
  // When info is null the setjmp is skipped and the same branch cleans up. From here on, a libpng
  // error in any call below lands in this branch.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    // errorFn has normally filled the text; this covers the case where the info struct could not
    // be created.
    if (failure.empty()) failure = "PNG: damaged";
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, readFn);
  // Caps each side at 1048576 pixels; the product of the sides is checked separately once the
  // header is read.
  png_set_user_limits(png, 1u << 20, 1u << 20);
  png_set_chunk_malloc_max(png, 16u << 20);
  // Makes libpng treat benign errors as warnings, which warningFn drops, so slightly malformed
  // files still decode.
  png_set_benign_errors(png, 1);
  png_read_info(png, info);

  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0 || std::uint64_t{w} * h > kMaxBitmapPixels) {
    failure = "PNG: size out of range";
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // A tRNS chunk counts as alpha because png_set_expand turns it into a full alpha channel.
  const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!hasAlpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Must precede png_read_update_info. It returns 7 for an Adam7 file and 1 otherwise.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // png_read_row writes this many bytes into buffers sized for w * 4, so any other value would
  // overrun them.
  if (png_get_rowbytes(png, info) != std::size_t{w} * 4) {
    failure = "PNG: unexpected row layout";
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  // Greyscale files are left out, since their profile would describe one channel and not the RGB
  // made from it. Palette files have the colour bit and are included.
  if ((colorType & PNG_COLOR_MASK_COLOR) != 0 &&
      png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) != 0) {
    transform = ColorTransform::create(profile, profileLength, ColorTransform::Input::RGBA);
  }
  if (passes > 1) {
    // Interlaced: every pass touches every row, so the picture is assembled first.
    whole = allocateBitmap(static_cast<int>(w), static_cast<int>(h));
    if (!whole) {
      failure = "PNG: out of memory";
      png_destroy_read_struct(&png, &info, nullptr);
      return std::nullopt;
    }
    for (int p = 0; p < passes; ++p) {
      // Each pass fills in just its own pixels and leaves the others, so the same rows must be
      // passed again every time.
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, whole->pixel(0, static_cast<int>(y)), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    whole->hasAlpha = hasAlpha;
    if (transform) {
      for (int y = 0; y < whole->height; ++y) transform->apply(whole->pixel(0, y), whole->pixel(0, y), whole->width);
    }
    return feedBitmap(*whole, sink);
  }
  if (!sink.begin(static_cast<int>(w), static_cast<int>(h), hasAlpha)) {
    failure = "PNG: cannot hold the picture";
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  row.resize(std::size_t{w} * 4);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    if (transform) transform->apply(row.data(), row.data(), static_cast<int>(w));
    sink.row(static_cast<int>(y), row.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return sink.finish();
}

}  // namespace platform::imageio
