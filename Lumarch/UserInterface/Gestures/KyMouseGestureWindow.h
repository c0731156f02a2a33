#pragma once
// The mouse-gesture panel: while a stroke is drawn, a borderless transparent panel lies over the window it started
// in and shows the stroke as a line and, when the recognised stroke has a command, a tip with the command's title
// below and right of the pointer. Made when a stroke begins and dropped when it ends; never takes the focus or the
// pointer. Points arrive in screen space and are kept in the panel's base coordinates (origin bottom-left, y up).
// Main thread only.
#include <memory>
#include <optional>

#include <QPainterPath>
#include <QWidget>

#include "Lumarch/UserInterface/Gestures/KyMouseGesture.h"

class KyMouseGestureWindow : public QWidget {
 public:
  // A borderless, clear, shadowless panel of `contentSize` at (0, 0), at the normal window level.
  explicit KyMouseGestureWindow(QSizeF contentSize);
};

class KyMouseGestureView : public QWidget {
 public:
  // Stroke colour RGB (84, 180, 241) at alpha 0.95, line width 3; tip text white at 20 points.
  static QColor strokeColor() { return QColor::fromRgbF(84 / 255.0, 180 / 255.0, 241 / 255.0, 0.95); }

  // `delegate` answers the tip's command; borrowed (the recogniser outlives the panel).
  KyMouseGestureView(QSizeF size, KyMouseGestureViewDelegate* delegate, bool enableDrawLine, bool enableDrawTips,
                     QWidget* parent = nullptr);

  bool allowDrawing() const { return allowDrawing_; }
  void setAllowDrawing(bool allow) { allowDrawing_ = allow; }
  std::int64_t gesture() const { return gesture_; }
  // Does not redisplay by itself; the next point does.
  void setGesture(std::int64_t gesture) { gesture_ = gesture; }
  // The first point only starts the path; each later one adds a segment (when lines are on) and redisplays.
  void addPoint(KyGesturePoint screenPoint);
  void resetView();
  bool hasPath() const { return path_.has_value(); }
  const QPainterPath* path() const { return path_ ? &*path_ : nullptr; }
  KyGesturePoint point() const { return point_; }

  // The tip's background in base coordinates for a title `titleWidth` wide and a background `h` high.
  static QRectF tipBackgroundRect(KyGesturePoint point, double titleWidth, double h);
  // The tip background actually drawn for the current state, in base coordinates; nothing when no tip shows.
  std::optional<QRectF> tipRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QFont tipFont();
  // Base coordinates (y up) -> this widget's (y down).
  QPointF toWidget(QPointF base) const { return QPointF(base.x(), height() - base.y()); }

  bool allowDrawing_ = true;
  const bool enableDrawLine_;
  const bool enableDrawTips_;
  KyGesturePoint point_;
  std::optional<QPainterPath> path_;  // base coordinates
  std::int64_t gesture_ = 0;
  KyMouseGestureViewDelegate* delegate_;  // borrowed
};

class KyMouseGestureWindowController : public KyMouseGesturePanel {
 public:
  // Makes the panel over `frame` (screen space) and shows it without taking the focus.
  KyMouseGestureWindowController(const KyGestureRect& frame, KyMouseGestureViewDelegate* viewDelegate, bool drawLine,
                                 bool drawTips);
  ~KyMouseGestureWindowController() override;

  void setFrame(const KyGestureRect& frame) override;
  void addPoint(KyGesturePoint screenPoint) override { view_->addPoint(screenPoint); }
  void setGesture(std::int64_t code) override { view_->setGesture(code); }
  void orderOut() override;
  void resetView() override { view_->resetView(); }

  KyMouseGestureWindow* window() const { return window_.get(); }
  KyMouseGestureView* view() const { return view_; }

 private:
  std::unique_ptr<KyMouseGestureWindow> window_;
  KyMouseGestureView* view_;  // owned by the window
};
