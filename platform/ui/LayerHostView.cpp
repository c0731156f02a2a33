/*
 * Turns a tree of layers into widget pixels in two stages. A change in the tree runs
 * layersChanged, which fits each layer's picture to its size in device pixels and stores the
 * result in scaled_, keyed by layer. Painting then only reads that map: paintEvent tries
 * paintComposed first and falls back to the recursive paintLayer when the tree has another shape.
 * Time comes from MediaClock, either through the 16 ms timer or through the clock observer, and
 * both end in advanceTo, which moves the animations on, asks for a repaint and decides whether the
 * timer keeps running.
 */
#include "platform/ui/LayerHostView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

#include "platform/ui/MediaClock.h"

namespace platform {

namespace {

// The formats QPainter blends fastest, converted once: opaque pictures as Format_RGB32 (as the one-pass frame
// needs them), the others premultiplied.
QImage paintableImage(QImage image, double devicePixelRatio) {
  if (image.format() != QImage::Format_RGB32) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
      // convertTo works on this function's own QImage value. Qt shares pixels copy-on-write, so
      // the picture held by the layer contents keeps its format.
      image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    if (image.format() == QImage::Format_ARGB32_Premultiplied) {
      // A format with an alpha channel may still hold only opaque pixels, so the pixels decide.
      // One pixel below 0xff ends both loops and keeps the premultiplied format, which later sends
      // the frame through paintLayer.
      bool opaque = true;
      for (int y = 0; y < image.height() && opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          if (qAlpha(line[x]) != 0xff) {
            opaque = false;
            break;
          }
        }
      }
      // With every alpha at 0xff, premultiplied and plain colours have the same bytes, so
      // relabelling the format is enough and no pixel is converted.
      if (opaque) image.reinterpretAsFormat(QImage::Format_RGB32);
    }
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

}  // namespace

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
  // Installed after the first setFrame, so that call does not run layersChanged during
  // construction.
  root_->setChangeHandler([this] { layersChanged(); });
  clockObserver_ = MediaClock::addObserver([this](double now) { advanceTo(now); });
}

LayerHostView::~LayerHostView() {
  // Both callbacks capture this. The root is shared through layer() and may outlive the view, so
  // its handler is cleared as well as the clock observer removed.
  MediaClock::removeObserver(clockObserver_);
  root_->setChangeHandler(nullptr);
}

void LayerHostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The new root frame reaches layersChanged through the change handler, which also decides the
  // opaque mark again for the new size.
  root_->setFrame({0, 0, double(width()), double(height())});
}

void LayerHostView::layersChanged() {
  prepareTree();
  // A root that paints every pixel spares Qt painting what lies under the view before each frame.
  const LayerProperties rp = root_->properties();
  const auto bg = root_->backgroundColor();
  const bool covers =
      rp.opacity >= 1 && rp.scale == 1 && root_->frame() == LayerRect{0, 0, double(width()), double(height())};
  // Any animation attached to the root rules the mark out, even one that has ended, because a held
  // value can still lower the opacity or move the root. A colour such as 0x80000000 fails the test
  // on its top byte, 0x80.
  setAttribute(Qt::WA_OpaquePaintEvent,
               !root_->isHidden() && bg && (*bg >> 24) == 0xff && !root_->hasAnimations() && covers);
  update();
  // Stop callbacks run from the frame clock (or a drive), never inside the change that got us here.
  if (!frameTimer_.isActive() && root_->hasRunningAnimations()) frameTimer_.start();
}

void LayerHostView::advanceTo(double mediaTime) {
  const bool moving = root_->advance(mediaTime);
  // Repaints even when nothing moves any more, so that the last frame shows the end state before
  // the timer rests.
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
  // Rounds to the nearest device pixel: a width of 66.5 at a ratio of 1.5 is 99.75 and becomes
  // 100.
  return QSize(int(std::lround(s.width * dpr)), int(std::lround(s.height * dpr)));
}

void LayerHostView::prepareTree() {
  std::unordered_map<const Layer*, Scaled> next;
  prepareLayer(*root_, next);
  // Replacing the whole map drops the entries of layers that left the tree or lost their contents.
  // Until this line prepareLayer still needs the old map to reuse images from.
  scaled_ = std::move(next);
}

void LayerHostView::prepareLayer(const Layer& layer, std::unordered_map<const Layer*, Scaled>& next) {
  // Null for a layer without contents or with contents of another kind; such a layer gets no
  // entry. Hidden layers are prepared like the others, so showing one later needs no scaling.
  const auto* image = dynamic_cast<const ImageLayerContents*>(layer.contents().get());
  const QSize size = devicePixelsOf(layer);
  if (image && !image->image().isNull() && !size.isEmpty()) {
    auto it = scaled_.find(&layer);
    // The key is a bare address that a new layer could take over, so an entry counts only if its
    // contents and size match too. Locking the weak pointer gives null once the old contents are
    // gone.
    if (it != scaled_.end() && it->second.devicePixels == size && it->second.contents.lock() == layer.contents()) {
      next.emplace(&layer, std::move(it->second));
    } else {
      const QImage& source = image->image();
      QImage fitted = source.size() == size ? source
                                            : source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      next.emplace(&layer, Scaled{layer.contents(), size, paintableImage(std::move(fitted), devicePixelRatioF())});
      ++scaledPixmaps_;
    }
  }
  for (const auto& s : layer.sublayers()) prepareLayer(*s, next);
}

