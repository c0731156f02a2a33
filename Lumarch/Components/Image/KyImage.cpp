/*
 * Loads pictures at the size a display needs from the cheapest source that serves: an embedded
 * preview when one is large enough, else the file itself through a reader. For ordinary pictures,
 * initThumbnailImage makes that choice from a path or from bytes. RAW objects take an embedded
 * preview while loading and decode the full picture on demand under rawMu_, after which it can be
 * purged and decoded again. The factory chooses between these routes by file extension. Two
 * process-wide mutexes serialise the work on embedded previews, and a failed load comes back as
 * null.
 */
#include "Lumarch/Components/Image/KyImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <mutex>
#include <system_error>

#include "Lumarch/Common/KyImageFileTypes.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/WebP/KyWebP.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/QuickLook.h"

namespace {

std::string lowerName(const std::filesystem::path& url) {
  std::string name = url.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The largest file read whole into memory for decoding (camera files stay far below it).
constexpr std::uintmax_t kMaxImageFileBytes = 2ull << 30;

// The size of a file readFile() accepts; nothing (with a log line) for a missing, empty or too large file.
std::optional<std::uintmax_t> readableImageFileSize(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxImageFileBytes) {
    KyLogWarn("Image file unreadable or too large: %s", path.c_str());
    return std::nullopt;
  }
  return size;
}

// Reads exactly the size measured beforehand. If the file shrinks in between, the short read is
// caught and gives nothing, so a partly filled buffer is not passed on.
std::optional<platform::Data> readFile(const std::filesystem::path& path) {
  const auto size = readableImageFileSize(path);
  if (!size) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  platform::Data bytes(static_cast<std::size_t>(*size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    KyLogWarn("Image file could not be read: %s", path.c_str());
    return std::nullopt;
  }
  return bytes;
}

double roundHalfAway(double v) { return std::round(v); }

// Exiv2's preview extraction runs one at a time per class.
std::mutex gImagePreviewMu;
std::mutex gRawPreviewMu;

}  // namespace

// --- File-type tests ---

bool KyImage::isMediaFile(const std::string& path) { return KyImageFileTypes::isMediaFile(path); }
bool KyImage::isImageFile(const std::string& path) { return KyImageFileTypes::isImageFile(path); }
// Opens the file and goes by the type found in it, so a GIF under another extension still counts.
bool KyImage::isGifImageFile(const std::string& path) {
  const auto source = platform::ImageSource::createWithPath(path);
  return source && source->typeIdentifier() == "com.compuserve.gif";
}
bool KyImage::isVideoFile(const std::string& path) { return isMediaFile(path) && !isImageFile(path); }

// --- Sizes ---

KySize KyImage::sizeWithImageSource(const platform::ImageSource* source) {
  if (source == nullptr) return {};
  const auto properties = source->propertiesAtIndex(0);
  if (!properties) return {};
  const platform::Value dict(*properties);
  const double w = dict.valueForKey(platform::imageprop::kPixelWidth).doubleValue(0);
  const double h = dict.valueForKey(platform::imageprop::kPixelHeight).doubleValue(0);
  if (!(w > 0 && h > 0)) return {};
  const double orientation = dict.valueForKey(platform::imageprop::kOrientation).doubleValue(0);
  return orientation > 4 ? KySize{h, w} : KySize{w, h};
}

KySize KyImage::sizeWithImageData(const platform::Data& data) {
  const auto source = platform::ImageSource::createWithData(data);
  return sizeWithImageSource(source.get());
}

// Swaps the sides by the same rule as sizeWithImageSource, but on Exiv2's figures. RAW loading
// depends on it and fails on a zero size.
KySize KyImage::sizeWithExivFromImageData(const platform::Data& data) {
  const auto facts = platform::EmbeddedPreview::exiv2SizeAndOrientation(data);
  if (!facts) return {};
  const double w = facts->pixelWidth, h = facts->pixelHeight;
  return facts->orientation < 5 ? KySize{w, h} : KySize{h, w};
}

// Scales down to fit and keeps the proportions. For 4000 x 3000 in 1000 x 1000, 4 > 3, so the
// width limits and the result is 1000 x 750. A size below the display on both sides comes back
// unchanged and unrounded. Both display sides must be non-zero, since they are divisors.
KySize KyImage::sizeThatFits(KySize size, KySize display) {
  const double w = size.width, h = size.height, W = display.width, H = display.height;
  if (w < W && h < H) return size;
  // The limiting side: the width when w/W > h/H (a tie goes to the height).
  const bool widthLimited = w / W > h / H;
  KySize out;
  if (widthLimited) {
    const double nw = std::min(W, w);
    out = {nw, h * (nw / w)};
  } else {
    const double nh = std::min(H, h);
    out = {w * (nh / h), nh};
  }
  return {roundHalfAway(out.width), roundHalfAway(out.height)};
}

// How many times larger the picture is than its fitted size: 4000 x 3000 in 1000 x 1000 gives
// max(4, 3) = 4. A picture below the display on both sides gives 1.
double KyImage::scaleThatFits(KySize size, KySize display) {
  const double w = size.width, h = size.height, W = display.width, H = display.height;
  if (w < W && h < H) return 1;
  return std::max(w / W, h / H);
}

// --- Embedded previews ---

std::optional<std::size_t> KyImage::choosePreview(const std::vector<platform::EmbeddedPreviewInfo>& previews,
                                                  double tw, double th) {
  std::optional<std::size_t> choice;
  for (std::size_t i = 0; i < previews.size(); ++i) {
    const auto& p = previews[i];
    // A preview must cover the target on both sides, and a target side of 0 or less sets no limit.
    // For 1500 x 1000, a 1616 x 1080 preview passes and a 1620 x 900 one is skipped.
    if (!((tw <= 0 || p.width >= tw) && (th <= 0 || p.height >= th))) continue;
    // Being larger on either side is enough to replace the choice; equal sizes keep the earlier
    // one. Without a target, 160 x 120, 1616 x 1080, 640 x 480 settles on index 1.
    if (!choice || p.width > previews[*choice].width || p.height > previews[*choice].height) choice = i;
  }
  return choice;
}

// The choice is an index into the list, so listing and extracting use the same data under one
// lock. When no preview is large enough the result is empty and callers fall back to the picture
// itself.
std::optional<platform::Data> KyImage::embeddedPreview(const platform::Data& data, KySize target) {
  std::lock_guard lock(gImagePreviewMu);
  const auto previews = platform::EmbeddedPreview::list(data);
  const auto choice = choosePreview(previews, target.width, target.height);
  if (!choice) return std::nullopt;
  return platform::EmbeddedPreview::extract(data, *choice, /*withFileMetadata=*/true);
}

platform::Data KyImage::embeddedPreviewData(const platform::Data& data, KySize target) {
  auto preview = embeddedPreview(data, target);
  return preview ? std::move(*preview) : data;
}

// --- Loading ---

std::optional<platform::Data> KyImage::embeddedPreviewOfFile(const std::filesystem::path& url, KySize target) {
  // The lock also covers the file read below, so other preview lookups wait for it. The index
  // comes from the listing by path but is used on the bytes, so both must number the previews
  // alike.
  std::lock_guard lock(gImagePreviewMu);
  // The previews are listed from the file's metadata alone; the file is read whole only when one of them serves.
  const auto previews = platform::EmbeddedPreview::listAtPath(url);
  const auto choice = choosePreview(previews, target.width, target.height);
  if (!choice) return std::nullopt;
  const auto data = readFile(url);
  if (!data) return std::nullopt;
  return platform::EmbeddedPreview::extract(*data, *choice, /*withFileMetadata=*/true);
}

std::shared_ptr<KyImage> KyImage::initThumbnailImageWithData(const platform::Data& data,
                                                             const std::filesystem::path& fileURL, KySize displaySize,
                                                             double scale) {
  return initThumbnailImage(&data, fileURL, displaySize, scale, /*decodeInFull=*/false);
}

// A null `data` means the picture is read from fileURL; otherwise the bytes are the picture, and
// fileURL only names it for the log and the new object.
std::shared_ptr<KyImage> KyImage::initThumbnailImage(const platform::Data* data, const std::filesystem::path& fileURL,
                                                     KySize displaySize, double scale, bool decodeInFull) {
  // The file's own bytes are read through the file (its head only), never held here.
  const auto source = data == nullptr ? platform::ImageSource::createWithPath(fileURL)
                                      : platform::ImageSource::createWithData(*data);
  if (!source) {
    KyLogWarn("No image in the data of %s", fileURL.c_str());
    return nullptr;
  }
  // This size already has its sides swapped for a turned picture, and the next step swaps them
  // back to stored order: with orientation 6, a stored 6000 x 4000 arrives as 4000 x 6000 and ends
  // as 6000 x 4000.
  KySize raw = sizeWithImageSource(source.get());
  if (const auto props = source->propertiesAtIndex(0);
      props && platform::Value(*props).valueForKey(platform::imageprop::kOrientation).doubleValue(0) > 4)
    raw = {raw.height, raw.width};
  if (raw.width == 0 || raw.height == 0) {
    KyLogWarn("Image of zero size: %s", fileURL.c_str());
    return nullptr;
  }
  KySize target = raw;
  // A zero displaySize keeps the full size, and a zero scale skips the division. A 6000 x 4000
  // picture on a 1500 x 1500 display gives 1500 x 1000; scale 2 then lowers the target to 750 x
  // 500, which a smaller preview can meet.
  if (!displaySize.isZero()) target = sizeThatFits(target, displaySize);
  if (scale != 0) target = {target.width / scale, target.height / scale};
  auto preview = data == nullptr ? embeddedPreviewOfFile(fileURL, target) : embeddedPreview(*data, target);
  // Without a preview the picture is the file itself: a reader over the file keeps nothing of it in memory between
  // decodes (a viewer keeps several pictures ready, each holding only its screen-sized thumbnail), where one over
  // the bytes would hold them for as long as the picture lives.
  std::shared_ptr<platform::ImageReader> reader =
      preview ? platform::ImageReader::createWithData(std::move(*preview))
              : data == nullptr ? platform::ImageReader::createWithPath(fileURL) : platform::ImageReader::createWithData(*data);
  auto object = std::make_shared<KyImage>();
  // A preview stands in for the picture: decoding it in full gains nothing over its reduced decode.
  const bool inFull = decodeInFull && !preview;
  if (!(inFull ? object->initWithReaderDecodedInFull(std::move(reader), fileURL)
               : object->initWithReader(std::move(reader), fileURL)))
    return nullptr;
  return object;
}

std::shared_ptr<KyImage> KyImage::thumbnailImageWithContentsOfURL(const std::filesystem::path& url,
                                                                  KySize displaySize) {
  return imageWithContentsOfURL(url, displaySize, /*decodeInFull=*/false);
}

std::shared_ptr<KyImage> KyImage::decodedImageWithContentsOfURL(const std::filesystem::path& url,
                                                                KySize displaySize) {
  return imageWithContentsOfURL(url, displaySize, /*decodeInFull=*/true);
}

std::shared_ptr<KyImage> KyImage::imageWithContentsOfURL(const std::filesystem::path& url, KySize displaySize,
                                                         bool decodeInFull) {
  std::shared_ptr<KyImage> object;
  if (KyHasWebPName(url)) {  // WebP comes converted, not as the file's bytes
    const auto data = CreateWebPImageDataRef(url);
    if (!data || data->empty()) return nullptr;
    object = initThumbnailImage(&*data, url, displaySize, 1, decodeInFull);
  } else {
    // Checked here because initThumbnailImage opens the path directly and reaches readFile's size
    // limits only if a preview serves.
    if (!readableImageFileSize(url)) return nullptr;
    object = initThumbnailImage(nullptr, url, displaySize, 1, decodeInFull);
  }
  // The GIF data is added beside the still picture already loaded. If no reader opens, frameCount
  // keeps its default.
  if (object && isGifImageFile(url.string())) {
    auto gif = std::make_shared<KyGifImage>();
    gif->path = url;
    if (const auto reader = platform::ImageReader::createWithPath(url)) gif->frameCount = reader->frameCount();
    object->gifImage_ = std::move(gif);
  }
  return object;
}

// A side that is not positive falls back to the picture's own: size (0, 300) on a 200 x 100
// picture gives 200 x 300. The function handed to initWithPicture shares ownership of the picture
// and returns a fresh copy at each call.
std::shared_ptr<KyImage> KyImage::fromPicture(platform::Bitmap picture, KySize size, const std::filesystem::path& url) {
  // The picture is drawn to fill `size` when decoded.
  std::uint64_t W = size.width > 0 ? static_cast<std::uint64_t>(size.width) : static_cast<std::uint64_t>(picture.width);
  std::uint64_t H =
      size.height > 0 ? static_cast<std::uint64_t>(size.height) : static_cast<std::uint64_t>(picture.height);
  auto shared = std::make_shared<const platform::Bitmap>(std::move(picture));
  auto object = std::make_shared<KyImage>();
  if (!object->initWithPicture([shared] { return std::optional<platform::Bitmap>(*shared); }, W, H, 1, url))
    return nullptr;
  object->isThumbnilImage_ = true;
  return object;
}

std::shared_ptr<KyImage> KyImage::initThumbnailImageWithQuickLook(const std::filesystem::path& url, KySize size) {
  // Converting an out-of-range double to int is undefined, so a side that is NaN, not positive or
  // at least a million becomes 0.
  const auto side = [](double v) { return v > 0 && v < 1e6 ? static_cast<int>(v) : 0; };
  auto picture = platform::QuickLook::thumbnail(url, side(size.width), side(size.height));
  if (!picture) {
    KyLogWarn("No file preview of %s", url.c_str());
    return nullptr;
  }
  return fromPicture(std::move(*picture), size, url);
}

std::shared_ptr<KyImage> KyImage::initThumbnailImageWithImageIO(const std::filesystem::path& url, KySize size) {
  const auto reader = platform::ImageReader::createWithPath(url);
  if (!reader) return nullptr;
  platform::ThumbnailOptions options;
  // The longer side is the limit, so 300 x 200 gives 300; the clamp keeps the conversion to int in
  // range.
  options.maxPixelSize = static_cast<int>(std::clamp(std::max(size.width, size.height), 0.0, 1e6));
  auto picture = reader->thumbnail(options);
  if (!picture) {
    KyLogWarn("No thumbnail of %s", url.c_str());
    return nullptr;
  }
  return fromPicture(std::move(*picture), size, url);
}

std::optional<platform::Data> KyImage::dataWithImage(const platform::Bitmap& image) {
  return platform::ImageEncoder::jpeg(image, 0.5, /*progressive=*/true);
}

std::shared_ptr<KyImage> KyImage::thumbnailSmallImageWithContentsOfURL(const std::filesystem::path& url,
                                                                       KySize displaySize) {
  const auto file = readFile(url);
  if (!file) return nullptr;
  // The size comes from the embedded preview that suits the display (the file's own size without one)...
  const auto source = platform::ImageSource::createWithData(embeddedPreviewData(*file, displaySize));
  // A null source is accepted here and gives a zero size, so undecodable bytes end at the next
  // test.
  const KySize size = sizeWithImageSource(source.get());
  if (size.isZero()) return nullptr;
  // ...the picture from the file, upright at that size, re-encoded as a small JPEG.
  const auto reader = platform::ImageReader::createWithData(*file);
  if (!reader) return nullptr;
  platform::ThumbnailOptions options;
  options.maxPixelSize = static_cast<int>(std::max(size.width, size.height));
  const auto picture = reader->thumbnail(options);
  // A failed thumbnail and a failed encode both leave jpeg empty, so one test covers them. The
  // object then reads this JPEG, not the file.
  const auto jpeg = picture ? dataWithImage(*picture) : std::nullopt;
  if (!jpeg) return nullptr;
  auto object = std::make_shared<KyImage>();
  if (!object->initWithReader(platform::ImageReader::createWithData(*jpeg), url)) return nullptr;
  object->isThumbnilImage_ = true;
  return object;
}

// The shorter side is tested, so both must reach 4000: 6000 x 4000 qualifies, 6000 x 3999 does
// not. The name is lower-cased first, so .JPG counts too.
bool KyImage::isNeedLoadSmallThumbnilImageWithURL(const std::filesystem::path& url, KySize size) {
  return lowerName(url).find(".jpg") != std::string::npos && std::min(size.width, size.height) >= 4000;
}

std::shared_ptr<KyImage> KyImage::originalImageWithContentsOfURL(const std::filesystem::path& url) {
  auto object = std::make_shared<KyImage>();
  if (!object->initWithReader(platform::ImageReader::createWithPath(url), url)) return nullptr;
  return object;
}

// --- RAW ---

platform::Data KyRAWImage::rawPreviewData(const platform::Data& data, KySize rawSize, bool* smaller) {
  std::lock_guard lock(gRawPreviewMu);
  *smaller = false;
  const auto previews = platform::EmbeddedPreview::list(data);
  // With a target of 0 x 0 no preview is refused for its size.
  const auto choice = choosePreview(previews, 0, 0);
  if (!choice) return data;
  // `smaller` becomes true when the RAW exceeds the preview on either side, as 6000 x 4000 does
  // 1616 x 1080. It is taken back if extraction fails, since the caller then gets the RAW's own
  // bytes.
  const auto& p = previews[*choice];
  *smaller = rawSize.width > p.width || rawSize.height > p.height;
  if (auto bytes = platform::EmbeddedPreview::extract(data, *choice, /*withFileMetadata=*/true)) return *bytes;
  *smaller = false;
  return data;
}

namespace {

CGImagePtr decodePicture(const platform::Data& bytes) {
  const auto reader = platform::ImageReader::createWithData(bytes);
  if (!reader) return {};
  // A RAW's own bytes give the embedded preview here, never the slow full decode.
  platform::ThumbnailOptions options;
  options.maxPixelSize = std::max(reader->width(), reader->height());
  auto picture = reader->isCameraRaw() ? reader->thumbnail(options) : reader->decode();
  return picture ? CGImagePtr::make(std::move(*picture)) : CGImagePtr();
}

}  // namespace

// Both kinds of load need the size and fail without it. A preview that cannot be decoded is no
// failure: its holder stays empty and the result is still true.
bool KyRAWImage::initWithData(KyRAWImage& object, platform::Data data, const std::filesystem::path& url,
                              bool thumbnailLoad) {
  const KySize size = sizeWithExivFromImageData(data);
  if (size.isZero()) {
    KyLogWarn("RAW file without a size: %s", url.c_str());
    return false;
  }
  object.imageSize_ = size;
  object.setFileURL(url);
  if (!thumbnailLoad) {
    // makeRawThumbnailImage reads data_ and imageSize_, so both must be set before it runs.
    object.data_ = std::move(data);
    object.makeRawThumbnailImage();
    return true;
  }
  bool smaller = false;
  // Must come before data is moved into the object. If the preview is smaller than the RAW, the
  // object is marked as a thumbnail: makeImage then does nothing and CGImage returns the preview.
  const auto preview = decodePicture(rawPreviewData(data, size, &smaller));
  object.data_ = std::move(data);
  object.thumbnail_ = preview;
  object.preview_ = preview;
  if (smaller) object.isThumbnilImage_ = true;
  return true;
}

// T decides only which type is made; initWithData fills the base part, so both RAW classes load
// alike.
template <class T>
std::shared_ptr<T> KyRAWImage::makeFromURL(const std::filesystem::path& url, bool thumbnailLoad) {
  auto data = readFile(url);
  if (!data) return nullptr;
  auto object = std::make_shared<T>();
  return initWithData(*object, std::move(*data), url, thumbnailLoad) ? object : nullptr;
}

std::shared_ptr<KyRAWImage> KyRAWImage::initWithData(platform::Data data, const std::filesystem::path& url) {
  auto object = std::make_shared<KyRAWImage>();
  return initWithData(*object, std::move(data), url, /*thumbnailLoad=*/false) ? object : nullptr;
}

std::shared_ptr<KyRAWImage> KyRAWImage::initThumbnailImageWithData(platform::Data data,
                                                                   const std::filesystem::path& url) {
  auto object = std::make_shared<KyRAWImage>();
  return initWithData(*object, std::move(data), url, /*thumbnailLoad=*/true) ? object : nullptr;
}

std::shared_ptr<KyRAWImage> KyRAWImage::initWithContentsOfURL(const std::filesystem::path& url) {
  return makeFromURL<KyRAWImage>(url, false);
}

std::shared_ptr<KyRAWImage> KyRAWImage::initThumbnailImageWithContentsOfURL(const std::filesystem::path& url) {
  return makeFromURL<KyRAWImage>(url, true);
}

std::shared_ptr<KyARWImage> KyARWImage::initWithContentsOfURL(const std::filesystem::path& url) {
  return makeFromURL<KyARWImage>(url, false);
}

std::shared_ptr<KyARWImage> KyARWImage::initThumbnailImageWithContentsOfURL(const std::filesystem::path& url) {
  return makeFromURL<KyARWImage>(url, true);
}

// A preview below the RAW's size goes to thumbnail_, one that matches it to preview_;
// thumbnailImage looks in that order. A failed decode leaves both as they were.
void KyRAWImage::makeRawThumbnailImage() {
  bool smaller = false;
  const auto preview = decodePicture(rawPreviewData(*data_, imageSize_, &smaller));
  if (!preview) return;
  if (smaller) {
    thumbnail_ = preview;
  } else {
    preview_ = preview;
  }
}

// data_ marks a decode not yet tried, decodeAgain_ one made due by a purge; the pixels come from
// the file at fileURL(), not from data_. Both marks are cleared whatever the outcome, so a file
// that fails is not tried again. rawMu_ is held throughout, so a second caller waits instead of
// decoding in parallel.
void KyRAWImage::makeImage() {
  if (isThumbnilImage_) return;
  std::lock_guard lock(rawMu_);
  if (origImage_ || (!data_ && !decodeAgain_)) return;
  decodeAgain_ = false;
  if (auto picture = platform::decodeImageAtPath(fileURL())) {
    origImage_ = CGImagePtr::make(std::move(*picture));
  } else {
    KyLogWarn("RAW file could not be decoded: %s", fileURL().c_str());
  }
  data_.reset();  // dropped once the full decode has been tried
}

CGImagePtr KyRAWImage::CGImage() {
  if (isThumbnilImage_) return thumbnailImage();
  // makeImage takes and releases rawMu_ itself, so it must run before the lock below.
  makeImage();
  std::lock_guard lock(rawMu_);
  return origImage_;
}

CGImagePtr KyRAWImage::thumbnailImage() const {
  std::lock_guard lock(rawMu_);
  return thumbnail_ ? thumbnail_ : preview_;
}

// Counts the full picture alone, not the previews: 0 before the decode and after a purge. Waits if
// a decode is under way.
std::uint64_t KyRAWImage::fullImageCostBytes() const {
  std::lock_guard lock(rawMu_);
  return origImage_ ? origImage_.get()->pixels.size() : 0;
}

// Gives up at once rather than wait for a decode. An object without a file URL is refused, as its
// picture could not be decoded again. Setting decodeAgain_ lets makeImage run once more although
// data_ is gone. Holders already handed out keep the pixels alive, so memory is freed only with
// the last of them.
bool KyRAWImage::purgeFullImage() {
  std::unique_lock lock(rawMu_, std::try_to_lock);  // held by a decode under way
  if (!lock.owns_lock() || !origImage_ || fileURL().empty()) return false;
  origImage_.reset();
  decodeAgain_ = true;
  return true;
}

// --- Factory ---

KyImageFactory::Kind KyImageFactory::KyImageClassFromURL(const std::filesystem::path& url) {
  // Only the last path component counts, so a folder named x.arw has no effect, and IMG.ARW
  // matches once lower-cased.
  std::string ext = url.filename().extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".arw") return Kind::ARW;
  if (ext == ".dng") return Kind::DNG;
  return Kind::Image;
}

