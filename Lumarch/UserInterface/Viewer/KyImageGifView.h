#pragma once
// The viewer's animated-GIF view: plays the file's frames (decoded through the image layer on a background queue)
// and takes the viewer's commands. Zoom is a factor from 0.1 to 4 in steps of 0.1 (`zoomIn` makes the picture
// smaller); every resize of the view fits the picture into it without touching that factor; `fitToWindow` only
// acts once the view has grown past the window size the file was loaded with, in both directions; turns are
// quarter turns of -270 to 270 degrees. Dragging on the picture moves the window; there is no context menu.
//
// Main thread only.
#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <vector>

#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"

class QTimer;

class KyImageGifView : public QWidget {
 public:
  explicit KyImageGifView(QWidget* parent = nullptr);
  ~KyImageGifView() override;

  // Loads `url` (nothing for an empty one); `oriWindowSize` is the viewer window's size at that moment.
  void updateGifFile(const std::filesystem::path& url, QSizeF oriWindowSize);
  const std::filesystem::path& fileURL() const { return url_; }

  void zoomIn();
  void zoomOut();
  void oneToOne();
  void fitToWindow();
  void rotateToLeft();
  void rotateToRight();

  const KyGifViewState& state() const { return state_; }
  // The factor the picture is drawn with now (the last command's, or the fit of the last resize).
  double displayZoom() const { return displayZoom_; }
  std::size_t frameCount() const { return frames_.size(); }
  std::size_t currentFrame() const { return current_; }
  // The first frame, for the viewer's currentImage.
  QImage firstFrame() const { return frames_.empty() ? QImage() : frames_.front(); }
  bool isLoaded() const { return !frames_.empty(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void showFrame(std::size_t index);

  std::filesystem::path url_;
  KyGifViewState state_;
  double displayZoom_ = 1.0;
  std::vector<QImage> frames_;
  std::vector<int> durationsMs_;
  std::size_t current_ = 0;
  QTimer* timer_ = nullptr;
  std::uint64_t generation_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
