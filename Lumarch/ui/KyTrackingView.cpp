/*
 * Passes hover, clicks and double clicks from widgets to their delegates, and runs the spinner of
 * a loading view. Each of the three widgets holds a KyTrackingSupport, which owns the tracking
 * area and can turn Qt's press events into click counts. KyTrackingView keeps the count until the
 * release, whereas KyTrackingImageView reports at the press. Delegates are borrowed pointers,
 * checked for null before each report.
 */
#include "Lumarch/ui/KyTrackingView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPointer>

#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "platform/ui/TrackingArea.h"

void KyTrackingSupport::enableTrackingArea(QWidget* view, std::function<void(bool)> hover) {
  using namespace platform;
  // A second call changes nothing and its hover callback is dropped; to replace the callback,
  // disable tracking first.
  if (area_) return;
  area_ = TrackingArea::create(
      QRectF(), kTrackingMouseEnteredAndExited | kTrackingMouseMoved | kTrackingActiveAlways | kTrackingInVisibleRect,
      {.mouseEntered = [hover](const TrackingArea::Event&) { hover(true); },
       .mouseExited = [hover](const TrackingArea::Event&) { hover(false); },
       .mouseMoved = nullptr,
       .cursorUpdate = nullptr});
  TrackingArea::addTrackingArea(view, area_);
}

void KyTrackingSupport::disableTrackingArea(QWidget* view) {
  if (!area_) return;
  platform::TrackingArea::removeTrackingArea(view, area_);
  // Without the reset a later enableTrackingArea would return early.
  area_.reset();
}

void KyTrackingView::enableTrackingArea() {
  // delegate_ is read when the event comes, so it may be set or cleared after tracking was
  // enabled.
  tracking_.enableTrackingArea(this, [this](bool entered) {
    if (delegate_) delegate_->onMouseHover(this, entered);
  });
}

// Qt reports the second press of a double click as its own event; the count is carried to the release.
namespace {
qint64 nowMs() {
  // Counts from the first call, so times are 0 or more and -1 is free to mean "no double click".
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}
}  // namespace

int KyTrackingSupport::countPress(bool doubleClick) {
  if (doubleClick) {
    lastDoubleClickMs_ = nowMs();
    return 2;
  }
  // A press soon after a double click is the third click of a triple click.
  const bool third = lastDoubleClickMs_ >= 0 && nowMs() - lastDoubleClickMs_ <= QApplication::doubleClickInterval();
  // The mark serves one press only. With an interval of 400 ms and a double click at 1000, a press
  // at 1300 counts 3 and the next at 1350 counts 1 again.
  lastDoubleClickMs_ = -1;
  return third ? 3 : 1;
}

void KyTrackingView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  clickCount_ = tracking_.countPress(false);
}

void KyTrackingView::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  // Must follow the base handler, which by default calls mousePressEvent and so sets the count to
  // 1; here it becomes 2.
  clickCount_ = tracking_.countPress(true);
}

void KyTrackingView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  const int count = clickCount_;
  // Cleared so that a release without a press reports nothing. A full double click gives onClick
  // at the first release and onDoubleClick at the second.
  clickCount_ = 0;
  if (!delegate_) return;
  if (count == 1) delegate_->onClick(this);
  if (count == 2) delegate_->onDoubleClick(this);
}

void KyTrackingImageView::enableTrackingArea() {
  tracking_.enableTrackingArea(this, [this](bool entered) {
    if (delegate_) delegate_->onMouseHover(this, entered);
  });
}

void KyTrackingImageView::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  // countPress stands first so that it runs without a delegate too and keeps the triple-click
  // state right.
  if (tracking_.countPress(false) == 1 && delegate_) delegate_->onClick(this);
}

void KyTrackingImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The label's own press handling, not ours: the second press of a double click is no click of its own.
  QLabel::mousePressEvent(event);
  // Only the time mark matters here: it makes a quick third press count 3, which is not reported
  // as a click.
  tracking_.countPress(true);
  if (delegate_) delegate_->onDoubleClick(this);
}

KyMouseEventCellView::KyMouseEventCellView(QWidget* parent) : QWidget(parent) { enableTrackingArea(); }

KyMouseEventCellView::~KyMouseEventCellView() { disableTrackingArea(); }

void KyMouseEventCellView::enableTrackingArea() {
  tracking_.enableTrackingArea(this, [this](bool entered) {
    if (delegate_) delegate_->onMouseHover(entered);
  });
}

void KyMouseEventCellView::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

void KyMouseEventCellView::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (delegate_) delegate_->onDoubleClick();
}

void KyMouseEventCellView::contextMenuEvent(QContextMenuEvent* event) {
  if (delegate_) delegate_->onShowRightMenu();
  QWidget::contextMenuEvent(event);  // then the inherited context menu
}

KyImagesLoad::~KyImagesLoad() {
  if (isViewLoaded() && view() && loadingProgress_) loadingProgress_->stopAnimation();
}

void KyImagesLoad::loadView() {
  auto* v = new QWidget;
  v->setObjectName(QStringLiteral("KyImagesLoadingView"));
  v->resize(60, 60);
  loadingProgress_ = new KySpinningProgressIndicator(v);
  // Centred: 14 + 32 + 14 fills the 60 points.
  loadingProgress_->setGeometry(14, 14, 32, 32);
  setView(v);
}

// Relies on loadView having made the spinner.
void KyImagesLoad::viewDidLoad() { loadingProgress_->startAnimation(); }
