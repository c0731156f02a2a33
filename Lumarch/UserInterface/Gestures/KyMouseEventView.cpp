#include "Lumarch/UserInterface/Gestures/KyMouseEventView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

#include "Lumarch/UserInterface/Gestures/KyMouseGestureWindow.h"
#include "Lumarch/UserInterface/Gestures/OverlayFollow_p.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"

namespace {


KyGestureRect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

std::uint64_t flagsOf(Qt::KeyboardModifiers m) {
  std::uint64_t f = 0;
  if (m & Qt::ShiftModifier) f |= KyMouseEventRecord::kShift;
  // Qt's Control is the Command key of the program's shortcuts (and Ctrl-click selects): the gesture's control key
  // is Meta.
  if (m & Qt::ControlModifier) f |= KyMouseEventRecord::kCommand;
  if (m & Qt::MetaModifier) f |= KyMouseEventRecord::kControl;
  if (m & Qt::AltModifier) f |= KyMouseEventRecord::kOption;
  return f;
}

}  // namespace

KyMouseEventView::KyMouseEventView(QWidget* container, std::weak_ptr<KyMouseGestureDelegate> delegate,
                                   bool allowMouseGesture, bool drawGestureLine, bool drawGestureTips)
    : QWidget(container),
      mouseGesture_(std::make_unique<KyMouseGesture>(allowMouseGesture, std::move(delegate), drawGestureLine, drawGestureTips,
                                                     qtEnvironment(this))) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the widgets under it keep their events
  new OverlayFollow(container, this);
  show();
  enableTracking();
}

KyMouseEventView::~KyMouseEventView() { disableTracking(); }

void KyMouseEventView::setGestureType(std::int64_t code, std::int64_t commandID, const std::string& commandTitle) {
  mouseGesture_->setGestureType(code, commandID, commandTitle);
}

void KyMouseEventView::enableTracking() {
  if (monitor_) return;
  const std::uint64_t mask = platform::kEventMaskLeftMouseDown | platform::kEventMaskLeftMouseUp |
                             platform::kEventMaskRightMouseDown | platform::kEventMaskRightMouseUp |
                             platform::kEventMaskMouseMoved | platform::kEventMaskLeftMouseDragged |
                             platform::kEventMaskOtherMouseDown;
  monitor_ = platform::EventMonitor::addLocalMonitor(mask, [this](QWidget* window, QEvent* event) {
    // Events of a gesture (its button's press, drags and release) stay here, so a stroke opens no context menu;
    // a click that never became a stroke comes back as a replay. Everything else goes on to its widget.
    return handle(window, event);
  });
}

void KyMouseEventView::disableTracking() {
  if (monitor_) platform::EventMonitor::removeMonitor(monitor_);
  monitor_ = 0;
}

KyMouseEventRecord KyMouseEventView::recordOf(const QMouseEvent& e, QWidget* window) {
  using R = KyMouseEventRecord;
  R r;
  const bool left = e.button() == Qt::LeftButton || (e.buttons() & Qt::LeftButton);
  const bool right = e.button() == Qt::RightButton || (e.buttons() & Qt::RightButton);
  switch (e.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      r.type = e.button() == Qt::LeftButton ? R::kLeftMouseDown : e.button() == Qt::RightButton ? R::kRightMouseDown
                                                                                                : R::kOtherMouseDown;
      break;
    case QEvent::MouseButtonRelease:
      r.type = e.button() == Qt::LeftButton ? R::kLeftMouseUp : e.button() == Qt::RightButton ? R::kRightMouseUp
                                                                                              : R::kOtherMouseUp;
      break;
    default:
      r.type = left ? R::kLeftMouseDragged : right ? R::kRightMouseDragged : e.buttons() ? R::kOtherMouseDragged
                                                                                         : R::kMouseMoved;
      break;
  }
  r.hasWindow = window != nullptr;
  if (window) {
    const QPointF base = platform::Coordinates::screenToBase(window, platform::Coordinates::fromQt(e.globalPosition()));
    r.locationInWindow = {base.x(), base.y()};
    r.windowFrame = toRect(platform::Coordinates::frame(window));
  }
  r.modifierFlags = flagsOf(e.modifiers());
  r.timestamp = static_cast<double>(e.timestamp()) / 1000.0;
  return r;
}

