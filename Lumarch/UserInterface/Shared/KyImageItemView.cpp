/*
 * Turns Qt mouse events into delegate calls and then ignores the presses, so they travel on to the
 * parent widgets.
 */
#include "Lumarch/UserInterface/Shared/KyImageItemView.h"

#include <QMouseEvent>

KyImageItemView::KyImageItemView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_Hover);
  enableTrackingArea();
}

KyImageItemView::~KyImageItemView() { disableTrackingArea(); }

void KyImageItemView::enableTrackingArea() {
  if (tracking_) return;
  tracking_ = true;
  setMouseTracking(true);
}

void KyImageItemView::disableTrackingArea() {
  tracking_ = false;
  setMouseTracking(false);
}

void KyImageItemView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (delegate_) delegate_->onShowRightMenu();
  } else if (event->button() == Qt::LeftButton && delegate_) {
    delegate_->onClick(*this);
  }
  // The grid selects, bands and drags on the same press.
  event->ignore();
}

void KyImageItemView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The delegate hears only left double clicks; when it returns false the event goes on to the
  // parent.
  if (event->button() == Qt::LeftButton && delegate_ && delegate_->onDoubleClick(*this)) {
    event->accept();
    return;
  }
  event->ignore();
}

void KyImageItemView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // Qt sends enter and leave events even with mouse tracking off, so the flag is what silences
  // hover reports.
  if (tracking_ && delegate_) delegate_->onMouseHover(true);
}

void KyImageItemView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (tracking_ && delegate_) delegate_->onMouseHover(false);
}
