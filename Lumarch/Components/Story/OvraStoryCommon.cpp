#include "Lumarch/Components/Story/OvraStoryCommon.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/SharedLibrary.h"

namespace {

bool usable(const OvraImage& image) { return image && !image->isNull(); }

// Cairo is opened on the first picture drawn, not at start: nothing of the first window uses it, and it brings the
// X rendering libraries with it.
struct CairoApi {
  decltype(&::cairo_arc) arc = nullptr;
  decltype(&::cairo_clip) clip = nullptr;
  decltype(&::cairo_close_path) close_path = nullptr;
  decltype(&::cairo_create) create = nullptr;
  decltype(&::cairo_destroy) destroy = nullptr;
  decltype(&::cairo_get_source) get_source = nullptr;
  decltype(&::cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&::cairo_image_surface_get_data) image_surface_get_data = nullptr;
  decltype(&::cairo_image_surface_get_height) image_surface_get_height = nullptr;
  decltype(&::cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
  decltype(&::cairo_image_surface_get_width) image_surface_get_width = nullptr;
  decltype(&::cairo_new_sub_path) new_sub_path = nullptr;
  decltype(&::cairo_paint) paint = nullptr;
  decltype(&::cairo_pattern_set_extend) pattern_set_extend = nullptr;
  decltype(&::cairo_pattern_set_filter) pattern_set_filter = nullptr;
  decltype(&::cairo_restore) restore = nullptr;
  decltype(&::cairo_save) save = nullptr;
  decltype(&::cairo_scale) scale = nullptr;
  decltype(&::cairo_set_operator) set_operator = nullptr;
  decltype(&::cairo_set_source_surface) set_source_surface = nullptr;
  decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&::cairo_surface_flush) surface_flush = nullptr;
  decltype(&::cairo_surface_mark_dirty) surface_mark_dirty = nullptr;
  decltype(&::cairo_surface_status) surface_status = nullptr;
  decltype(&::cairo_translate) translate = nullptr;
};

// The table, or null when Cairo cannot be had (logged once).
const CairoApi* cairoApi() {
  return platform::loadedLibraryTable<CairoApi>(
      [](std::string* error) -> std::unique_ptr<CairoApi> {
        const auto library = platform::SharedLibrary::open("Cairo", "libcairo.so.2", error);
        if (!library) return nullptr;
        auto api = std::make_unique<CairoApi>();
        bool ok = true;
        ok = ok && library->resolve("cairo_arc", &api->arc, error);
        ok = ok && library->resolve("cairo_clip", &api->clip, error);
        ok = ok && library->resolve("cairo_close_path", &api->close_path, error);
        ok = ok && library->resolve("cairo_create", &api->create, error);
        ok = ok && library->resolve("cairo_destroy", &api->destroy, error);
        ok = ok && library->resolve("cairo_get_source", &api->get_source, error);
        ok = ok && library->resolve("cairo_image_surface_create", &api->image_surface_create, error);
        ok = ok && library->resolve("cairo_image_surface_get_data", &api->image_surface_get_data, error);
        ok = ok && library->resolve("cairo_image_surface_get_height", &api->image_surface_get_height, error);
        ok = ok && library->resolve("cairo_image_surface_get_stride", &api->image_surface_get_stride, error);
        ok = ok && library->resolve("cairo_image_surface_get_width", &api->image_surface_get_width, error);
        ok = ok && library->resolve("cairo_new_sub_path", &api->new_sub_path, error);
        ok = ok && library->resolve("cairo_paint", &api->paint, error);
        ok = ok && library->resolve("cairo_pattern_set_extend", &api->pattern_set_extend, error);
        ok = ok && library->resolve("cairo_pattern_set_filter", &api->pattern_set_filter, error);
        ok = ok && library->resolve("cairo_restore", &api->restore, error);
        ok = ok && library->resolve("cairo_save", &api->save, error);
        ok = ok && library->resolve("cairo_scale", &api->scale, error);
        ok = ok && library->resolve("cairo_set_operator", &api->set_operator, error);
        ok = ok && library->resolve("cairo_set_source_surface", &api->set_source_surface, error);
        ok = ok && library->resolve("cairo_surface_destroy", &api->surface_destroy, error);
        ok = ok && library->resolve("cairo_surface_flush", &api->surface_flush, error);
        ok = ok && library->resolve("cairo_surface_mark_dirty", &api->surface_mark_dirty, error);
        ok = ok && library->resolve("cairo_surface_status", &api->surface_status, error);
        ok = ok && library->resolve("cairo_translate", &api->translate, error);
        return ok ? std::move(api) : nullptr;
      },
      [](const std::string& reason) { KyLogError("pictures are not drawn: %s", reason.c_str()); }, nullptr);
}

// Requires: cairoApi() is not null.
const CairoApi& cairo() { return *cairoApi(); }


// A Cairo surface (premultiplied native-endian ARGB) holding the picture's pixels.
cairo_surface_t* surfaceFromBitmap(const platform::Bitmap& b) {
  cairo_surface_t* s = cairo().image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
  if (cairo().surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo().surface_destroy(s);
    return nullptr;
  }
  cairo().surface_flush(s);
  std::uint8_t* data = cairo().image_surface_get_data(s);
  const int stride = cairo().image_surface_get_stride(s);
  for (int y = 0; y < b.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      const std::uint8_t* p = b.pixel(x, y);
      const std::uint32_t a = p[3];
      const auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      row[x] = (a << 24) | (pm(p[0]) << 16) | (pm(p[1]) << 8) | pm(p[2]);
    }
  }
  cairo().surface_mark_dirty(s);
  return s;
}

