#include "Lumarch/Components/Image/KyTiledImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Components/Image/KyBitmapDrawing.h"
#include "platform/imageio/ImageReader.h"

namespace {

platform::Bitmap scaledCopy(const platform::Bitmap& src, int width, int height) {
  platform::Bitmap out = src.isNull() ? platform::Bitmap() : KyMakeBitmap(width, height);
  if (out.isNull()) return out;
  out.hasAlpha = src.hasAlpha;
  KyDrawBitmap(out, src, KyAffineTransform::identity(), width, height);
  return out;
}

}  // namespace

std::shared_ptr<KyTiledImageData> KyTiledImageData::create(std::uint64_t width, std::uint64_t height) {
  // Its pixels, when it goes, are handed back for the next picture of about their size (paging on through one
  // camera's photos then takes no fresh pages).
  std::shared_ptr<KyTiledImageData> data(new KyTiledImageData(), [](KyTiledImageData* gone) {
    if (gone->allocated_.load(std::memory_order_acquire)) platform::recyclePixels(std::move(gone->bitmap_.pixels));
    delete gone;
  });
  if (width == 0 || height == 0) return data;
  // Both sides fit an int and their product fits the largest bitmap: checked before the multiplication can wrap.
  if (width > platform::kMaxBitmapPixels || height > platform::kMaxBitmapPixels ||
      width * height > platform::kMaxBitmapPixels) {
    KyLogError("Picture of %llu x %llu pixels is too large to hold", static_cast<unsigned long long>(width),
               static_cast<unsigned long long>(height));
    return data;
  }
  data->width_ = width;
  data->height_ = height;
  return data;
}

void KyTiledImageData::allocate() const {
  std::call_once(allocateOnce_, [this] {
    if (hasPixels()) {
      bitmap_.width = static_cast<int>(width_);
      bitmap_.height = static_cast<int>(height_);
      bitmap_.pixels.assign(static_cast<std::size_t>(width_ * height_ * kBytesPerPixel), 0);
    }
    allocated_.store(true, std::memory_order_release);
  });
}

bool KyTiledImageData::adopt(platform::Bitmap&& picture) {
  if (!hasPixels() || picture.width != static_cast<int>(width_) || picture.height != static_cast<int>(height_) ||
      picture.pixels.size() != static_cast<std::size_t>(width_ * height_ * kBytesPerPixel))
    return false;
  bool adopted = false;
  std::call_once(allocateOnce_, [&] {
    bitmap_.width = picture.width;
    bitmap_.height = picture.height;
    bitmap_.pixels = std::move(picture.pixels);
    allocated_.store(true, std::memory_order_release);
    adopted = true;
  });
  return adopted;
}

platform::Bitmap& KyTiledImageData::bitmap() {
  allocate();
  return bitmap_;
}

const platform::Bitmap& KyTiledImageData::bitmap() const {
  allocate();
  return bitmap_;
}

namespace {
std::atomic<std::int64_t> gLiveTiledImages{0};
}  // namespace

KyTiledImage::KyTiledImage() { gLiveTiledImages.fetch_add(1, std::memory_order_relaxed); }
KyTiledImage::~KyTiledImage() { gLiveTiledImages.fetch_sub(1, std::memory_order_relaxed); }
std::int64_t KyTiledImage::liveCount() { return gLiveTiledImages.load(std::memory_order_relaxed); }

std::uint64_t KyTiledImage::memoryCostBytes() const {
  std::lock_guard lock(mu_);
  std::uint64_t bytes = 0;
  if (const auto* t = thumbnailImage_.get()) bytes += t->pixels.size();
  if (data_ && data_->isAllocated()) bytes += data_->bitmap().pixels.size();
  return bytes;
}

std::uint32_t KyTiledImage::tileCount(std::uint64_t side) {
  // ((side as a signed 32-bit number) - 1) >> 8, plus 1.
  const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(side));
  return static_cast<std::uint32_t>(((s - 1) >> 8) + 1);
}

KyTiledImage::TileRect KyTiledImage::tileRect(std::uint32_t row, std::uint32_t column) const {
  const std::int64_t p = static_cast<std::int64_t>((0 - height_) & 0xFF);
  return {static_cast<std::int64_t>(column) * kTileSide, static_cast<std::int64_t>(row) * kTileSide - p, kTileSide,
          kTileSide};
}

