#include "Lumarch/UserInterface/Window/KyFramedWindow.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "platform/ui/Coordinates.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/Windows.h"

namespace {

constexpr int kButtonSize = 12;
constexpr int kButtonGap = 8;
constexpr int kResizeMargin = 5;

// One of the three round window buttons.
class WindowButton : public QAbstractButton {
 public:
  WindowButton(QWidget* parent, const char* color) : QAbstractButton(parent), color_(hx_colorWithHexString(color)) {
    setFixedSize(kButtonSize, kButtonSize);
    setCursor(Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? color_.darker(120) : color_);
    p.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

}  // namespace

KyFramedWindow::KyFramedWindow(const QRectF& contentRect, bool hasTitleBar)
    : KyFullSizeContentWindow(contentRect, kStyleMask, hasTitleBar, Qt::Window | Qt::FramelessWindowHint),
      hasTitleBar_(hasTitleBar) {
  setWindowTitle(QString());
  setMouseTracking(true);
  strip_ = new QWidget(this);
  strip_->setObjectName(QStringLiteral("KyFramedWindowTitlebar"));
  strip_->installEventFilter(this);
  buttons_[kClose] = new WindowButton(strip_, "#ff5f57");
  buttons_[kMiniaturize] = new WindowButton(strip_, "#febc2e");
  buttons_[kZoom] = new WindowButton(strip_, "#28c840");
  connect(buttons_[kClose], &QAbstractButton::clicked, this, &QWidget::close);
  connect(buttons_[kMiniaturize], &QAbstractButton::clicked, this, &QWidget::showMinimized);
  // The zoom button enters full screen and leaves it again (announced to the window's observers); a double-click
  // on the strip zooms to the screen's free area.
  connect(buttons_[kZoom], &QAbstractButton::clicked, this, [this] { platform::Windows::toggleFullScreen(this); });
  spacing_ = kButtonGap;  // the gap our own buttons are laid out with
  installEventFilter(this);
  adjustTitlebarContainer();
}

KyFramedWindow::KyFramedWindow(const QRectF& contentRect, std::uint32_t) : KyFramedWindow(contentRect, true) {}

void KyFramedWindow::setStyleMask(std::uint32_t mask) {
  if (styleMaskLock_) return;
  KyFullSizeContentWindow::setStyleMask(mask);
}

QAbstractButton* KyFramedWindow::standardWindowButton(Button which) const { return buttons_[which]; }

void KyFramedWindow::adjustTitlebarContainer() {
  if (isFullScreen_ || !strip_) return;
  strip_->setGeometry(0, 0, width(), kTitlebarHeight);
  strip_->raise();
  setWindowButtonsConstraints();
}

void KyFramedWindow::setWindowButtonsConstraints() {
  const double close = 14;
  const double mini = close + buttons_[kClose]->width() + spacing_;
  const double zoom = mini + spacing_ + buttons_[kMiniaturize]->width();
  setLeadingOffset(close, kClose);
  setLeadingOffset(mini, kMiniaturize);
  setLeadingOffset(zoom, kZoom);
}

void KyFramedWindow::setLeadingOffset(double offset, Button which) {
  QAbstractButton* b = buttons_[which];
  b->move(int(offset), (strip_->height() - b->height()) / 2);
}

void KyFramedWindow::resizeEvent(QResizeEvent* event) {
  KyFullSizeContentWindow::resizeEvent(event);
  adjustTitlebarContainer();
}

QRectF KyFramedWindow::constrainFrameRect(const QRectF& frame) const {
  if (shouldConstrainFrameRect && !shouldConstrainFrameRect()) return frame;
  auto screen = platform::Coordinates::screenOfWindow(this);
  if (!screen) screen = platform::Coordinates::mainScreen();
  if (!screen) return frame;
  QRectF out = frame;
  const double visibleTop = screen->visibleFrame.y() + screen->visibleFrame.height();
  if (out.y() + out.height() > visibleTop) out.moveTop(visibleTop - out.height());
  return out;
}

QAbstractButton* KyFramedWindow::accessibilityHitTest(QPointF screenPoint) const {
  const QPointF base = platform::Coordinates::screenToBase(this, screenPoint);
  const QPointF local = platform::Coordinates::baseToView(this, base);
  for (Button b : {kClose, kZoom, kMiniaturize}) {
    const QRect r(buttons_[b]->mapTo(this, QPoint(0, 0)), buttons_[b]->size());
    if (r.contains(local.toPoint())) return buttons_[b];
  }
  return nullptr;
}

bool KyFramedWindow::eventFilter(QObject* watched, QEvent* event) {
  QWindow* handle = windowHandle();
  if (watched == strip_) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (handle) handle->startSystemMove();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      isMaximized() ? showNormal() : showMaximized();
    }
    return false;
  }
  if (watched == this && event->type() == QEvent::MouseButtonPress && handle && !isFullScreen_) {
    // No system frame: the edges resize through the window manager.
    const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
    Qt::Edges edges;
    if (p.x() < kResizeMargin) edges |= Qt::LeftEdge;
    if (p.x() >= width() - kResizeMargin) edges |= Qt::RightEdge;
    if (p.y() < kResizeMargin) edges |= Qt::TopEdge;
    if (p.y() >= height() - kResizeMargin) edges |= Qt::BottomEdge;
    if (edges && handle->startSystemResize(edges)) return true;
  }
  return false;
}
