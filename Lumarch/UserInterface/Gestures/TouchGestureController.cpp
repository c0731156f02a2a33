#include "Lumarch/UserInterface/Gestures/TouchGestureController.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QResizeEvent>
#include <QTouchEvent>

#include "Lumarch/UserInterface/Gestures/OverlayFollow_p.h"
#include "platform/ui/EventMonitor.h"

namespace {

TouchPhase phaseOf(QEventPoint::State state) {
  switch (state) {
    case QEventPoint::Pressed: return TouchPhase::kBegan;
    case QEventPoint::Updated: return TouchPhase::kMoved;
    case QEventPoint::Released: return TouchPhase::kEnded;
    default: return TouchPhase::kStationary;
  }
}

// Keeps the overlay over the whole container.

}  // namespace

TouchEventView::TouchEventView(QWidget* container, TouchEventController& controller)
    : QWidget(container), controller_(controller) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  new OverlayFollow(container, this);
  raise();
  show();
  monitor_ = platform::EventMonitor::addLocalMonitor(
      platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp, [this](QWidget* window, QEvent* e) {
        if (window != this->window() || !isVisible()) return false;
        const bool down = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
        if (down && !rect().contains(mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()))) {
          return false;
        }
        controller_.mouseEvent(down);
        return false;
      });
}

std::vector<Touch> TouchEventView::touchesOf(const QEvent* event, QSizeF area) {
  std::vector<Touch> touches;
  const auto* te = dynamic_cast<const QTouchEvent*>(event);
  if (!te) return touches;
  // A device that states no area of its own has no normalised positions; the points' places in `area` (the view
  // they landed on) stand in for them.
  const QPointingDevice* device = te->pointingDevice();
  const bool ownArea = device && !device->availableVirtualGeometry().isNull();
  for (const QEventPoint& p : te->points()) {
    Touch t;
    t.identity = static_cast<std::uint64_t>(p.id());
    t.phase = phaseOf(p.state());
    QPointF normal = p.normalizedPosition();
    if (!ownArea && area.width() > 0 && area.height() > 0)
      normal = QPointF(p.position().x() / area.width(), p.position().y() / area.height());
    // The toolkit's normalised y grows downwards; ours grows upwards.
    t.normalizedX = normal.x();
    t.normalizedY = 1.0 - normal.y();
    t.deviceWidth = kDefaultTrackpadWidth;
    t.deviceHeight = kDefaultTrackpadHeight;
    touches.push_back(t);
  }
  return touches;
}

bool TouchEventView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::TouchBegin:
      controller_.touchesBeganWithEvent(touchesOf(e, size()));
      return true;
    case QEvent::TouchUpdate: {
      const auto touches = touchesOf(e, size());
      bool began = false, ended = false;
      for (const Touch& t : touches) {
        began = began || t.phase == TouchPhase::kBegan;
        ended = ended || t.phase == TouchPhase::kEnded;
      }
      if (began) controller_.touchesBeganWithEvent(touches);
      if (ended) controller_.touchesEndedWithEvent(touches);
      if (!began && !ended) controller_.touchesMovedWithEvent(touches);
      return true;
    }
    case QEvent::TouchEnd:
      controller_.touchesEndedWithEvent(touchesOf(e, size()));
      return true;
    case QEvent::TouchCancel:
      controller_.touchesCancelledWithEvent(touchesOf(e, size()));
      return true;
    case QEvent::NativeGesture: {
      const auto* g = static_cast<QNativeGestureEvent*>(e);
      switch (g->gestureType()) {
        case Qt::ZoomNativeGesture: controller_.magnifyWithEvent(g->value()); break;
        case Qt::RotateNativeGesture: controller_.rotateWithEvent(); break;
        case Qt::BeginNativeGesture: controller_.beginGestureWithEvent(); break;
        case Qt::EndNativeGesture: controller_.endGestureWithEvent(); break;
        case Qt::SwipeNativeGesture: controller_.swipeWithEvent(); break;
        default: break;
      }
      return true;  // these do not reach the container
    }
    default:
      return QWidget::event(e);
  }
}

TouchEventView::~TouchEventView() { platform::EventMonitor::removeMonitor(monitor_); }

TouchGestureController::TouchGestureController(QWidget* container, TouchGestureControllerDelegate* delegate,
                                               TouchClock clock)
    : touchEventController_(std::make_unique<TouchEventController>(this, std::move(clock))),
      gestureDelegate_(delegate) {
  setupGestureItems();
  if (container) view_ = new TouchEventView(container, *touchEventController_);
}

TouchGestureController::~TouchGestureController() {
  delete view_.data();  // before the recogniser it refers to
  gestureItems_.clear();
}

void TouchGestureController::setupGestureItems() {
  gestureItems_.clear();
  for (int id = 0; id < kTouchGestureCount; ++id) gestureItems_.push_back({id, 0});
}

void TouchGestureController::registerCommandWithGesture(std::int64_t gesture, std::int64_t commandID) {
  if (gesture < 0 || gesture >= kTouchGestureCount) return;
  gestureItems_[static_cast<std::size_t>(gesture)].commandID = commandID;
}

void TouchGestureController::didTouchGesture(std::int64_t gesture) {
  if (gesture < 0 || gesture >= kTouchGestureCount || !gestureDelegate_) return;
  gestureDelegate_->onExecuteTouchGestureCommand(gestureItems_[static_cast<std::size_t>(gesture)].commandID);
}
