#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>

#include "platform/ui/Coordinates.h"
#include "platform/ui/EventMonitor.h"

using platform::Coordinates;
using platform::Windows;

KyBaseBubbleController::KyBaseBubbleController(QWidget* parentWindow, QPointF anchor, QSizeF size)
    : anchor_(anchor), initialSize_(size) {
  setParentWindow(parentWindow);
  window();
  bubble()->setArrowLocation(2);  // what the interface files ask for: top right
}

KyBaseBubbleController::~KyBaseBubbleController() {
  closeCleanup();
  setParentWindow(nullptr);
}

void KyBaseBubbleController::loadWindow() {
  auto* w = new KyBubbleWindow;
  w->resize(initialSize_.toSize());
  setWindow(w);
}

std::unique_ptr<KyBaseBubbleController> KyBaseBubbleController::relativeToView(QWidget* view, QPointF offset,
                                                                              QSizeF size) {
  if (!view) return std::make_unique<KyBaseBubbleController>(nullptr, offset, size);
  // The controller's anchors are in screen space: the base point moves by the window's place on the screen.
  const QPointF base = Coordinates::viewToBase(view, QPointF(0, 0)) + offset;
  return std::make_unique<KyBaseBubbleController>(view->window(), Coordinates::baseToScreen(view->window(), base), size);
}