// displaySize matters only for Kind::Image; an ARW takes its preview whatever the display.
std::shared_ptr<KyImage> KyImageFactory::thumbnailImageWithContentsOfURL(const std::filesystem::path& url,
                                                                         KySize displaySize) {
  switch (KyImageClassFromURL(url)) {
    case Kind::ARW: return KyARWImage::initThumbnailImageWithContentsOfURL(url);
    case Kind::DNG: return nullptr;  // no quick thumbnail: callers take the full image
    case Kind::Image: break;
  }
  return KyImage::thumbnailImageWithContentsOfURL(url, displaySize);
}

std::shared_ptr<KyImage> KyImageFactory::decodedImageWithContentsOfURL(const std::filesystem::path& url,
                                                                       KySize displaySize) {
  // The full decode is for ordinary pictures: an ARW still gives its preview here, and a DNG null.
  if (KyImageClassFromURL(url) != Kind::Image) return thumbnailImageWithContentsOfURL(url, displaySize);
  return KyImage::decodedImageWithContentsOfURL(url, displaySize);
}

// An ARW gets the class that puts off its full decode, while a DNG takes the same reader path as
// an ordinary picture.
std::shared_ptr<KyImage> KyImageFactory::originalImageWithContentsOfURL(const std::filesystem::path& url) {
  switch (KyImageClassFromURL(url)) {
    case Kind::ARW: return KyARWImage::initWithContentsOfURL(url);
    case Kind::DNG:
    case Kind::Image: break;
  }
  return KyImage::originalImageWithContentsOfURL(url);
}
