/*
 * Encodes pictures whose pixels come from a function of x and y, so a test can compute the colour
 * it expects at a position. A PixelFn such as quadrants or solid is sampled row by row into the
 * layout a format needs, then goes to that format's library or, for BMP, into a hand-built byte
 * string. RGB and CMYK JPEGs share compress, and a stream from encodeJpeg can also serve as the
 * thumbnail for writeExifThumbnail or the preview for writeDng. writeExifThumbnail changes an
 * existing file, while the other writers create theirs. Writers that go through writeAll get
 * missing directories created; those that pass the path to a library need the directory to exist.
 */
#include "platform/imageio/testsupport/ImageFixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/imageio/testsupport/Fixtures.h"

namespace platform::imageio::testing {
namespace fs = std::filesystem;

// The size is captured by value, so the function stays valid after this call returns. Halves round
// down: at width 5, columns 0 and 1 are left and 2 to 4 are right.
PixelFn quadrants(int width, int height) {
  return [width, height](int x, int y) -> Rgba {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!right && !bottom) return {255, 0, 0, 255};
    if (right && !bottom) return {0, 255, 0, 255};
    if (!right && bottom) return {0, 0, 255, 255};
    return {255, 255, 255, 255};
  };
}

// Ignores the position, so the same function fits images of any size.
PixelFn solid(Rgba colour) {
  return [colour](int, int) { return colour; };
}

namespace {

// One JPEG through libjpeg: 3 (RGB) or 4 (CMYK, with the Adobe marker) components a pixel from `pixel`.
std::string compress(int width, int height, int components, int quality, const std::string& icc,
                     const std::function<void(int x, int y, std::uint8_t* out)>& pixel) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer and replaces it as the output grows; buffer and size are final
  // only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  // Needs in_color_space beforehand and resets quality, marker and sampling settings, so those
  // follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (components == 4) {
    cinfo.write_Adobe_marker = TRUE;
  } else {
    // No chroma subsampling: quadrant colours stay exact away from their edges.
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (!icc.empty()) {
    // The profile markers have to come after the start of compression and before the first
    // scanline.
    jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.data()), static_cast<unsigned>(icc.size()));
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    // The callback receives the address of its own pixel and must fill exactly `components` bytes
    // there.
    for (int x = 0; x < width; ++x) pixel(x, y, &row[static_cast<std::size_t>(x) * components]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The bytes are copied out before the buffer, which came from malloc, is released with free.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace

// Copies the first three bytes of each pixel, so alpha is dropped. JPEG stays lossy even at high
// quality, so comparisons need a tolerance, above all near colour edges.
std::string encodeJpeg(int width, int height, const PixelFn& fn, int quality, const std::string& icc) {
  return compress(width, height, 3, quality, icc, [&](int x, int y, std::uint8_t* out) {
    std::memcpy(out, fn(x, y).data(), 3);
  });
}

bool writeJpegPixels(const fs::path& path, int width, int height, const PixelFn& fn, int quality,
                     const std::string& icc) {
  writeAll(path, encodeJpeg(width, height, fn, quality, icc));
  // Reads the size back from disk, so an empty file counts as a failure; file_size throws if the
  // file does not exist.
  return fs::file_size(path) > 0;
}

bool writeCmykJpeg(const fs::path& path, int width, int height, std::array<std::uint8_t, 4> cmyk) {
  // Adobe's writers store inverted values (255 = no ink).
  writeAll(path, compress(width, height, 4, 95, {}, [&](int, int, std::uint8_t* out) {
    // Pure red ink values {0, 255, 255, 0} are stored as 255, 0, 0, 255.
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(255 - cmyk[c]);
  }));
  return true;
}

// The file must already be an image that Exiv2 can open. Any exception from reading or writing it
// becomes false.
bool writeExifThumbnail(const fs::path& path, const std::string& jpeg) {
  try {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    // This is a copy: the thumbnail helper edits it, and nothing reaches the image until
    // setExifData puts it back.
    Exiv2::ExifData exif = image->exifData();
    Exiv2::ExifThumb thumb(exif);
    thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.data()), static_cast<long>(jpeg.size()));
    image->setExifData(exif);
    image->writeMetadata();
    return true;
  } catch (...) {
    return false;
  }
}

