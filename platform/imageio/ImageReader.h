#pragma once
// A lazy image handle: one image file (or its bytes) opened for decoding. Opening reads the headers only (type by
// content, stored pixel size, EXIF orientation, frame count); pixels are decoded on request, either in full
// (`decode`) or as a thumbnail decoded at reduced scale where the codec can (`thumbnail`).
//
// Formats: JPEG (libjpeg-turbo, DCT scaling), PNG, GIF (giflib, every frame), TIFF, BMP, WebP (libwebp, scaled
// decode, animation frames), HEIF/HEIC (libheif), camera RAW and DNG (LibRaw: embedded preview first, full
// demosaic on request). Embedded ICC profiles are applied through lcms2, so every bitmap is sRGB.
//
// Every picture handed out is upright: the EXIF orientation (or the HEIF transforms, or the RAW's flip) is
// applied, and `width()`/`height()` report that oriented size. Image files are outside input: damaged, truncated
// or hostile files give no reader or no bitmap (and a log line), never a crash, a hang or an exception; sizes are
// checked before any allocation and a failed allocation gives nothing.
//
// Threads: a reader may be used from one thread at a time; distinct readers decode in parallel on any threads.
// A path reader keeps no file open between calls.
#include <cstddef>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/imageio/Bitmap.h"

namespace platform {

struct ThumbnailOptions {
  // The longest side M of the result: exactly min(M, the oriented image's longest side). 0 or less: full size.
  int maxPixelSize = 0;
  // A camera's embedded preview may stand in for the image when it is at least the thumbnail's size and has the
  // image's aspect ratio (within a pixel of rounding). The result's frame is the same either way.
  bool allowEmbeddedPreview = true;
};

class ImageReader {
 public:
  static constexpr const char* kErrorDomain = "ImageReader";
  enum ErrorCode : int {
    kErrorUnreadable = 1,    // the file cannot be opened or read (userInfo "path")
    kErrorNotAnImage = 2,    // no image format known here
    kErrorDecodeFailed = 3,  // the codec gave up on damaged data
    kErrorTooLarge = 4,      // the image is larger than kMaxBitmapPixels, or memory ran out
  };

  // Opens the file at `path`. Null (and `error`) when it cannot be read or its content is of no image type known
  // here (the extension is not consulted, except for TGA, which has no signature).
  static std::unique_ptr<ImageReader> createWithPath(const std::filesystem::path& path, Error* error = nullptr);
  // The same over bytes in memory.
  static std::unique_ptr<ImageReader> createWithData(Data data, Error* error = nullptr);

  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
  ~ImageReader();

  // The content type ("public.jpeg", "public.png", "com.compuserve.gif", "public.heic", "com.adobe.raw-image", ...).
  const std::string& typeIdentifier() const;
  bool isCameraRaw() const;
  // The size as stored, before orientation, and the EXIF orientation 1-8 (1 when the file says none).
  int storedWidth() const;
  int storedHeight() const;
  int orientation() const;
  // The upright size: stored size with width and height swapped for orientations 5 to 8.
  int width() const;
  int height() const;
  // Frames of an animated GIF or WebP, pages of a TIFF; 1 otherwise.
  std::size_t frameCount() const;
  // How long frame `index` of an animation is shown, in seconds (0 when the file says nothing).
  double frameDuration(std::size_t index) const;

  // The whole image, upright, at full size. For a camera RAW this is the full demosaiced decode (slow); use
  // `thumbnail` for the embedded preview. Nothing (and `error`) when the data is damaged or too large.
  std::optional<Bitmap> decode(Error* error = nullptr) const;
  // The same, also giving the picture halved as scaledBitmap() halves it (made while the rows are decoded, instead
  // of a second pass over the whole picture later). `halved` is left empty unless the picture is opaque, stored
  // upright and of even sides.
  std::optional<Bitmap> decodeWithHalf(Bitmap& halved, Error* error = nullptr) const;
  // Frame `index` of an animation (composited over the earlier frames as a player shows it), upright.
  std::optional<Bitmap> decodeFrame(std::size_t index, Error* error = nullptr) const;
  // Every frame in order, as decodeFrame gives them, for playing: a GIF is decoded once from start to end (not
  // again up to each frame). `each(index, frame)` runs on the caller's thread; false from it stops. False (and
  // `error`) when the first frame cannot be decoded.
  bool decodeFrames(const std::function<bool(std::size_t index, Bitmap frame)>& each, Error* error = nullptr) const;
  // An upright thumbnail whose longest side is exactly min(options.maxPixelSize, longest side); decoded at reduced
  // scale where the codec can, otherwise row by row into a resampler without holding the full image.
  std::optional<Bitmap> thumbnail(const ThumbnailOptions& options, Error* error = nullptr) const;

 private:
  struct Impl;
  explicit ImageReader(std::unique_ptr<Impl> impl);
  const std::unique_ptr<Impl> impl_;
};

// Convenience: an upright thumbnail of the image file at `path` with longest side min(maxPixelSize, its longest
// side); nothing when it is no image this can read.
std::optional<Bitmap> createThumbnailAtPath(const std::filesystem::path& path, int maxPixelSize, Error* error = nullptr);

// Convenience: the whole image at `path`, upright (RAW files fully decoded).
std::optional<Bitmap> decodeImageAtPath(const std::filesystem::path& path, Error* error = nullptr);

}  // namespace platform