KySize KyTiledImage::size() const { return pixelSize(); }
KySize KyTiledImage::pixelSize() const { return {static_cast<double>(width_), static_cast<double>(height_)}; }

KyAffineTransform KyTiledImage::orientationTransform(std::uint32_t o, double width, double height, double W) {
  auto t = KyAffineTransform::identity();
  const double pi = std::numbers::pi;
  if (o == 3 || o == 4) t = t.translated(width, height).rotated(pi);
  if (o == 5 || o == 8) t = t.translated(width, 0).rotated(pi / 2);
  if (o == 6 || o == 7) t = t.translated(0, height).rotated(-pi / 2);
  if (o == 2 || o == 4 || o == 5 || o == 7) t = t.translated(W, 0).scaled(-1, 1);
  return t;
}

bool KyTiledImage::initWithPicture(PictureProvider picture, std::uint64_t W, std::uint64_t H,
                                   std::uint32_t orientation, const std::filesystem::path& fileURL) {
  return initWithHalvingPicture(
      [picture = std::move(picture)](platform::Bitmap*) { return picture(); }, W, H, orientation, fileURL);
}

bool KyTiledImage::initWithHalvingPicture(HalvingPictureProvider picture, std::uint64_t W, std::uint64_t H,
                                          std::uint32_t orientation, const std::filesystem::path& fileURL) {
  if (W == 0 && H == 0) return false;
  fileURL_ = fileURL;
  width_ = W;
  height_ = H;
  if (orientation >= 5 && orientation <= 8) std::swap(width_, height_);
  const KyAffineTransform transform =
      orientationTransform(orientation, static_cast<double>(width_), static_cast<double>(height_), W);
  data_ = KyTiledImageData::create(width_, height_);
  const double w = static_cast<double>(W), h = static_cast<double>(H);
  const bool upright = orientation < 2 || orientation > 8;
  decodePending_ = true;
  decodeInto_ = [picture = std::move(picture), transform, w, h, upright](
                    const std::shared_ptr<KyTiledImageData>& data, platform::Bitmap* halved) {
    if (!data || !data->hasPixels()) return false;  // a side of 0: nothing to draw into
    auto bitmap = picture(upright ? halved : nullptr);
    if (!bitmap) return false;
    // Drawing an upright picture of the buffer's size copies it pixel for pixel: take it over instead.
    if (upright && data->adopt(std::move(*bitmap))) return true;
    if (halved != nullptr) *halved = platform::Bitmap();  // the halves of a picture drawn otherwise
    KyDrawBitmap(data->bitmap(), *bitmap, transform, w, h);
    return true;
  };
  // A buffer that could not be allocated has no tiles (its sizes may be far beyond any tile vector).
  if (data_->hasPixels()) tiledImages_.assign(static_cast<std::size_t>(numberOfRows()) * numberOfColumns(), CGImagePtr());
  return true;
}

std::shared_ptr<KyTiledImage> KyTiledImage::createWithCGImage(platform::Bitmap image, KySize size,
                                                              std::uint32_t orientation,
                                                              const std::filesystem::path& fileURL) {
  std::uint64_t W = 0, H = 0;
  if (!size.isZero()) {
    W = size.width > 0 && std::isfinite(size.width) ? static_cast<std::uint64_t>(size.width) : 0;
    H = size.height > 0 && std::isfinite(size.height) ? static_cast<std::uint64_t>(size.height) : 0;
  } else {
    W = static_cast<std::uint64_t>(std::max(0, image.width));
    H = static_cast<std::uint64_t>(std::max(0, image.height));
  }
  auto shared = std::make_shared<const platform::Bitmap>(std::move(image));
  auto object = std::make_shared<KyTiledImage>();
  if (!object->initWithPicture([shared] { return std::optional<platform::Bitmap>(*shared); }, W, H, orientation,
                               fileURL))
    return nullptr;
  return object;
}

int KyTiledImage::screenThumbnailSide() {
  const auto frame = KyScreenHelper::mainScreenFrame();
  const double m = std::max(frame.width, frame.height);
  return m > 0 && m < 1e6 ? static_cast<int>(m) : 0;
}

void KyTiledImage::makeThumbnailImageFromReader(const platform::ImageReader& reader) {
  {
    std::lock_guard lock(mu_);
    if (thumbnailImage_) return;
  }
  platform::ThumbnailOptions options;
  options.maxPixelSize = screenThumbnailSide();
  if (auto thumb = reader.thumbnail(options)) {
    std::lock_guard lock(mu_);
    if (!thumbnailImage_) thumbnailImage_ = CGImagePtr::make(std::move(*thumb));
  }
}