void LayerHostView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // One time for both ways of painting, so the fallback shows the same instant that paintComposed
  // looked at.
  const double now = MediaClock::now();
  if (paintComposed(painter, event->rect(), now)) return;
  paintLayer(painter, *root_, now, 1.0);
}

bool LayerHostView::paintComposed(QPainter& painter, const QRect& area, double mediaTime) {
  const Layer& root = *root_;
  if (root.isHidden() || root.contents() || !root.backgroundColor() || (*root.backgroundColor() >> 24) != 0xff) {
    return false;
  }
  const LayerProperties rp = root.presentation(mediaTime);
  const LayerSize rs = root.boundsSize();
  // A position marks the layer's centre, so a root 200 wide must sit at x = 100 to start at the
  // widget's left edge.
  if (rp.opacity < 1 || rp.scale != 1 || rp.position.x != rs.width / 2 || rp.position.y != rs.height / 2 ||
      rs.width != width() || rs.height != height()) {
    return false;
  }
  const double dpr = devicePixelRatioF();
  placements_.clear();
  for (const auto& s : root.sublayers()) {
    const Layer& layer = *s;
    if (layer.isHidden()) continue;
    // Hidden layers were skipped above, so a hidden layer with sublayers does not stop the
    // one-pass frame, while a visible one does.
    if (!layer.sublayers().empty() || layer.backgroundColor()) return false;
    const LayerProperties p = layer.presentation(mediaTime);
    const double opacity = std::clamp(p.opacity, 0.0, 1.0);
    if (opacity <= 0 || p.scale == 0) continue;
    if (p.scale < 0) return false;
    const auto it = scaled_.find(&layer);
    if (it == scaled_.end() || it->second.contents.lock() != layer.contents()) continue;  // draws nothing
    // The placement keeps a pointer into scaled_, which holds because the map is replaced only by
    // prepareTree, not while painting.
    const QImage& image = it->second.image;
    if (image.format() != QImage::Format_RGB32) return false;
    const LayerSize size = layer.boundsSize();
    ScaledImagePlacement placed;
    placed.image = &image;
    // The scaled picture grows about its centre: centre 100, width 40 and scale 1.5 at ratio 1
    // give a left edge of 100 - 30 = 70.
    placed.left = dpr * (p.position.x - p.scale * size.width / 2);
    placed.top = dpr * (p.position.y - p.scale * size.height / 2);
    if (p.scale == 1 && image.deviceIndependentSize() == QSizeF(size.width, size.height)) {
      // As QPainter's path: a picture at its own size lands on whole pixels, copied, never resampled.
      placed.left = dpr * std::round(p.position.x - size.width / 2);
      placed.top = dpr * std::round(p.position.y - size.height / 2);
    }
    // Device pixels per image pixel: a layer 40 wide at ratio 2 has an image of 80 pixels, so at
    // scale 1.5 this is 2 * 1.5 * 40 / 80 = 1.5.
    placed.scaleX = dpr * p.scale * size.width / image.width();
    placed.scaleY = dpr * p.scale * size.height / image.height();
    placed.opacity = opacity;
    placements_.push_back(placed);
  }
  const QSize devicePixels(int(std::lround(width() * dpr)), int(std::lround(height() * dpr)));
  // A new QImage starts with undefined pixels. That does no harm here, as only the blended area is
  // copied to the widget.
  if (frame_.size() != devicePixels) frame_ = QImage(devicePixels, QImage::Format_RGB32);
  // The update area in device pixels, rounded outwards.
  const QRect dirty = QRect(QPoint(int(std::floor(area.left() * dpr)), int(std::floor(area.top() * dpr))),
                            QPoint(int(std::ceil((area.right() + 1) * dpr)) - 1,
                                   int(std::ceil((area.bottom() + 1) * dpr)) - 1))
                          .intersected(frame_.rect());
  // QRect corners are inclusive, hence the + 1 and - 1 above: at ratio 1.5, columns 1 to 2 become
  // device columns 1 to 4.
  if (!blendScaledImages(frame_, dirty, *root.backgroundColor(), placements_, blendBuffers_)) return false;
  painter.drawImage(QRectF(dirty.x() / dpr, dirty.y() / dpr, dirty.width() / dpr, dirty.height() / dpr), frame_,
                    QRectF(dirty));
  return true;
}

void LayerHostView::paintLayer(QPainter& painter, const Layer& layer, double mediaTime, double parentOpacity) {
  if (layer.isHidden()) return;
  const LayerProperties p = layer.presentation(mediaTime);
  // Opacity is multiplied down the tree and applied to each layer's own drawing, so overlapping
  // sublayers of a half-opaque layer show through one another.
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
    const QImage& image = it->second.image;
    const QTransform& t = painter.transform();
    // Rounding below acts on the final place: a translation of 100.4 and a rect starting at -80
    // give 20.4, rounded to 20, so the picture is drawn at -80.4.
    const bool plainBlit = t.type() <= QTransform::TxTranslate && image.deviceIndependentSize() == rect.size();
    if (plainBlit) {
      // Whole-pixel placement keeps Qt on its untransformed copy path.
      painter.drawImage(QPointF(std::round(t.dx() + rect.x()) - t.dx(), std::round(t.dy() + rect.y()) - t.dy()),
                        image);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(rect, image, QRectF(image.rect()));
    }
  }
  if (!layer.sublayers().empty()) {
    // Sublayer positions count from this layer's top left corner, while the painter's origin is at
    // its centre here.
    painter.translate(rect.topLeft());
    for (const auto& s : layer.sublayers()) paintLayer(painter, *s, mediaTime, opacity);
  }
  painter.restore();
}

}  // namespace platform
