/*
 * Writes small media files from computed patterns, so their contents follow entirely from the
 * arguments. Files come into being in two ways: writePng and writeWebp build all bytes in memory
 * and hand them to writeAll, which creates parent directories, while the JPEG, GIF, TIFF and movie
 * writers open the path themselves and need its directory to exist. writeExif edits a file in
 * place, so an image writer has to run on that path first. writeVideo is a thin front for
 * writeMovie, which carries the whole encode and mux sequence.
 */
#include "platform/imageio/testsupport/Fixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace platform::imageio::testing {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The pixels are a gradient that wraps at 256, so the picture has detail but no meaning. False
// comes from opening or closing the file; libjpeg's standard error handler exits the process on a
// fatal error instead of returning here.
bool writeJpeg(const fs::path& path, const JpegSpec& spec) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be attached before jpeg_create_compress, which can already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(spec.width);
  c.image_height = static_cast<JDIMENSION>(spec.height);
  c.input_components = spec.components;
  c.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also overwrite quality and
  // density, so those are set afterwards.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (spec.dpi > 0) {
    // Unit 1 means dots per inch. Without it the two numbers would be read only as a pixel aspect
    // ratio.
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(spec.dpi);
    c.Y_density = static_cast<UINT16>(spec.dpi);
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(spec.width * spec.components));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < spec.width * spec.components; ++x) {
      // Here x counts samples, not pixels, so the channels of one pixel differ by 7. Sample 40 of
      // row 10 is 280 + 30 = 310, which wraps to 54.
      row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((x * 7 + static_cast<int>(c.next_scanline) * 3) & 0xff);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Closing flushes what stdio still buffers, so a late write error shows up only in this result.
  return std::fclose(f) == 0;
}

namespace {

// Splits non-negative degrees into the three rationals that Exiv2 parses. For 33.8568 the whole
// part is 33, the rest is 51.408 minutes, and 0.408 minutes is 24.48 seconds, giving "33/1 51/1
// 2448/100". The hemisphere is not expressed here; the caller writes it as a separate reference
// tag.
std::string dms(double degrees) {
  const int d = static_cast<int>(degrees);
  const double minutes = (degrees - d) * 60;
  const int m = static_cast<int>(minutes);
  const int sHundredths = static_cast<int>(std::lround((minutes - m) * 60 * 100));
  std::ostringstream s;
  s << d << "/1 " << m << "/1 " << sHundredths << "/100";
  return s.str();
}

}  // namespace

