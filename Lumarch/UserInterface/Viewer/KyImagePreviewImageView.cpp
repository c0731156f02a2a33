#include "Lumarch/UserInterface/Viewer/KyImagePreviewImageView.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <bit>
#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"
#include "Lumarch/UserInterface/Viewer/KyViewerPictureBudget.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/Bitmap.h"

namespace {
QPointer<KyImagePreviewImageView> gFrontView;

// An opaque picture whose bytes are blue, green, red, 255: on a little-endian machine that is Qt's 32-bit RGB
// format as it stands (drawn by plain copies, no blending), so the image shares the bitmap's pixels.
QImage drawableOpaqueImage(platform::Bitmap bgra) {
  static_assert(std::endian::native == std::endian::little, "BGRA bytes are Qt's 32-bit pixels on little-endian");
  if (bgra.isNull()) return {};
  auto* keep = new platform::Bitmap(std::move(bgra));
  return QImage(
      keep->pixels.data(), keep->width, keep->height, static_cast<qsizetype>(keep->bytesPerRow()),
      QImage::Format_RGB32,
      [](void* info) {
        // The next photo's halved copy, about this size, takes these pages instead of fresh ones.
        auto* bitmap = static_cast<platform::Bitmap*>(info);
        platform::recyclePixels(std::move(bitmap->pixels));
        delete bitmap;
      },
      keep);
}

void drawPixelsOrFiltered(QPainter& p, const QRectF& box, bool linear, const QImage& image) {
  // A picture that lands pixel for pixel on the device (upright, unscaled, on whole pixels) looks the same filtered
  // or not; unfiltered, Qt copies its rows directly instead of handing spans of a filtered fill to its threads.
  const QTransform& t = p.deviceTransform();
  const QRectF onDevice = t.mapRect(box);
  const bool pixelForPixel = linear && t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0 &&
                             onDevice.size() == QSizeF(image.size()) && onDevice.x() == std::round(onDevice.x()) &&
                             onDevice.y() == std::round(onDevice.y());
  if (pixelForPixel) p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(box, image);
  if (pixelForPixel) p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

}  // namespace

KyImagePreviewImageView* KyImagePreviewImageView::frontView() { return gFrontView; }

KyImagePreviewImageView::KyImagePreviewImageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // panning and clicks belong to the scroll view and the root view
}

KyImagePreviewImageView::~KyImagePreviewImageView() = default;

void KyImagePreviewImageView::setImage(std::shared_ptr<KyImage> image) {
  // The picture leaving the screen was shown until now: the budget keeps it as the most recently shown.
  if (image_) KyViewerPictureBudget::shared().touch(image_.get());
  image_ = std::move(image);
  letGo_ = false;
  ++generation_;
  if (delegate_) delegate_->setUnsupportInfoLabelHidden(true);
  content_ = QImage();
  contentScaled_ = QImage();
  hasContent_ = false;
  if (!image_) {
    KyLogDebug("清除图片");
    thumbnail_ = QImage();
    thumbnailFitted_ = QImage();
    updateOpaqueness();
    update();
    return;
  }
  KyLogDebug("开始展示图片");
  thumbnail_ = KyQImageFromCGImage(image_->thumbnailImage());
  if (!thumbnail_.isNull()) KyLogDebug("完成缩略图Layer加载");
  updateOpaqueness();
  fullRequested_ = false;
  if (thumbnailCovers(targetSize())) {
    hasContent_ = true;  // the thumbnail is the same picture at this size; the full one waits for a zoom
  } else {
    requestFullPicture();
  }
  fitThumbnailToView();
  becomeFront();
  // A picture already decoded in full is drawn when the view's copy of it is made, a moment later: drawing the
  // enlarged screen-sized picture first would cost a paint of the whole view for a frame hardly seen.
  if (!fullRequested_ || image_->fullImageCostBytes() == 0) update();
}

void KyImagePreviewImageView::letPictureGo() {
  if (!image_ || letGo_) return;
  letGo_ = true;
  ++generation_;  // a decode still on its way is not taken
  image_.reset();
  thumbnail_ = QImage();
  thumbnailFitted_ = QImage();
  content_ = QImage();
  contentScaled_ = QImage();
  fullRequested_ = false;
  updateOpaqueness();
  KyLogDebug("后台窗口的图片已释放");
}

void KyImagePreviewImageView::takePictureBack() {
  if (!letGo_) return;
  letGo_ = false;
  image_ = reloader_ ? reloader_() : nullptr;
  thumbnail_ = image_ ? KyQImageFromCGImage(image_->thumbnailImage()) : QImage();
  fullRequested_ = false;
  hasContent_ = thumbnailCovers(targetSize());
  fitThumbnailToView();
  updateOpaqueness();
  if (image_ && !hasContent_ && isVisible()) requestFullPicture();
  KyLogDebug("图片已重新加载");
}

