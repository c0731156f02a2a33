#pragma once
// Views that report the pointer and clicks to a delegate, so a page can show hover effects without subclassing:
// KyTrackingView (a plain view; clicks on mouse up), KyTrackingImageView (an image view; clicks on mouse down),
// KyMouseEventCellView (double clicks, a right-click hook before the inherited context menu, hover; tracks by
// itself). KyImagesLoad is the view controller of the spinner the main window lays over a loading page.
// A click count of 1 is a click, 2 a double click; other counts report nothing. Main thread only.
#include <memory>

#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

#include "platform/ui/ViewController.h"

namespace platform {
class TrackingArea;
}
class KySpinningProgressIndicator;

class NSViewTrackingAreaDelegate {
 public:
  virtual ~NSViewTrackingAreaDelegate() = default;
  virtual void onMouseHover(QWidget* /*view*/, bool /*entered*/) {}
  virtual void onClick(QWidget* /*view*/) {}
  virtual void onDoubleClick(QWidget* /*view*/) {}
};

class KyMouseEventCellDelegate {
 public:
  virtual ~KyMouseEventCellDelegate() = default;
  virtual void onDoubleClick() {}
  virtual void onMouseHover(bool /*entered*/) {}
  virtual void onShowRightMenu() {}
};

// The tracking area shared by the three views (entered/exited, moved, always, visible rectangle: 0x283).
class KyTrackingSupport {
 public:
  void enableTrackingArea(QWidget* view, std::function<void(bool entered)> hover);
  void disableTrackingArea(QWidget* view);
  bool hasTrackingArea() const { return area_ != nullptr; }
  // The click count of a press (1, or 3 for a press soon after a double click) or of Qt's double-click event (2).
  int countPress(bool doubleClick);

 private:
  std::shared_ptr<platform::TrackingArea> area_;
  qint64 lastDoubleClickMs_ = -1;  // for telling a third click from a new first one
};

class KyTrackingView : public QWidget {
 public:
  using QWidget::QWidget;
  // The tracking area goes first: no hover reaches a view that is being destroyed.
  ~KyTrackingView() override { disableTrackingArea(); }
  // Held without ownership: the owner resets it before the delegate goes.
  void setTrackingDelegate(NSViewTrackingAreaDelegate* d) { delegate_ = d; }
  void enableTrackingArea();
  void disableTrackingArea() { tracking_.disableTrackingArea(this); }
  bool hasTrackingArea() const { return tracking_.hasTrackingArea(); }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  NSViewTrackingAreaDelegate* delegate_ = nullptr;
  KyTrackingSupport tracking_;
  int clickCount_ = 0;
};

class KyTrackingImageView : public QLabel {
 public:
  using QLabel::QLabel;
  ~KyTrackingImageView() override { disableTrackingArea(); }
  void setTrackingDelegate(NSViewTrackingAreaDelegate* d) { delegate_ = d; }
  void enableTrackingArea();
  void disableTrackingArea() { tracking_.disableTrackingArea(this); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  NSViewTrackingAreaDelegate* delegate_ = nullptr;
  KyTrackingSupport tracking_;
};

class KyMouseEventCellView : public QWidget {
 public:
  explicit KyMouseEventCellView(QWidget* parent = nullptr);
  ~KyMouseEventCellView() override;
  void setDelegate(KyMouseEventCellDelegate* d) { delegate_ = d; }
  void enableTrackingArea();
  void disableTrackingArea() { tracking_.disableTrackingArea(this); }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  KyMouseEventCellDelegate* delegate_ = nullptr;
  KyTrackingSupport tracking_;
};

class KyImagesLoad : public platform::ViewController {
 public:
  ~KyImagesLoad() override;
  KySpinningProgressIndicator* loadingProgress() const { return loadingProgress_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  KySpinningProgressIndicator* loadingProgress_ = nullptr;  // a child of the view
};