// Edits the metadata of an existing image. Any exception, such as from a missing file or an
// unknown format, becomes false.
bool writeExif(const fs::path& path, const ExifSpec& spec) {
  try {
    auto image = Exiv2::ImageFactory::open(path.string());
    // Existing metadata is loaded first so that writeMetadata keeps it and only the fields set
    // below change.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    // The cast selects the unsigned 16-bit EXIF type; a plain int would be stored with a different
    // type.
    if (spec.orientation) exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(*spec.orientation);
    if (!spec.make.empty()) exif["Exif.Image.Make"] = spec.make;
    if (!spec.model.empty()) exif["Exif.Image.Model"] = spec.model;
    if (!spec.dateTimeOriginal.empty()) exif["Exif.Photo.DateTimeOriginal"] = spec.dateTimeOriginal;
    if (spec.iso) exif["Exif.Photo.ISOSpeedRatings"] = static_cast<std::uint16_t>(*spec.iso);
    // dms is reached only when rawLatitude is empty, and this condition then guarantees that
    // latitude holds a value.
    if (!spec.rawLatitude.empty() || spec.latitude) {
      Exiv2::URationalValue v;
      v.read(spec.rawLatitude.empty() ? dms(*spec.latitude) : spec.rawLatitude);
      // Unlike operator[], add does not replace an entry with the same key, so a second call on
      // the same file appends another latitude.
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &v);
      exif["Exif.GPSInfo.GPSLatitudeRef"] = spec.latitudeRef;
    }
    if (spec.longitude) {
      Exiv2::URationalValue v;
      v.read(dms(*spec.longitude));
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), &v);
      exif["Exif.GPSInfo.GPSLongitudeRef"] = spec.longitudeRef;
    }
    if (spec.altitude) {
      Exiv2::URationalValue v;
      // Altitude is kept to a tenth of a metre: 58.26 becomes 583/10. The rational is unsigned and
      // reference 0 means above sea level, so the value must not be negative.
      v.read(std::to_string(static_cast<long>(std::lround(*spec.altitude * 10))) + "/10");
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSAltitude"), &v);
      exif["Exif.GPSInfo.GPSAltitudeRef"] = static_cast<std::uint8_t>(0);
    }
    if (!spec.gpsTime.empty()) {
      int h = 0, m = 0, s = 0;
      // Parts that do not parse stay 0, so "10:30" is stored as 10/1 30/1 0/1.
      std::sscanf(spec.gpsTime.c_str(), "%d:%d:%d", &h, &m, &s);
      Exiv2::URationalValue v;
      v.read(std::to_string(h) + "/1 " + std::to_string(m) + "/1 " + std::to_string(s) + "/1");
      exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSTimeStamp"), &v);
    }
    image->writeMetadata();
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// Appends one PNG chunk: big-endian length, four-letter type, data, CRC. The length counts the
// data alone, whereas the CRC covers type and data, so an empty IEND has length 0 but still a CRC
// over its four letters.
void putChunk(std::string& out, const char* type, const std::string& data) {
  auto be = [&](std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  be(static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// Assembles the PNG by hand with zlib. Each row carries one filter byte before its samples, so a 3
// x 2 RGB image has 2 * (1 + 9) = 20 raw bytes.
bool writePng(const fs::path& path, int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    for (int x = 0; x < width * channels; ++x) raw.push_back(static_cast<char>((x + y) & 0xff));
  }
  // compressBound gives the worst case; compress2 then lowers size to the real length, and the
  // resize drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK) {
    return false;
  }
  z.resize(size);
  std::string ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}) {
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression, filter and interlace methods,
  // all 0.
  ihdr += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG requires IHDR first, pHYs before the image data, and IEND last.
  putChunk(png, "IHDR", ihdr);
  // 2835 pixels per metre: 72 dpi.
  putChunk(png, "pHYs", std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9));
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", "");
  writeAll(path, png);
  return true;
}

// Draws a one-pixel black and white checkerboard whose colours swap from one frame to the next, so
// neighbouring frames always differ.
bool writeGif(const fs::path& path, int width, int height, int frames) {
  int err = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (gif == nullptr) return false;
  GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  bool ok = EGifPutScreenDesc(gif, width, height, 1, 0, map) != GIF_ERROR;
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int f = 0; ok && f < frames; ++f) {
    // A null local map makes the frame use the screen's global colours.
    ok = EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < height; ++y) {
      for (int x = 0; x < width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>((x + y + f) & 1);
      ok = EGifPutLine(gif, line.data(), width) != GIF_ERROR;
    }
  }
  GifFreeMapObject(map);
  // The close stands on the left of && so that it runs, and frees gif, even after an earlier
  // failure.
  return EGifCloseFile(gif, &err) != GIF_ERROR && ok;
}

// Each page is a full RGB image at 300 dpi. TIFFWriteDirectory ends a page and starts an empty
// directory, which is why all tags are set again inside the loop.
bool writeTiff(const fs::path& path, int width, int height, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * 3));
  bool ok = true;
  for (int p = 0; ok && p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int y = 0; ok && y < height; ++y) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<std::uint8_t>(x + static_cast<std::size_t>(y));
      ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool writeWebp(const fs::path& path, int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
  std::uint8_t* out = nullptr;
  // The encoder allocates out and returns its length, or 0 on failure; the buffer must go back
  // through WebPFree.
  const std::size_t n = WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
  if (n == 0) return false;
  writeAll(path, std::string(reinterpret_cast<char*>(out), n));
  WebPFree(out);
  return true;
}

