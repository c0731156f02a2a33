#pragma once
// The viewer's animated-GIF view: plays the file's frames and takes the viewer's commands. Zoom is a factor from
// 0.1 to 4 in steps of 0.1 (`zoomIn` makes the picture smaller); every resize of the view fits the picture into it
// without touching that factor; `fitToWindow` only acts once the view has grown past the window size the file was
// loaded with, in both directions; turns are quarter turns of -270 to 270 degrees. Dragging on the picture moves
// the window; there is no context menu.
//
// Memory: the decoded frames count against the viewers' picture budget and are bounded by bytes
// (kMaxHeldFrameBytes, at least two frames). An animation whose frames all fit is decoded once and loops from
// memory; a larger one is decoded on its own thread a bounded number of frames ahead of the frame shown (one, when
// two frames already pass the bound), from the start again at every loop. Loading another file, stopPlaying() or
// the view's end stops the decode.
//
// Main thread only (the decode thread touches only its own shared state).
#include <QImage>
#include <QSizeF>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"

class QTimer;

class KyImageGifView : public QWidget {
 public:
  // The most bytes of decoded frames one GIF holds: half the viewers' picture budget.
  static std::uint64_t maxHeldFrameBytes();

  explicit KyImageGifView(QWidget* parent = nullptr);
  ~KyImageGifView() override;

  // Loads `url` (nothing for an empty one); `oriWindowSize` is the viewer window's size at that moment.
  void updateGifFile(const std::filesystem::path& url, QSizeF oriWindowSize);
  const std::filesystem::path& fileURL() const { return url_; }
  // The viewer shows something else: the decode stops and the frames go (a later updateGifFile plays again).
  void stopPlaying();

  void zoomIn();
  void zoomOut();
  void oneToOne();
  void fitToWindow();
  void rotateToLeft();
  void rotateToRight();

  const KyGifViewState& state() const { return state_; }
  // The factor the picture is drawn with now (the last command's, or the fit of the last resize).
  double displayZoom() const { return displayZoom_; }
  // The frames of the file (known once the first frame is shown; 0 before and after a failed load).
  std::size_t frameCount() const { return frameCount_; }
  std::size_t currentFrame() const { return current_; }
  // The first frame, for the viewer's currentImage.
  QImage firstFrame() const { return firstFrame_; }
  bool isLoaded() const { return !firstFrame_.isNull(); }
  // Bytes of decoded frames held now: those kept to loop plus those decoded ahead.
  std::uint64_t heldFrameBytes() const;
  // True while a decode of this view's file runs.
  bool isDecoding() const;
  // Test hook: the byte bound of the held frames (0: maxHeldFrameBytes()).
  static void setMaxHeldFrameBytesForTesting(std::uint64_t bytes);
  // Test hook: decode threads of every view that have not ended yet (a stopped decode's thread ends soon after).
  static int decodeThreadsForTesting();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Decode;
  struct Frame {
    QImage image;
    int durationMs = 100;
  };
  void advance();
  void fitToView();
  void budget();

  std::filesystem::path url_;
  KyGifViewState state_;
  double displayZoom_ = 1.0;
  std::shared_ptr<Decode> decode_;  // the running decode of url_, shared with its thread
  std::vector<Frame> frames_;       // every frame, once all fit and have come; else empty
  Frame shown_;                     // the frame on screen
  QImage firstFrame_;
  std::size_t frameCount_ = 0;
  std::size_t current_ = 0;
  QTimer* timer_ = nullptr;
  std::uint64_t generation_ = 0;  // bumped by every load and stop; older frames and callbacks are dropped
};
