#pragma once
// Tracking areas: a rectangle of a view that reports the pointer entering, leaving and moving inside it.
//
// An area is added to one view and reports to its handlers. With kTrackingInVisibleRect the rectangle is the
// view's whole visible rectangle and follows it; otherwise it is the given rectangle in the view's widget
// coordinates. Enter and exit come from the view's own enter/leave events and from moves across the rectangle's
// edge; moves are reported only with kTrackingMouseMoved (the view then gets mouse tracking turned on). Activity
// options (always, in key window, in active app) are kept; areas here are active whenever the view is visible.
//
// Main thread only. An area removed from its view, or whose view is gone, reports nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointF>
#include <QRectF>

class QWidget;

namespace platform {

// Options (the program's bit values).
enum TrackingOption : std::uint32_t {
  kTrackingMouseEnteredAndExited = 0x01,
  kTrackingMouseMoved = 0x02,
  kTrackingCursorUpdate = 0x04,
  kTrackingActiveWhenFirstResponder = 0x10,
  kTrackingActiveInKeyWindow = 0x20,
  kTrackingActiveInActiveApp = 0x40,
  kTrackingActiveAlways = 0x80,
  kTrackingAssumeInside = 0x100,
  kTrackingInVisibleRect = 0x200,
  kTrackingEnabledDuringMouseDrag = 0x400,
};

class TrackingArea {
 public:
  // What a handler learns: the area and the pointer in the view's widget coordinates.
  struct Event {
    TrackingArea* area = nullptr;
    QPointF location;
  };
  using Handler = std::function<void(const Event&)>;
  struct Handlers {
    Handler mouseEntered;
    Handler mouseExited;
    Handler mouseMoved;
    Handler cursorUpdate;
  };

  static std::shared_ptr<TrackingArea> create(QRectF rect, std::uint32_t options, Handlers handlers);
  TrackingArea(const TrackingArea&) = delete;
  TrackingArea& operator=(const TrackingArea&) = delete;
  ~TrackingArea();

  QRectF rect() const { return rect_; }
  std::uint32_t options() const { return options_; }
  QWidget* view() const;
  // Whether the pointer is inside as far as this area knows.
  bool isInside() const { return inside_; }

  // The areas added to `view`, in the order they were added.
  static std::vector<std::shared_ptr<TrackingArea>> trackingAreas(const QWidget* view);
  // Adds `area` to `view` (the view keeps it); an area already on a view is moved. Nothing for null arguments.
  static void addTrackingArea(QWidget* view, const std::shared_ptr<TrackingArea>& area);
  // Removes `area` from its view. Nothing when it is on none.
  static void removeTrackingArea(QWidget* view, const std::shared_ptr<TrackingArea>& area);

 private:
  friend class TrackingFilter;
  TrackingArea(QRectF rect, std::uint32_t options, Handlers handlers);
  QRectF effectiveRect() const;
  void handleEnter(QPointF p);
  void handleLeave(QPointF p);
  void handleMove(QPointF p);

  const QRectF rect_;
  const std::uint32_t options_;
  const Handlers handlers_;
  QWidget* view_ = nullptr;  // set while added; the view's filter clears it when the view goes
  bool inside_ = false;
};

}  // namespace platform
