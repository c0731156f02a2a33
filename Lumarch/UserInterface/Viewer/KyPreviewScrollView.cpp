/*
 * Shows one picture in a scroll area and handles its zooming, panning and swiping. Setting a model
 * leads, directly or through a loading task, to setPreviewImage, which resets the rotation, fits
 * the scale and passes the picture to the image view and the shared picture budget. Scale changes
 * go through setScale and updateLayout, which size the document and carry the scroll position
 * over. The budget may later take the picture away, and the image view's reloader can then load it
 * again. Work that may finish late checks `alive_` before it touches the view.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewScrollView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Image/KyImage.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewModelSet.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"
#include "Lumarch/UserInterface/Viewer/KyViewerPictureBudget.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"

KyPreviewScrollView::KyPreviewScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);  // keys go to the viewer's root view
  setWidgetResizable(false);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  document_ = new QWidget;
  document_->setAutoFillBackground(false);
  document_->resize(viewport()->size());
  // The scroll area takes ownership of the document here, and the image view is the document's
  // child, so neither is deleted by hand.
  setWidget(document_);
  imageView_ = new KyImagePreviewImageView(document_);
  imageView_->setDelegate(this);
  // Brings back a picture that letShownPictureGo dropped, in the same kind as before, original or
  // thumbnail. That works because dropping it leaves `shownWasOriginal_` set. After a failed load
  // budgetShownPicture clears the flag, and further calls return null.
  imageView_->setPictureReloader([this]() -> std::shared_ptr<KyImage> {
    if (!imageModel_ || !shownWasOriginal_.has_value()) return nullptr;
    previewImage_ = KyImagePreviewLoadingTask::loadNow(imageModel_->filePath(), *shownWasOriginal_);
    budgetShownPicture();
    return previewImage_;
  });
  progressIndicator_ = new KySpinningProgressIndicator(this);
  progressIndicator_->resize(80, 80);
  progressIndicator_->setIsIndeterminate(true);
  progressIndicator_->hide();
  unsupportInfoLabel_ = new QLabel(QString::fromUtf8(kUnsupportedText), this);
  QFont font(QStringLiteral("PingFang SC"));
  font.setPointSizeF(20);
  unsupportInfoLabel_->setFont(font);
  unsupportInfoLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  unsupportInfoLabel_->setAlignment(Qt::AlignCenter);
  unsupportInfoLabel_->adjustSize();
  unsupportInfoLabel_->hide();
  layoutOverlays();
}

KyPreviewScrollView::~KyPreviewScrollView() {
  if (loadingTask_) loadingTask_->cancel();
  KyViewerPictureBudget::shared().remove(this);
  // The image view is destroyed later, by the base class, when this object's own members are
  // already gone, so its pointers back to this view are cut first.
  imageView_->setDelegate(nullptr);
  imageView_->setPictureReloader(nullptr);
}

// The order matters: the layout reads `scale_`, and the cursor depends on the document size that
// the layout sets.
void KyPreviewScrollView::setScale(double v) {
  scale_ = KyPreviewGeometry::clampScale(v);
  updateLayout();
  imageView_->setLinearFiltering(scale_ > 1.0);
  resetCursor();
}

double KyPreviewScrollView::scaleToFitWindowForImageSize(double w, double h) const {
  return KyPreviewGeometry::scaleToFitContent(w, h, viewport()->width(), viewport()->height());
}

// Fits to the top-level window, whereas scaleToFitWindowForImageSize uses the viewport. When this
// view is itself the top level, 0 by 0 is passed as the window size.
void KyPreviewScrollView::fitToWindow() {
  if (!imageModel_) return;
  const KySize size = imageModel_->imageSize();
  const QWidget* w = window();
  const bool inWindow = w && w != this;
  setScale(KyPreviewGeometry::scaleToFitWindow(size.width, size.height, inWindow ? w->width() : 0,
                                               inWindow ? w->height() : 0));
}

void KyPreviewScrollView::updateLayout() {
  if (!imageModel_) return;
  const KySize size = imageModel_->imageSize();
  const auto l = KyPreviewGeometry::layout(size.width, size.height, scale_, viewport()->width(), viewport()->height());
  const QSize oldDocument = document_->size();
  // Read before the document is resized, since a resize can clamp the scroll bars. With a document
  // growing from 1000 to 1500 wide, an offset of 200 becomes 300.
  const int hx = horizontalScrollBar()->value(), vy = verticalScrollBar()->value();
  document_->resize(static_cast<int>(std::lround(l.documentW)), static_cast<int>(std::lround(l.documentH)));
  // The rotation is put back after the new geometry, so zooming a turned picture leaves it turned.
  const double saved = imageView_->frameCenterRotation();
  imageView_->setGeometry(QRectF(l.imageX, l.imageY, l.displayW, l.displayH).toRect());
  imageView_->setFrameCenterRotation(saved);
  // Keep the scroll position proportional to the document.
  if (oldDocument.width() > 0 && oldDocument.height() > 0) {
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(l.documentW * hx / oldDocument.width())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(l.documentH * vy / oldDocument.height())));
  }
}

void KyPreviewScrollView::setImageModel(std::shared_ptr<KyImagePreviewModelProxy> model, bool async) {
  // Must run before `imageModel_` is replaced, or the old picture would be handed to the new
  // model.
  if (imageModel_ != model) keepShownPictureAsPreview();
  imageModel_ = std::move(model);
  setPreviewImage(nullptr);
  if (!imageModel_) return;
  // While this is set, the picture is neither kept in its model nor given up to the budget. The
  // direct path clears it below; the loading path clears it in its second callback.
  loadingImage_ = true;
  std::weak_ptr<int> alive = alive_;
  // Tests `alive` first, because reading `imageModel_` is only valid while the view exists.
  // Comparing the path drops a late result for a file that is no longer shown.
  auto stillShown = [this, alive](const std::filesystem::path& url) {
    return !alive.expired() && imageModel_ && imageModel_->filePath() == url;
  };
  // If the model already has a picture, even an async call takes the direct path below and no
  // spinner appears.
  if (async && !imageModel_->previewImage(false)) {
    progressIndicator_->move((width() - 80) / 2, (height() - 80) / 2);
    progressIndicator_->show();
    progressIndicator_->startAnimation();
    if (loadingTask_) loadingTask_->cancel();
    // Either callback may deliver a picture; only the second one ends the loading state and
    // removes the spinner.
    loadingTask_ = imageModel_->loadImageWithImmediately(
        true,
        [this, stillShown](const std::shared_ptr<KyImage>& image, const std::filesystem::path& url) {
          if (!stillShown(url)) return;
          setPreviewImage(image);
          if (!image) setUnsupportInfoLabelHidden(false);
        },
        [this, alive, stillShown](const std::shared_ptr<KyImage>& image, const std::filesystem::path& url) {
          if (alive.expired()) return;
          if (stillShown(url)) {
            setPreviewImage(image);
            if (!image) setUnsupportInfoLabelHidden(false);
          }
          progressIndicator_->stopAnimation();
          progressIndicator_->hide();
          loadingImage_ = false;
        });
    return;
  }
  setPreviewImage(imageModel_->previewImage(true));
  loadingImage_ = false;
  if (loadingTask_) {
    loadingTask_->cancel();
    loadingTask_.reset();
  }
  // The thumbnail is already on screen at this point; this load replaces it later, without a
  // spinner.
  if (previewImage_ && previewImage_->isThumbnilImage()) {
    loadingTask_ = imageModel_->loadImageWithImmediatelyCompletion(
        true, [this, stillShown](const std::shared_ptr<KyImage>& image, const std::filesystem::path& url) {
          if (stillShown(url)) setPreviewImage(image);
        });
  }
  if (!previewImage_) setUnsupportInfoLabelHidden(false);
}

void KyPreviewScrollView::keepShownPictureAsPreview() {
  if (imageModel_ && previewImage_ && !loadingImage_) imageModel_->keepShownPicture(previewImage_);
}

// A null picture clears the view but leaves rotation and scale as they are. A new one always
// starts unrotated and fitted to the viewport.
void KyPreviewScrollView::setPreviewImage(std::shared_ptr<KyImage> image) {
  previewImage_ = std::move(image);
  if (previewImage_) {
    imageView_->setFrameCenterRotation(0);
    const KySize size = imageModel_ ? imageModel_->imageSize() : KySize{};
    setScale(scaleToFitWindowForImageSize(size.width, size.height));
  }
  imageView_->setImage(previewImage_);
  budgetShownPicture();
}

void KyPreviewScrollView::budgetShownPicture() {
  // The previous entry goes first, so the view never has two, and none remains for a null or empty
  // picture.
  KyViewerPictureBudget::shared().remove(this);
  shownWasOriginal_.reset();
  if (!previewImage_) return;
  shownWasOriginal_ = !previewImage_->isThumbnilImage();
  const CGImagePtr shown = previewImage_->thumbnailImage();
  const std::uint64_t bytes = shown ? shown.get()->pixels.size() : 0;
  if (bytes == 0) return;
  // Neither capture keeps its object alive: the view pointer turns null when the view is
  // destroyed, and a strong picture pointer would hold the very memory the budget wants to free.
  QPointer<KyPreviewScrollView> view = this;
  std::weak_ptr<KyImage> weak = previewImage_;
  KyViewerPictureBudget::add(
      this, bytes,
      [view, weak] {
        // An entry belongs to one picture. Once the view shows another, or none, it reports itself
        // as gone.
        if (!view || !view->previewImage_ || view->previewImage_ != weak.lock()) return KyPictureBudget::Hold::Gone;
        // Behind the front viewer the full decode goes first (the view falls back to this picture), then this.
        if (view->imageView_ == KyImagePreviewImageView::frontView() || view->imageView_->hasFullPicture())
          return KyPictureBudget::Hold::Held;
        return KyPictureBudget::Hold::Behind;
      },
      [view] {
        if (view) view->letShownPictureGo();
      },
      KyPictureBudget::Kind::ScreenSized);
}

void KyPreviewScrollView::letShownPictureGo() {
  if (!previewImage_ || loadingImage_) return;
  // The model's reference is released too, but only if it is this same picture; otherwise the
  // pixels would stay in memory.
  if (imageModel_ && imageModel_->previewImage(false) == previewImage_) imageModel_->releasePreviewImage();
  previewImage_.reset();
  imageView_->letPictureGo();
}

void KyPreviewScrollView::setUnsupportInfoLabelHidden(bool hidden) {
  unsupportInfoLabel_->setVisible(!hidden);
  if (!hidden) unsupportInfoLabel_->raise();
}

// Asks for the explicit hidden state, so the answer also holds while the window itself is not on
// screen.
bool KyPreviewScrollView::isUnsupportInfoLabelVisible() const { return !unsupportInfoLabel_->isHidden(); }
bool KyPreviewScrollView::isSpinnerVisible() const { return !progressIndicator_->isHidden(); }

QImage KyPreviewScrollView::snapshot() const {
  QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it is cleared before the widgets are drawn over it.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  const_cast<KyPreviewScrollView*>(this)->render(&p);
  return picture;
}

// A positive angle turns to the left; each call is a quarter turn.
void KyPreviewScrollView::rotateToLeft() { imageView_->rotate(M_PI / 2); }
void KyPreviewScrollView::rotateToRight() { imageView_->rotate(-M_PI / 2); }

void KyPreviewScrollView::showPreviousImage() {
  if (delegate_) delegate_->showPreviousImage(this);
}
void KyPreviewScrollView::showNextImage() {
  if (delegate_) delegate_->showNextImage(this);
}

bool KyPreviewScrollView::isHorizontalDraggable() const { return document_->width() > viewport()->width(); }
bool KyPreviewScrollView::isVerticalDraggable() const { return document_->height() > viewport()->height(); }

void KyPreviewScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (isFitToWindow_)
    fitToWindow();
  else
    updateLayout();
  if (document_->width() < viewport()->width() || document_->height() < viewport()->height())
    updateLayout();  // no model yet: the document still follows the view
  layoutOverlays();
}

void KyPreviewScrollView::layoutOverlays() {
  progressIndicator_->move((width() - progressIndicator_->width()) / 2, (height() - progressIndicator_->height()) / 2);
  unsupportInfoLabel_->move(width() / 2 - unsupportInfoLabel_->width() / 2,
                            height() / 2 - unsupportInfoLabel_->height() / 2);
  // updateLayout returns early without a model, so the empty document gets its size here.
  if (!imageModel_) document_->resize(viewport()->size());
}

void KyPreviewScrollView::resetCursor() {
  if (isDraggable())
    viewport()->setCursor(Qt::OpenHandCursor);
  else
    viewport()->unsetCursor();
}

KyPreviewSwipeMachine::Result KyPreviewScrollView::feedSwipe(KyPreviewSwipeMachine::Phase phase, int dx, int dy) {
  const auto r = swipe_.feed(phase, dx, dy);
  if (r == KyPreviewSwipeMachine::Result::kNext) showNextImage();
  if (r == KyPreviewSwipeMachine::Result::kPrevious) showPreviousImage();
  return r;
}

// In zoom mode the wheel only changes the scale and the event stops here. Otherwise a picture that
// fits the view turns the gesture into a swipe, and the event still goes on to the scroll area.
void KyPreviewScrollView::wheelEvent(QWheelEvent* event) {
  const QPointF delta = platform::Coordinates::scrollingDelta(*event);
  const double dy = delta.y();
  const double dx = delta.x();
  if (KyUtils::mouseScrollZoom()) {
    // Momentum events change nothing; each step is applied after the current event returns.
    if (event->phase() != Qt::ScrollMomentum && dy != 0) {
      const double step = dy > 0 ? 0.1 : -0.1;
      // The step is captured, not the resulting scale, so queued steps add up: two of them take
      // 1.0 to 1.1 and then 1.2. The view may be gone before they run, hence the `alive` check.
      std::weak_ptr<int> alive = alive_;
      platform::DispatchQueue::main().async([this, alive, step] {
        if (!alive.expired()) setScale(scale_ + step);
      });
    }
    event->accept();
    return;
  }
  // Up to 4 pixels of overhang still count as fitting: a document 803 wide in a viewport of 800 is
  // swiped, not scrolled.
  const bool scrollable = document_->width() - viewport()->width() > 4 || document_->height() - viewport()->height() > 4;
  if (!scrollable) {
    using Phase = KyPreviewSwipeMachine::Phase;
    const int x = horizontalScrollBar()->value();
    const bool atEdge = x <= 0 || std::lround(document_->width() - viewport()->width() - x) <= -2;
    switch (event->phase()) {
      case Qt::ScrollUpdate:
        // The gesture starts with the first update, not with ScrollBegin, because the direction is
        // chosen from this event's deltas.
        if (!swipeTracking_ && atEdge) {
          swipeTracking_ = true;
          feedSwipe(Phase::kBegan, static_cast<int>(std::trunc(dx)), static_cast<int>(std::trunc(dy)));
        }
        feedSwipe(Phase::kChanged);
        break;
      case Qt::ScrollEnd:
        if (swipeTracking_) feedSwipe(Phase::kEnded);
        swipeTracking_ = false;
        break;
      case Qt::ScrollBegin:
        // A gesture still open at a new begin never received its end, so it is cancelled and
        // switches nothing.
        if (swipeTracking_) feedSwipe(Phase::kCancelled);
        swipeTracking_ = false;
        break;
      default:
        break;
    }
  }
  QScrollArea::wheelEvent(event);
}

void KyPreviewScrollView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isDraggable() && event->type() != QEvent::MouseButtonDblClick) {
    panning_ = true;
    // Scroll offset plus cursor position stays constant during a pan. Offset 200 with the cursor
    // at 50 gives 250; moving the cursor to 30 scrolls to 220, so the picture follows the hand.
    panAnchor_ = QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()) + event->position();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  event->ignore();  // the root view drags the window or opens the main window on a double-click
}

void KyPreviewScrollView::mouseMoveEvent(QMouseEvent* event) {
  if (!panning_) {
    event->ignore();
    return;
  }
  const QPointF target = panAnchor_ - event->position();
  // The scroll bar limits the value to its range, so dragging past an edge just stops there.
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(target.x())));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(target.y())));
  event->accept();
}

void KyPreviewScrollView::mouseReleaseEvent(QMouseEvent* event) {
  if (!panning_) {
    event->ignore();
    return;
  }
  panning_ = false;
  // Restores the open hand if the picture can still be dragged, or the default cursor if it now
  // fits.
  resetCursor();
  event->accept();
}
