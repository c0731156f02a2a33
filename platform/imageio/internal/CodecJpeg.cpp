// JPEG through libjpeg-turbo. Fatal codec errors longjmp back to decodeJpeg (libjpeg's default handler would end
// the process); warnings are dropped. Reduced-scale decoding uses libjpeg's DCT scaling at 1/8, 1/4 or 1/2.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ColorProfile.h"

namespace platform::imageio {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
void outputMessage(j_common_ptr) {}

// A damaged progressive file can hold thousands of tiny scans that each cost a full pass; stop at a bound no
// real file reaches.
constexpr int kMaxScans = 1000;
void progressMonitor(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      cinfo->err->msg_code = JERR_BAD_SCAN_SCRIPT;
      (*cinfo->err->error_exit)(cinfo);
    }
  }
}

// Writes the failure text outside the decoder's frame, so that no string temporary lives in the function that
// calls setjmp (GCC cannot tell such a temporary is never used after a longjmp).
[[gnu::noinline]] void setFailure(std::string& failure, const char* text, const char* detail = "") {
  failure = std::string(text) + detail;
}

// The largest buffer libjpeg may take (progressive files keep all coefficients): beyond it, it fails cleanly.
constexpr long kMaxCodecMemory = 1024L * 1024 * 1024;

}  // namespace

std::optional<Bitmap> decodeJpeg(Bytes in, PixelSize minimum, RowSink& sink, std::string& failure) {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  // Everything that must survive a longjmp lives above the setjmp.
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> converted;
  std::unique_ptr<ColorTransform> transform;
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  bool started = false;

  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = errorExit;
  err.base.output_message = outputMessage;
  if (setjmp(err.jump)) {
    setFailure(failure, "JPEG: ", err.message);
    std::free(icc);
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxCodecMemory;
  progress.progress_monitor = progressMonitor;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, in.data, static_cast<unsigned long>(in.size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);

  const std::uint64_t w = cinfo.image_width, h = cinfo.image_height;
  if (w == 0 || h == 0 || w * h > kMaxBitmapPixels) {
    setFailure(failure, "JPEG: size out of range");
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  // The smallest of 1/8, 1/4 and 1/2 whose output still covers the minimum, else full size. libjpeg-turbo's
  // inverse transforms at these scales are SIMD (1/8 takes the DC alone), its others plain C: a 3/8 decode costs
  // more than a 1/2 one, and 5/8 to 7/8 as much as a full one or more.
  unsigned num = 8;
  if (minimum.width > 0 && minimum.height > 0) {
    for (unsigned n = 1; n < 8; n *= 2) {
      const std::uint64_t ow = (w * n + 7) / 8, oh = (h * n + 7) / 8;
      if (ow >= static_cast<std::uint64_t>(minimum.width) && oh >= static_cast<std::uint64_t>(minimum.height)) {
        num = n;
        break;
      }
    }
  }
  cinfo.scale_num = num;
  cinfo.scale_denom = 8;
  if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) == FALSE) icc = nullptr;

  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  if (cmyk) {
    cinfo.out_color_space = JCS_CMYK;
    transform = ColorTransform::create(icc, iccLength,
                                       inverted ? ColorTransform::Input::CMYKInverted : ColorTransform::Input::CMYK);
  } else {
    cinfo.out_color_space = JCS_EXT_RGBA;
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE) {
      transform = ColorTransform::create(icc, iccLength, ColorTransform::Input::RGBA);
    }
  }
  std::free(icc);
  icc = nullptr;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  started = true;
  const int ow = static_cast<int>(cinfo.output_width), oh = static_cast<int>(cinfo.output_height);
  if (cinfo.output_components != 4 || !sink.begin(ow, oh, false)) {
    setFailure(failure, "JPEG: cannot hold the picture");
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  row.resize(static_cast<std::size_t>(ow) * 4);
  if (cmyk) converted.resize(row.size());
  while (cinfo.output_scanline < cinfo.output_height && !sink.stopped()) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (cmyk) {
      if (transform) transform->apply(row.data(), converted.data(), ow);
      else cmykToRgba(row.data(), converted.data(), ow, inverted);
      sink.row(y, converted.data());
    } else {
      if (transform) transform->apply(row.data(), row.data(), ow);
      sink.row(y, row.data());
    }
  }
  (void)started;
  // A truncated file ends early without an error (libjpeg fills the rest); finishing would wait for data.
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return sink.finish();
}

}  // namespace platform::imageio
