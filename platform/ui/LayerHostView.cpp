#include "platform/ui/LayerHostView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QResizeEvent>

#include "platform/ui/MediaClock.h"

namespace platform {

std::shared_ptr<const ImageLayerContents> ImageLayerContents::fromImage(QImage image) {
  if (image.isNull()) return nullptr;
  return std::make_shared<const ImageLayerContents>(std::move(image));
}

LayerHostView::LayerHostView(QWidget* parent) : QWidget(parent), root_(Layer::create()) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  frameTimer_.setInterval(16);
  connect(&frameTimer_, &QTimer::timeout, this, [this] { advanceTo(MediaClock::now()); });
  root_->setFrame({0, 0, double(width()), double(height())});
  root_->setChangeHandler([this] { layersChanged(); });
  clockObserver_ = MediaClock::addObserver([this](double now) { advanceTo(now); });
}

LayerHostView::~LayerHostView() {
  MediaClock::removeObserver(clockObserver_);
  root_->setChangeHandler(nullptr);
}

void LayerHostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  root_->setFrame({0, 0, double(width()), double(height())});
}

void LayerHostView::layersChanged() {
  prepareTree();
  update();
  // Stop callbacks run from the frame clock (or a drive), never inside the change that got us here.
  if (!frameTimer_.isActive() && root_->hasRunningAnimations()) frameTimer_.start();
}

void LayerHostView::advanceTo(double mediaTime) {
  const bool moving = root_->advance(mediaTime);
  update();
  if (moving && !frameTimer_.isActive()) {
    frameTimer_.start();
  } else if (!moving) {
    frameTimer_.stop();
  }
}

QSize LayerHostView::devicePixelsOf(const Layer& layer) const {
  const double dpr = devicePixelRatioF();
  const LayerSize s = layer.boundsSize();
  return QSize(int(std::lround(s.width * dpr)), int(std::lround(s.height * dpr)));
}

void LayerHostView::prepareTree() {
  std::unordered_map<const Layer*, Scaled> next;
  prepareLayer(*root_, next);
  scaled_ = std::move(next);
}

void LayerHostView::prepareLayer(const Layer& layer, std::unordered_map<const Layer*, Scaled>& next) {
  const auto* image = dynamic_cast<const ImageLayerContents*>(layer.contents().get());
  const QSize size = devicePixelsOf(layer);
  if (image && !image->image().isNull() && !size.isEmpty()) {
    auto it = scaled_.find(&layer);
    if (it != scaled_.end() && it->second.devicePixels == size && it->second.contents.lock() == layer.contents()) {
      next.emplace(&layer, std::move(it->second));
    } else {
      const QImage& source = image->image();
      QImage fitted = source.size() == size ? source
                                            : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      QPixmap pixmap = QPixmap::fromImage(std::move(fitted));
      pixmap.setDevicePixelRatio(devicePixelRatioF());
      next.emplace(&layer, Scaled{layer.contents(), size, std::move(pixmap)});
      ++scaledPixmaps_;
    }
  }
  for (const auto& s : layer.sublayers()) prepareLayer(*s, next);
}

void LayerHostView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLayer(painter, *root_, MediaClock::now(), 1.0);
}

void LayerHostView::paintLayer(QPainter& painter, const Layer& layer, double mediaTime, double parentOpacity) {
  if (layer.isHidden()) return;
  const LayerProperties p = layer.presentation(mediaTime);
  const double opacity = parentOpacity * std::clamp(p.opacity, 0.0, 1.0);
  if (opacity <= 0 || p.scale == 0) return;
  const LayerSize size = layer.boundsSize();
  const QRectF rect(-size.width / 2, -size.height / 2, size.width, size.height);

  painter.save();
  painter.translate(p.position.x, p.position.y);
  if (p.scale != 1) painter.scale(p.scale, p.scale);
  painter.setOpacity(opacity);
  if (const auto bg = layer.backgroundColor()) painter.fillRect(rect, QColor::fromRgba(*bg));
  const auto it = scaled_.find(&layer);
  if (it != scaled_.end() && it->second.contents.lock() == layer.contents()) {
    const QPixmap& pm = it->second.pixmap;
    const QTransform& t = painter.transform();
    const bool plainBlit = t.type() <= QTransform::TxTranslate && pm.deviceIndependentSize() == rect.size();
    if (plainBlit) {
      // Whole-pixel placement keeps Qt on its untransformed copy path.
      painter.drawPixmap(QPointF(std::round(t.dx() + rect.x()) - t.dx(), std::round(t.dy() + rect.y()) - t.dy()), pm);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawPixmap(rect, pm, QRectF(pm.rect()));
    }
  }
  if (!layer.sublayers().empty()) {
    painter.translate(rect.topLeft());
    for (const auto& s : layer.sublayers()) paintLayer(painter, *s, mediaTime, opacity);
  }
  painter.restore();
}

}  // namespace platform