void KyImagePreviewImageView::becomeFront() {
  const bool changed = gFrontView != this;
  gFrontView = this;
  if (image_) KyViewerPictureBudget::shared().touch(image_.get());
  // The former front view's picture, and whatever this view showed before, may go now.
  if (changed || image_) KyViewerPictureBudget::trim();
}

bool KyImagePreviewImageView::event(QEvent* event) {
  // A window's activation reaches its child widgets as WindowActivate only (ActivationChange stays at the window).
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) broughtToFront();
  return handled;
}

void KyImagePreviewImageView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) broughtToFront();
}

void KyImagePreviewImageView::broughtToFront() {
  takePictureBack();
  // A viewer brought to the front shows its picture in full again if the budget let the full decode go.
  if (image_ && !fullRequested_ && !thumbnailCovers(targetSize())) requestFullPicture();
  becomeFront();
}

void KyImagePreviewImageView::budgetFullPicture() {
  const std::uint64_t bytes = image_ ? image_->fullImageCostBytes() : 0;
  if (bytes == 0) return;  // the full picture is the thumbnail itself, or it was let go meanwhile
  std::weak_ptr<KyImage> weak = image_;
  QPointer<KyImagePreviewImageView> view = this;
  KyViewerPictureBudget::add(
      image_.get(), bytes,
      [weak, view] {
        const auto image = weak.lock();
        if (!image || image->fullImageCostBytes() == 0) return KyPictureBudget::Hold::Gone;
        if (!view || view->image_ != image) return KyPictureBudget::Hold::Free;
        return view == gFrontView ? KyPictureBudget::Hold::Held : KyPictureBudget::Hold::Behind;
      },
      [weak, view] {
        const auto image = weak.lock();
        if (!image) return;
        if (view && view->image_ == image) view->dropFullPicture();
        image->purgeFullImage();
      });
}

void KyImagePreviewImageView::dropFullPicture() {
  ++generation_;  // a decode still on its way for this picture is not taken either
  content_ = QImage();
  contentScaled_ = QImage();
  fullRequested_ = false;
  hasContent_ = thumbnailCovers(targetSize());
  updateOpaqueness();
  KyLogDebug("原图已释放，显示缩略图");
  update();
}

QSize KyImagePreviewImageView::targetSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

bool KyImagePreviewImageView::thumbnailCovers(QSize target) const {
  return !thumbnail_.isNull() && target.width() > 0 && target.height() > 0 &&
         thumbnail_.width() >= target.width() - 1 && thumbnail_.height() >= target.height() - 1;
}

void KyImagePreviewImageView::fitThumbnailToView() {
  thumbnailFitted_ = QImage();
  const QSize target = targetSize();
  // Only reductions: a thumbnail a pixel short of the view (which still counts as covering it) is drawn as it is.
  if (!image_ || !thumbnailCovers(target) || thumbnail_.size() == target || thumbnail_.hasAlphaChannel() ||
      thumbnail_.width() < target.width() || thumbnail_.height() < target.height())
    return;
  const CGImagePtr thumb = image_->thumbnailImage();
  if (!thumb || thumb.get()->hasAlpha) return;
  // Area-averaged as the view's copies of full pictures are, in the byte order drawn: a few milliseconds here
  // against a filtered draw of the whole thumbnail at every paint (the step that shows a prepared neighbour).
  if (auto fitted = platform::scaledBitmap(*thumb.get(), {target.width(), target.height()}, platform::ByteOrder::BGRA))
    thumbnailFitted_ = drawableOpaqueImage(std::move(*fitted));
}

const QImage& KyImagePreviewImageView::thumbnailToDraw() const {
  return !thumbnailFitted_.isNull() && thumbnailFitted_.size() == targetSize() ? thumbnailFitted_ : thumbnail_;
}

void KyImagePreviewImageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Fitted before a picture let go comes back (a no-op then): taking it back fits its thumbnail itself.
  fitThumbnailToView();
  takePictureBack();
  if (image_ && !fullRequested_ && !thumbnailCovers(targetSize())) requestFullPicture();
}

