#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>

#include "Lumarch/Common/KyUtils.h"

#include "platform/ui/Compositing.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/Windows.h"

KyBubbleView::KyBubbleView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

namespace {
// The window of a bubble view follows its shape.
void reshapeWindowOf(QWidget* view) {
  if (auto* window = dynamic_cast<KyBubbleWindow*>(view->parentWidget())) window->updateShapeMask();
}
}  // namespace

void KyBubbleView::setArrowLocation(int location) {
  if (!canResetArrowLocation_) return;
  arrowLocation_ = location;
  updateSubViewsBounds();
  update();
  reshapeWindowOf(this);
}

void KyBubbleView::setCornerFlags(int flags) {
  cornerFlags_ = flags;
  update();
  reshapeWindowOf(this);
}

void KyBubbleView::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void KyBubbleView::updateSubViewsBounds() {
  if (!isBottomArrow()) return;
  // Upwards by the arrow's height (widget coordinates grow downwards).
  for (QObject* o : children()) {
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) w->move(w->x(), w->y() - kArrowHeight);
  }
}

double KyBubbleView::arrowStartX() const {
  const QRectF body = bodyRect();
  switch (arrowLocation_) {
    case 0:
    case 4: return body.left() + 17;
    case 1:
    case 3: return body.center().x() - kArrowWidth / 2;
    default: return body.right() - 32;
  }
}

QRectF KyBubbleView::bodyRect() const {
  const QRectF all(rect());
  if (arrowLocation_ == 10) return all;
  if (isTopArrow()) return all.adjusted(0, kArrowHeight, 0, 0);
  if (isBottomArrow()) return all.adjusted(0, 0, 0, -kArrowHeight);
  return all;
}

QPainterPath KyBubbleView::bodyPath() const {
  const QRectF body = bodyRect();
  const double top = (cornerFlags_ & 1) ? 2 : 0;
  const double bottom = (cornerFlags_ & 2) ? 2 : 0;
  QPainterPath path;
  path.moveTo(body.left() + top, body.top());
  path.lineTo(body.right() - top, body.top());
  path.quadTo(body.right(), body.top(), body.right(), body.top() + top);
  path.lineTo(body.right(), body.bottom() - bottom);
  path.quadTo(body.right(), body.bottom(), body.right() - bottom, body.bottom());
  path.lineTo(body.left() + bottom, body.bottom());
  path.quadTo(body.left(), body.bottom(), body.left(), body.bottom() - bottom);
  path.lineTo(body.left(), body.top() + top);
  path.quadTo(body.left(), body.top(), body.left() + top, body.top());
  path.closeSubpath();
  return path;
}

QPainterPath KyBubbleView::arrowPath() const {
  QPainterPath arrow;
  if (arrowLocation_ == 10 || !(isTopArrow() || isBottomArrow())) return arrow;
  const QRectF body = bodyRect();
  const double x = arrowStartX();
  const double edge = isTopArrow() ? body.top() : body.bottom();
  const double tip = isTopArrow() ? edge - kArrowHeight : edge + kArrowHeight;
  arrow.moveTo(x, edge);
  arrow.lineTo(x + kArrowWidth / 2, tip);
  arrow.lineTo(x + kArrowWidth, edge);
  arrow.closeSubpath();
  return arrow;
}

QRegion KyBubbleView::shapeRegion() const {
  QRegion region;
  for (const QPainterPath& part : {bodyPath(), arrowPath()})
    for (const QPolygonF& polygon : part.toFillPolygons()) region += QRegion(polygon.toPolygon(), Qt::WindingFill);
  return region;
}

void KyBubbleView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (needBackgroundImage_ && !backgroundImage_.isNull()) {
    p.drawImage(QRectF(rect()), backgroundImage_);
    return;
  }
  if (const QWidget* w = window(); w != this && !w->mask().isEmpty()) {
    // The window is masked to the shape (no compositor): the mask cuts the outline, and every pixel in it is
    // painted opaque (an antialiased edge would be blended with black there).
    p.fillRect(rect(), backgroundColor_);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path = bodyPath();
  if (const QPainterPath arrow = arrowPath(); !arrow.isEmpty()) path = path.united(arrow);
  p.fillPath(path, backgroundColor_);
}

namespace {

// Paints the bubble's shape, offset a little downwards, as a shadow fading out over the margin.
class KyBubbleShadow : public QWidget {
 public:
  explicit KyBubbleShadow(const KyBubbleView* view)
      // A tool-tip kind of window: never made key, so showing it does not close the bubble.
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                             Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
        view_(view) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = view_->bodyPath();
    if (const QPainterPath arrow = view_->arrowPath(); !arrow.isEmpty()) shape = shape.united(arrow);
    // Nothing is drawn where the bubble itself lies, so the body is never dimmed, whatever the stacking.
    QPainterPath body = shape.translated(KyBubbleWindow::kShadowMargin, KyBubbleWindow::kShadowMargin);
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    p.setClipPath(outside.subtracted(body));
    shape.translate(KyBubbleWindow::kShadowMargin, KyBubbleWindow::kShadowMargin + 2);
    // Rings of growing width, each faint: together a soft edge, darkest at the shape.
    constexpr int m = KyBubbleWindow::kShadowMargin;
    for (int i = m; i >= 1; --i) {
      p.setPen(QPen(QColor(0, 0, 0, 6), 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(shape);
    }
    p.fillPath(shape, QColor(0, 0, 0, 40));
  }

 private:
  const KyBubbleView* view_;
};

}  // namespace

KyBubbleWindow::KyBubbleWindow() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowOpacity(0.0);
  view_ = new KyBubbleView(this);
  shadow_ = new KyBubbleShadow(view_);
}

