#pragma once
// The two file tests behind KyImage::isImageFile and KyImage::isMediaFile (the image library's decoding class),
// kept here so that the foundation's media tests and the file-system model can ask them without decoding code:
// does a file hold a readable image, and is a file large enough to be a real movie.
// Stateless; safe from any thread. They read at most the first 64 KiB of a file.
#include <string>

class KyImageFileTypes {
 public:
  // How many bytes a file must exceed for isMediaFile().
  static constexpr long long kMediaFileMinimumBytes = 204800;

  KyImageFileTypes() = delete;

  // True when the lower-cased last path component ends in "webp" and the WebP decoder accepts the file's header,
  // when it ends in "arw" or "dng", or when the file's first bytes show an image format whose header holds
  // together (a signature alone, a truncated header or a zero-sized picture is no image).
  static bool isImageFile(const std::string& path);

  // True when something exists at the path and its size exceeds 204800 bytes; false for an empty path or one
  // whose attributes cannot be read. Looks at nothing else (a symbolic link is judged by its own size).
  static bool isMediaFile(const std::string& path);
};