void KyTiledImage::makeThumbnailImage(const platform::Bitmap& image, KySize size) {
  {
    std::lock_guard lock(mu_);
    if (thumbnailImage_) return;
  }
  const auto w = static_cast<int>(std::clamp(size.width, 0.0, 1e9));
  const auto h = static_cast<int>(std::clamp(size.height, 0.0, 1e9));
  auto scaled = scaledCopy(image, w, h);
  if (scaled.isNull()) return;
  std::lock_guard lock(mu_);
  if (!thumbnailImage_) thumbnailImage_ = CGImagePtr::make(std::move(scaled));
}

namespace {

// The reader's upright size; zero (with a log line) without a reader or a size.
platform::PixelSize readerSize(const platform::ImageReader* reader, const std::filesystem::path& fileURL) {
  if (!reader) {
    KyLogWarn("No image could be read from %s", fileURL.empty() ? "data" : fileURL.c_str());
    return {};
  }
  if (reader->width() <= 0 || reader->height() <= 0) {
    KyLogWarn("Image of zero size in %s", fileURL.empty() ? "data" : fileURL.c_str());
    return {};
  }
  return {reader->width(), reader->height()};
}

// A reader's full decode, halving the picture while its rows arrive when asked.
std::function<std::optional<platform::Bitmap>(platform::Bitmap*)> halvingDecode(
    std::shared_ptr<platform::ImageReader> reader) {
  return [reader = std::move(reader)](platform::Bitmap* halved) {
    return halved != nullptr ? reader->decodeWithHalf(*halved) : reader->decode();
  };
}

// The copy that reductions of `full` to at most `floor` start from: the decode's halved copy where it is the first
// step of scaledBitmap() toward `floor`, halved on toward it; null where scaledBitmap() would not halve.
std::shared_ptr<platform::Bitmap> reductionToward(platform::Bitmap&& halved, const platform::Bitmap& full,
                                                  platform::PixelSize floor) {
  const bool halvedServes = !halved.isNull() && halved.width >= floor.width && halved.height >= floor.height;
  if (auto deeper = platform::halvedToward(halvedServes ? halved : full, floor))
    return std::make_shared<platform::Bitmap>(std::move(*deeper));
  if (halvedServes) return std::make_shared<platform::Bitmap>(std::move(halved));
  return nullptr;
}

}  // namespace

bool KyTiledImage::initWithReaderDecodedInFull(std::shared_ptr<platform::ImageReader> reader,
                                               const std::filesystem::path& fileURL) {
  const platform::PixelSize size = readerSize(reader.get(), fileURL);
  if (size.width == 0) return false;
  if (!initWithHalvingPicture(halvingDecode(std::move(reader)), static_cast<std::uint64_t>(size.width),
                              static_cast<std::uint64_t>(size.height), 1, fileURL))
    return false;
  const platform::PixelSize side = platform::thumbnailFrameSize(size.width, size.height, screenThumbnailSide());
  if (side == size) {  // no smaller screen: the full picture is the screen-sized one
    decode({});
    const CGImagePtr full = CGImage();
    std::lock_guard lock(mu_);
    if (full) thumbnailImage_ = full;
    return true;
  }
  // A view shows this picture at most at the screen's pixel size: the halvings down to it, made while decoding,
  // serve the thumbnail and, kept, the view's own reduction.
  const KyScreenRect frame = KyScreenHelper::mainScreenFrame();
  const double scale = std::max(1.0, KyScreenHelper::mainScreenScale());
  platform::PixelSize floor = {static_cast<int>(std::clamp(std::ceil(frame.width * scale), 0.0, 1e6)),
                               static_cast<int>(std::clamp(std::ceil(frame.height * scale), 0.0, 1e6))};
  floor = {std::max(floor.width, side.width), std::max(floor.height, side.height)};
  decode(floor);
  const CGImagePtr full = CGImage();
  if (!full) return true;  // no picture: the viewer says it cannot show the file
  std::shared_ptr<platform::Bitmap> reduction;
  {
    std::lock_guard lock(mu_);
    reduction = reduction_;
  }
  if (!reduction) {  // not halved while decoding (a picture stored turned comes upright only at the end)
    if (auto deeper = platform::halvedToward(*full.get(), floor)) {
      reduction = std::make_shared<platform::Bitmap>(std::move(*deeper));
      std::lock_guard lock(mu_);
      reduction_ = reduction;
      reductionFloor_ = floor;
    }
  }
  auto scaled = platform::scaledBitmap(reduction ? *reduction : *full.get(), side);
  reduction.reset();  // the view's copy may be made in its buffer: held here no longer
  if (!scaled) return true;
  std::lock_guard lock(mu_);
  thumbnailImage_ = CGImagePtr::make(std::move(*scaled));
  return true;
}

