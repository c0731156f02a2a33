// GIF through giflib, record by record (never the whole file's frames at once): frames are composited onto the
// canvas chooseGifCanvas() gives (the logical screen, unless that is huge and nearly empty) as a player shows
// them, honouring each frame's graphics control block
// (transparent index, disposal: 2 clears the frame's rectangle, 3 restores what was there before it).

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/imageio/GifLibrary.h"
#include "platform/imageio/internal/Codecs.h"

namespace platform::imageio {
namespace {

struct Cursor {
  Bytes in;
  std::size_t pos = 0;
};

int readFn(GifFileType* gif, GifByteType* out, int length) {
  auto* c = static_cast<Cursor*>(gif->UserData);
  if (length <= 0 || c->pos >= c->in.size) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), c->in.size - c->pos);
  std::memcpy(out, c->in.data + c->pos, n);
  c->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int err = 0;
    if (gif != nullptr) giflib().DGifCloseFile(gif, &err);
  }
};

// Walks the records; calls `frame` for each image with its descriptor, control block and decoded indices.
// Returns the number of frames seen; stops early when `frame` returns false. Without `decodePixels`, `frame` is
// not called and `describe` (when given) sees each descriptor, whatever its size, before its data is skipped;
// `describe` returning false stops the walk.
using DescribeFn = std::function<bool(const GifFileType& gif, const GifImageDesc& d)>;
template <class FrameFn, class DelayFn>
std::size_t walk(Bytes in, FrameFn&& frame, DelayFn&& delay, bool decodePixels, const DescribeFn& describe = {}) {
  Cursor cursor{in, 0};
  int err = 0;
  const auto* gifFunctions = gifLibrary();  // null when giflib cannot be loaded
  GifFileType* gif = gifFunctions != nullptr ? gifFunctions->DGifOpen(&cursor, readFn, &err) : nullptr;
  GifCloser closer{gif};
  if (gif == nullptr) return 0;
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::size_t frames = 0;
  std::vector<GifByteType> indices;
  GifRecordType type;
  do {
    if (giflib().DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (giflib().DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4)
        giflib().DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      while (ext != nullptr) {
        if (giflib().DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return frames;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (giflib().DGifGetImageDesc(gif) == GIF_ERROR) break;
      const GifImageDesc& d = gif->Image;
      if (describe && !describe(*gif, d)) return frames;
      if (d.Width <= 0 || d.Height <= 0 || std::uint64_t(d.Width) * std::uint64_t(d.Height) > kMaxGifCanvasPixels) break;
      delay(gcb.DelayTime);
      if (decodePixels) {
        try {
          indices.assign(static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height), 0);
        } catch (const std::bad_alloc&) {
          break;
        }
        bool ok = true;
        if (d.Interlace) {
          static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
          for (int p = 0; p < 4 && ok; ++p) {
            for (int y = kStart[p]; y < d.Height && ok; y += kStep[p]) {
              ok = giflib().DGifGetLine(gif, &indices[static_cast<std::size_t>(y) * d.Width], d.Width) != GIF_ERROR;
            }
          }
        } else {
          for (int y = 0; y < d.Height && ok; ++y) {
            ok = giflib().DGifGetLine(gif, &indices[static_cast<std::size_t>(y) * d.Width], d.Width) != GIF_ERROR;
          }
        }
        // A truncated last frame keeps the rows it has (the rest shows index 0 or transparency), as players do.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        ++frames;
        if (!frame(d, gcb, indices, map) || !ok) return frames;
      } else {
        // Skip the pixel data without decoding it into a frame buffer.
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (giflib().DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
        while (block != nullptr) {
          if (giflib().DGifGetCodeNext(gif, &block) == GIF_ERROR) return frames + 1;
        }
        ++frames;
      }
      gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
  } while (type != TERMINATE_RECORD_TYPE);
  return frames;
}

}  // namespace

AnimationFacts gifAnimation(Bytes in) {
  AnimationFacts facts;
  facts.durations.clear();
  auto none = [](const GifImageDesc&, const GraphicsControlBlock&, const std::vector<GifByteType>&,
                 const ColorMapObject*) { return true; };
  const std::size_t n =
      walk(in, none, [&](int centiseconds) { facts.durations.push_back(centiseconds / 100.0); }, false);
  facts.frames = std::max<std::size_t>(n, 1);
  facts.durations.resize(facts.frames, 0.0);
  return facts;
}

GifCanvas chooseGifCanvas(int screenWidth, int screenHeight, int framesLeft, int framesTop, int framesRight,
                          int framesBottom) {
  // Without a screen size nothing is drawn outside the frames: no empty margin up to their left and top edges.
  if (screenWidth <= 0 || screenHeight <= 0) {
    const int l = std::max(framesLeft, 0), t = std::max(framesTop, 0);
    return {l, t, std::max(framesRight - l, 0), std::max(framesBottom - t, 0)};
  }
  const GifCanvas screen{0, 0, screenWidth, screenHeight};
  const int l = std::clamp(framesLeft, 0, screenWidth), r = std::clamp(framesRight, 0, screenWidth);
  const int t = std::clamp(framesTop, 0, screenHeight), b = std::clamp(framesBottom, 0, screenHeight);
  const std::uint64_t covered = std::uint64_t(std::max(r - l, 0)) * std::uint64_t(std::max(b - t, 0));
  const std::uint64_t screenPixels = std::uint64_t(screenWidth) * std::uint64_t(screenHeight);
  // Players draw the whole screen; only a huge one that the frames barely use is cut down to them.
  if (screenPixels <= kGifSparseScreenPixels || covered == 0 || covered >= screenPixels / 4) return screen;
  return {l, t, r - l, b - t};
}

namespace {

// The most pixels that `bytes` bytes of LZW data can decode to: a code takes at least 2 bits, and the k-th code
// after a clear yields at most k + 1 pixels, up to the longest string of the 4,096-entry table. A frame that claims
// more than the whole file could hold is refused before anything is allocated for it.
std::uint64_t maxGifPixelsOf(std::size_t bytes) {
  const std::uint64_t codes = std::uint64_t(bytes) * 4;
  const std::uint64_t ramp = std::min<std::uint64_t>(codes, 4096);
  return ramp * (ramp + 3) / 2 + (codes - ramp) * 4096;
}

// The canvas of a GIF from its descriptors (nothing decoded), or a reason it cannot be drawn.
std::optional<GifCanvas> measureGifCanvas(Bytes in, std::string& failure) {
  int sw = 0, sh = 0, l = INT_MAX, t = INT_MAX, r = 0, b = 0;
  bool any = false;
  auto none = [](const GifImageDesc&, const GraphicsControlBlock&, const std::vector<GifByteType>&,
                 const ColorMapObject*) { return true; };
  walk(in, none, [](int) {}, false, [&](const GifFileType& gif, const GifImageDesc& d) {
    sw = gif.SWidth;
    sh = gif.SHeight;
    const std::uint64_t pixels = std::uint64_t(std::max(d.Width, 0)) * std::uint64_t(std::max(d.Height, 0));
    if (pixels > kMaxGifCanvasPixels) {
      failure = "GIF: a frame of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
                " pixels is over the limit of " + std::to_string(kMaxGifCanvasPixels) + " pixels";
      return false;
    }
    if (pixels > maxGifPixelsOf(in.size)) {
      failure = "GIF: a frame of " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
                " pixels cannot come from a file of " + std::to_string(in.size) + " bytes";
      return false;
    }
    if (d.Width > 0 && d.Height > 0) {
      any = true;
      l = std::min(l, d.Left);
      t = std::min(t, d.Top);
      r = std::max(r, d.Left + d.Width);
      b = std::max(b, d.Top + d.Height);
    }
    return true;
  });
  if (!failure.empty()) return std::nullopt;
  if (!any) {
    failure = "GIF: no frames";
    return std::nullopt;
  }
  const GifCanvas canvas = chooseGifCanvas(sw, sh, l, t, r, b);
  if (std::uint64_t(canvas.width) * std::uint64_t(canvas.height) > kMaxGifCanvasPixels) {
    failure = "GIF: a canvas of " + std::to_string(canvas.width) + " x " + std::to_string(canvas.height) +
              " pixels is over the limit of " + std::to_string(kMaxGifCanvasBytes >> 20) + " MiB";
    return std::nullopt;
  }
  return canvas;
}

}  // namespace

namespace {

void markAlpha(Bitmap& canvas) {
  canvas.hasAlpha = false;
  for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) {
    if (canvas.pixels[i] != 255) {
      canvas.hasAlpha = true;
      return;
    }
  }
}

}  // namespace

std::optional<Bitmap> decodeGif(Bytes in, std::size_t index, RowSink& sink, std::string& failure) {
  return decodeGifFrames(in, index, {}, &sink, failure);
}

bool decodeGifFrames(Bytes in, const std::function<bool(const Bitmap&, std::size_t)>& each, std::string& failure) {
  return decodeGifFrames(in, SIZE_MAX, each, nullptr, failure).has_value();
}

std::optional<Bitmap> decodeGifFrames(Bytes in, std::size_t index,
                                      const std::function<bool(const Bitmap&, std::size_t)>& each, RowSink* sink,
                                      std::string& failure) {
  const auto area = measureGifCanvas(in, failure);
  if (!area) return std::nullopt;
  std::optional<Bitmap> canvas;
  std::vector<std::uint8_t> saved;
  std::size_t seen = 0;
  bool failed = false;
  bool stopped = false;  // `each` asked to stop
  // Disposal of the previous frame, applied just before the next one is drawn; its rectangle in canvas
  // coordinates.
  int pendingDisposal = DISPOSAL_UNSPECIFIED;
  int px = 0, py = 0, pw = 0, ph = 0;
  auto drawFrame = [&](const GifImageDesc& d, const GraphicsControlBlock& gcb, const std::vector<GifByteType>& idx,
                       const ColorMapObject* map) {
    if (!canvas) {
      canvas = allocateBitmap(area->width, area->height);
      if (!canvas) {
        failed = true;
        return false;
      }
    }
    if (pendingDisposal == DISPOSE_BACKGROUND) {
      for (int y = std::max(py, 0); y < std::min(py + ph, canvas->height); ++y) {
        for (int x = std::max(px, 0); x < std::min(px + pw, canvas->width); ++x) std::memset(canvas->pixel(x, y), 0, 4);
      }
    } else if (pendingDisposal == DISPOSE_PREVIOUS && saved.size() == canvas->pixels.size()) {
      canvas->pixels = saved;
    }
    if (gcb.DisposalMode == DISPOSE_PREVIOUS && seen < index) saved = canvas->pixels;
    const int left = d.Left - area->left, top = d.Top - area->top;
    for (int y = 0; y < d.Height; ++y) {
      const int cy = top + y;
      if (cy < 0 || cy >= canvas->height) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int cx = left + x;
        if (cx < 0 || cx >= canvas->width) continue;
        const int i = idx[static_cast<std::size_t>(y) * d.Width + x];
        if (i == gcb.TransparentColor) continue;
        std::uint8_t* p = canvas->pixel(cx, cy);
        if (map != nullptr && i < map->ColorCount) {
          p[0] = map->Colors[i].Red;
          p[1] = map->Colors[i].Green;
          p[2] = map->Colors[i].Blue;
        } else {
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(i);  // no colour table: gray ramp
        }
        p[3] = 255;
      }
    }
    pendingDisposal = gcb.DisposalMode;
    px = left;
    py = top;
    pw = d.Width;
    ph = d.Height;
    if (each) {
      markAlpha(*canvas);
      if (!each(*canvas, seen)) {
        stopped = true;
        return false;
      }
    }
    return seen++ < index;
  };
  walk(in, drawFrame, [](int) {}, true);
  if (each) {
    // Every frame went to `each`: fine unless the canvas could not be held or the file gave no frame at all.
    if (failed || (!stopped && seen == 0)) {
      failure = failed ? "GIF: cannot hold a canvas of " + std::to_string(area->width) + " x " +
                             std::to_string(area->height) + " pixels"
                       : "GIF: no frame or damaged";
      return std::nullopt;
    }
    return Bitmap{};
  }
  if (failed || !canvas || seen <= index) {
    failure = failed ? "GIF: cannot hold a canvas of " + std::to_string(area->width) + " x " +
                           std::to_string(area->height) + " pixels"
                     : "GIF: no such frame or damaged";
    return std::nullopt;
  }
  markAlpha(*canvas);
  return feedBitmap(*canvas, *sink);
}

}  // namespace platform::imageio
