#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Cache/KyUndecodableFiles.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Image/KyBitmapDrawing.h"
#include "Lumarch/Components/WebP/KyWebP.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/QuickLook.h"

namespace {

double usableScale(double s) { return s > 0 && std::isfinite(s) ? s : 1; }

// Transparent outside the rounded rectangle of radius `r` pixels over the whole bitmap.
void clipToRoundedRect(platform::Bitmap& b, double r) {
  r = std::min(r, std::min(b.width, b.height) / 2.0);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double cx = std::clamp(px, r, b.width - r), cy = std::clamp(py, r, b.height - r);
      if ((px - cx) * (px - cx) + (py - cy) * (py - cy) > r * r) std::fill_n(b.pixel(x, y), 4, 0);
    }
  }
}

}  // namespace

KyAsyncImageViewImageProcessOperation::KyAsyncImageViewImageProcessOperation(
    std::shared_ptr<KyImageItemModel> model, std::weak_ptr<KyAsyncImageReceiver> receiver, std::uint64_t generation,
    Drawing drawing)
    : model_(std::move(model)), generation_(generation), drawing_(drawing), receiver_(std::move(receiver)) {}

int KyAsyncImageViewImageProcessOperation::queueWidth(unsigned processors) {
  return std::max(1, static_cast<int>(std::floor(processors * 0.8)));
}

platform::OperationQueue& KyAsyncImageViewImageProcessOperation::sharedQueue() {
  static auto* queue = [] {
    auto* q = new platform::OperationQueue();
    q->setMaxConcurrentOperationCount(queueWidth(std::thread::hardware_concurrency()));
    return q;
  }();
  return *queue;
}

std::string KyAsyncImageViewImageProcessOperation::videoPlaceholderName(std::int64_t kind) {
  if (kind == 2 || kind == 3) return "video_default_big";
  if (kind == 1) return "video_default_middle";
  return "video_default_small";
}

KyAsyncImageViewImageProcessOperation::Rect KyAsyncImageViewImageProcessOperation::squareDrawingRect(
    double w, double h, unsigned contentMode, double T, double s) {
  if (contentMode == 1 || !(w > 0) || !(h > 0)) return {0, 0, std::floor(T) * s, std::floor(T) * s};
  const double width = h > w ? T : w * T / h;
  const double height = h > w ? h * T / w : T;
  return {(T - width) * s / 2, (T - height) * s / 2, width * s, height * s};
}

CGImagePtr KyAsyncImageViewImageProcessOperation::drawSquare(const platform::Bitmap* picture, const Drawing& drawing,
                                                             double s) {
  const double T = kThumbnailPixels / s;
  const int side = static_cast<int>(std::floor(T * s));
  platform::Bitmap square = KyMakeBitmap(side, side);
  if (square.isNull()) return {};
  if (picture != nullptr && !picture->isNull()) {
    // A picture read from a file has one point per pixel.
    const Rect r = squareDrawingRect(picture->width, picture->height, drawing.contentMode, T, s);
    KyDrawBitmap(square, *picture, KyAffineTransform::identity().translated(r.x, r.y), r.width, r.height);
  }
  if (drawing.cornerRadius > 0.5) clipToRoundedRect(square, drawing.cornerRadius * s);
  return CGImagePtr::make(std::move(square));
}

CGImagePtr KyAsyncImageViewImageProcessOperation::getPreviewImageForPath(const std::filesystem::path& url) {
  if (url.empty()) return {};
  auto picture = platform::QuickLook::thumbnail(url, kThumbnailPixels, kThumbnailPixels);
  return picture ? CGImagePtr::make(std::move(*picture)) : CGImagePtr();
}

CGImagePtr KyAsyncImageViewImageProcessOperation::readPictureForSquare(const std::filesystem::path& path) {
  auto reader = platform::ImageReader::createWithPath(path);
  if (!reader) return {};
  const std::int64_t w = reader->width();
  const std::int64_t h = reader->height();
  const std::int64_t shorter = std::min(w, h);
  std::optional<platform::Bitmap> picture;
  if (shorter > kThumbnailPixels) {
    // The square is filled by the picture's shorter side (or stretched over both): that side keeps the square's
    // pixels, the longer one its share.
    const std::int64_t longer = (std::int64_t{kThumbnailPixels} * std::max(w, h) + shorter - 1) / shorter;
    platform::ThumbnailOptions options;
    options.maxPixelSize = static_cast<int>(std::min<std::int64_t>(longer, std::max(w, h)));
    picture = reader->thumbnail(options);
  } else {
    picture = reader->decode();
  }
  return picture ? CGImagePtr::make(std::move(*picture)) : CGImagePtr();
}

void KyAsyncImageViewImageProcessOperation::forgetReceiver() { receiverGone_.store(true); }

void KyAsyncImageViewImageProcessOperation::main() {
  if (!model_) return;
  std::shared_ptr<KyFileSystemItem> item = model_->fileNode();
  if (!item) item = model_->videoNode();
  KyAsyncImageResult result;
  CGImagePtr picture = item ? KyImageCache::sharedImageCache().imageFromCacheForFileItem(item) : CGImagePtr();
  const bool hit = static_cast<bool>(picture);
  const auto path = model_->filePath();
  const bool isImage = model_->nodeType() != KyImageItemModel::kNodeTypeVideo &&
                       model_->nodeType() != KyImageItemModel::kNodeTypePlaceholder && !path.empty();
  // A file that failed before and has not changed is not read again: every attempt reads it whole and logs.
  const bool knownBroken = !hit && isImage && KyUndecodableFiles::shared().isKnownUndecodable(path);
  if (!hit && !knownBroken) {
    if (model_->nodeType() == KyImageItemModel::kNodeTypeVideo) {
      picture = getPreviewImageForPath(path);
    } else if (!path.empty()) {
      const auto decodeWhole = [&] { return readPictureForSquare(path); };
      const auto size = model_->size();
      if (size && *size <= kWholeFileMaxBytes && !KyHasWebPName(path)) {
        picture = decodeWhole();
      } else {
        picture = getPreviewImageForPath(path);
        if (!picture) picture = decodeWhole();
      }
    }
  }
  const bool store = !hit && picture;
  if (!picture) {
    if (model_->nodeType() == KyImageItemModel::kNodeTypeVideo) {
      result.placeholder =
          videoPlaceholderName(platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind"));
      result.dropBorderAndVideoInfo = true;
    } else if (model_->nodeType() == KyImageItemModel::kNodeTypePlaceholder) {
      result.dropBorderAndVideoInfo = true;
      result.preparingBackground = true;
      result.picture = drawSquare(nullptr, drawing_, usableScale(drawing_.screenScale));
    } else if (isImage) {
      if (!knownBroken && std::filesystem::exists(path)) KyUndecodableFiles::shared().remember(path);
      result.undecodable = true;
    } else {
      return;  // nothing to show: the view stays in its loading look
    }
  } else {
    result.picture = hit ? picture : drawSquare(picture.get(), drawing_, usableScale(drawing_.screenScale));
  }
  if (store && result.picture && item) {
    KyDispatch::global().Default().async(
        [square = result.picture, item] { KyImageCache::sharedImageCache().storeImage(square, item); });
  }
  if (isCancelled()) return;
  auto self = std::static_pointer_cast<KyAsyncImageViewImageProcessOperation>(shared_from_this());
  KyDispatch::main().async([self, result] {
    if (self->receiverGone_.load()) return;
    if (const auto receiver = self->receiver_.lock()) receiver->asyncImageDidLoad(*self, result);
  });
}