// Builds the profile in memory with lcms2 and returns its serialized bytes, ready for the icc
// argument of encodeJpeg.
std::string wideGamutProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  // Each entry is x, y and luminance; the white point above is D65.
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  // The exponent is exactly 563/256. One curve serves all three channels, and the profile keeps
  // its own copy, so it can be freed once.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", "Wide Test RGB");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsUInt32Number size = 0;
  // With a null buffer the call only reports the size needed; the second call fills a string of
  // that length.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string out(size, '\0');
  cmsSaveProfileToMem(p, out.data(), &size);
  cmsCloseProfile(p);
  return out;
}

// Uses libpng's simplified API on a tightly packed pixel array. Without alpha only three bytes a
// pixel are copied and the fourth is dropped.
bool writePngPixels(const fs::path& path, int width, int height, const PixelFn& fn, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = fn(x, y);
      std::memcpy(&pixels[(static_cast<std::size_t>(y) * width + x) * channels], p.data(), channels);
    }
  }
  // A row stride of 0 lets libpng derive it from width and format, which matches the unpadded
  // array.
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// Builds an uncompressed 24-bit BMP: a 14-byte file header, a 40-byte info header, then the rows.
// Header fields not set below keep the zero from the initial fill.
bool writeBmpPixels(const fs::path& path, int width, int height, const PixelFn& fn) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, so the stride is 16.
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string out(54 + static_cast<std::size_t>(stride) * height, '\0');
  // BMP numbers are little-endian, lowest byte first.
  auto put32 = [&](std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[o + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  // One colour plane and, in the next field, 24 bits a pixel; both are 16-bit fields whose high
  // byte is already 0.
  out[26] = 1;
  out[28] = 24;
  for (int y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first. In an image 4 rows high, y = 0 lands
    // in the last stored row, index 3.
    const std::size_t row = 54 + static_cast<std::size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const Rgba p = fn(x, y);
      // Samples go out as blue, green, red, the reverse of Rgba.
      out[row + x * 3] = static_cast<char>(p[2]);
      out[row + x * 3 + 1] = static_cast<char>(p[1]);
      out[row + x * 3 + 2] = static_cast<char>(p[0]);
    }
  }
  writeAll(path, out);
  return true;
}

// The orientation is written only as a tag. Pixels are stored just as `fn` gives them, so turning
// the picture is left to the reader.
bool writeTiffPixels(const fs::path& path, int width, int height, const PixelFn& fn, int orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  // A strip as tall as the image keeps all rows in one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  bool ok = true;
  for (int y = 0; y < height && ok; ++y) {
    for (int x = 0; x < width; ++x) std::memcpy(&row[static_cast<std::size_t>(x) * 3], fn(x, y).data(), 3);
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// Lossless, so visible pixels come back exactly. With the encoder's default settings the RGB of
// fully transparent pixels may change, so compare only their alpha.
bool writeWebpPixels(const fs::path& path, int width, int height, const PixelFn& fn) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::memcpy(&rgba[(static_cast<std::size_t>(y) * width + x) * 4], fn(x, y).data(), 4);
  }
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
  if (size == 0) return false;
  writeAll(path, std::string(reinterpret_cast<char*>(out), size));
  WebPFree(out);
  return true;
}

// Each colour is one entry of a two-colour palette, and frame f is filled with index f. GIF
// palettes hold no alpha, so the fourth byte of both colours is unused.
bool writeTwoFrameGif(const fs::path& path, int width, int height, Rgba first, Rgba second) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  GifColorType colors[2] = {{first[0], first[1], first[2]}, {second[0], second[1], second[2]}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, map) != GIF_ERROR;
  // The delay is in hundredths of a second, so 10 shows each frame for 100 ms.
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 10, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  const std::size_t extLength = EGifGCBToExtension(&gcb, ext);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int f = 0; ok && f < 2; ++f) {
    // A graphics control block applies only to the image that follows, so it is written again
    // before each frame.
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) != GIF_ERROR;
    // The second frame is narrower than the screen. An odd width rounds down: at 5, it covers
    // columns 0 and 1.
    const int w = f == 0 ? width : width / 2;
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, height, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < height; ++y) {
      std::fill(line.begin(), line.begin() + w, static_cast<GifPixelType>(f));
      ok = EGifPutLine(gif, line.data(), w) != GIF_ERROR;
    }
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