void KyImagePreviewImageView::requestFullPicture() {
  fullRequested_ = true;
  std::weak_ptr<int> alive = alive_;
  const std::uint64_t generation = generation_;
  std::shared_ptr<KyImage> decoding = image_;
  const QSize target = targetSize();
  // The screen-sized thumbnail is the same picture: while it covers the view, no scaled copy is needed.
  const bool thumbnailCoversTarget = thumbnailCovers(target);
  platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([this, alive, generation, decoding,
                                                                                    target, thumbnailCoversTarget] {
    CGImagePtr full;
    QImage scaled;
    {
      // The picture on screen decodes alone: the neighbours' preloads wait for it.
      const KyImagePreviewLoadingTask::PreloadHold hold;
      // A picture that still has to be decoded for a smaller copy is halved while its rows arrive, where halving
      // the whole picture afterwards would read it all once more.
      const bool reduce = !thumbnailCoversTarget && target.width() > 0 && target.height() > 0;
      if (reduce)
        decoding->makeImageReducedToward({target.width(), target.height()});
      else
        decoding->makeImage();
      full = decoding->CGImage();
      if (full && reduce &&
          (full.get()->width > target.width() || full.get()->height > target.height())) {
        // Area-averaged, as the screen-sized pictures are, and at a fraction of a smooth transform's cost. An
        // opaque picture's copy is made in the byte order the screen draws, so it needs no conversion.
        if (full.get()->hasAlpha) {
          if (auto smaller = decoding->scaledFullImage({target.width(), target.height()}))
            scaled = KyQImageFromCGImage(CGImagePtr::make(std::move(*smaller)))
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else if (auto smaller = decoding->scaledFullImage({target.width(), target.height()},
                                                            platform::ByteOrder::BGRA)) {
          scaled = drawableOpaqueImage(std::move(*smaller));
        }
      }
    }
    platform::DispatchQueue::main().async([this, alive, generation, full, scaled] {
      if (alive.expired() || generation != generation_) return;  // another picture was set meanwhile
      content_ = KyQImageFromCGImage(full);
      contentScaled_ = scaled;
      hasContent_ = true;
      updateOpaqueness();
      KyLogDebug("完成原图Layer加载");
      if (!full && delegate_) delegate_->setUnsupportInfoLabelHidden(false);
      gFrontView = this;  // zoomed into last
      budgetFullPicture();
      update();
    });
  });
}

void KyImagePreviewImageView::setFrameCenterRotation(double radians) {
  // Unchanged, nothing is drawn afresh: a new picture resets the turn before it is set, and a paint asked for
  // then would show a picture already decoded in full first as its enlarged screen-sized one.
  if (radians == rotation_) return;
  rotation_ = radians;
  contentRotation_ = KyPreviewGeometry::normalizeRotation(radians);
  updateOpaqueness();
  update();
}

void KyImagePreviewImageView::rotate(double radians) { setFrameCenterRotation(rotation_ + radians); }

double KyImagePreviewImageView::contentRotation() const { return hasContent_ ? contentRotation_ : 0; }

void KyImagePreviewImageView::setLinearFiltering(bool linear) {
  if (linear_ == linear) return;
  linear_ = linear;
  update();
}

bool KyImagePreviewImageView::picturePaintsEveryPixel() const {
  // Unturned, the picture is drawn over the whole view; the one drawn last (see paintEvent) decides.
  const QImage& last = content_.isNull() ? thumbnail_ : content_;
  return contentRotation_ == 0 && !last.isNull() && !last.hasAlphaChannel();
}

void KyImagePreviewImageView::updateOpaqueness() {
  setAttribute(Qt::WA_OpaquePaintEvent, picturePaintsEveryPixel());
}

void KyImagePreviewImageView::paintEvent(QPaintEvent*) {
  takePictureBack();  // drawing afresh: the picture comes back first, so the window never shows an empty view
  // Told to paint every pixel, the view fills what the picture taken back no longer covers, as its parent would.
  const bool fillFirst = testAttribute(Qt::WA_OpaquePaintEvent) && !picturePaintsEveryPixel();
  if (fillFirst) QPainter(this).fillRect(rect(), palette().brush(QPalette::Window));
  updateOpaqueness();
  if (thumbnail_.isNull() && content_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, linear_);
  const double w = width(), h = height();
  const double f = KyPreviewGeometry::fitAndTurnFactor(w, h, contentRotation_);
  p.translate(w / 2, h / 2);
  // Positive angles turn counter-clockwise on screen; Qt's y axis points down.
  p.rotate(-contentRotation_ * 180.0 / M_PI);
  p.scale(f, f);
  const QRectF box(-w / 2, -h / 2, w, h);
  if (!thumbnail_.isNull() && (content_.isNull() || content_.hasAlphaChannel()))
    drawPixelsOrFiltered(p, box, linear_, thumbnailToDraw());
  if (content_.isNull()) return;
  // A smaller copy serves while the picture is not drawn larger than it (the screen-sized thumbnail first, then
  // the scaled copy); zoomed in further, the full picture is used.
  const double dw = w * devicePixelRatioF() - 1, dh = h * devicePixelRatioF() - 1;
  auto covers = [&](const QImage& i) { return !i.isNull() && i.width() >= dw && i.height() >= dh; };
  if (content_.width() > dw && !content_.hasAlphaChannel() && covers(thumbnail_))
    drawPixelsOrFiltered(p, box, linear_, thumbnailToDraw());
  else
    drawPixelsOrFiltered(p, box, linear_, covers(contentScaled_) ? contentScaled_ : content_);
}