platform::Bitmap bitmapFromSurface(cairo_surface_t* s) {
  cairo().surface_flush(s);
  platform::Bitmap b;
  b.width = cairo().image_surface_get_width(s);
  b.height = cairo().image_surface_get_height(s);
  b.hasAlpha = true;
  b.pixels.resize(static_cast<std::size_t>(b.width) * b.height * 4);
  const std::uint8_t* data = cairo().image_surface_get_data(s);
  const int stride = cairo().image_surface_get_stride(s);
  for (int y = 0; y < b.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < b.width; ++x) {
      const std::uint32_t v = row[x];
      const std::uint32_t a = v >> 24;
      const auto un = [a](std::uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      std::uint8_t* p = b.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(un((v >> 16) & 0xff));
      p[1] = static_cast<std::uint8_t>(un((v >> 8) & 0xff));
      p[2] = static_cast<std::uint8_t>(un(v & 0xff));
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return b;
}

// Draws the picture through `paint` into a new transparent width x height bitmap.
OvraImage drawInto(const platform::Bitmap& source, int width, int height,
                   const std::function<void(cairo_t*, cairo_surface_t*)>& paint) {
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * height > platform::kMaxBitmapPixels) {
    return nullptr;
  }
  if (!cairoApi()) return nullptr;
  cairo_surface_t* src = surfaceFromBitmap(source);
  if (!src) return nullptr;
  cairo_surface_t* dst = cairo().image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  OvraImage result;
  if (cairo().surface_status(dst) == CAIRO_STATUS_SUCCESS) {
    cairo_t* cr = cairo().create(dst);
    cairo().save(cr);
    paint(cr, src);
    cairo().restore(cr);
    cairo().destroy(cr);
    result = std::make_shared<const platform::Bitmap>(bitmapFromSurface(dst));
  }
  cairo().surface_destroy(dst);
  cairo().surface_destroy(src);
  return result;
}

OvraImage cut(const OvraImage& image, double x, double y, double w, double h) {
  auto part = platform::cropBitmap(*image, std::llround(x), std::llround(y), std::llround(w), std::llround(h));
  if (!part) return nullptr;
  return std::make_shared<const platform::Bitmap>(std::move(*part));
}

}  // namespace

OvraStoryCommon& OvraStoryCommon::sharedInstance() {
  static OvraStoryCommon* instance = new OvraStoryCommon();  // lives for the whole process
  return *instance;
}

