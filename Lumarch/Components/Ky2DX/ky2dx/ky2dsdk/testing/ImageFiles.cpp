/*
 * Writes PNG, JPEG and GIF files in a chosen pixel layout, and reads and writes plain bytes. The
 * picture writers share one path: open the file, describe the format, feed the rows top first,
 * then finish the stream and close it. The libraries fix that order, since the header settings
 * must be complete before the first row. A file that cannot be opened makes a writer return false.
 */
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"

#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace ky2d::testing {

bool writePng(const std::string& path, const Rgba& picture, PngKind kind) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns nonzero. The jump
  // point must therefore be set before the header and row calls below. The file is closed but
  // stays on disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  // The defaults describe RGBA; each line below changes just what its kind needs. A palette row
  // holds one index per pixel, so it counts as one channel.
  int type = PNG_COLOR_TYPE_RGBA, depth = 8, channels = 4;
  if (kind == PngKind::RGB) type = PNG_COLOR_TYPE_RGB, channels = 3;
  if (kind == PngKind::Grey) type = PNG_COLOR_TYPE_GRAY, channels = 1;
  if (kind == PngKind::Grey16) type = PNG_COLOR_TYPE_GRAY, channels = 1, depth = 16;
  if (kind == PngKind::Palette) type = PNG_COLOR_TYPE_PALETTE, channels = 1;
  png_set_IHDR(png, info, picture.width, picture.height, depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(picture.height));
  if (kind == PngKind::Palette) {
    // Up to 256 distinct colours of the picture, in order of appearance.
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        // Alpha is part of the match, so the same RGB with two different alphas takes two palette
        // entries.
        const std::uint8_t* p = picture.at(x, y);
        size_t i = 0;
        for (; i < palette.size(); ++i)
          if (palette[i].red == p[0] && palette[i].green == p[1] && palette[i].blue == p[2] && alphas[i] == p[3])
            break;
        if (i == palette.size() && palette.size() < 256) {
          palette.push_back({p[0], p[1], p[2]});
          alphas.push_back(p[3]);
        }
        // For a new colour, i is the old palette size and so the index of the entry just added.
        // Once 256 entries exist, an unseen colour ends the search with i = 256 and is written as
        // index 255, the last entry.
        rows[static_cast<size_t>(y)].push_back(static_cast<png_byte>(std::min<size_t>(i, 255)));
      }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // One alpha per palette entry, in the same order. Both tables must be set before
    // png_write_info puts them in the file.
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  } else {
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const std::uint8_t* p = picture.at(x, y);
        for (int c = 0; c < channels; ++c) {
          rows[static_cast<size_t>(y)].push_back(p[c]);
          // Repeating the byte widens 8 bits to 16 over the full range: 0x80 becomes 0x8080 and
          // 255 becomes 65535. Both bytes are equal, so byte order does not matter.
          if (depth == 16) rows[static_cast<size_t>(y)].push_back(p[c]);
        }
      }
  }
  png_write_info(png, info);
  for (auto& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return true;
}

bool writeJpeg(const std::string& path, const Rgba& picture, JpegKind kind, int quality) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  // This count also sets the row length and the pixel stride in the loop below, so it must agree
  // with the colour space.
  cinfo.input_components = kind == JpegKind::Grey ? 1 : kind == JpegKind::CMYK ? 4 : 3;
  cinfo.in_color_space = kind == JpegKind::Grey ? JCS_GRAYSCALE : kind == JpegKind::CMYK ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Stores the four channels as given, without conversion to YCCK. It has to follow
  // jpeg_set_defaults, which picks a colour space itself.
  if (kind == JpegKind::CMYK) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Full-resolution chroma, so that colours survive for comparison.
  for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(picture.width) * cinfo.input_components);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      if (kind == JpegKind::Grey) row[static_cast<size_t>(x)] = p[0];
      else if (kind == JpegKind::RGB)
        for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x * 3 + c)] = p[c];
      else {
        // libjpeg writes an Adobe marker for CMYK, whose values are stored inverted: with no black ink (K stored
        // as 255) the stored C, M, Y are the R, G, B values themselves.
        for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x * 4 + c)] = p[c];
        row[static_cast<size_t>(x * 4 + 3)] = 255;
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
  return true;
}

bool writeGif(const std::string& path, int width, int height, const unsigned char* indices, int transparent,
              int screenW, int screenH, int left, int top) {
  int error = 0;
  // The false lets an existing file be overwritten.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  // Indices 0 to 3 stand for red, green, blue and white, the same order as the corners made by
  // quadrants().
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, screenW, screenH, 2, 0, map);
  // Index 0 is a valid transparent colour, so only negative values mean none. The extension
  // applies to the image that follows it, so it must be written before the image descriptor.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  // Not interlaced, so rows go out in plain order; without a local map the frame uses the global
  // palette.
  EGifPutImageDesc(gif, left, top, width, height, false, nullptr);
  for (int y = 0; y < height; ++y)
    EGifPutLine(gif, const_cast<GifPixelType*>(indices + static_cast<size_t>(y) * width), width);
  // giflib keeps its own copy of the map, so the one made here is freed here.
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return true;
}

bool writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here as false, because the stream stays in its failed state.
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ky2d::testing
