// Picture decoders of the platform layer: the portable PNG and JPEG loaders (straight RGB/RGBA) and the picture
// decoder behind texture loading (JPEG, PNG, GIF to premultiplied RGBA). Pictures are outside input: every size is
// checked in 64 bits before anything is allocated, and no decoder writes past its buffer whatever the file holds.
// libpng and libjpeg report fatal errors by longjmp; the functions that set the jump keep only plain data alive
// across it.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform_p.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/imageio/GifLibrary.h"

namespace ky2d {
namespace {

// Gate for each decoder, run on the header's size before a picture is created; path serves only
// the log. The sizes passed in fit 32 bits, so their product cannot overflow 64. 16384 x 16384 is
// exactly the limit and passes; one more column is refused.
bool sizeAllowed(std::uint64_t width, std::uint64_t height, const char* path) {
  if (width == 0 || height == 0) {
    vxlog_error(nullptr, "image file '%s' has no pixels", path);
    return false;
  }
  if (width * height > VxImage::kMaxPixels) {
    vxlog_error(nullptr, "image file '%s' of %llu x %llu pixels is too large", path,
                static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return false;
  }
  return true;
}

// Scales colour by alpha in place. The picture must be RGBA with a buffer, since the loop steps 4
// bytes per pixel without checking; a second call would darken translucent pixels again.
void premultiply(VxImage& image) {
  std::uint8_t* p = image.pixels();
  const std::uint64_t n = static_cast<std::uint64_t>(image.width()) * image.height();
  for (std::uint64_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    // Adding 127 rounds to nearest instead of down: 201 at alpha 128 is 25728 / 255 = 100.9, and
    // (25728 + 127) / 255 gives 101. Alpha 0 clears the colour.
    p[0] = static_cast<std::uint8_t>((p[0] * a + 127) / 255);
    p[1] = static_cast<std::uint8_t>((p[1] * a + 127) / 255);
    p[2] = static_cast<std::uint8_t>((p[2] * a + 127) / 255);
  }
}

// ---- PNG -------------------------------------------------------------------------------------------------------

struct PngSource {
  // Exactly one of stream and bytes is set; pngRead prefers the stream.
  VxInstream* stream = nullptr;               // vxload_png
  const std::vector<std::uint8_t>* bytes = nullptr;  // vxload_picture
  // Next byte to hand out from bytes. It must start at 8, after the signature that the caller has
  // already checked; the stream keeps its own position.
  size_t offset = 0;
};

// Read callback of libpng: it delivers all the bytes asked for or raises an error. png_error does
// not return, so the code after a failed check is not reached.
void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->stream) {
    // The stream's read takes an int, so a larger request is refused before the cast could change
    // its value.
    if (length > 0x7fffffff || src->stream->read(data, static_cast<int>(length)) != static_cast<int>(length))
      png_error(png, "Error reading PNG.");
    return;
  }
  // Compares with what is left instead of adding to offset, so a huge length cannot overflow the
  // sum. offset moves only after this check and so never passes the end.
  if (src->bytes->size() - src->offset < length) png_error(png, "Error reading PNG.");
  std::memcpy(data, src->bytes->data() + src->offset, length);
  src->offset += length;
}

// libpng requires an error handler that does not return; this one jumps to the setjmp in
// pngDecode. The message is dropped because the loader logs job.failure instead.
void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

struct PngJob {
  const char* path;
  PngSource* source;
  int mode;
  bool premultiplied;  // vxload_picture: always RGBA, premultiplied
  // Stays set when decoding fails after the picture was created. Both loaders put it into a smart
  // pointer before they look at the result, which frees it on every path.
  VxImage* image = nullptr;
  // Either a printf format with one %s for the path, or the bare word "unsupported", a marker that
  // the loaders compare and never print.
  const char* failure = nullptr;
  // Colour type after the conversions, kept for the loader's message; -1 until they are set up.
  int colourType = -1;
};

// Runs the libpng read; on a libpng error returns false with job.image still owned by the job.
bool pngDecode(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) {
    job.failure = "Failed to create PNG structure for reading PNG file '%s'.";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    job.failure = "Failed to create PNG info structure for PNG file '%s'.";
    return false;
  }
  // Assigned after setjmp and read after the jump, so it must be volatile or its value would be
  // indeterminate there. It is a plain pointer because longjmp may not skip the destructor of a
  // local vector.
  std::vector<png_bytep>* volatile rows = nullptr;
  // Reached a second time when libpng fails in any call below. rows is still null if the failure
  // came early, and deleting null does nothing.
  if (setjmp(png_jmpbuf(png))) {
    delete rows;
    png_destroy_read_struct(&png, &info, nullptr);
    job.failure = "Failed to set up error handling for reading PNG file '%s'.";
    return false;
  }
  png_set_read_fn(png, job.source, pngRead);
  // The callers have consumed the 8 signature bytes; without this libpng would look for them again
  // in the data that follows.
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!sizeAllowed(width, height, job.path)) {
    png_destroy_read_struct(&png, &info, nullptr);
    job.failure = "Failed to load file '%s'; not a valid PNG.";
    return false;
  }
  // The header is enough for the size, so no pixel data is read and the picture has no buffer.
  if (job.mode == kVxLoadSizeOnly) {
    job.image = new VxImage(width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // These conversions reduce the PNG variants to 8 bits per channel RGB or RGBA: 16-bit samples
  // are cut to 8, packed pixels and palettes are expanded, transparency entries become alpha and
  // grey becomes RGB.
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  // Adds an opaque alpha byte to pictures that have none, so premultiply can count on 4 bytes per
  // pixel.
  if (job.premultiplied) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the conversions and precede the queries below: from here libpng reports the colour
  // type and row size of the converted output, not of the file.
  png_read_update_info(png, info);
  job.colourType = png_get_color_type(png, info);
  int format = 0;
  if (job.colourType == PNG_COLOR_TYPE_RGB) format = kVxImageRGB;
  else if (job.colourType == PNG_COLOR_TYPE_RGB_ALPHA) format = kVxImageRGBA;
  if (format == 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    job.failure = "unsupported";
    return false;
  }
  job.image = new VxImage(width, height, format);
  // libpng writes rowbytes into each row, so the two sizes must agree before any row is read. An
  // RGB picture 100 pixels wide needs 300 on both sides.
  if (!job.image->pixels() || png_get_rowbytes(png, info) != job.image->rowBytes()) {
    png_destroy_read_struct(&png, &info, nullptr);
    job.failure = "Failed to load file '%s'; not a valid PNG.";
    return false;
  }
  // png_read_image wants one pointer per row and fills the rows directly in the picture, over
  // several passes when the file is interlaced.
  rows = new std::vector<png_bytep>(height);
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = job.image->pixels() + static_cast<size_t>(y) * job.image->rowBytes();
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  delete rows;
  // Cleared so that the error branch could not delete the same vector twice.
  rows = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG ------------------------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to mgr, and jpegErrorExit casts it back to
  // the whole struct to reach jump.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg expects error_exit not to return, so control goes back to the setjmp in jpegDecode,
// which destroys the decoder and reports failure.
void jpegErrorExit(j_common_ptr cinfo) {
  vxlog_error(nullptr, "jpeg_mem_error_exit() called !!!");
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Keeps libjpeg from printing its messages to stderr.
void jpegOutputMessage(j_common_ptr) {}

struct JpegJob {
  const char* path;
  const std::uint8_t* data;
  size_t size;
  int mode;
  bool picture;  // vxload_picture: RGBA with grey and CMYK expanded; otherwise RGB as libjpeg converts it
  // As with PNG, it may be set although decoding failed; the loader takes ownership in both cases.
  VxImage* image = nullptr;
};

bool jpegDecode(JpegJob& job) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // Zeroed so that jpeg_destroy_decompress finds no memory manager and does nothing if creating
  // the decoder itself fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.output_message = jpegOutputMessage;
  // Set before the decoder is created, because that call can already report an error through the
  // jump.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(job.data), static_cast<unsigned long>(job.size));
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height, job.path)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (job.mode == kVxLoadSizeOnly) {
    job.image = new VxImage(cinfo.image_width, cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so the picture loader asks for
  // CMYK and converts each line itself. With job.picture false, such a file ends in the error jump
  // and the load fails.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (job.picture) cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  else cinfo.out_color_space = JCS_RGB;
  // No scaling, so the output has the size that was checked above.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  jpeg_start_decompress(&cinfo);
  const unsigned w = cinfo.output_width, h = cinfo.output_height;
  const int comps = cinfo.output_components;
  job.image = new VxImage(w, h, job.picture ? kVxImageRGBA : kVxImageRGB);
  // Each scan line is written straight into the picture: its components must match the picture's row exactly.
  if (!job.image->pixels() || static_cast<std::uint64_t>(w) * static_cast<unsigned>(comps) != job.image->rowBytes()) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < h) {
    // Computed before the read, because jpeg_read_scanlines advances output_scanline, which also
    // ends the loop.
    std::uint8_t* out = job.image->pixels() + static_cast<size_t>(cinfo.output_scanline) * job.image->rowBytes();
    JSAMPROW rowPtr = out;
    jpeg_read_scanlines(&cinfo, &rowPtr, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted; plain CMYK is converted the textbook way.
      for (unsigned x = 0; x < w; ++x) {
        std::uint8_t* p = out + x * 4;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        // Brings both kinds to the same form, where 255 means no ink. Plain CMYK 0, 0, 0, 0
        // becomes 255 four times and gives 255 * 255 / 255 = 255, white; full black ink makes k 0
        // and the pixel black. Four CMYK bytes are replaced by four RGBA bytes in place.
        if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
        p[0] = static_cast<std::uint8_t>(c * k / 255);
        p[1] = static_cast<std::uint8_t>(m * k / 255);
        p[2] = static_cast<std::uint8_t>(y * k / 255);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- GIF -------------------------------------------------------------------------------------------------------

struct GifSource {
  const std::vector<std::uint8_t>* bytes;
  // Position of the next unread byte; gifRead never moves it past the end.
  size_t offset;
};

// Read callback of giflib. Near the end it returns fewer bytes than asked, which giflib takes as a
// read error.
int gifRead(GifFileType* gif, GifByteType* buffer, int length) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (length <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(length), src->bytes->size() - src->offset);
  std::memcpy(buffer, src->bytes->data() + src->offset, n);
  src->offset += n;
  return static_cast<int>(n);
}

// The first frame of a GIF on a transparent canvas of the logical screen (grown to hold the frame).
std::shared_ptr<VxImage> decodeGif(const std::vector<std::uint8_t>& bytes, const std::string& path, int mode) {
  GifSource src{&bytes, 0};
  int error = 0;
  const auto* gifFunctions = platform::imageio::gifLibrary();  // null when giflib cannot be loaded
  GifFileType* gif = gifFunctions != nullptr ? gifFunctions->DGifOpen(&src, gifRead, &error) : nullptr;
  if (!gif) {
    vxlog_error(nullptr, "Failed to load file '%s'; not a valid GIF.", path.c_str());
    return nullptr;
  }
  // Closes the GIF on every return below; an error while closing is ignored.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(gif, [](GifFileType* g) {
    int e = 0;
    platform::imageio::giflib().DGifCloseFile(g, &e);
  });
  // -1 matches no colour index, so nothing is transparent unless an extension before the frame
  // says so.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    // The end of the file and a damaged record both leave the loop and end in the message after
    // it.
    if (gifFunctions->DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (gifFunctions->DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      // ext[0] is the block's length, bit 0 of ext[1] says whether a transparent index exists, and
      // ext[4] holds it. The length is checked before the later bytes are used.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 0x01)) transparent = ext[4];
      // An extension is a chain of blocks. It has to be read to its end, where ext becomes null,
      // before the next record can be asked for.
      while (ext) {
        if (gifFunctions->DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return nullptr;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (gifFunctions->DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0) break;
    // A frame may stick out of the logical screen. With a screen 100 wide, Left 80 and Width 40,
    // the canvas becomes 120 wide, so the writes below stay inside it.
    const std::uint64_t sw = std::max<std::uint64_t>(gif->SWidth, static_cast<std::uint64_t>(d.Left) + d.Width);
    const std::uint64_t sh = std::max<std::uint64_t>(gif->SHeight, static_cast<std::uint64_t>(d.Top) + d.Height);
    if (!sizeAllowed(sw, sh, path.c_str())) return nullptr;
    if (mode == kVxLoadSizeOnly) return std::make_shared<VxImage>(static_cast<unsigned>(sw), static_cast<unsigned>(sh));
    // The frame's own colour table takes precedence over the one shared by the file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0) break;
    auto image = std::make_shared<VxImage>(static_cast<unsigned>(sw), static_cast<unsigned>(sh), kVxImageRGBA);
    if (!image->pixels()) return nullptr;
    // Zero bytes are transparent black, which is what remains outside the frame, at transparent
    // pixels and in rows that a truncated file lacks.
    std::memset(image->pixels(), 0, image->byteCount());
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    // Interlaced frames store rows in four passes.
    std::vector<int> order;
    if (d.Interlace) {
      // For a height of 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each
      // row once, in the order the file stores them.
      const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = starts[p]; y < d.Height; y += steps[p]) order.push_back(y);
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    for (int y : order) {
      // A truncated file keeps what it has.
      if (gifFunctions->DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return image;
      std::uint8_t* out = image->pixels() + (static_cast<size_t>(d.Top + y) * sw + static_cast<size_t>(d.Left)) * 4;
      for (int x = 0; x < d.Width; ++x, out += 4) {
        const int index = line[static_cast<size_t>(x)];
        // Skipped pixels keep the canvas's transparent zero. An index beyond the colour table is
        // treated the same way, so Colors is not read past its end.
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        out[0] = c.Red;
        out[1] = c.Green;
        out[2] = c.Blue;
        out[3] = 255;
      }
    }
    return image;
  }
  vxlog_error(nullptr, "Failed to load file '%s'; no picture in the GIF.", path.c_str());
  return nullptr;
}

}  // namespace

// ---- portable loaders (straight RGB / RGBA) ---------------------------------------------------------------------

VxImage* vxload_png(const char* path, int mode) {
  std::unique_ptr<VxInstreamFile> stream(VxInstreamFile::create(path));
  if (!stream || !stream->open()) {
    vxlog_error(nullptr, "Failed to open image file '%s'.", path ? path : "");
    return nullptr;
  }
  png_byte signature[8];
  // Takes the 8 signature bytes off the stream, which pngDecode relies on when it tells libpng
  // that they are gone.
  if (stream->read(signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    vxlog_error(nullptr, "Failed to load file '%s'; not a valid PNG.", path);
    return nullptr;
  }
  PngSource source;
  source.stream = stream.get();
  PngJob job{path, &source, mode, false};
  const bool ok = pngDecode(job);
  // Takes ownership before ok is tested, so a half-read picture is freed on the failure return.
  std::unique_ptr<VxImage> image(job.image);
  stream->close();
  if (!ok) {
    if (job.failure && std::strcmp(job.failure, "unsupported") == 0)
      vxlog_error(nullptr, "Unsupported PNG color type (%d) for image file '%s'.", job.colourType, path);
    else if (job.failure)
      vxlog_error(nullptr, job.failure, path);
    return nullptr;
  }
  return image.release();
}

VxImage* vxload_jpeg(const char* path, int mode) {
  std::unique_ptr<VxInstreamFile> stream(VxInstreamFile::create(path));
  if (!stream || !stream->open()) {
    vxlog_error(nullptr, "Failed to open image file '%s'.", path ? path : "");
    return nullptr;
  }
  stream->close();
  // The whole file is decoded from memory, read with its size bounded.
  const std::string file = path[0] == '/' ? std::string(path) : std::string(path + 7);
  std::vector<std::uint8_t> bytes;
  if (!vxread_file_bounded(file, bytes)) {
    vxlog_error(nullptr, "Failed to open image file '%s'.", path);
    return nullptr;
  }
  // The last value asks for plain RGB output without alpha. bytes must outlive the call, since
  // libjpeg reads from it directly.
  JpegJob job{path, bytes.data(), bytes.size(), mode, false};
  const bool ok = jpegDecode(job);
  std::unique_ptr<VxImage> image(job.image);
  return ok ? image.release() : nullptr;
}

// Chooses the loader by the lower-cased text after the last dot. Any other ending, GIF included,
// gives null without a log line. The caller owns the returned picture.
VxImage* vxload_image_file(const char* path, int mode) {
  if (!path) return nullptr;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return nullptr;
  std::string ext(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Every mode other than size-only is treated as a texture load.
  const int m = mode == kVxLoadSizeOnly ? kVxLoadSizeOnly : kVxLoadTexture;
  if (ext == "jpeg" || ext == "jpg") return vxload_jpeg(path, m);
  if (ext == "png") return vxload_png(path, m);
  return nullptr;
}

// Needs a current GL context unless only the size is wanted. In that case width and height are
// written and the other fields of info stay as they were. Otherwise the new texture's id goes to
// the caller in info, and the CPU picture is freed on return.
bool vxload_image_texture(VxTextureInfo& info, const char* path, int mode) {
  std::unique_ptr<VxImage> image(vxload_image_file(path, mode));
  if (!image) return false;
  if (mode == kVxLoadSizeOnly) {
    info.width = static_cast<std::int32_t>(image->width());
    info.height = static_cast<std::int32_t>(image->height());
    return true;
  }
  if (!image->pixels()) return false;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Only level 0 is uploaded, so the minifying filter must not use mipmaps; with GL's default one
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows have no padding, while GL assumes a multiple of 4 by default. An RGB row 5 pixels wide
  // has 15 bytes, and GL would step 16 and skew the picture.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = image->format() == kVxImageRGB ? GL_RGB : GL_RGBA;
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(image->width()),
               static_cast<GLsizei>(image->height()), 0, format, GL_UNSIGNED_BYTE, image->pixels());
  info = {0, static_cast<std::int32_t>(image->width()), static_cast<std::int32_t>(image->height()), texture, false};
  return true;
}

// ---- picture decoder (premultiplied RGBA) -----------------------------------------------------------------------

std::shared_ptr<VxImage> vxload_picture(const std::string& path, int mode) {
  std::vector<std::uint8_t> bytes;
  if (!vxread_file_bounded(path, bytes)) {
    vxlog_error(nullptr, "Failed to open image file '%s'.", path.c_str());
    return nullptr;
  }
  const int m = mode == kVxLoadSizeOnly ? kVxLoadSizeOnly : kVxLoadTexture;
  // The content decides the decoder, not the name: a PNG saved as .jpg still loads.
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    JpegJob job{path.c_str(), bytes.data(), bytes.size(), m, true};
    const bool ok = jpegDecode(job);
    std::shared_ptr<VxImage> image(job.image);
    return ok ? image : nullptr;
  }
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    PngSource source;
    source.bytes = &bytes;
    // png_sig_cmp above looked at the bytes without consuming them, so the source skips them here.
    source.offset = 8;
    PngJob job{path.c_str(), &source, m, true};
    const bool ok = pngDecode(job);
    std::shared_ptr<VxImage> image(job.image);
    if (!ok) {
      if (job.failure && std::strcmp(job.failure, "unsupported") != 0) vxlog_error(nullptr, job.failure, path.c_str());
      return nullptr;
    }
    // Only for a full load: a size-only picture has a null buffer, which premultiply would write
    // through. The JPEG branch needs no such step because its alpha is 255 throughout.
    if (m == kVxLoadTexture) premultiply(*image);
    return image;
  }
  // The first four characters are common to both GIF versions, 87a and 89a.
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0) {
    auto image = decodeGif(bytes, path, m);
    if (image && m == kVxLoadTexture) premultiply(*image);
    return image;
  }
  vxlog_error(nullptr, "Failed to load file '%s'; not a JPEG, PNG or GIF picture.", path.c_str());
  return nullptr;
}

}  // namespace ky2d