std::optional<platform::Bitmap> KyTiledImage::scaledFullImage(platform::PixelSize size, platform::ByteOrder order) {
  makeImage();
  std::shared_ptr<platform::Bitmap> reduction;
  platform::PixelSize floor;
  {
    std::lock_guard lock(mu_);
    reduction = std::exchange(reduction_, nullptr);  // one view reduction per decode: not kept beyond it
    floor = reductionFloor_;
  }
  if (reduction && size.width <= floor.width && size.height <= floor.height) {
    // Nobody else holds the reduction: the view's copy is made in its buffer (same pixels, no fresh pages).
    if (reduction.use_count() == 1) return platform::scaledBitmap(std::move(*reduction), size, order);
    return platform::scaledBitmap(*reduction, size, order);
  }
  const CGImagePtr full = CGImage();
  if (!full) return std::nullopt;
  return platform::scaledBitmap(*full.get(), size, order);
}

bool KyTiledImage::initWithReader(std::shared_ptr<platform::ImageReader> reader,
                                  const std::filesystem::path& fileURL) {
  const platform::PixelSize size = readerSize(reader.get(), fileURL);
  if (size.width == 0) return false;
  const auto W = static_cast<std::uint64_t>(size.width);
  const auto H = static_cast<std::uint64_t>(size.height);
  makeThumbnailImageFromReader(*reader);
  // The readers hand out upright pictures, so the buffer is drawn with orientation 1.
  if (!initWithHalvingPicture(halvingDecode(reader), W, H, 1, fileURL)) return false;
  std::lock_guard lock(mu_);
  const platform::Bitmap* thumb = thumbnailImage_.get();
  thumbnailIsFullPicture_ = thumb && !thumb->hasAlpha && static_cast<std::uint64_t>(thumb->width) == width_ &&
                            static_cast<std::uint64_t>(thumb->height) == height_;
  return true;
}

std::shared_ptr<KyTiledImage> KyTiledImage::createWithData(const platform::Data& data,
                                                           const std::filesystem::path& fileURL) {
  auto object = std::make_shared<KyTiledImage>();
  if (!object->initWithReader(platform::ImageReader::createWithData(data), fileURL)) return nullptr;
  return object;
}

std::shared_ptr<KyTiledImage> KyTiledImage::createWithContentsOfURL(const std::filesystem::path& fileURL) {
  auto object = std::make_shared<KyTiledImage>();
  if (!object->initWithReader(platform::ImageReader::createWithPath(fileURL), fileURL)) return nullptr;
  return object;
}

void KyTiledImage::makeImage() { decode({}); }

void KyTiledImage::makeImageReducedToward(platform::PixelSize floor) { decode(floor); }

void KyTiledImage::decode(platform::PixelSize floor) {
  std::lock_guard decoding(decodeMu_);
  std::shared_ptr<KyTiledImageData> data;
  {
    std::lock_guard lock(mu_);
    if (!decodePending_ || !decodeInto_) return;
    decodePending_ = false;
    if (thumbnailIsFullPicture_ && !image_) {
      image_ = thumbnailImage_;  // one picture in memory, and no second decode of the file
      return;
    }
    data = data_;
  }
  // Halved only where reductions toward the floor start by halving (its halves cover the floor each way).
  const bool reduce = floor.width > 0 && floor.height > 0 && width_ / 2 >= static_cast<std::uint64_t>(floor.width) &&
                      height_ / 2 >= static_cast<std::uint64_t>(floor.height);
  platform::Bitmap halved;
  const bool decoded = decodeInto_(data, reduce ? &halved : nullptr);  // set once before any decode: no lock
  // Halved on toward the floor outside the lock (decodeMu_ keeps a purge out meanwhile).
  std::shared_ptr<platform::Bitmap> reduction;
  if (decoded && !halved.isNull() && data && data->hasPixels())
    reduction = reductionToward(std::move(halved), data->bitmap(), floor);
  std::lock_guard lock(mu_);
  if (!decoded) {
    // A file that does not decode in full has no full picture: a zero-filled buffer would show as a blank image
    // where the viewer should say it cannot show the file.
    decodeFailed_ = true;
    if (data_ == data && data_) data_ = KyTiledImageData::create(width_, height_);
    return;
  }
  if (data_ && data_ == data && data_->hasPixels() && !image_) {
    image_ = CGImagePtr(std::shared_ptr<const platform::Bitmap>(data_, &data_->bitmap()));
    if (reduction) {
      reduction_ = std::move(reduction);
      reductionFloor_ = floor;
    }
  }
}

