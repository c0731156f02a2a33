#include "Lumarch/UserInterface/Gestures/KyMouseEventView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "Lumarch/UserInterface/Gestures/KyMouseGestureWindow.h"
#include "Lumarch/UserInterface/Gestures/OverlayFollow_p.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Coordinates.h"

namespace {


KyGestureRect toRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

std::uint64_t flagsOf(Qt::KeyboardModifiers m) {
  std::uint64_t f = 0;
  if (m & Qt::ShiftModifier) f |= KyMouseEventRecord::kShift;
  // Qt's Control is the Command key of the program's shortcuts; the Meta key is the gesture's control key, and
  // Control counts as well so that a Ctrl-click works on ordinary keyboards.
  if (m & (Qt::MetaModifier | Qt::ControlModifier)) f |= KyMouseEventRecord::kControl;
  if (m & Qt::AltModifier) f |= KyMouseEventRecord::kOption;
  return f;
}

}  // namespace

KyMouseEventView::KyMouseEventView(QWidget* container, KyMouseGestureDelegate* delegate, bool allowMouseGesture,
                                   bool drawGestureLine, bool drawGestureTips)
    : QWidget(container),
      mouseGesture_(std::make_unique<KyMouseGesture>(allowMouseGesture, delegate, drawGestureLine, drawGestureTips,
                                                     qtEnvironment())) {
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
    handle(window, event);
    return false;  // every event goes on to its widget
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

void KyMouseEventView::handle(QWidget* window, QEvent* event) {
  if (!window || window != this->window() || !isVisible()) return;
  auto* e = static_cast<QMouseEvent*>(event);
  const bool inside = rect().contains(mapFromGlobal(e->globalPosition().toPoint()));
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
  for (const auto& r : records) mouseGesture_->handleGestureEvent(r);
}

void KyMouseEventView::replayRightClick(KyGesturePoint screenPoint) {
  const QPoint global = platform::Coordinates::toQt(QPointF(screenPoint.x, screenPoint.y)).toPoint();
  QPointer<QWidget> target = QApplication::widgetAt(global);
  if (!target) return;
  const QPointF local = target->mapFromGlobal(QPointF(global));
  QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (!target) return;
  QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
  if (!target) return;
  QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global);
  QApplication::sendEvent(target, &menu);
}

KyMouseGesture::Environment KyMouseEventView::qtEnvironment() {
  KyMouseGesture::Environment env;
  env.mouseLocation = [] {
    const QPointF p = platform::Coordinates::fromQt(QPointF(QCursor::pos()));
    return KyGesturePoint{p.x(), p.y()};
  };
  env.isUpMainWindow = [] {
    const QPoint pos = QCursor::pos();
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
