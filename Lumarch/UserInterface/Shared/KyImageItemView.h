#pragma once
// The mouse-tracking view inside every grid cell (image, video, day, tidy, upload, trash, device and memory-album
// cells): it covers the cell and tells its delegate of clicks, double clicks, hover and right presses.
//
// Presses are passed on to the collection view after the delegate heard of them, so the grid's own selection,
// rubber band and drags keep working; a double click is the cell's alone when its delegate answers it.
// Main thread only.
#include <QWidget>

class KyImageItemView;

// Every method optional.
class KyImageItemViewDelegate {
 public:
  virtual ~KyImageItemViewDelegate() = default;
  virtual void onClick(KyImageItemView&) {}
  // True when the delegate handled the double click (the grid then does not see it).
  virtual bool onDoubleClick(KyImageItemView&) { return false; }
  virtual void onMouseHover(bool /*inside*/) {}
  virtual void onShowRightMenu() {}
};

class KyImageItemView : public QWidget {
 public:
  explicit KyImageItemView(QWidget* parent = nullptr);
  ~KyImageItemView() override;

  // Borrowed: the cell that owns this view, or null.
  void setDelegate(KyImageItemViewDelegate* delegate) { delegate_ = delegate; }
  KyImageItemViewDelegate* delegate() const { return delegate_; }

  // Hover reports on or off (on at creation); off also ends a hover in progress without reporting it.
  void enableTrackingArea();
  void disableTrackingArea();
  bool isTracking() const { return tracking_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  KyImageItemViewDelegate* delegate_ = nullptr;
  bool tracking_ = false;
};
