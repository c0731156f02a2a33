#pragma once
// Progress indicators, the overlay scroller, the scroll view and the split view of the pages.
//
// KySpinningProgressIndicator: 12 fins turning every 50 ms (paced by a timer, or by a worker thread that only times
// the ticks), or a determinate pie; stopping fades the fins out over 0.7 s. KyThinProgressIndicator: a thin bar
// whose filled part animates only forwards. KyScroller: an overlay scroller that takes no room and draws only a slim
// rounded knob, visible while hovered or for 1.5 s after scrolling, then fading out over 0.3 s. KyScrollView keeps
// its KyScroller clear of a table header and on top. KySplitView: a 1-point translucent divider.
// Main thread only (the worker thread posts its ticks to the main thread).
#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QTimer;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QVariantAnimation;

class KySpinningProgressIndicator : public QWidget {
 public:
  explicit KySpinningProgressIndicator(QWidget* parent = nullptr);
  ~KySpinningProgressIndicator() override;

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  void setBackgroundColor(const QColor& color);
  void setDrawsBackground(bool draws);
  bool displayedWhenStopped() const { return displayedWhenStopped_; }
  void setDisplayedWhenStopped(bool displayed);
  bool usesThreadedAnimation() const { return usesThreadedAnimation_; }
  void setUsesThreadedAnimation(bool threaded);
  bool isIndeterminate() const { return indeterminate_; }
  void setIsIndeterminate(bool indeterminate);
  void setIndeterminate(bool indeterminate) { indeterminate_ = indeterminate; }
  double currentValue() const { return currentValue_; }
  void setCurrentValue(double value);
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value);
  int currentPosition() const { return position_; }
  bool isAnimating() const { return animating_; }
  bool isFadingOut() const { return fadingOut_; }

  void startAnimation();
  void stopAnimation();
  // One step of the animation (what the timer or the worker thread triggers).
  void updateFrameFromTimer();
  double alphaValueForPosition(int fin) const;
  const std::array<QColor, 12>& finColors() const { return finColors_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void actuallyStartAnimation();
  void actuallyStopAnimation();
  void stopPacing();
  double secondsSinceStop() const;

  QColor color_ = Qt::black;
  QColor backgroundColor_ = Qt::transparent;
  bool drawsBackground_ = false;
  bool displayedWhenStopped_ = true;
  bool usesThreadedAnimation_ = true;
  bool indeterminate_ = true;
  double currentValue_ = 0;
  double maxValue_ = 100;
  int position_ = 0;
  std::array<QColor, 12> finColors_;
  bool animating_ = false;
  bool fadingOut_ = false;
  QElapsedTimer fadeOutStart_;
  QTimer* timer_ = nullptr;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> threadCancelled_;
};

class KyThinProgressIndicator : public QWidget {
 public:
  explicit KyThinProgressIndicator(QWidget* parent = nullptr);
  double progress() const { return progress_; }
  // Animates (when `animated`) only when the new value is greater than the old one.
  void setProgress(double percent);
  void setDoubleValue(double value) { setProgress(value); }
  void setAnimated(bool animated) { animated_ = animated; }
  void setAnimationDuration(double seconds) { duration_ = seconds; }
  void setBorderColor(const QColor& c) { borderColor_ = c; update(); }
  void setProgressColor(const QColor& c) { progressColor_ = c; update(); }
  // The width of the filled part now.
  double progressWidth() const { return shownWidth_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateProgress(bool animate);
  double progress_ = 0;
  bool animated_ = false;
  double duration_ = 0;
  QColor borderColor_, progressColor_;
  double shownWidth_ = 0;
  QVariantAnimation* animation_ = nullptr;
};

class KyScroller : public QScrollBar {
 public:
  explicit KyScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
  // Takes no room beside the content.
  static int scrollerWidth() { return 0; }
  void setKnobHoverColor(const QColor& color, double width);
  QColor knobHoverColor() const { return knobHoverColor_; }
  double knobWidth() const { return knobWidth_; }
  bool isMouseHover() const { return hover_; }
  double visibility() const;  // 0..1

  // The knob's rectangle (widget coordinates) for the current value.
  QRectF knobRect() const;
  void fadeOut();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void sliderChange(SliderChange change) override;

 private:
  void animateAlpha(double to, int ms);
  QColor knobHoverColor_;
  double knobWidth_ = 6;
  double radius_ = 3;
  bool hover_ = false;
  QGraphicsOpacityEffect* effect_;
  QTimer* fadeTimer_;
  QPointer<QPropertyAnimation> alphaAnimation_;
};

class KyScrollView : public QScrollArea {
 public:
  explicit KyScrollView(QWidget* parent = nullptr);
  long long headerOffset() const { return headerOffset_; }
  void setHeaderOffset(long long offset) { headerOffset_ = offset; tile(); }
  KyScroller* verticalScroller() const { return scroller_; }
  // Encloses a view that scrolls itself (a list, a grid or an outline, which make only the rows in view): the view
  // fills the scroll view, its own scroll bars stay hidden, and the overlay scroller drives the view's vertical bar
  // instead of the scroll view's. The view becomes the scroll view's child.
  void setDocumentView(QAbstractScrollArea* view);
  // The vertical bar the overlay scroller follows: the scroll view's own, or its document view's.
  QScrollBar* followedBar() const { return followed_; }
  // Places the overlay scroller along the right edge below the header, above every other child.
  void tile();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(QScrollBar* bar);
  long long headerOffset_ = 0;
  KyScroller* scroller_;
  QPointer<QScrollBar> followed_;
  std::vector<QMetaObject::Connection> links_;  // between the scroller and the followed bar
};

class KySplitView : public QSplitter {
 public:
  explicit KySplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
  static QColor dividerColor() { return QColor(0, 0, 0, 26); }

 protected:
  QSplitterHandle* createHandle() override;
};
