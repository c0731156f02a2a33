#pragma once
// The widget that paints a layer tree (Layer.h): its own layer is the root, as large as the widget, and every
// paint draws the tree as its animations present it at MediaClock::now(). Contents are drawn from images scaled
// once to each layer's size in device pixels when the contents or the size change, outside painting (opaque ones as
// Format_RGB32, others premultiplied), so a frame only blends and, while a layer is scaled, transforms them.
//
// A frame of the slide view's shape (an opaque root colour under image layers without sublayers, all opaque
// images) is composed in one pass into a frame buffer kept by the view (ScaledImageBlend.h: each pixel samples the
// layers bilinearly and mixes them in one write) and copied to the widget; any other tree is drawn with QPainter,
// layer by layer, with smooth transformation. Both give the same pixels within a few levels. While the root paints
// every pixel (an opaque colour over the widget's rectangle, no animation of its own) the widget is marked opaque,
// so that Qt paints nothing under it first.
//
// While an animation in the tree moves, the view repaints about 60 times a second and brings the tree to the
// current time before each frame (stop callbacks run then, on the main thread). When tests drive the media clock,
// every drive brings the tree to the driven time at once.
//
// Main thread only. Subclass it to give a widget layers of its own.
#include <memory>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/ui/Layer.h"
#include "platform/ui/ScaledImageBlend.h"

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
  // How many scaled images were made so far (tests, the bench).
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
    QImage image;  // Format_RGB32 when every pixel is opaque, else Format_ARGB32_Premultiplied
  };

  void layersChanged();
  void advanceTo(double mediaTime);
  void prepareTree();
  void prepareLayer(const Layer& layer, std::unordered_map<const Layer*, Scaled>& next);
  void paintLayer(QPainter& painter, const Layer& layer, double mediaTime, double parentOpacity);
  // The one-pass frame, when the tree has its shape; false (nothing drawn) otherwise.
  bool paintComposed(QPainter& painter, const QRect& area, double mediaTime);
  QSize devicePixelsOf(const Layer& layer) const;

  std::shared_ptr<Layer> root_;
  QTimer frameTimer_;
  int clockObserver_ = 0;
  std::unordered_map<const Layer*, Scaled> scaled_;  // by layer; rebuilt from the tree on every change
  int scaledPixmaps_ = 0;
  QImage frame_;  // the composed frame, in device pixels; kept so that frames allocate nothing
  ScaledImageBlendBuffers blendBuffers_;
  std::vector<ScaledImagePlacement> placements_;
};

}  // namespace platform
