/*
 * Turns a widget's enter, leave and move events into enter, exit, move and cursor callbacks for
 * rectangles inside it. One event filter per view, created when the first area is added, holds
 * shared pointers to the areas and passes each event to them. Each area remembers whether the
 * pointer is inside, so a callback for entering or leaving fires on a change of that state. The
 * filter's list and an area's view pointer change together in adding and removing.
 */
#include "platform/ui/TrackingArea.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace platform {

// Holds a view's areas and feeds them the view's pointer events. A child of the view: goes with it.
class TrackingFilter : public QObject {
 public:
  explicit TrackingFilter(QWidget* view) : QObject(view), view_(view) {
    setObjectName(QStringLiteral("_platform_tracking"));
    view->installEventFilter(this);
    // Without this, Qt delivers moves only while a button is pressed, and crossings within the
    // view would go unnoticed.
    view->setMouseTracking(true);
  }
  ~TrackingFilter() override {
    // Callers may still hold areas after the view is gone, so their raw pointer to it must be
    // cleared.
    for (auto& a : areas_) a->view_ = nullptr;
  }

  static TrackingFilter* of(const QWidget* view, bool create) {
    if (!view) return nullptr;
    // The class has no meta-object of its own, so the object name is what picks the filter out.
    if (auto* f = view->findChild<TrackingFilter*>(QStringLiteral("_platform_tracking"), Qt::FindDirectChildrenOnly)) {
      return f;
    }
    return create ? new TrackingFilter(const_cast<QWidget*>(view)) : nullptr;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_) return false;
    // A copy: a handler may add or remove areas.
    const auto areas = areas_;
    switch (event->type()) {
      case QEvent::Enter: {
        const QPointF p = static_cast<QEnterEvent*>(event)->position();
        // Skips an area that an earlier handler removed during this same event.
        for (auto& a : areas) if (a->view_ == view_) a->handleEnter(p);
        break;
      }
      case QEvent::Leave:
        for (auto& a : areas) if (a->view_ == view_) a->handleLeave(QPointF());
        break;
      case QEvent::MouseMove: {
        const QPointF p = static_cast<QMouseEvent*>(event)->position();
        for (auto& a : areas) if (a->view_ == view_) a->handleMove(p);
        break;
      }
      default: break;
    }
    return false;
  }

  QWidget* view_;
  std::vector<std::shared_ptr<TrackingArea>> areas_;
};

std::shared_ptr<TrackingArea> TrackingArea::create(QRectF rect, std::uint32_t options, Handlers handlers) {
  return std::shared_ptr<TrackingArea>(new TrackingArea(rect, options, std::move(handlers)));
}

TrackingArea::TrackingArea(QRectF rect, std::uint32_t options, Handlers handlers)
    : rect_(rect), options_(options), handlers_(std::move(handlers)), inside_(options & kTrackingAssumeInside) {}

TrackingArea::~TrackingArea() = default;

QWidget* TrackingArea::view() const { return view_; }

QRectF TrackingArea::effectiveRect() const {
  if (options_ & kTrackingInVisibleRect) return view_ ? QRectF(view_->rect()) : QRectF();
  return rect_;
}

void TrackingArea::handleEnter(QPointF p) {
  if (inside_) return;
  // Enter concerns the whole view; a smaller rectangle may be entered later, through handleMove.
  if (!(options_ & kTrackingInVisibleRect) && !rect_.contains(p)) return;
  inside_ = true;
  if ((options_ & kTrackingMouseEnteredAndExited) && handlers_.mouseEntered) handlers_.mouseEntered({this, p});
  if ((options_ & kTrackingCursorUpdate) && handlers_.cursorUpdate) handlers_.cursorUpdate({this, p});
}

void TrackingArea::handleLeave(QPointF p) {
  if (!inside_) return;
  inside_ = false;
  if ((options_ & kTrackingMouseEnteredAndExited) && handlers_.mouseExited) handlers_.mouseExited({this, p});
}

// With a rectangle from 10 to 30 on both axes, an Enter at (5, 5) changes nothing, a move to (15,
// 15) enters and then reports the move, and a move to (40, 15) only exits.
void TrackingArea::handleMove(QPointF p) {
  const bool within = effectiveRect().contains(p);
  if (within && !inside_) {
    handleEnter(p);
  } else if (!within && inside_) {
    handleLeave(p);
  }
  if (within && (options_ & kTrackingMouseMoved) && handlers_.mouseMoved) handlers_.mouseMoved({this, p});
}

std::vector<std::shared_ptr<TrackingArea>> TrackingArea::trackingAreas(const QWidget* view) {
  auto* f = TrackingFilter::of(view, false);
  return f ? f->areas_ : std::vector<std::shared_ptr<TrackingArea>>{};
}

void TrackingArea::addTrackingArea(QWidget* view, const std::shared_ptr<TrackingArea>& area) {
  if (!view || !area) return;
  if (area->view_ == view) return;
  // Must precede the assignment below, because removal resets the area's view to null.
  if (area->view_) removeTrackingArea(area->view_, area);
  auto* f = TrackingFilter::of(view, true);
  area->view_ = view;
  f->areas_.push_back(area);
}

void TrackingArea::removeTrackingArea(QWidget* view, const std::shared_ptr<TrackingArea>& area) {
  if (!view || !area) return;
  auto* f = TrackingFilter::of(view, false);
  if (!f) return;
  auto& v = f->areas_;
  v.erase(std::remove(v.begin(), v.end(), area), v.end());
  if (area->view_ == view) area->view_ = nullptr;
}

}  // namespace platform
