#pragma once
// Small drawing and event utilities shared by the pages: KyGradientView (a two-colour linear gradient in one of
// four directions: 0 left to right, 1 bottom to top, 2 bottom-left to top-right, 3 bottom-right to top-left; the
// default is white at the bottom to black at the top), a gradient factory, KyShadowView (paints itself white), the
// conversion of a path's elements into a closed drawing path, and the responder-chain messages a page sends when it
// removes a child view or view controller. Main thread only.
#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QWidget>
#include <optional>
#include <vector>

#include <functional>
#include <memory>

#include "platform/ui/Responder.h"

namespace platform {
class ViewController;
}

class KyGradientView : public QWidget {
 public:
  explicit KyGradientView(QWidget* parent = nullptr);
  KyGradientView(const QColor& start, const QColor& end, QWidget* parent = nullptr);

  QColor startColor() const { return startColor_; }
  void setStartColor(const QColor& c) { startColor_ = c; }  // no repaint by itself
  QColor endColor() const { return endColor_; }
  void setEndColor(const QColor& c) { endColor_ = c; }
  long long gradientViewType() const { return type_; }
  void setGradientViewType(long long type) { type_ = type; }

  // The start and end points (bottom-up, in a w × h rectangle) of a direction type; both (0, 0) for other types.
  static std::pair<QPointF, QPointF> gradientPoints(long long type, double w, double h);
  // Draws one linear gradient of the two colours (device RGB, stops 0 and 1; the area past the end keeps the end
  // colour) from `start` to `end`, both in widget coordinates.
  static void drawGradientColor(QPainter& painter, const QRectF& rect, QPointF start, QPointF end,
                                const QColor& startColor, const QColor& endColor);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor startColor_ = Qt::white;
  QColor endColor_ = Qt::black;
  long long type_ = 1;
};

class KyGradientLayer {
 public:
  KyGradientLayer() = delete;
  // A linear gradient over `frame` from `start` to `end` in the frame's unit space (0..1, bottom-up), with the
  // colours at the given locations (evenly spaced when the lists differ in length).
  static QLinearGradient gradientLayerWithFrame(const QRectF& frame, QPointF start, QPointF end,
                                                const std::vector<QColor>& colors, const std::vector<double>& locations);
};

class KyShadowView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A path given element by element (move, line, cubic curve, close), as the drawing code builds it.
struct KyPathElement {
  enum Kind { kMove, kLine, kCurve, kClose } kind;
  QPointF points[3];
};

class KyBezierPathQuartzUtilities {
 public:
  KyBezierPathQuartzUtilities() = delete;
  // The drawing path of the elements; nothing for none. A path whose last line or curve is not followed by a close
  // is closed; one that ends closed, or has only moves, is not closed again.
  static std::optional<QPainterPath> CGPath(const std::vector<KyPathElement>& elements);
};

// The removal messages of the responder chain. A responder that implements this interface answers them; the
// default implementation of each passes the message on to the next responder that implements it.
class KyCustomEventResponder {
 public:
  virtual ~KyCustomEventResponder() = default;
  virtual void viewWillRemove(QWidget* view) { forward([&](KyCustomEventResponder& r) { r.viewWillRemove(view); }); }
  virtual void viewDidRemoved(QWidget* view) { forward([&](KyCustomEventResponder& r) { r.viewDidRemoved(view); }); }
  virtual void viewControllerWillRemove(platform::ViewController* vc) {
    forward([&](KyCustomEventResponder& r) { r.viewControllerWillRemove(vc); });
  }
  virtual void viewControllerDidRemoved(platform::ViewController* vc) {
    forward([&](KyCustomEventResponder& r) { r.viewControllerDidRemoved(vc); });
  }

  // What a page does to remove a child: the four messages to its next responder around the two removals.
  static void removeChild(platform::Responder* page, const std::shared_ptr<platform::ViewController>& child);
  // Sends one message to the next responder of `from` that implements the interface; false when none does.
  static bool send(const platform::Responder* from, const std::function<void(KyCustomEventResponder&)>& message);

 private:
  void forward(const std::function<void(KyCustomEventResponder&)>& message) {
    if (auto* self = dynamic_cast<platform::Responder*>(this)) send(self, message);
  }
};
