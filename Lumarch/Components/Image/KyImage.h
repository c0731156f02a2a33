#pragma once
// Turning an image file into a picture for the viewer, the slide shows and the pages that need one. `KyImage`
// decodes every format the platform's readers know (WebP through the WebP helpers, animated GIFs keep their
// frames' file beside the bitmap); `KyRAWImage` shows camera RAW files from their embedded preview first and
// decodes them in full on request; `KyDNGImage` has no quick thumbnail. `KyImageFactory` chooses the class by the
// file's extension and is the entry point of the viewer's loading tasks. KyImage also holds the file-type tests and
// the size arithmetic (fit a size into a display size) of the viewer.
//
// Image files are outside input: anything unreadable, damaged or of zero size gives null with a log line.
// Threads: every operation may run on any thread. Embedded-preview extraction is serialised per class.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Image/KyTiledImage.h"
#include "platform/foundation/Data.h"

namespace platform {
class ImageSource;
struct EmbeddedPreviewInfo;
}  // namespace platform

// The whole GIF as the viewer's animation view plays it: its file and frames.
struct KyGifImage {
  std::filesystem::path path;
  std::size_t frameCount = 0;
};

class KyImage : public KyTiledImage {
 public:
  // --- File-type tests ---
  // True when the file exists and is larger than 204,800 bytes.
  static bool isMediaFile(const std::string& path);
  // True for a WebP that libwebp accepts, any "arw"/"dng" name, or a file holding at least one image.
  static bool isImageFile(const std::string& path);
  static bool isGifImageFile(const std::string& path);
  // isMediaFile() and not isImageFile().
  static bool isVideoFile(const std::string& path);

  // --- Sizes ---
  // The first image's pixel size, swapped for orientations above 4; zero for no source or no size.
  static KySize sizeWithImageSource(const platform::ImageSource* source);
  static KySize sizeWithImageData(const platform::Data& data);
  // Exiv2's pixel size of the data, swapped for orientations 5 and above; zero when Exiv2 finds no EXIF, no
  // orientation entry, or fails.
  static KySize sizeWithExivFromImageData(const platform::Data& data);
  // The size fitted into the display size (never enlarged), rounded half away from zero.
  static KySize sizeThatFits(KySize size, KySize displaySize);
  // 1 when the size fits, else the larger of w/W and h/H.
  static double scaleThatFits(KySize size, KySize displaySize);

  // --- Embedded previews ---
  // Which preview of `previews` stands in for a target of (tw, th) pixels: the first whose sides reach the target
  // (a side of 0 or less is free), replaced by a later one that is wider or taller. Nothing when none qualifies.
  static std::optional<std::size_t> choosePreview(const std::vector<platform::EmbeddedPreviewInfo>& previews,
                                                  double tw, double th);
  // The chosen preview's bytes carrying the file's metadata, or `data` itself when none qualifies or Exiv2 fails.
  static platform::Data embeddedPreviewData(const platform::Data& data, KySize target);

  // --- Loading ---
  // The viewer's thumbnail load: the picture fitted into `displaySize` (zero: full size), decoded from a large
  // enough embedded preview when the file has one. Null when the file cannot be decoded.
  static std::shared_ptr<KyImage> thumbnailImageWithContentsOfURL(const std::filesystem::path& url,
                                                                  KySize displaySize);
  // The same picture decoded in full right away, for a view that will show it in full at once: its screen-sized
  // thumbnail is made from that one decode instead of a reduced decode of its own (one pass over the file, not
  // two). A file shown through an embedded preview gets the thumbnail load. Null when the file cannot be decoded.
  static std::shared_ptr<KyImage> decodedImageWithContentsOfURL(const std::filesystem::path& url, KySize displaySize);
  // A reduced picture re-encoded as JPEG (factor 0.5), marked as a thumbnail.
  static std::shared_ptr<KyImage> thumbnailSmallImageWithContentsOfURL(const std::filesystem::path& url,
                                                                       KySize displaySize);
  // True for a ".jpg" name whose smaller side is at least 4,000 pixels.
  static bool isNeedLoadSmallThumbnilImageWithURL(const std::filesystem::path& url, KySize size);
  // The full picture of the file (decoded on makeImage()).
  static std::shared_ptr<KyImage> originalImageWithContentsOfURL(const std::filesystem::path& url);

  // The common decoding path: null with no image or a zero size.
  static std::shared_ptr<KyImage> initThumbnailImageWithData(const platform::Data& data,
                                                             const std::filesystem::path& fileURL, KySize displaySize,
                                                             double scale);
  // The platform's file preview fitted into `size`, drawn to fill `size`; marked as a thumbnail.
  static std::shared_ptr<KyImage> initThumbnailImageWithQuickLook(const std::filesystem::path& url, KySize size);
  // The reader's upright thumbnail of longest side max(size); marked as a thumbnail.
  static std::shared_ptr<KyImage> initThumbnailImageWithImageIO(const std::filesystem::path& url, KySize size);
  // JPEG (factor 0.5, progressive) of a picture; nothing when it cannot be encoded.
  static std::optional<platform::Data> dataWithImage(const platform::Bitmap& image);

