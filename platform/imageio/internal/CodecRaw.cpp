// Camera RAW and DNG through LibRaw (the thread-safe build; one LibRaw object per call). The embedded preview is
// the quick picture; the full decode demosaics with the camera's white balance into 8-bit sRGB, already turned by
// the file's flip. LibRaw reports every failure by value; its own allocation limit stays in force.
#include <cstring>

#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/RawLibrary.h"

namespace platform::imageio {
namespace {

struct Raw {
  std::string missing;  // why LibRaw cannot be loaded, when it cannot
  const RawFunctions* lib = libraw(&missing);
  libraw_data_t* raw = lib != nullptr ? lib->libraw_init(LIBRAW_OPIONS_NO_DATAERR_CALLBACK) : nullptr;
  ~Raw() {
    if (raw != nullptr) lib->libraw_close(raw);
  }
  bool open(Bytes in) {
    // LibRaw does not write into the buffer; its interface lacks the const.
    return raw != nullptr &&
           lib->libraw_open_buffer(raw, const_cast<std::uint8_t*>(in.data), in.size) == LIBRAW_SUCCESS &&
           raw->sizes.width > 0 && raw->sizes.height > 0;
  }
};

// LibRaw's flip (dcraw's: 1 mirror, 2 flip, 4 transpose) as an EXIF orientation.
int orientationOfFlip(int flip) {
  switch (flip) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    case 4: return 5;
    case 5: return 8;
    case 6: return 6;
    case 7: return 7;
    default: return 1;
  }
}

}  // namespace

std::optional<RawFacts> probeRaw(Bytes in) {
  Raw r;
  if (!r.open(in)) return std::nullopt;
  RawFacts f;
  f.width = r.raw->sizes.width;
  f.height = r.raw->sizes.height;
  f.orientation = orientationOfFlip(r.raw->sizes.flip);
  return f;
}

std::optional<RawPreview> extractRawPreview(Bytes in) {
  Raw r;
  if (!r.open(in) || r.lib->libraw_unpack_thumb(r.raw) != LIBRAW_SUCCESS) return std::nullopt;
  int err = 0;
  libraw_processed_image_t* img = r.lib->libraw_dcraw_make_mem_thumb(r.raw, &err);
  if (img == nullptr) return std::nullopt;
  RawPreview p;
  // LibRaw leaves the size of a JPEG preview at 0 in the processed image; the IFD's own size stands.
  p.width = img->width > 0 ? img->width : r.raw->thumbnail.twidth;
  p.height = img->height > 0 ? img->height : r.raw->thumbnail.theight;
  if (img->type == LIBRAW_IMAGE_JPEG) {
    p.jpeg.assign(img->data, img->data + img->data_size);
  } else if (img->type == LIBRAW_IMAGE_BITMAP && img->bits == 8 && (img->colors == 3 || img->colors == 1) &&
             std::uint64_t(img->width) * img->height * img->colors <= img->data_size) {
    p.bitmap = allocateBitmap(img->width, img->height);
    if (p.bitmap) {
      for (std::size_t i = 0, n = std::size_t(img->width) * img->height; i < n; ++i) {
        const std::uint8_t* s = img->data + i * img->colors;
        std::uint8_t* d = &p.bitmap->pixels[i * 4];
        d[0] = s[0];
        d[1] = img->colors == 3 ? s[1] : s[0];
        d[2] = img->colors == 3 ? s[2] : s[0];
        d[3] = 255;
      }
    }
  }
  r.lib->libraw_dcraw_clear_mem(img);
  if (p.jpeg.empty() && !p.bitmap) return std::nullopt;
  return p;
}

std::optional<Bitmap> decodeRawFull(Bytes in, RowSink& sink, std::string& failure) {
  Raw r;
  if (!r.open(in)) {
    failure = r.lib == nullptr ? "RAW: " + r.missing : "RAW: cannot read";
    return std::nullopt;
  }
  if (std::uint64_t(r.raw->sizes.raw_width) * r.raw->sizes.raw_height > kMaxBitmapPixels) {
    failure = "RAW: size out of range";
    return std::nullopt;
  }
  r.raw->params.output_bps = 8;
  r.raw->params.use_camera_wb = 1;
  r.raw->params.output_color = 1;  // sRGB
  if (r.lib->libraw_unpack(r.raw) != LIBRAW_SUCCESS || r.lib->libraw_dcraw_process(r.raw) != LIBRAW_SUCCESS) {
    failure = "RAW: cannot decode";
    return std::nullopt;
  }
  int err = 0;
  libraw_processed_image_t* img = r.lib->libraw_dcraw_make_mem_image(r.raw, &err);
  if (img == nullptr) {
    failure = "RAW: cannot decode";
    return std::nullopt;
  }
  std::optional<Bitmap> out;
  const int w = img->width, h = img->height;
  if (img->type == LIBRAW_IMAGE_BITMAP && img->bits == 8 && (img->colors == 3 || img->colors == 1) && w > 0 && h > 0 &&
      std::uint64_t(w) * h * img->colors <= img->data_size && sink.begin(w, h, false)) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* s = img->data + std::size_t(y) * w * img->colors;
      for (int x = 0; x < w; ++x, s += img->colors) {
        row[x * 4] = s[0];
        row[x * 4 + 1] = img->colors == 3 ? s[1] : s[0];
        row[x * 4 + 2] = img->colors == 3 ? s[2] : s[0];
        row[x * 4 + 3] = 255;
      }
      sink.row(y, row.data());
    }
    out = sink.finish();
  } else {
    failure = "RAW: unexpected output";
  }
  r.lib->libraw_dcraw_clear_mem(img);
  return out;
}

}  // namespace platform::imageio