void OvraStoryCommon::initialStoryOutputFrame(double width, double height) { setCanvasFrame({0, 0, width, height}); }

OvraRect OvraStoryCommon::canvasFrame() const {
  std::lock_guard lock(mu_);
  return frame_;
}

void OvraStoryCommon::setCanvasFrame(OvraRect frame) {
  std::lock_guard lock(mu_);
  frame_ = frame;
}

OvraSize OvraStoryCommon::scaleImageSize(OvraSize size, double maxWidth, double maxHeight) {
  const double h = size.height / size.width * maxWidth;
  if (h > maxHeight) return {size.width / size.height * maxHeight, maxHeight};
  return {maxWidth, h};
}

OvraImage OvraStoryCommon::resizeImage(const OvraImage& image, double width, double height) {
  if (!usable(image) || !(width >= 1) || !(height >= 1)) return nullptr;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const double sx = static_cast<double>(w) / image->width;
  const double sy = static_cast<double>(h) / image->height;
  return drawInto(*image, w, h, [&](cairo_t* cr, cairo_surface_t* src) {
    cairo().scale(cr, sx, sy);
    cairo().set_source_surface(cr, src, 0, 0);
    cairo().pattern_set_extend(cairo().get_source(cr), CAIRO_EXTEND_PAD);
    cairo().pattern_set_filter(cairo().get_source(cr), CAIRO_FILTER_GOOD);
    cairo().set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo().paint(cr);
  });
}

OvraImage OvraStoryCommon::cropSquareImage(const OvraImage& image) {
  if (!usable(image)) return nullptr;
  const double w = image->width, h = image->height;
  const double s = std::min(w, h);
  return cut(image, (w - s) / 2, (h - s) / 2, s, s);
}

OvraImage OvraStoryCommon::cropScreenSizeImage(const OvraImage& image) const {
  if (!usable(image)) return nullptr;
  const OvraRect canvas = canvasFrame();
  const double w = image->width, h = image->height;
  const double cw = canvas.width, ch = canvas.height;
  if (cw <= 0 || ch <= 0 || w / h == cw / ch) return image;
  double cropW = 0, cropH = 0;
  if (w >= h) {
    cropW = h * cw / ch;
    cropH = h;
  } else {
    const double h2 = w * ch / cw;
    if (h2 < h) {
      cropW = w;
      cropH = h2;
    } else {
      cropW = h * cw / ch;
      cropH = h;
    }
  }
  return cut(image, (w - cropW) / 2, (h - cropH) / 2, cropW, cropH);
}

OvraImage OvraStoryCommon::circleImageWithImage(const OvraImage& image) {
  if (!usable(image)) return nullptr;
  const double w = image->width, h = image->height;
  return drawInto(*image, image->width, image->height, [&](cairo_t* cr, cairo_surface_t* src) {
    cairo().save(cr);
    cairo().translate(cr, w / 2, h / 2);
    cairo().scale(cr, w / 2, h / 2);
    cairo().arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo().restore(cr);
    cairo().clip(cr);
    cairo().set_source_surface(cr, src, 0, 0);
    cairo().paint(cr);
  });
}

OvraImage OvraStoryCommon::circleRectImageWithImage(const OvraImage& image, double radius) {
  if (!usable(image)) return nullptr;
  const double w = image->width, h = image->height;
  const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
  return drawInto(*image, image->width, image->height, [&](cairo_t* cr, cairo_surface_t* src) {
    cairo().new_sub_path(cr);
    cairo().arc(cr, w - r, r, r, -M_PI / 2, 0);
    cairo().arc(cr, w - r, h - r, r, 0, M_PI / 2);
    cairo().arc(cr, r, h - r, r, M_PI / 2, M_PI);
    cairo().arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo().close_path(cr);
    cairo().clip(cr);
    cairo().set_source_surface(cr, src, 0, 0);
    cairo().set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo().paint(cr);
  });
}
