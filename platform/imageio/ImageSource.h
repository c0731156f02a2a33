#pragma once
// An image source: one image file (or its bytes) opened for its facts, not its pixels. It tells the file's type,
// how many images it holds (GIF frames, TIFF pages, animated WebP frames; 1 for other formats) and the property
// dictionary of its first image (keys in ImageProperties.h). Metadata comes through Exiv2; sizes and colour models
// through the format libraries (libtiff, giflib, libwebp, LibRaw) and small bounded header parsers.
//
// Bad or hostile files give no source, or a source with fewer properties; never a crash and never an exception:
// every dependency's exception is caught here. A source reads its file when it is made and keeps no handle open.
// A source is immutable once made; distinct sources may be used on different threads at once.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

class ImageSource {
 public:
  // Error domain of the sources' failures; codes below.
  static constexpr const char* kErrorDomain = "ImageSource";
  enum ErrorCode : int {
    kErrorUnreadable = 1,  // the file cannot be opened or read (userInfo "path")
    kErrorNotAnImage = 2,  // the bytes are of no image format known here
  };

  // Opens the file at `path`. Null (and `error` filled when given) when it cannot be read or is no image.
  static std::unique_ptr<ImageSource> createWithPath(const std::filesystem::path& path, Error* error = nullptr);
  // The same over bytes in memory (for instance an image re-encoded from a format read elsewhere).
  static std::unique_ptr<ImageSource> createWithData(Data data, Error* error = nullptr);

  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;
  ~ImageSource();

  // The file's type identifier ("public.jpeg", "public.png", "com.compuserve.gif", "public.tiff", ...).
  const std::string& typeIdentifier() const;
  // Images in the file: frames of a GIF or animated WebP, pages of a TIFF, else 1. Never 0 for a made source.
  std::size_t count() const;
  // The property dictionary of image `index`. Only the first image (index 0) is described; any other index gives
  // nothing. The dictionary may be empty when the file's headers are damaged past its type signature.
  std::optional<Value::Dictionary> propertiesAtIndex(std::size_t index) const;

 private:
  struct Impl;
  explicit ImageSource(std::unique_ptr<Impl> impl);
  const std::unique_ptr<Impl> impl_;
};

// Convenience: the number of images in the file at `path`, 0 when it is no image this can read.
std::size_t imageCountAtPath(const std::filesystem::path& path);

// Convenience: the property dictionary of the first image of the file at `path`; nothing when it is no image.
std::optional<Value::Dictionary> imagePropertiesAtPath(const std::filesystem::path& path, Error* error = nullptr);

// Convenience for callers that need only a photo's date and place: a dictionary whose "{Exif}" and "{GPS}" entries
// hold what imagePropertiesAtPath gives for DateTimeOriginal, PixelXDimension and PixelYDimension, and for Latitude,
// LatitudeRef, Longitude and LongitudeRef (each dictionary present exactly when that one has it); other keys may be
// missing. A plain camera JPEG is read without Exiv2; anything else is the full dictionary. Nothing when it is no
// image.
std::optional<Value::Dictionary> imageDatePlacePropertiesAtPath(const std::filesystem::path& path,
                                                                Error* error = nullptr);

}  // namespace platform