  bool isThumbnilImage() const { return isThumbnilImage_; }
  bool isGifImage() const { return gifImage_ != nullptr; }
  std::shared_ptr<const KyGifImage> gifImage() const { return gifImage_; }

 protected:
  bool isThumbnilImage_ = false;
  std::shared_ptr<const KyGifImage> gifImage_;

 private:
  static std::shared_ptr<KyImage> fromPicture(platform::Bitmap picture, KySize size, const std::filesystem::path& url);
  // The chosen preview's bytes carrying the file's metadata; nothing when none qualifies or Exiv2 fails.
  static std::optional<platform::Data> embeddedPreview(const platform::Data& data, KySize target);
  // The same for the file at `url`, read whole only when one of its previews qualifies.
  static std::optional<platform::Data> embeddedPreviewOfFile(const std::filesystem::path& url, KySize target);
  // The common decoding path. Null `data`: the bytes are those of the file at `fileURL`, which the picture reads
  // when it decodes instead of keeping a copy of them.
  static std::shared_ptr<KyImage> initThumbnailImage(const platform::Data* data, const std::filesystem::path& fileURL,
                                                     KySize displaySize, double scale, bool decodeInFull);
  static std::shared_ptr<KyImage> imageWithContentsOfURL(const std::filesystem::path& url, KySize displaySize,
                                                         bool decodeInFull);
};

// Camera RAW files: shown from the largest embedded preview; the full decode runs on the first CGImage() request
// (again after purgeFullImage()), and drops the file's bytes afterwards.
class KyRAWImage : public KyImage {
 public:
  static std::shared_ptr<KyRAWImage> initWithContentsOfURL(const std::filesystem::path& url);
  static std::shared_ptr<KyRAWImage> initThumbnailImageWithContentsOfURL(const std::filesystem::path& url);
  // Null when Exiv2 gives the data no size (no EXIF).
  static std::shared_ptr<KyRAWImage> initWithData(platform::Data data, const std::filesystem::path& url = {});
  static std::shared_ptr<KyRAWImage> initThumbnailImageWithData(platform::Data data,
                                                                const std::filesystem::path& url = {});
  // The largest preview's bytes, and whether it is smaller than the RAW image; the whole data when none.
  static platform::Data rawPreviewData(const platform::Data& data, KySize rawSize, bool* smaller);

  KySize size() const override { return imageSize_; }
  KySize pixelSize() const override { return imageSize_; }
  void makeImage() override;
  // A RAW's full picture is its own decode, never halved while decoding.
  void makeImageReducedToward(platform::PixelSize) override { makeImage(); }
  CGImagePtr CGImage() override;
  CGImagePtr thumbnailImage() const override;
  std::uint64_t fullImageCostBytes() const override;
  // The full decode goes; the next makeImage() decodes the file again.
  bool purgeFullImage() override;

 protected:
  // Fills `object` (of the class the caller names) from the file's bytes: null when Exiv2 gives them no size.
  static bool initWithData(KyRAWImage& object, platform::Data data, const std::filesystem::path& url,
                           bool thumbnailLoad);
  template <class T>
  static std::shared_ptr<T> makeFromURL(const std::filesystem::path& url, bool thumbnailLoad);

 private:
  void makeRawThumbnailImage();

  KySize imageSize_;
  mutable std::mutex rawMu_;  // guards the members below
  std::optional<platform::Data> data_;
  CGImagePtr thumbnail_;  // the embedded preview when smaller than the RAW image
  CGImagePtr preview_;    // the embedded preview when at least as large (or the thumbnail after a thumbnail load)
  CGImagePtr origImage_;  // the full decode
  bool decodeAgain_ = false;  // the full decode was let go: the next makeImage() reads the file again
};

// Sony ARW: a RAW image without behaviour of its own; the factory names a class per extension.
class KyARWImage : public KyRAWImage {
 public:
  static std::shared_ptr<KyARWImage> initWithContentsOfURL(const std::filesystem::path& url);
  static std::shared_ptr<KyARWImage> initThumbnailImageWithContentsOfURL(const std::filesystem::path& url);
};

// DNG: no quick thumbnail (callers fall back to the full image).
class KyDNGImage : public KyImage {};

// Chooses the decoding class by the lower-cased extension: "arw" KyARWImage, "dng" KyDNGImage, else KyImage.
class KyImageFactory {
 public:
  enum class Kind { Image, ARW, DNG };
  static Kind KyImageClassFromURL(const std::filesystem::path& url);
  static std::shared_ptr<KyImage> thumbnailImageWithContentsOfURL(const std::filesystem::path& url, KySize displaySize);
  static std::shared_ptr<KyImage> originalImageWithContentsOfURL(const std::filesystem::path& url);
  // KyImage::decodedImageWithContentsOfURL for the plain kinds; the thumbnail load for RAW and DNG files.
  static std::shared_ptr<KyImage> decodedImageWithContentsOfURL(const std::filesystem::path& url, KySize displaySize);
};
