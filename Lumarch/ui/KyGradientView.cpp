#include "Lumarch/ui/KyGradientView.h"

#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

#include "platform/ui/ViewController.h"

KyGradientView::KyGradientView(QWidget* parent) : QWidget(parent) {}

KyGradientView::KyGradientView(const QColor& start, const QColor& end, QWidget* parent)
    : QWidget(parent), startColor_(start), endColor_(end) {}

std::pair<QPointF, QPointF> KyGradientView::gradientPoints(long long type, double w, double h) {
  switch (type) {
    case 0: return {QPointF(0, 0), QPointF(w, 0)};
    case 1: return {QPointF(0, 0), QPointF(0, h)};
    case 2: return {QPointF(0, 0), QPointF(w, h)};
    case 3: return {QPointF(w, 0), QPointF(0, h)};
    default: return {QPointF(0, 0), QPointF(0, 0)};
  }
}

void KyGradientView::drawGradientColor(QPainter& painter, const QRectF& rect, QPointF start, QPointF end,
                                       const QColor& startColor, const QColor& endColor) {
  QLinearGradient g(start, end);
  g.setColorAt(0, startColor.toRgb());
  g.setColorAt(1, endColor.toRgb());
  g.setSpread(QGradient::PadSpread);
  if (start == end) {
    painter.fillRect(rect, endColor);  // a gradient of no length: past its end everywhere
    return;
  }
  painter.fillRect(rect, g);
}

void KyGradientView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The directions are bottom-up over the rectangle being drawn; widget coordinates run top-down.
  const QRectF r = event->rect();
  auto [s, e] = gradientPoints(type_, r.width(), r.height());
  auto toWidget = [&](QPointF q) { return QPointF(r.x() + q.x(), r.y() + r.height() - q.y()); };
  drawGradientColor(p, r, toWidget(s), toWidget(e), startColor_, endColor_);
}

QLinearGradient KyGradientLayer::gradientLayerWithFrame(const QRectF& frame, QPointF start, QPointF end,
                                                        const std::vector<QColor>& colors,
                                                        const std::vector<double>& locations) {
  auto at = [&](QPointF unit) {
    return QPointF(frame.x() + unit.x() * frame.width(), frame.y() + (1 - unit.y()) * frame.height());
  };
  QLinearGradient g(at(start), at(end));
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const double loc = locations.size() == colors.size()
                           ? locations[i]
                           : (colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0.0);
    g.setColorAt(std::clamp(loc, 0.0, 1.0), colors[i]);
  }
  return g;
}

void KyShadowView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Qt::white);
}

std::optional<QPainterPath> KyBezierPathQuartzUtilities::CGPath(const std::vector<KyPathElement>& elements) {
  if (elements.empty()) return std::nullopt;
  QPainterPath path;
  bool closed = true;
  for (const KyPathElement& e : elements) {
    switch (e.kind) {
      case KyPathElement::kMove: path.moveTo(e.points[0]); break;
      case KyPathElement::kLine:
        path.lineTo(e.points[0]);
        closed = false;
        break;
      case KyPathElement::kCurve:
        path.cubicTo(e.points[0], e.points[1], e.points[2]);
        closed = false;
        break;
      case KyPathElement::kClose:
        path.closeSubpath();
        closed = true;
        break;
    }
  }
  if (!closed) path.closeSubpath();
  return path;
}

bool KyCustomEventResponder::send(const platform::Responder* from,
                                  const std::function<void(KyCustomEventResponder&)>& message) {
  return platform::Responder::send<KyCustomEventResponder>(from, message);
}

void KyCustomEventResponder::removeChild(platform::Responder* page,
                                         const std::shared_ptr<platform::ViewController>& child) {
  if (!page || !child) return;
  platform::ViewController* vc = child.get();
  send(page, [&](KyCustomEventResponder& r) { r.viewControllerWillRemove(vc); });
  child->removeFromParentViewController();
  send(page, [&](KyCustomEventResponder& r) { r.viewControllerDidRemoved(vc); });
  QWidget* view = child->isViewLoaded() ? child->view() : nullptr;
  send(page, [&](KyCustomEventResponder& r) { r.viewWillRemove(view); });
  if (view) {
    view->hide();
    view->setParent(nullptr);
  }
  send(page, [&](KyCustomEventResponder& r) { r.viewDidRemoved(view); });
}