// A test can tell which frame it decoded from the colour alone, up to 256 frames; after that the
// colours repeat.
bool writeNumberedGif(const fs::path& path, int width, int height, int frames) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  GifColorType colors[256];
  // Entry i encodes its own index: frame 3 shows (3, 252, 0), and frame 256 looks like frame 0
  // again.
  for (int i = 0; i < 256; ++i) colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 0};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 5, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  const std::size_t extLength = EGifGCBToExtension(&gcb, ext);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int f = 0; ok && f < frames; ++f) {
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) != GIF_ERROR;
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    std::fill(line.begin(), line.end(), static_cast<GifPixelType>(f % 256));
    for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

// Encodes one RGB image, dropping alpha. HEVC is lossy here, so decoded colours are close to those
// of `fn` but not exact.
bool writeHeic(const fs::path& path, int width, int height, const PixelFn& fn) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return false;
  }
  heif_encoder_set_lossy_quality(encoder, 95);
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y) {
    // libheif chooses the row stride, which may exceed width * 3, so rows are addressed through
    // it.
    for (int x = 0; x < width; ++x) std::memcpy(plane + static_cast<std::size_t>(y) * stride + x * 3, fn(x, y).data(), 3);
  }
  bool ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok;
  // Encoding only adds the image to the context; the file is created by this call.
  ok = ok && heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return ok;
}

// Writes two TIFF directories in a fixed order, the preview and then the mosaic. The preview size
// arguments are not checked against the JPEG stream, so the caller must pass its real dimensions.
bool writeDng(const fs::path& path, int width, int height, const std::string& preview, int previewWidth,
              int previewHeight, int orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  static const std::uint8_t kDngVersion[4] = {1, 4, 0, 0};
  std::uint64_t subIfd = 0;
  // IFD0: the preview, stored as one strip holding a whole JPEG stream.
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, previewWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, previewHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_OJPEG);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, previewHeight);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(tif, TIFFTAG_MAKE, "Orvane");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test DNG");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, kDngVersion);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Orvane Test DNG");
  // Reserves one SubIFD with a zero offset. libtiff makes the next directory written that SubIFD
  // and fills in its position, so the mosaic must follow directly.
  TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
  // Raw writing stores the stream unchanged; TIFFWriteEncodedStrip would try to compress it. The
  // const_cast only satisfies libtiff's signature.
  bool ok = TIFFWriteRawStrip(tif, 0, const_cast<char*>(preview.data()), static_cast<tmsize_t>(preview.size())) >= 0;
  // Closes IFD0. Tags set from here on belong to the mosaic.
  ok = ok && TIFFWriteDirectory(tif) == 1;
  // SubIFD 0: the mosaic.
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  static const std::uint16_t kRepeat[2] = {2, 2};
  // Colour codes 0 red, 1 green, 2 blue, read row by row over the 2 x 2 tile: R G on top, G B
  // below.
  static const std::uint8_t kPattern[4] = {0, 1, 1, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kRepeat);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, kPattern);
  // Every sensor sample has the same value, so one row buffer serves the whole mosaic.
  std::vector<std::uint16_t> row(static_cast<std::size_t>(width), 2000);
  for (int y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  return ok;
}

// Three frames at 10 fps make a 0.3 second movie without rotation; the tags are the part that
// matters to a caller.
bool writeTaggedMovie(const fs::path& path, int width, int height, const std::map<std::string, std::string>& tags) {
  return writeMovie(path, width, height, 3, 10, 0, "mov", tags);
}

}  // namespace platform::imageio::testing