std::uint64_t KyTiledImage::fullImageCostBytes() const {
  std::lock_guard lock(mu_);
  if (!data_ || !data_->isAllocated()) return 0;  // never decoded, or the full picture is the thumbnail
  return data_->bitmap().pixels.size();
}

bool KyTiledImage::purgeFullImage() {
  std::unique_lock decoding(decodeMu_, std::try_to_lock);
  if (!decoding.owns_lock()) return false;  // a decode is filling the buffer now
  std::lock_guard lock(mu_);
  if (!decodeInto_ || !data_ || !data_->isAllocated()) return false;
  // A fresh, unallocated buffer of the same size; holders of the old one keep it until they let go.
  data_ = KyTiledImageData::create(width_, height_);
  image_.reset();
  reduction_.reset();
  std::fill(tiledImages_.begin(), tiledImages_.end(), CGImagePtr());
  decodePending_ = true;
  return true;
}

CGImagePtr KyTiledImage::CGImage() {
  std::lock_guard lock(mu_);
  if (image_) return image_;
  if (decodeFailed_ || !data_ || !data_->hasPixels()) return {};
  return CGImagePtr(std::shared_ptr<const platform::Bitmap>(data_, &data_->bitmap()));
}

CGImagePtr KyTiledImage::thumbnailImage() const {
  std::lock_guard lock(mu_);
  return thumbnailImage_;
}

CGImagePtr KyTiledImage::CGImageWithRow(std::uint32_t row, std::uint32_t column) {
  const std::uint64_t index = static_cast<std::uint64_t>(column) + static_cast<std::uint64_t>(row) * numberOfColumns();
  std::lock_guard lock(mu_);
  if (column >= numberOfColumns() || index >= tiledImages_.size()) return {};
  if (tiledImages_[index]) return tiledImages_[index];
  if (!data_ || !data_->hasPixels()) return {};
  // The full image may be the thumbnail itself, in which case the buffer was never filled.
  const platform::Bitmap& src = image_ && !data_->isAllocated() ? *image_.get() : data_->bitmap();
  const TileRect r = tileRect(row, column);
  platform::Bitmap tile;
  tile.width = tile.height = kTileSide;
  tile.hasAlpha = true;
  tile.pixels.assign(tile.bytesPerRow() * kTileSide, 0);
  // The part of the rectangle inside the buffer, clipped on every side; the rest stays zero.
  const std::int64_t x0 = std::max<std::int64_t>(0, r.left), y0 = std::max<std::int64_t>(0, r.top);
  const std::int64_t x1 = std::min<std::int64_t>(src.width, r.left + r.width);
  const std::int64_t y1 = std::min<std::int64_t>(src.height, r.top + r.height);
  for (std::int64_t y = y0; y < y1 && x0 < x1; ++y) {
    std::memcpy(tile.pixel(static_cast<int>(x0 - r.left), static_cast<int>(y - r.top)),
                src.pixel(static_cast<int>(x0), static_cast<int>(y)), static_cast<std::size_t>(x1 - x0) * 4);
  }
  auto made = CGImagePtr::make(std::move(tile));
  // A tile cut before the decode shows the buffer as it stood; only tiles of the decoded picture are kept.
  if (image_) tiledImages_[index] = made;
  return made;
}

std::shared_ptr<KyTiledImage> KyTiledImage::copy() const {
  auto c = std::make_shared<KyTiledImage>();
  std::lock_guard lock(mu_);
  // A full image that is the thumbnail itself left the buffer empty: fill it, so the copy shares the picture.
  if (image_ && data_ && !data_->isAllocated()) data_->adopt(platform::Bitmap(*image_.get()));
  c->width_ = width_;
  c->height_ = height_;
  c->data_ = data_;
  c->tiledImages_ = tiledImages_;
  return c;
}
