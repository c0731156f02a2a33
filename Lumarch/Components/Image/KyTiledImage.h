#pragma once
// The base of every decoded picture of the viewer: one image as an RGBA pixel buffer in display orientation, a
// screen-sized thumbnail that exists right after loading, and the full bitmap produced on demand by makeImage().
// The buffer can also be handed out in 256 x 256 tiles, each sharing the buffer (a tile keeps it alive).
// A viewer shows thumbnailImage() at once, runs makeImage() on a background queue, then asks CGImage().
//
// Threads: safe from any thread. The object's lock guards the images and the pending decode step; the full image
// is set once, by the decode, under that lock (a CGImage() request before the decode gets a view of the buffer as
// it stands, which is not kept). makeImage() from two threads decodes once; the second call waits for the first.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Lumarch/Components/Image/CGImagePtr.h"
#include "Lumarch/Components/Image/KyImageGeometry.h"
#include "platform/foundation/Data.h"
#include "platform/imageio/Bitmap.h"

namespace platform {
class ImageReader;
}

// The pixel buffer: width x height pixels of 4 bytes, zero-filled when first used. The pixels are allocated by
// the first bitmap() call (usually the decode), not when the picture is set up: a viewer keeps many pictures ready
// for their screen-sized thumbnails and decodes in full only the one it shows. Held only through shared pointers,
// so tiles and full images can share it. Safe from any thread (the allocation runs once).
class KyTiledImageData : public std::enable_shared_from_this<KyTiledImageData> {
 public:
  // Without pixels when a side is 0, or when the size is beyond the platform's largest bitmap (checked before
  // allocating).
  static std::shared_ptr<KyTiledImageData> create(std::uint64_t width, std::uint64_t height);
  // True when the buffer can hold the picture (a size that is neither 0 nor too large); the pixels may not be
  // allocated yet.
  bool hasPixels() const { return width_ > 0 && height_ > 0; }
  // True once the pixels exist.
  bool isAllocated() const { return allocated_.load(std::memory_order_acquire); }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  static constexpr std::uint64_t kBytesPerPixel = 4;
  // Allocates the zero-filled pixels on first use.
  platform::Bitmap& bitmap();
  // Takes `picture` as the pixels when none exist yet and it has exactly the buffer's size; false (and `picture`
  // untouched) otherwise. Saves a second full-size copy when a decode is already upright and of the right size.
  bool adopt(platform::Bitmap&& picture);
  const platform::Bitmap& bitmap() const;

 private:
  KyTiledImageData() = default;
  void allocate() const;

  std::uint64_t width_ = 0;   // fixed at creation; 0 when the picture cannot be held
  std::uint64_t height_ = 0;
  mutable std::once_flag allocateOnce_;
  mutable std::atomic<bool> allocated_{false};
  mutable platform::Bitmap bitmap_;  // written once, inside allocateOnce_
};

class KyTiledImage {
 public:
  static constexpr int kTileSide = 256;
  // Yields the picture to draw, decoded when the decode step runs; nothing when decoding fails.
  using PictureProvider = std::function<std::optional<platform::Bitmap>()>;

  // Decodes the file or bytes: a screen-sized thumbnail now, the full picture on makeImage(). Null (with a log
  // line) when there is no image or its size is zero. Pictures come upright from the platform's readers.
  static std::shared_ptr<KyTiledImage> createWithData(const platform::Data& data,
                                                      const std::filesystem::path& fileURL = {});
  static std::shared_ptr<KyTiledImage> createWithContentsOfURL(const std::filesystem::path& fileURL);
  // The designated form: `image` drawn into (0, 0, W, H) under the transform of EXIF orientation `orientation`,
  // where W x H is `size` truncated, or the image's own size when `size` is zero. Null when W and H are both 0.
  static std::shared_ptr<KyTiledImage> createWithCGImage(platform::Bitmap image, KySize size = {},
                                                         std::uint32_t orientation = 1,
                                                         const std::filesystem::path& fileURL = {});

  KyTiledImage();
  KyTiledImage(const KyTiledImage&) = delete;
  KyTiledImage& operator=(const KyTiledImage&) = delete;
  virtual ~KyTiledImage();

  // (`_width`, `_height`), the display-oriented size of the buffer.
  virtual KySize size() const;
  virtual KySize pixelSize() const;
  // Has no effect: the size is the buffer's.
  virtual void setSize(KySize) {}
  const std::filesystem::path& fileURL() const { return fileURL_; }
  void setFileURL(std::filesystem::path url) { fileURL_ = std::move(url); }

  // Tile counts: the number of 256-pixel steps that cover the height / width (1 to 256 give 1, 257 gives 2).
  std::uint32_t numberOfRows() const { return tileCount(height_); }
  std::uint32_t numberOfColumns() const { return tileCount(width_); }
  static std::uint32_t tileCount(std::uint64_t side);
  // The tile's rectangle in buffer pixels from the top-left corner: rows are aligned to the bottom edge, so the
  // first row is cut at the top (its top edge is -p, p = (256 - height mod 256) mod 256).
  struct TileRect {
    std::int64_t left = 0, top = 0, width = kTileSide, height = kTileSide;
  };
  TileRect tileRect(std::uint32_t row, std::uint32_t column) const;
  // The 256 x 256 tile image (pixels outside the buffer are zero); empty for an index outside the tiles. Kept.
  CGImagePtr CGImageWithRow(std::uint32_t row, std::uint32_t column);

