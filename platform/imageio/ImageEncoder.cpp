/*
 * Compresses a Bitmap of four bytes per pixel into a JPEG or PNG held in memory. Both encoders
 * first put the bitmap through validBitmap, on which the later size arithmetic and row reads rely.
 * libjpeg reports a fatal error through a callback that must not return, so the JPEG side jumps
 * back to its setjmp; libpng's simplified API reports failure by its return value, so the PNG side
 * checks each write.
 */
#include "platform/imageio/ImageEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace platform {
namespace {

// `base` has to stay the first member: libjpeg hands back a jpeg_error_mgr pointer, which
// jpegErrorExit casts to JpegErrors to reach `jump`.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};
// Takes the place of libjpeg's default handler, which would end the process.
void jpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
void jpegSilent(j_common_ptr) {}

bool validBitmap(const Bitmap& b) {
  // The factors are widened before multiplying: 70000 by 70000 is 4900000000, too large for a
  // 32-bit int.
  return !b.isNull() && std::uint64_t(b.width) * std::uint64_t(b.height) <= kMaxBitmapPixels &&
         b.pixels.size() >= std::size_t(b.width) * std::size_t(b.height) * 4;
}

}  // namespace

std::optional<Data> ImageEncoder::jpeg(const Bitmap& bitmap, double quality, bool progressive) {
  if (!validBitmap(bitmap)) return std::nullopt;
  jpeg_compress_struct cinfo{};
  JpegErrors err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = jpegErrorExit;
  err.base.output_message = jpegSilent;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBX;  // the alpha byte is skipped
  jpeg_set_defaults(&cinfo);
  // For example 0.856 becomes 86, and 0.0 becomes 0, which the next line raises to 1.
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100.0));
  jpeg_set_quality(&cinfo, std::max(q, 1), TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.pixel(0, static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::optional<Data> out;
  // The copy can run out of memory; catching that here lets the compressor and the buffer be
  // released below, with `out` left empty.
  try {
    out.emplace(buffer, buffer + size);
  } catch (const std::bad_alloc&) {
  }
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

std::optional<Data> ImageEncoder::png(const Bitmap& bitmap) {
  if (!validBitmap(bitmap)) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  try {
    std::vector<std::uint8_t> rgb;
    const void* pixels = bitmap.pixels.data();
    png_int_32 stride = bitmap.width * 4;
    if (bitmap.hasAlpha) {
      image.format = PNG_FORMAT_RGBA;
    } else {
      image.format = PNG_FORMAT_RGB;
      rgb.resize(std::size_t(bitmap.width) * bitmap.height * 3);
      // Packs four bytes into three: pixel 2 is read from bytes 8 to 10 and written to bytes 6 to
      // 8.
      for (std::size_t i = 0, n = std::size_t(bitmap.width) * bitmap.height; i < n; ++i) {
        rgb[i * 3] = bitmap.pixels[i * 4];
        rgb[i * 3 + 1] = bitmap.pixels[i * 4 + 1];
        rgb[i * 3 + 2] = bitmap.pixels[i * 4 + 2];
      }
      pixels = rgb.data();
      stride = bitmap.width * 3;
    }
    png_alloc_size_t size = 0;
    // With a null buffer libpng stores the needed byte count in `size`; the second call then
    // writes into a buffer of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, stride, nullptr) || size == 0) {
      png_image_free(&image);
      return std::nullopt;
    }
    Data out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, stride, nullptr)) {
      png_image_free(&image);
      return std::nullopt;
    }
    out.resize(size);
    return out;
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return std::nullopt;
  }
}

}  // namespace platform
