#pragma once
// The widget that paints a layer tree (Layer.h): its own layer is the root, as large as the widget, and every
// paint draws the tree as its animations present it at MediaClock::now(), with QPainter. Contents are drawn from
// pixmaps scaled once to each layer's size in device pixels when the contents or the size change, outside painting,
// so a frame only blends and, while a layer is scaled, transforms them.
//
// While an animation in the tree moves, the view repaints about 60 times a second and brings the tree to the
// current time before each frame (stop callbacks run then, on the main thread). When tests drive the media clock,
// every drive brings the tree to the driven time at once.
//
// Main thread only. Subclass it to give a widget layers of its own.
#include <memory>
#include <unordered_map>

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "platform/ui/Layer.h"

namespace platform {

// Image contents of a layer.
class ImageLayerContents : public LayerContents {
 public:
  explicit ImageLayerContents(QImage image) : image_(std::move(image)) {}
  // Null for a null image.
  static std::shared_ptr<const ImageLayerContents> fromImage(QImage image);

  const QImage& image() const { return image_; }
  LayerSize pixelSize() const override { return {double(image_.width()), double(image_.height())}; }

 private:
  const QImage image_;
};

class LayerHostView : public QWidget {
  Q_OBJECT

 public:
  explicit LayerHostView(QWidget* parent = nullptr);
  ~LayerHostView() override;

  // The root layer: its frame follows the widget's rectangle; its background colour is the widget's backdrop.
  const std::shared_ptr<Layer>& layer() const { return root_; }
  // How many scaled pixmaps were made so far (tests, the bench).
  int scaledPixmapCount() const { return scaledPixmaps_; }
  // Whether the frame clock runs (an animation in the tree moves).
  bool isAnimating() const { return frameTimer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Scaled {
    std::weak_ptr<const LayerContents> contents;  // what it was made from; compared, never kept alive
    QSize devicePixels;
    QPixmap pixmap;
  };

  void layersChanged();
  void advanceTo(double mediaTime);
  void prepareTree();
  void prepareLayer(const Layer& layer, std::unordered_map<const Layer*, Scaled>& next);
  void paintLayer(QPainter& painter, const Layer& layer, double mediaTime, double parentOpacity);
  QSize devicePixelsOf(const Layer& layer) const;

  std::shared_ptr<Layer> root_;
  QTimer frameTimer_;
  int clockObserver_ = 0;
  std::unordered_map<const Layer*, Scaled> scaled_;  // by layer; rebuilt from the tree on every change
  int scaledPixmaps_ = 0;
};

}  // namespace platform