  // Runs the pending decode once; later calls do nothing.
  virtual void makeImage();
  // makeImage(), where the decode it runs also keeps the halved copy (made while the rows arrive) that
  // scaledFullImage() starts from for sizes up to `floor`, instead of halving the whole picture afterwards.
  virtual void makeImageReducedToward(platform::PixelSize floor);
  // The full image after makeImage(); before it, a view of the buffer as it stands (not kept). Empty after a
  // full decode that failed.
  virtual CGImagePtr CGImage();
  // The screen-sized thumbnail; empty when none was made.
  virtual CGImagePtr thumbnailImage() const;
  // Makes the thumbnail from a bitmap scaled to `size` when none exists.
  void makeThumbnailImage(const platform::Bitmap& image, KySize size);
  // The full picture area-averaged to `size` (platform::scaledBitmap of CGImage()). A picture decoded in full at
  // once keeps, until this first call or a purge, the halved copy its thumbnail was made from, so the view's
  // reduction of the same decode starts from it (same pixels, a fraction of the work). Nothing without a full
  // picture; runs the pending decode first. `order` is the byte order of the copy made.
  std::optional<platform::Bitmap> scaledFullImage(platform::PixelSize size,
                                                  platform::ByteOrder order = platform::ByteOrder::RGBA);

  // The orientation transform of the designated initialiser for the buffer size (`width`, `height`) (already swapped)
  // and the unswapped width W.
  static KyAffineTransform orientationTransform(std::uint32_t orientation, double width, double height, double W);

  // Copies share the buffer and the tiles (not the thumbnail, full image, decode step or URL).
  std::shared_ptr<KyTiledImage> copy() const;
  // The bytes of pixels this picture holds now: its thumbnail and, once allocated, its full buffer (shared with
  // copies and tiles, counted by each holder).
  std::uint64_t memoryCostBytes() const;
  // The bytes of the full decode held now beside the thumbnail: 0 before the decode, after purgeFullImage(), or
  // when the full picture is the thumbnail itself.
  virtual std::uint64_t fullImageCostBytes() const;
  // Lets go of the full decode, keeping the screen-sized thumbnail: the next makeImage() decodes the file again.
  // Holders of the full image or its tiles keep their pixels until they let go. False (nothing changes) when there
  // is no full decode to let go, the picture cannot be decoded again, or a decode is running right now.
  virtual bool purgeFullImage();
  // Pictures alive in the process (every subclass included): tests check that closed views leave none behind.
  static std::int64_t liveCount();

  // The same buffer.
  bool isEqual(const KyTiledImage& other) const { return data_ != nullptr && data_ == other.data_; }
  std::size_t hash() const { return std::hash<const void*>()(data_.get()); }

 protected:
  // Sets up from a reader: its thumbnail now, its full decode on makeImage(); false for a zero size.
  bool initWithReader(std::shared_ptr<platform::ImageReader> reader, const std::filesystem::path& fileURL);
  // The same, decoded in full now: the screen-sized thumbnail is made from that decode rather than by a reduced
  // decode of its own. A failed decode leaves no thumbnail (CGImage() is then empty).
  bool initWithReaderDecodedInFull(std::shared_ptr<platform::ImageReader> reader, const std::filesystem::path& fileURL);
  // Sets up the buffer and the decode step; false when W and H are both 0.
  bool initWithPicture(PictureProvider picture, std::uint64_t W, std::uint64_t H, std::uint32_t orientation,
                       const std::filesystem::path& fileURL);
  // The same with a decode that can also halve the picture while decoding it, into its argument when not null
  // (left empty when it cannot).
  using HalvingPictureProvider = std::function<std::optional<platform::Bitmap>(platform::Bitmap* halved)>;
  bool initWithHalvingPicture(HalvingPictureProvider picture, std::uint64_t W, std::uint64_t H,
                              std::uint32_t orientation, const std::filesystem::path& fileURL);
  // Makes the screen-sized thumbnail from a reader when none exists.
  void makeThumbnailImageFromReader(const platform::ImageReader& reader);
  // The pending decode; with a positive `floor`, keeping the reduction toward it as makeImageReducedToward() says.
  void decode(platform::PixelSize floor);
  // The larger side of the main screen's visible frame in points; 0 without a screen.
  static int screenThumbnailSide();

  mutable std::mutex mu_;  // guards every member below but the buffer's pixels and the sizes
  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::shared_ptr<KyTiledImageData> data_;
  CGImagePtr image_;
  CGImagePtr thumbnailImage_;
  // Draws the picture into a buffer (and, with a second argument, its halved copy where it can); kept, so that a
  // purged picture can be decoded again.
  std::function<bool(const std::shared_ptr<KyTiledImageData>&, platform::Bitmap*)> decodeInto_;  // false: failed
  bool decodePending_ = false;  // makeImage() still has to run decodeInto_
  bool decodeFailed_ = false;   // the full decode ran and failed: no full picture, CGImage() is empty
  // The thumbnail is already the whole upright, opaque picture (a file no larger than the screen): the decode step
  // then takes it as the full image instead of decoding the file a second time.
  bool thumbnailIsFullPicture_ = false;
  // The full decode halved toward the screen's pixel size (`reductionFloor_`), kept for the view's reduction.
  std::shared_ptr<platform::Bitmap> reduction_;  // not shared beyond this object: the view's copy may reuse it
  platform::PixelSize reductionFloor_;
  std::vector<CGImagePtr> tiledImages_;
  std::filesystem::path fileURL_;
  std::mutex decodeMu_;  // held while the decode step runs, so a second makeImage() waits for the first
};
