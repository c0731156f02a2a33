#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QWindow>
#include <algorithm>

#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/EventMonitor.h"
#include "platform/ui/Windows.h"

using platform::Coordinates;

KyFullSizeContentWindow::KyFullSizeContentWindow(const QRectF& contentRect, std::uint32_t styleMask,
                                                 bool wantsViewsOverTitlebar, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), styleMask_(styleMask) {
  Coordinates::setFrame(this, contentRect);
  if (wantsViewsOverTitlebar && shouldUseKyFullSizeContentViewForStyle(styleMask)) {
    contentView_ = new KyFullSizeContentView(this);
    contentView_->setGeometry(rect());
    contentView_->lower();  // below every sibling: the title's own views draw over it
  }
  // Left mouse-downs anywhere in the window reach the delegate first, once per child window.
  mouseMonitor_ = platform::EventMonitor::addLocalMonitor(platform::kEventMaskLeftMouseDown,
                                                          [this](QWidget* window, QEvent* event) {
    if (window != this || !delegate_) return false;
    for (std::size_t i = 0; i < platform::Windows::childWindows(this).size(); ++i) {
      delegate_->mouseDownEvent(static_cast<QMouseEvent*>(event));
    }
    return false;
  });
}

KyFullSizeContentWindow::~KyFullSizeContentWindow() { platform::EventMonitor::removeMonitor(mouseMonitor_); }

bool KyFullSizeContentWindow::event(QEvent* event) {
  // Qt asks about shortcuts first (ShortcutOverride) and then delivers the key press: the delegate hears the
  // first, and a key it handled is not delivered again.
  if (event->type() == QEvent::ShortcutOverride && delegate_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & Qt::ControlModifier) && delegate_->performKeyEquivalent(key)) {
      event->accept();
      swallowKeyPress_ = true;
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && swallowKeyPress_) {
    swallowKeyPress_ = false;
    return true;
  }
  return QWidget::event(event);
}

void KyFullSizeContentWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The content view always covers the whole window, whatever size it was asked to take.
  if (contentView_) contentView_->setGeometry(rect());
}

KyTitleBarBackgroundView::KyTitleBarBackgroundView(QWidget* parent) : QWidget(parent) {
  setGeometry(0, 0, parent->width(), kHeight);
  parent->installEventFilter(this);
  show();
  raise();
}

bool KyTitleBarBackgroundView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(0, 0, parentWidget()->width(), kHeight);
  return false;
}

void KyTitleBarBackgroundView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
}

bool KyWindowUtils::mn_isFullScreen(const QWidget* window) { return platform::Windows::isFullScreen(window); }

bool KyWindowUtils::toggleFullScreenOfKeyWindow() {
  QWidget* window = platform::Windows::keyWindow();
  if (!window || platform::Windows::isSheet(window)) return false;
  switch (window->windowType()) {
    case Qt::Window: break;
    default: return false;  // dialogs, sheets, tool windows and pop-ups keep their size
  }
  platform::Windows::toggleFullScreen(window);
  return true;
}

QWidget* KyWindowUtils::titlebar(const QWidget* window) {
  auto* framed = dynamic_cast<const KyFramedWindow*>(window);
  return framed ? framed->titlebarContainer() : nullptr;
}

QRectF KyWindowUtils::fittedFrame(const QWidget* window, QSizeF size, QSizeF minSize, bool centreOnScreen) {
  auto screen = Coordinates::screenOfWindow(window);
  if (!screen) screen = Coordinates::mainScreen();
  const QRectF v = screen ? screen->visibleFrame : QRectF();
  const double w = std::min(std::max(size.width(), minSize.width()), v.width());
  const double h = std::min(std::max(size.height(), minSize.height()), v.height());
  const QPointF c = centreOnScreen ? v.center() : Coordinates::frame(window).center();
  return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

namespace {
void moveTo(QWidget* window, const QRectF& frame, bool animate) {
  if (!animate) {
    Coordinates::setFrame(window, frame);
    return;
  }
  auto* a = new QPropertyAnimation(window, "geometry", window);
  a->setDuration(200);
  const QRectF qt = Coordinates::toQt(frame);
  const QRect outer = window->frameGeometry(), inner = window->geometry();
  a->setEndValue(qt.adjusted(inner.left() - outer.left(), inner.top() - outer.top(), inner.right() - outer.right(),
                             inner.bottom() - outer.bottom()).toRect());
  a->start(QAbstractAnimation::DeleteWhenStopped);
}
}  // namespace

void KyWindowUtils::frameToFit(QWidget* window, QSizeF size, QSizeF minSize, bool animate) {
  if (!window || mn_isFullScreen(window)) return;
  moveTo(window, fittedFrame(window, size, minSize, true), animate);
}

void KyWindowUtils::sizeToFit(QWidget* window, QSizeF size, QSizeF minSize, bool animate) {
  if (!window || mn_isFullScreen(window)) return;
  moveTo(window, fittedFrame(window, size, minSize, false), animate);
}

void KyWindowUtils::fadeInWithAnimationDuration(QWidget* window, double seconds) {
  if (!window) return;
  window->setWindowOpacity(0.0);
  platform::Windows::makeKeyAndOrderFront(window);
  auto* a = new QPropertyAnimation(window, "windowOpacity", window);
  a->setDuration(int(seconds * 1000));
  a->setEndValue(1.0);
  QObject::connect(a, &QPropertyAnimation::finished, window, [window] { window->setWindowOpacity(1.0); });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void KyWindowUtils::fadeOutWithAnimationDuration(QWidget* window, double seconds) {
  if (!window) return;
  window->setWindowOpacity(1.0);
  platform::Windows::makeKeyAndOrderFront(window);
  auto* a = new QPropertyAnimation(window, "windowOpacity", window);
  a->setDuration(int(seconds * 1000));
  a->setEndValue(0.0);
  QObject::connect(a, &QPropertyAnimation::finished, window, [window] { window->close(); });
  a->start(QAbstractAnimation::DeleteWhenStopped);
}
