/*
 * Shows a mouse stroke, and a tip naming its command, on a transparent top-level widget that takes
 * no input. The controller owns the window, and the view is the window's child. Points come in
 * screen space, are turned into base coordinates and collect in a path; the gesture code is only
 * stored. Painting then draws the path and asks the delegate whether the stored code has a command
 * worth a tip. Resetting drops the path and the code, so the next point starts a new stroke.
 */
#include "Lumarch/UserInterface/Gestures/KyMouseGestureWindow.h"

#include <QFontMetricsF>
#include <QPainter>

#include "Lumarch/ui/KyColor.h"
#include "platform/ui/Coordinates.h"

namespace {

// The tip background's three parts: the resources' pictures, else drawn dark rounded pieces.
QImage tipPart(const char* name, int which) {
  // A picture from the resources wins. The fallback is 36 points high, 16 wide for an end and 1
  // for the centre, drawn at twice the pixels.
  QImage named = KyImages::imageNamed(name);
  if (!named.isNull()) return named;
  const int w = which == 1 ? 1 : 16;
  QImage img(w * 2, 36 * 2, QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(2);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 190));
  // Each end draws a rectangle 32 wide on a canvas 16 wide, so half is clipped away and only the
  // outer corners look round.
  const QRectF r = which == 0 ? QRectF(0, 0, 32, 36) : which == 2 ? QRectF(-16, 0, 32, 36) : QRectF(-1, 0, 3, 36);
  p.drawRoundedRect(r, 8, 8);
  return img;
}

}  // namespace

// The input and focus flags let the events of the running stroke go on reaching the window
// underneath.
KyMouseGestureWindow::KyMouseGestureWindow(QSizeF contentSize)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  resize(contentSize.toSize());
}

KyMouseGestureView::KyMouseGestureView(QSizeF size, KyMouseGestureViewDelegate* delegate, bool enableDrawLine,
                                       bool enableDrawTips, QWidget* parent)
    : QWidget(parent), enableDrawLine_(enableDrawLine), enableDrawTips_(enableDrawTips), delegate_(delegate) {
  resize(size.toSize());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KyMouseGestureView::addPoint(KyGesturePoint screenPoint) {
  QPointF p(0, 0);
  if (QWidget* w = window(); w != this) {  // (0, 0) for a view that is in no window
    p = platform::Coordinates::screenToBase(w, QPointF(screenPoint.x, screenPoint.y));
  }
  if (path_) {
    // The moveTo after each line makes every segment its own subpath. With lines off, only moves
    // are stored, so nothing is stroked, yet point_ still follows the pointer for the tip.
    if (enableDrawLine_) path_->lineTo(p);
    path_->moveTo(p);
    update();
  } else {
    path_.emplace();
    path_->moveTo(p);
  }
  point_ = {p.x(), p.y()};
}

void KyMouseGestureView::resetView() {
  path_.reset();
  allowDrawing_ = true;
  gesture_ = 0;
  update();
}

QFont KyMouseGestureView::tipFont() { return KyFont::systemFont(20); }

// With point (200, 100), title width 100 and h 36 the result is x 206, y 58, width 132. Its top
// edge is at 94, 6 below the pointer.
QRectF KyMouseGestureView::tipBackgroundRect(KyGesturePoint point, double titleWidth, double h) {
  return QRectF(point.x + 6, point.y - (h + 6), titleWidth + 32, h);
}

std::optional<QRectF> KyMouseGestureView::tipRect() const {
  if (gesture_ == 0 || !enableDrawTips_ || !delegate_) return std::nullopt;
  if (delegate_->getCommandID(gesture_) == 0) return std::nullopt;
  const QString title = QString::fromStdString(delegate_->getCommandTitle(gesture_));
  const double width = QFontMetricsF(tipFont()).horizontalAdvance(title);
  if (width <= 0) return std::nullopt;
  const double h = tipPart("preference_mouse_gesture_description_left", 0).deviceIndependentSize().height();
  return tipBackgroundRect(point_, width, h);
}

void KyMouseGestureView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn in base coordinates: y up from the bottom edge.
  p.translate(0, height());
  // The flip suits the path but would mirror text and pictures, so the transform is reset before
  // the tip is drawn.
  p.scale(1, -1);
  if (allowDrawing_ && path_) {
    p.setPen(QPen(strokeColor(), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(*path_);
  }
  const auto tip = tipRect();
  if (!tip) return;
  const QImage left = tipPart("preference_mouse_gesture_description_left", 0);
  const QImage centre = tipPart("preference_mouse_gesture_description_center", 1);
  const QImage right = tipPart("preference_mouse_gesture_description_right", 2);
  p.resetTransform();
  // Base y is the tip's lower edge, while the widget needs the upper one: height 300, y 58 and h
  // 36 give 206.
  const QRectF r(tip->x(), height() - tip->y() - tip->height(), tip->width(), tip->height());
  const double lw = left.deviceIndependentSize().width();
  const double rw = right.deviceIndependentSize().width();
  p.drawImage(QRectF(r.left(), r.top(), lw, r.height()), left);
  // The centre stretches over what the ends leave; the clamp keeps its width from going negative
  // when the end pictures are wider than the tip.
  p.drawImage(QRectF(r.left() + lw, r.top(), std::max(0.0, r.width() - lw - rw), r.height()), centre);
  p.drawImage(QRectF(r.right() - rw, r.top(), rw, r.height()), right);
  const QString title = QString::fromStdString(delegate_->getCommandTitle(gesture_));
  const QFontMetricsF metrics(tipFont());
  const double titleHeight = metrics.height();
  // 16 points in from the left end, vertically centred (2 points up from the exact middle).
  const double baseY = tip->y() + (tip->height() - titleHeight) * 0.5 + 2;
  const QRectF textRect(tip->x() + 16, height() - baseY - titleHeight, metrics.horizontalAdvance(title), titleHeight);
  p.setFont(tipFont());
  p.setPen(Qt::white);
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
}

KyMouseGestureWindowController::KyMouseGestureWindowController(const KyGestureRect& frame,
                                                               KyMouseGestureViewDelegate* viewDelegate, bool drawLine,
                                                               bool drawTips)
    : window_(std::make_unique<KyMouseGestureWindow>(QSizeF(frame.width, frame.height))),
      view_(new KyMouseGestureView(QSizeF(frame.width, frame.height), viewDelegate, drawLine, drawTips,
                                   window_.get())) {
  view_->move(0, 0);
  // Placing comes before show(), so the panel first appears over the right frame.
  setFrame(frame);
  window_->show();
  window_->raise();
}

KyMouseGestureWindowController::~KyMouseGestureWindowController() = default;

void KyMouseGestureWindowController::setFrame(const KyGestureRect& frame) {
  platform::Coordinates::setFrame(window_.get(), QRectF(frame.x, frame.y, frame.width, frame.height));
  // No layout ties the view to the window, so it is resized by hand; the casts cut fractions off.
  view_->resize(static_cast<int>(frame.width), static_cast<int>(frame.height));
}

void KyMouseGestureWindowController::orderOut() { window_->hide(); }
