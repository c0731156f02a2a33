#pragma once
// The scroll view in which a viewer shows one still picture. The zoom is a divisor (`scale`): the picture's view
// is its pixel size divided by it, kept in 0.05 to 10, so `zoomIn` makes the picture smaller and `zoomOut` larger.
// It loads through the model proxy (the held preview at once, or a spinner and a load the viewer waits for, then
// the full picture), drops every result for a file other than the one it shows, turns the picture by quarter
// turns, pans by dragging when the picture is larger than the view, zooms with the wheel, and turns a horizontal
// two-finger swipe into previous/next requests when wheel zoom is off.
//
// Main thread only.
#include <QScrollArea>
#include <memory>
#include <optional>

#include "Lumarch/UserInterface/Viewer/KyImagePreviewImageView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"

class KyImage;
class KyImagePreviewLoadingTask;
class KyImagePreviewModelProxy;
class KySpinningProgressIndicator;
class QLabel;

class KyPreviewScrollView;

class KyPreviewScrollViewDelegate {
 public:
  virtual ~KyPreviewScrollViewDelegate() = default;
  virtual void showPreviousImage(KyPreviewScrollView* /*sender*/) {}
  virtual void showNextImage(KyPreviewScrollView* /*sender*/) {}
};

class KyPreviewScrollView : public QScrollArea, public KyImagePreviewImageViewDelegate {
 public:
  static constexpr const char* kUnsupportedText = "不支持此种图片格式";

  explicit KyPreviewScrollView(QWidget* parent = nullptr);
  ~KyPreviewScrollView() override;

  // Borrowed; must outlive this view or be reset.
  void setDelegate(KyPreviewScrollViewDelegate* delegate) { delegate_ = delegate; }

  // --- Zoom ---
  double scale() const { return scale_; }
  void setScale(double v);
  void zoomIn() { setScale(scale_ + 0.1); }
  void zoomOut() { setScale(scale_ - 0.1); }
  void oneToOne() { setScale(1.0); }
  void fitToWindow();
  bool isFitToWindow() const { return isFitToWindow_; }
  void setIsFitToWindow(bool fit) { isFitToWindow_ = fit; }
  void updateLayout();
  double scaleToFitWindowForImageSize(double w, double h) const;

  // --- Image and loading ---
  void setImageModel(std::shared_ptr<KyImagePreviewModelProxy> model, bool async);
  // Leaves the picture shown now (once loaded) to its proxy as the file's preview when it has none, so that paging
  // back to it decodes nothing. setImageModel() does it for the picture it replaces.
  void keepShownPictureAsPreview();
  const std::shared_ptr<KyImagePreviewModelProxy>& imageModel() const { return imageModel_; }
  void setPreviewImage(std::shared_ptr<KyImage> image);
  // The shown picture (taken back first when a viewer behind the front one let it go).
  const std::shared_ptr<KyImage>& previewImage() const {
    imageView_->takePictureBack();
    return previewImage_;
  }
  bool isLoadingImage() const { return loadingImage_; }
  void setUnsupportInfoLabelHidden(bool hidden) override;
  bool isUnsupportInfoLabelVisible() const;
  bool isSpinnerVisible() const;
  // A picture of what is shown, for printing.
  QImage snapshot() const;

  // --- Turning, navigation, panning ---
  void rotateToLeft();
  void rotateToRight();
  void showPreviousImage();
  void showNextImage();
  bool isHorizontalDraggable() const;
  bool isVerticalDraggable() const;
  bool isDraggable() const { return isHorizontalDraggable() || isVerticalDraggable(); }
  KyImagePreviewImageView* imageView() const { return imageView_; }
  // A swipe phase as the wheel delivers it (also the test entry): answers what it asked for.
  KyPreviewSwipeMachine::Result feedSwipe(KyPreviewSwipeMachine::Phase phase, int dx = 0, int dy = 0);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void layoutOverlays();
  // Lists the shown picture in the viewers' picture budget (see KyImagePreviewImageView).
  void budgetShownPicture();
  // The budget let the shown picture go (this viewer is behind the front one).
  void letShownPictureGo();
  void resetCursor();

  KyPreviewScrollViewDelegate* delegate_ = nullptr;
  KyImagePreviewImageView* imageView_ = nullptr;
  QWidget* document_ = nullptr;
  QLabel* unsupportInfoLabel_ = nullptr;
  KySpinningProgressIndicator* progressIndicator_ = nullptr;
  double scale_ = 1.0;
  bool isFitToWindow_ = true;
  bool loadingImage_ = false;
  std::shared_ptr<KyImage> previewImage_;
  std::optional<bool> shownWasOriginal_;  // the kind of picture shown (full or screen-sized), to load it again
  std::shared_ptr<KyImagePreviewModelProxy> imageModel_;
  std::shared_ptr<KyImagePreviewLoadingTask> loadingTask_;
  KyPreviewSwipeMachine swipe_;
  bool swipeTracking_ = false;
  bool panning_ = false;
  QPointF panAnchor_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // load completions hold it weakly
};
