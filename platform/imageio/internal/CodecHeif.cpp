// HEIF, HEIC and AVIF through libheif (HEVC through libde265), loaded on first use (HeifLibrary.h). libheif applies the container's transformations
// (rotation, mirror, clean-aperture crop) while decoding, so these images arrive upright and any EXIF orientation
// inside is not applied again. A stored thumbnail stands in when it is large enough and of the same aspect.
#include <cstdlib>
#include <vector>

#include "platform/imageio/internal/Codecs.h"
#include "platform/imageio/internal/ColorProfile.h"
#include "platform/imageio/internal/HeifLibrary.h"

namespace platform::imageio {
namespace {

// Reads the size of a HEIF-family image, or decodes it to RGBA rows that go to a RowSink. Both
// entry points take the function table from heif(), open the bytes through a Context and work on
// the primary image handle. decodeHeif then picks a fitting thumbnail or the primary itself and
// hands it to decodeHandle, which applies the ICC profile of the primary in either case. The input
// is not copied, so the caller's buffer must stay alive as long as the Context.
constexpr int kMaxHeifSide = 32768;

// Owns the libheif context and the primary handle for one call. The destructor copes with a partly
// opened state, so callers may simply return when open() fails. open() is meant to run once per
// object, since a second run would overwrite both pointers without releasing them.
struct Context {
  const HeifFunctions& H;
  heif_context* ctx = nullptr;
  heif_image_handle* primary = nullptr;
  ~Context() {
    if (primary != nullptr) H.heif_image_handle_release(primary);
    if (ctx != nullptr) H.heif_context_free(ctx);
  }
  bool open(Bytes in) {
    ctx = H.heif_context_alloc();
    if (ctx == nullptr) return false;
    // Set before reading, so that the limit is already in force while the container is parsed.
    H.heif_context_set_maximum_image_size_limit(ctx, kMaxHeifSide);
    if (H.heif_context_read_from_memory_without_copy(ctx, in.data, in.size, nullptr).code != heif_error_Ok) return false;
    return H.heif_context_get_primary_image_handle(ctx, &primary).code == heif_error_Ok;
  }
};

std::unique_ptr<ColorTransform> iccOf(const HeifFunctions& H, heif_image_handle* h) {
  const heif_color_profile_type type = H.heif_image_handle_get_color_profile_type(h);
  // Only these two types carry raw ICC bytes; other colour descriptions, such as nclx, yield no
  // transform and the pixels pass unchanged.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return nullptr;
  const std::size_t size = H.heif_image_handle_get_raw_color_profile_size(h);
  // Bounds the allocation below at 16 MiB, as the size comes from the file.
  if (size == 0 || size > (16u << 20)) return nullptr;
  std::vector<std::uint8_t> icc(size);
  if (H.heif_image_handle_get_raw_color_profile(h, icc.data()).code != heif_error_Ok) return nullptr;
  return ColorTransform::create(icc.data(), icc.size(), ColorTransform::Input::RGBA);
}

// profileSource may differ from h: a thumbnail is decoded with the profile of its primary image.
std::optional<Bitmap> decodeHandle(const HeifFunctions& H, heif_image_handle* h, heif_image_handle* profileSource,
                                   RowSink& sink, std::string& failure) {
  const bool alpha = H.heif_image_handle_has_alpha_channel(h) != 0;
  heif_image* img = nullptr;
  const heif_error e = H.heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  if (e.code != heif_error_Ok || img == nullptr) {
    failure = std::string("HEIF: ") + (e.message != nullptr ? e.message : "cannot decode");
    return std::nullopt;
  }
  const int w = H.heif_image_get_width(img, heif_channel_interleaved);
  const int hgt = H.heif_image_get_height(img, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = H.heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  std::optional<Bitmap> out;
  // sink.begin comes last, so the sink is not started unless the plane is usable. The stride must
  // hold at least four bytes per pixel: 400 for a width of 100.
  if (plane == nullptr || w <= 0 || hgt <= 0 || stride < w * 4 || !sink.begin(w, hgt, alpha)) {
    failure = "HEIF: unexpected picture layout";
  } else {
    const auto transform = iccOf(H, profileSource);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
    for (int y = 0; y < hgt; ++y) {
      // Rows are found by stride, not by w * 4, because libheif may pad them.
      const std::uint8_t* src = plane + static_cast<std::size_t>(y) * stride;
      if (transform) {
        transform->apply(src, row.data(), w);
        sink.row(y, row.data());
      } else {
        sink.row(y, src);
      }
    }
    out = sink.finish();
  }
  // Without a transform the sink is given pointers straight into the plane, so the image is
  // released after the last row.
  H.heif_image_release(img);
  return out;
}

}  // namespace

std::optional<PixelSize> probeHeif(Bytes in) {
  const HeifFunctions* library = heif();
  if (library == nullptr) return std::nullopt;
  const HeifFunctions& H = *library;
  Context c{H};
  if (!c.open(in)) return std::nullopt;
  const int w = H.heif_image_handle_get_width(c.primary), h = H.heif_image_handle_get_height(c.primary);
  if (w <= 0 || h <= 0) return std::nullopt;
  return PixelSize{w, h};
}

// A minimum with a zero side asks for the full picture. Otherwise a thumbnail may be decoded in
// place of the primary, and the result can be smaller than the size probeHeif reports.
std::optional<Bitmap> decodeHeif(Bytes in, PixelSize minimum, RowSink& sink, std::string& failure) {
  std::string why;
  const HeifFunctions* library = heif(&why);
  if (library == nullptr) {
    failure = "HEIF: " + why;
    return std::nullopt;
  }
  const HeifFunctions& H = *library;
  Context c{H};
  if (!c.open(in)) {
    failure = "HEIF: cannot read the container";
    return std::nullopt;
  }
  const int w = H.heif_image_handle_get_width(c.primary), h = H.heif_image_handle_get_height(c.primary);
  // Widened to 64 bits before multiplying, so that the product cannot overflow int.
  if (w <= 0 || h <= 0 || std::uint64_t(w) * std::uint64_t(h) > kMaxBitmapPixels) {
    failure = "HEIF: size out of range";
    return std::nullopt;
  }
  if (minimum.width > 0 && minimum.height > 0 && (minimum.width < w || minimum.height < h)) {
    const int n = H.heif_image_handle_get_number_of_thumbnails(c.primary);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) H.heif_image_handle_get_list_of_thumbnail_IDs(c.primary, ids.data(), n);
    for (heif_item_id id : ids) {
      heif_image_handle* t = nullptr;
      if (H.heif_image_handle_get_thumbnail(c.primary, id, &t).code != heif_error_Ok) continue;
      // For a 4000x3000 primary, a 320x240 thumbnail differs by 0 and 320x241 by 4000, which still
      // passes; 320x242 differs by 8000 and is skipped.
      const int tw = H.heif_image_handle_get_width(t), th = H.heif_image_handle_get_height(t);
      // Same aspect within a pixel, and at least the size asked for.
      const bool fits = tw >= minimum.width && th >= minimum.height &&
                        std::llabs(std::int64_t(tw) * h - std::int64_t(th) * w) <= std::max(w, h);
      std::optional<Bitmap> out;
      if (fits) out = decodeHandle(H, t, c.primary, sink, failure);
      // Released before the return below, as no destructor covers this handle.
      H.heif_image_handle_release(t);
      if (fits) return out;
    }
  }
  return decodeHandle(H, c.primary, c.primary, sink, failure);
}

}  // namespace platform::imageio