bool KyMouseEventView::handle(QWidget* window, QEvent* event) {
  if (!window || window != this->window() || !isVisible()) return false;
  auto* e = static_cast<QMouseEvent*>(event);
  const bool inside = rect().contains(mapFromGlobal(e->globalPosition().toPoint()));
  lastGlobal_ = e->globalPosition();
  KyMouseEventRecord record = recordOf(*e, window);
  std::vector<KyMouseEventRecord> records;
  if (inside != inside_) {
    inside_ = inside;
    KyMouseEventRecord crossing = record;
    crossing.type = inside ? KyMouseEventRecord::kMouseEntered : KyMouseEventRecord::kMouseExited;
    for (auto& r : capture_.capture(crossing)) records.push_back(r);
  }
  // Presses count only inside the area; everything after a press (drags, the release) is followed anywhere.
  const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
  if (inside || !press) {
    for (auto& r : capture_.capture(record)) records.push_back(r);
  }
  // Only what follows a press that stayed here is kept too, so a widget that got a press always gets its release.
  using R = KyMouseEventRecord;
  bool used = false;
  for (const auto& r : records) {
    const bool taken = mouseGesture_->handleGestureEvent(r);
    switch (r.type) {
      case R::kRightMouseDown:
      case R::kLeftMouseDown:
      case R::kOtherMouseDown:
        holdingButton_ = taken;
        used = used || taken;
        break;
      case R::kRightMouseDragged:
      case R::kLeftMouseDragged:
      case R::kOtherMouseDragged:
        used = used || holdingButton_;
        break;
      case R::kRightMouseUp:
      case R::kLeftMouseUp:
      case R::kOtherMouseUp:
        used = used || holdingButton_;
        holdingButton_ = false;
        break;
      default:
        break;
    }
  }
  return used;
}

void KyMouseEventView::replayRightClick(KyGesturePoint screenPoint) {
  const QPoint global = platform::Coordinates::toQt(QPointF(screenPoint.x, screenPoint.y)).toPoint();
  QWidget* target = QApplication::widgetAt(global);
  QPointer<QWindow> handle = target ? target->window()->windowHandle() : nullptr;
  if (!handle) return;
  // Through the window, as input arrives: local monitors (the recogniser's own among them) see the click, and the
  // window turns the right press into the context-menu request of the widget under the pointer.
  const QPointF local = handle->mapFromGlobal(QPointF(global));
  QMouseEvent press(QEvent::MouseButtonPress, local, local, QPointF(global), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(handle, &press);
  if (!handle) return;
  QMouseEvent release(QEvent::MouseButtonRelease, local, local, QPointF(global), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(handle, &release);
}

KyMouseGesture::Environment KyMouseEventView::qtEnvironment(const KyMouseEventView* view) {
  KyMouseGesture::Environment env;
  QPointer<const KyMouseEventView> source(view);
  auto pointer = [source]() -> QPointF {
    return source && source->lastGlobal_ ? *source->lastGlobal_ : QPointF(QCursor::pos());
  };
  env.mouseLocation = [pointer] {
    const QPointF p = platform::Coordinates::fromQt(pointer());
    return KyGesturePoint{p.x(), p.y()};
  };
  env.isUpMainWindow = [pointer] {
    const QPoint pos = pointer().toPoint();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || dynamic_cast<KyMouseGestureWindow*>(w)) continue;
      if (w->frameGeometry().contains(pos)) return true;
    }
    return false;
  };
  env.mainScreenFrame = [] {
    auto screen = platform::Coordinates::mainScreen();
    return screen ? toRect(screen->frame) : KyGestureRect{};
  };
  // On the next turn: the press that caused it has finished, so the replayed press is never handled inside it.
  env.replayRightClick = [](KyGesturePoint p) { platform::DispatchQueue::main().async([p] { replayRightClick(p); }); };
  env.after = [](double seconds, std::function<void()> block) {
    QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, std::move(block));
  };
  env.makePanel = [](const KyGestureRect& frame, KyMouseGestureViewDelegate& owner, bool line, bool tips) {
    return std::unique_ptr<KyMouseGesturePanel>(new KyMouseGestureWindowController(frame, &owner, line, tips));
  };
  return env;
}