namespace {
QWidget* separator(const QRect& frame, QWidget* parent, bool horizontal) {
  auto* line = new QFrame(parent);
  line->setFrameShape(horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setGeometry(frame.x(), frame.y(), horizontal ? frame.width() : 1, horizontal ? 1 : frame.height());
  auto* effect = new QGraphicsOpacityEffect(line);
  effect->setOpacity(0.75);
  line->setGraphicsEffect(effect);
  return line;
}
}  // namespace

QWidget* KyBaseBubbleController::horizontalSeparatorWithFrame(const QRect& frame, QWidget* parent) {
  return separator(frame, parent, true);
}

QWidget* KyBaseBubbleController::verticalSeparatorWithFrame(const QRect& frame, QWidget* parent) {
  return separator(frame, parent, false);
}

KyBubbleWindow* KyBaseBubbleController::bubbleWindow() const {
  return static_cast<KyBubbleWindow*>(responderWidget());
}

KyBubbleView* KyBaseBubbleController::bubble() const {
  return bubbleWindow() ? bubbleWindow()->bubbleView() : nullptr;
}

void KyBaseBubbleController::setParentWindow(QWidget* parent) {
  if (parent == parent_) return;
  stopObservingParent();
  QWidget* w = bubbleWindow();
  if (parent_ && w && w->isVisible()) {
    Windows::removeChildWindow(parent_, w);
    if (parent) Windows::addChildWindow(parent, w);
  }
  parent_ = parent;
  observeParent();
}

void KyBaseBubbleController::stopObservingParent() {
  for (auto t : parentObservers_) Windows::removeObserver(t);
  parentObservers_.clear();
}

void KyBaseBubbleController::observeParent() {
  QWidget* parent = parent_;
  if (!parent || !parentObservers_.empty()) return;
  using platform::WindowEvent;
  parentObservers_.push_back(Windows::observe(parent, WindowEvent::kWillClose, [this](QWidget*) {
    parentWindowWillClose();
  }));
  for (auto ev : {WindowEvent::kWillEnterFullScreen, WindowEvent::kWillExitFullScreen}) {
    parentObservers_.push_back(Windows::observe(parent, ev, [this](QWidget*) { parentWindowWillToggleFullScreen(); }));
  }
  parentObservers_.push_back(Windows::observe(parent, WindowEvent::kDidResize, [this](QWidget*) {
    parentWindowDidResize();
  }));
}

void KyBaseBubbleController::setAnchorPoint(QPointF anchor) {
  anchor_ = anchor;
  updateOriginFromAnchor();
}

void KyBaseBubbleController::showWindow() {
  observeParent();  // a closed bubble stopped following its parent; shown again, it follows it again
  updateOriginFromAnchor();
  KyBubbleWindow* w = bubbleWindow();
  if (!w) return;
  w->setClosing(false);
  if (parent_) Windows::addChildWindow(parent_, w);
  w->orderFrontAnimated();
  if (shouldOpenAsKeyWindow) Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
  recordAnchorOffset();
}

void KyBaseBubbleController::close() {
  closeCleanup();
  // A closing bubble no longer follows its parent: moving or resizing the parent during the fade or after it
  // neither moves nor shows the bubble.
  stopObservingParent();
  if (KyBubbleWindow* w = bubbleWindow(); w && !w->isClosing()) w->closeBubble();
}

void KyBaseBubbleController::registerKeyStateEventTap() {
  closeCleanup();
  eventTap_ = platform::EventMonitor::addLocalMonitor(
      platform::kEventMaskLeftMouseDown | platform::kEventMaskRightMouseDown, [this](QWidget* window, QEvent*) {
        if (window != bubbleWindow() && !Windows::isSheet(window)) windowDidResignKey();
        return false;  // always passed on
      });
  resignationObserver_ = Windows::observe(nullptr, platform::WindowEvent::kDidResignKey, [this](QWidget* window) {
    if (Windows::isSheet(window)) return;
    if (Windows::keyWindow() != bubbleWindow()) windowDidResignKey();
  });
}

void KyBaseBubbleController::closeCleanup() {
  if (eventTap_) platform::EventMonitor::removeMonitor(eventTap_);
  if (resignationObserver_) Windows::removeObserver(resignationObserver_);
  eventTap_ = 0;
  resignationObserver_ = 0;
}

void KyBaseBubbleController::recordAnchorOffset() {
  if (!parent_) return;
  const QRectF f = Coordinates::frame(parent_);
  anchorOffset_ = QPointF(f.x() - anchor_.x(), f.y() + f.height() - anchor_.y());
}

void KyBaseBubbleController::parentWindowDidResize() {
  KyBubbleWindow* w = bubbleWindow();
  if (!parent_ || !w || w->isClosing()) return;
  const QRectF f = Coordinates::frame(parent_);
  setAnchorPoint(QPointF(f.x() - anchorOffset_.x(), f.y() + f.height() - anchorOffset_.y()));
}

void KyBaseBubbleController::parentWindowWillClose() {
  setParentWindow(nullptr);
  close();
}

void KyBaseBubbleController::parentWindowWillToggleFullScreen() {
  setParentWindow(nullptr);
  close();
}

void KyBaseBubbleController::windowDidResignKey() {
  KyBubbleWindow* w = bubbleWindow();
  if (!w || !w->isVisible() || w->isClosing()) return;
  if (shouldCloseOnResignKey && !Windows::attachedSheet(w) && !isFromTrackpad) {
    close();
  } else {
    w->setAllowShareParentKeyState(false);
  }
}

void KyBaseBubbleController::windowDidBecomeKey() {
  if (KyBubbleWindow* w = bubbleWindow()) w->setAllowShareParentKeyState(true);
}

void KyBaseBubbleController::windowWillClose() {
  closeCleanup();
  stopObservingParent();
}

double KyBaseBubbleController::getScreenWidthAtIndex(std::size_t index) {
  const auto screens = Coordinates::screens();
  if (index < screens.size()) return screens[index].frame.width();
  const auto main = Coordinates::mainScreen();
  return main ? main->frame.width() : 0.0;
}

double KyBaseBubbleController::getScreenHeightAtIndex(std::size_t index) {
  const auto screens = Coordinates::screens();
  if (index < screens.size()) return screens[index].frame.height();
  const auto main = Coordinates::mainScreen();
  return main ? main->frame.height() : 0.0;
}

void KyBaseBubbleController::updateOriginFromAnchor() {
  KyBubbleWindow* w = bubbleWindow();
  if (!w) return;
  const QSizeF size = w->size();
  const int alignment = bubble()->alignment();
  const int arrow = bubble()->arrowLocation();
  QPointF origin;
  if (alignment == 4) {
    origin = getObtainValidOrigin(size, anchor_);
  } else {
    double x = anchor_.x();
    if (alignment == 0) {
      const double inset = 24.5;  // the arrow tip's distance from the body's edge
      if (arrow == 0) x = anchor_.x() - inset;
      else if (arrow == 1 || arrow == 10) x = anchor_.x() - size.width() / 2;
      else if (arrow == 2) x = anchor_.x() - (size.width() - inset);
    } else if (alignment == 1) {
      if (arrow == 2) x = anchor_.x() - size.width();
    } else if (alignment == 2) {
      x = anchor_.x() - size.width();
    }
    origin = QPointF(x, anchor_.y() - size.height());
  }
  Coordinates::setFrame(w, QRectF(origin, size));
}

QPointF KyBaseBubbleController::getObtainValidOrigin(QSizeF size, QPointF anchor) {
  const auto screens = Coordinates::screens();
  const auto main = Coordinates::mainScreen();
  const QRectF mainFrame = main ? main->frame : QRectF();
  QPointF p = parent_ ? Coordinates::baseToScreen(parent_, anchor) : anchor;
  if (p.y() < 0 && screens.size() < 2) p.setY(0);

  int code = -1;
  if (p.x() > getScreenWidthAtIndex(0)) code = 1;
  else if (p.y() < 0) code = 2;
  else if (p.x() < 0) code = 3;
  else if (p.y() > getScreenHeightAtIndex(0)) code = 0;
  QPointF o(0, 0);
  switch (code) {
    case 0: o = QPointF(mainFrame.x(), getScreenHeightAtIndex(0)); break;
    case 1: o = QPointF(getScreenWidthAtIndex(0), mainFrame.y()); break;
    case 2: o = QPointF(mainFrame.x(), -getScreenHeightAtIndex(1)); break;
    case 3: o = QPointF(-getScreenWidthAtIndex(1), mainFrame.y()); break;
    default: break;
  }
  const QPointF l = p - o;
  const double w = size.width(), h = size.height();
  const double left = l.x() - w / 2;
  const double right = mainFrame.width() - l.x() - w / 2;
  const double bottom = l.y() - h;
  const double top = mainFrame.height() - h - l.y();

  int flags = 0;
  double x = l.x();
  const double s = senderButtonSize.width();
  if (left > 5 && right > 5) {
    x = l.x() - w / 2;
    flags |= 8;
  } else if (left > 5 && right < 5) {
    x = l.x() - w + (s + 17) / 2;
    flags |= 16;
  } else if (left < 5 && right > 5) {
    x = l.x() - (s + 17) / 2;
    flags |= 4;
  }
  bool below;
  if (bottom > 5) below = true;
  else if (top > 5) below = false;
  else below = bottom > top;
  double y;
  if (below) {
    y = l.y() - h;
    flags |= 1;
  } else {
    y = l.y() + senderButtonSize.height();
    flags |= 2;
  }
  setBubbleDirectionByArrowDirection(flags);
  bubble()->setCanResetArrowLocation(false);

  double rx = o.x() + x;
  if (isWindowParentAlignRight && parent_) {
    const QRectF pf = Coordinates::frame(parent_);
    const double rightEdge = pf.x() + pf.width();
    if (rightEdge > bubble()->width()) rx = rightEdge - bubble()->width();
  }
  return QPointF(rx, o.y() + y);
}

void KyBaseBubbleController::setBubbleDirectionByArrowDirection(int flags) {
  switch (flags) {
    case 5: bubble()->setArrowLocation(0); break;
    case 6: bubble()->setArrowLocation(4); break;
    case 9: bubble()->setArrowLocation(1); break;
    case 10: bubble()->setArrowLocation(3); break;
    case 17: bubble()->setArrowLocation(2); break;
    case 18: bubble()->setArrowLocation(5); break;
    default: break;
  }
}
