#pragma once
// Block-based view animations without swizzling: inside the animations block the caller sets a view's position,
// bounds or opacity through the recorder instead of on the view; each such change is recorded, and when the block
// returns every view that was changed gets one animation group with one animation per property, running from the
// value before the first change to the last value set. The recorded changes themselves are deferred: they are
// applied to the view in the order they were recorded when its group stops (finished or interrupted), and then the
// caller's completion runs with the finished flag. Views changed in the block without the recorder change at once.
//
// Properties of a view (its "layer"): position is the centre of the view in its parent's widget coordinates;
// bounds is the view's own rectangle (its size is animated; the origin is kept for the caller); opacity 0..1 (kept
// by a QGraphicsOpacityEffect on the view, made on first use).
//
// Main thread only: animate() from another thread runs the whole run synchronously on the main queue and waits;
// animateAfter() always returns at once and runs on the main queue after the delay.
#include <functional>

#include <QPointF>
#include <QRectF>

class QWidget;

namespace platform {

class AnimationRecorder {
 public:
  using Animations = std::function<void(AnimationRecorder& recorder)>;
  using Completion = std::function<void(bool finished)>;

  // Runs `animations` (may be empty) with a recorder, then starts the groups (see above). `completion` (may be
  // empty) runs once per group, never inside this call; with false when the group was stopped early or its view
  // was destroyed first.
  static void animate(double durationSeconds, const Animations& animations, Completion completion);
  // The same, scheduled on the main queue `delaySeconds` from now.
  static void animateAfter(double durationSeconds, double delaySeconds, Animations animations,
                           Completion completion);

  // Recording setters (only valid inside the animations block).
  void setPosition(QWidget* view, QPointF position);
  void setBounds(QWidget* view, QRectF bounds);
  void setOpacity(QWidget* view, float opacity);

  // The current values of a view's properties (as the recorder sees them).
  static QPointF position(const QWidget* view);
  static QRectF bounds(const QWidget* view);
  static float opacity(const QWidget* view);
  // Applies the values at once (what the deferred changes call).
  static void applyPosition(QWidget* view, QPointF position);
  static void applyBounds(QWidget* view, QRectF bounds);
  static void applyOpacity(QWidget* view, float opacity);

  // Stops the running groups of `view`: their deferred changes are applied and completions called with false.
  static void removeAllAnimations(QWidget* view);
  // The number of groups running on `view` (tests).
  static int runningGroups(const QWidget* view);

  struct Recording;  // opaque

 private:
  explicit AnimationRecorder(Recording& recording) : recording_(recording) {}
  Recording& recording_;
};

}  // namespace platform