KyBubbleWindow::~KyBubbleWindow() { delete shadow_; }

void KyBubbleWindow::syncShadow() {
  if (!isVisible() || !composited_ || (closing_ && windowOpacity() == 0.0)) {
    shadow_->hide();
    return;
  }
  const int m = kShadowMargin;
  shadow_->setGeometry(geometry().adjusted(-m, -m, m, m));
  shadow_->setWindowOpacity(windowOpacity());
  if (!shadow_->isVisible()) {
    shadow_->show();
    raise();  // the bubble stays above its shadow
  }
  shadow_->update();
}

void KyBubbleWindow::setInfoBubbleCanBecomeKeyWindow(bool can) {
  canBecomeKey_ = can;
  setAttribute(Qt::WA_ShowWithoutActivating, !can);
}

void KyBubbleWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(rect());
  updateShapeMask();
}

void KyBubbleWindow::showEvent(QShowEvent* event) {
  // Sent before the window is mapped: the mask is in place for its first frame.
  composited_ = platform::windowsAreComposited();
  updateShapeMask();
  QWidget::showEvent(event);
}

void KyBubbleWindow::updateShapeMask() {
  if (composited_) {
    if (!mask().isEmpty()) clearMask();
  } else {
    setMask(view_->shapeRegion());
  }
  view_->update();  // painted for the mask or for translucency
}

void KyBubbleWindow::orderFrontAnimated() {
  const QPoint target = pos();
  move(target.x(), target.y() - kOrderInSlideOffset);
  platform::Windows::orderFront(this);
  if (deferredOpen_) {
    // The platform's default duration, started on the next turn of the main queue.
    QTimer::singleShot(0, this, [this, target] {
      auto* group = new QParallelAnimationGroup(this);
      auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
      connect(fade, &QPropertyAnimation::valueChanged, this, [this] { syncShadow(); });
      fade->setEndValue(1.0);
      auto* slide = new QPropertyAnimation(this, "pos", group);
      slide->setEndValue(target);
      fade->setDuration(200);
      slide->setDuration(200);
      group->start(QAbstractAnimation::DeleteWhenStopped);
    });
    return;
  }
  const int ms = (allowedAnimations_ & kAnimateOpen) ? 75 : 0;
  if (ms == 0) {
    move(target);
    setWindowOpacity(1.0);
    syncShadow();
    return;
  }
  auto* group = new QParallelAnimationGroup(this);
  auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
  connect(fade, &QPropertyAnimation::valueChanged, this, [this] { syncShadow(); });
  fade->setDuration(ms);
  fade->setEndValue(1.0);
  auto* slide = new QPropertyAnimation(this, "pos", group);
  slide->setDuration(ms);
  slide->setEndValue(target);
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void KyBubbleWindow::closeBubble() {
  closing_ = true;
  if (!(allowedAnimations_ & kAnimateClose)) {
    finishCloseAfterAnimation();
    return;
  }
  auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
  connect(fade, &QPropertyAnimation::valueChanged, this, [this] { syncShadow(); });
  fade->setDuration(150);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, this, [this] {
    if (windowOpacity() == 0.0) finishCloseAfterAnimation();
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void KyBubbleWindow::finishCloseAfterAnimation() {
  if (!closing_) return;
  if (QWidget* parent = platform::Windows::parentWindow(this)) platform::Windows::removeChildWindow(parent, this);
  QWidget::close();
  shadow_->hide();
}

bool KyBubbleWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: {
      const bool handled = QWidget::event(event);
      syncShadow();
      return handled;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      if (closing_) return true;  // a closing bubble takes nothing
      break;
    default: break;
  }
  if (event->type() == QEvent::ShortcutOverride) {
    // Escape and Command-period are kept from the window's other shortcuts and reported as not handled.
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = platform::keyCode(*key);
    if (code == platform::keycode::kEscape ||
        (code == platform::keycode::kPeriod && (key->modifiers() & Qt::ControlModifier))) {
      return false;
    }
  }
  return QWidget::event(event);
}

void KyPopoverRootView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KyUtils::isDarkMode() ? QColor(17, 17, 17, 128) : QColor(Qt::white));
}

void MyPopView::showEvent(QShowEvent* event) {
  QWidget* top = window();
  if (!root_ && top != this) {
    root_ = new KyPopoverRootView(top);
    root_->setGeometry(top->rect());
    root_->lower();  // below every other child of the window
    root_->show();
    top->installEventFilter(this);  // the background keeps the window's size
  }
  QWidget::showEvent(event);
}

bool MyPopView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && root_ && watched == root_->parentWidget())
    root_->setGeometry(root_->parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}
