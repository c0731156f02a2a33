#pragma once
// Small picture helpers shared by the decoding classes, the thumbnail view, the thumbnail cache and the pages:
// encodings, a tinted and a resized copy, the decode-or-scale-down decision for very large pictures, and the
// platform's file previews at full or preview size. Pictures are the platform's RGBA bitmaps (straight alpha).
// Re-entrant; safe from any thread. Failures give nothing (or the input picture, for the decoding helpers).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "platform/foundation/Data.h"

class KyImageHelpers {
 public:
  // Pictures above this many pixels (60 MiB at 4 bytes a pixel) are scaled down, not decoded in full.
  static constexpr std::uint64_t kScaleDownPixels = 15728640;
  static constexpr int kScaledDownHeight = 200;
  static constexpr int kPreviewHeight = 180;

  KyImageHelpers() = delete;

  static std::optional<platform::Data> JPEGRepresentation(const CGImagePtr& image, double factor);
  static std::optional<platform::Data> PNGRepresentation(const CGImagePtr& image);
  // A copy; with a colour (RGBA 0-255) the colour replaces the picture's colours where the picture is opaque
  // (source-atop: the colour's alpha blends it over, the picture's alpha is kept).
  static CGImagePtr imageTintedWithColor(const CGImagePtr& image, std::optional<std::array<std::uint8_t, 4>> rgba);
  // The picture drawn whole into a new bitmap of `size` pixels; empty for an empty picture or size.
  static CGImagePtr resize(const CGImagePtr& image, KySize size);

  // True for a picture without an alpha channel (opaque pictures are drawn once into a plain bitmap).
  static bool shouldDecodeImage(const CGImagePtr& image);
  // True above kScaleDownPixels.
  static bool shouldScaleDownImage(const CGImagePtr& image);
  // The target of a scale-down: height 200, width ⌊w × 200 / h⌋ (single-precision scale).
  static KySize scaledDownSize(double width, double height);
  // An opaque picture in a plain bitmap (the input itself for a picture with alpha).
  static CGImagePtr ky_decodedImageWithImage(const CGImagePtr& image);
  // As ky_decodedImageWithImage, and reduced to scaledDownSize() above kScaleDownPixels.
  static CGImagePtr decodedAndScaledDownImageWithImage(const CGImagePtr& image);

  // The platform's file preview at the file's own pixel size / at most 180 pixels high; empty for an empty path or
  // a file without a preview.
  static CGImagePtr getOriginalImageForPath(const std::filesystem::path& path);
  static CGImagePtr getPreviewImageForPath(const std::filesystem::path& path);
};