bool writeVideo(const fs::path& path, int width, int height, int frames, int fps, int rotationDegrees) {
  return writeMovie(path, width, height, frames, fps, rotationDegrees, "mp4", {});
}

// Encodes a moving grey gradient as MPEG-4 and muxes it. After the output context exists, a
// failing step clears ok, the later steps are skipped, and control still reaches the shared
// cleanup at the end.
bool writeMovie(const fs::path& path, int width, int height, int frames, int fps, int rotationDegrees,
                const char* container, const std::map<std::string, std::string>& tags) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, container, path.c_str()) < 0) return false;
  // Tags must be in the context before avformat_write_header.
  for (const auto& [k, v] : tags) av_dict_set(&oc->metadata, k.c_str(), v.c_str(), 0);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVStream* st = codec != nullptr ? avformat_new_stream(oc, nullptr) : nullptr;
  AVCodecContext* cc = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  bool ok = st != nullptr && cc != nullptr && frame != nullptr && pkt != nullptr;
  if (ok) {
    cc->width = width;
    cc->height = height;
    // One tick of the codec clock is one frame, so pts can simply be the frame index.
    cc->time_base = AVRational{1, fps};
    cc->framerate = AVRational{fps, 1};
    cc->pix_fmt = AV_PIX_FMT_YUV420P;
    cc->gop_size = 10;
    // Containers with this flag keep the codec configuration in their own header; the encoder must
    // know that before avcodec_open2.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(cc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, cc) >= 0;
    // Only a request: writing the header may replace the stream's time base, so drain rescales
    // every packet.
    st->time_base = cc->time_base;
  }
  if (ok && rotationDegrees != 0) {
    auto* matrix = static_cast<std::int32_t*>(av_malloc(9 * sizeof(std::int32_t)));
    av_display_rotation_set(matrix, rotationDegrees);  // clockwise here; reading it back gives counter-clockwise
    ok = av_stream_add_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, reinterpret_cast<uint8_t*>(matrix),
                                 9 * sizeof(std::int32_t)) >= 0;
  }
  ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(oc, nullptr) >= 0;
  if (ok) {
    frame->format = cc->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  // Takes packets until the encoder wants more input or has ended, both reported as negative
  // results. If the muxer chose 1/10240 at 10 fps, pts 3 becomes 3072 and a duration of 1 becomes
  // 1024.
  auto drain = [&]() {
    while (avcodec_receive_packet(cc, pkt) >= 0) {
      if (pkt->duration == 0) pkt->duration = 1;  // one frame, so the last frame counts in the duration
      av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
      pkt->stream_index = st->index;
      if (av_interleaved_write_frame(oc, pkt) < 0) ok = false;
    }
  };
  for (int i = 0; ok && i < frames; ++i) {
    // The encoder may still hold a reference to the previous picture; this gives the frame its own
    // buffer before it is overwritten.
    ok = av_frame_make_writable(frame) >= 0;
    for (int y = 0; y < height; ++y) {
      // Rows are linesize bytes apart, which can exceed width because of alignment padding.
      for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + i * 3);
    }
    // YUV 4:2:0 chroma planes have half the size each way, 32 x 24 for a 64 x 48 frame, and 128
    // means no colour.
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = 128;
        frame->data[2][y * frame->linesize[2] + x] = 128;
      }
    }
    frame->pts = i;
    ok = ok && avcodec_send_frame(cc, frame) >= 0;
    drain();
  }
  if (ok) {
    // A null frame tells the encoder that input has ended; the packets it held back must be
    // written before the trailer.
    avcodec_send_frame(cc, nullptr);
    drain();
    ok = av_write_trailer(oc) >= 0;
  }
  // avformat_free_context does not close the file, so it is closed first. The free calls below
  // accept null, which covers a partly failed setup.
  if (oc->pb != nullptr) avio_closep(&oc->pb);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&cc);
  avformat_free_context(oc);
  return ok;
}

}  // namespace platform::imageio::testing
