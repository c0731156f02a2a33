#pragma once
// The platform's file-preview thumbnails: the picture of any file for a grid cell, a face search or a printed
// page. Images go through ImageReader's thumbnail path (upright, the same frame rule); movies give their first
// video frame (libavformat/libavcodec, display rotation applied); other files give nothing, or a generic file icon
// when the caller asks for one. Safe from any thread; runs on the caller's thread.
#include <filesystem>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/imageio/Bitmap.h"

namespace platform {

struct QuickLookOptions {
  // Give a generic document icon (a square of the box's smaller side, at most 512) for a file that is neither an
  // image nor a movie, or that cannot be decoded. Off: such files give nothing.
  bool iconForOtherFiles = false;
};

class QuickLook {
 public:
  static constexpr const char* kErrorDomain = "QuickLook";
  enum ErrorCode : int {
    kErrorUnreadable = 1,   // no such file, or it cannot be read
    kErrorNoThumbnail = 2,  // neither an image nor a movie that could be decoded
  };

  // A picture of the file fitted into `maxWidth` x `maxHeight` (aspect kept, never enlarged; the limiting side is
  // exactly its box side when the picture is larger). With a square box of side M the longest side is exactly
  // min(M, the oriented picture's longest side), as for ImageReader thumbnails. A box side of 0 or less leaves that
  // side free. Nothing (and `error`) when no picture can be made and no icon was asked for.
  static std::optional<Bitmap> thumbnail(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                         const QuickLookOptions& options = {}, Error* error = nullptr);

  // The first video frame of a movie, upright, fitted as above. Nothing when the file has no decodable video.
  static std::optional<Bitmap> videoFrame(const std::filesystem::path& path, int maxWidth, int maxHeight,
                                          Error* error = nullptr);

  // The generic file icon at `side` x `side` pixels (clamped to 16..512).
  static Bitmap genericFileIcon(int side);
};

}  // namespace platform
