#pragma once
// Previews that cameras embed in their files (the EXIF thumbnail, a camera JPEG's large preview, a RAW's full-size
// JPEG), listed and pulled out through Exiv2, and Exiv2's own view of the pixel size. Exiv2 only ever reads a file
// with the reader of the format that the content sniffer found (never a video reader for an image), so a hostile
// file cannot make it loop or overrun. Failures give an empty list or nothing, with a log line; no exception.
// Safe from any thread (Exiv2 calls are serialised where Exiv2 needs it).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"

namespace platform {

struct EmbeddedPreviewInfo {
  std::uint32_t width = 0;   // pixels, as the preview says (0 when unknown)
  std::uint32_t height = 0;
  std::string mimeType;      // "image/jpeg", "image/tiff", ...
  std::uint32_t sizeBytes = 0;
};

class EmbeddedPreview {
 public:
  // The previews of the image in `data` / the file at `path`, in Exiv2's list order; empty when none or unreadable.
  static std::vector<EmbeddedPreviewInfo> list(const Data& data);
  static std::vector<EmbeddedPreviewInfo> listAtPath(const std::filesystem::path& path);

  // The bytes of preview `index` of list(). With `withFileMetadata`, the preview is handed out as an image that
  // carries the file's metadata (EXIF orientation included), written by Exiv2 in memory: a JPEG all of it, a TIFF
  // everything but the RAW's own structure (sensor, sub-image and DNG tags), or the orientation alone where the
  // camera's name would make it read as a RAW. Nothing when the index is out of range or anything fails.
  static std::optional<Data> extract(const Data& data, std::size_t index, bool withFileMetadata);

  // Exiv2's pixel size of the image in `data` and its "Exif.Image.Orientation": nothing when Exiv2 cannot read the
  // data, finds no EXIF or no orientation entry.
  struct SizeAndOrientation {
    int pixelWidth = 0;
    int pixelHeight = 0;
    int orientation = 0;
  };
  static std::optional<SizeAndOrientation> exiv2SizeAndOrientation(const Data& data);
};

}  // namespace platform
