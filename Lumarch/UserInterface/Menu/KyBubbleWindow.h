#pragma once
// The visual parts of the application's bubbles: KyBubbleView paints the body with a small triangular arrow on its
// top or bottom edge; KyBubbleWindow is a frameless, transparent child-style window that slides 10 points into
// place while fading in and fades out when closed. The anchored bubble controller places and closes them.
// Main thread only.
#include <QColor>
#include <QImage>
#include <QWidget>

class QPainterPath;
class QPropertyAnimation;
class QRegion;

class KyBubbleView : public QWidget {
 public:
  // Arrow locations: 0 top left, 1 top middle, 2 top right, 3 bottom middle, 4 bottom left, 5 bottom right,
  // 10 none. Alignments (how the controller places the window): 0 arrow tip on the anchor, 1 and 2 edge on the
  // anchor, 4 screen-aware.
  static constexpr int kArrowHeight = 8;
  static constexpr double kArrowWidth = 15;

  explicit KyBubbleView(QWidget* parent = nullptr);

  int arrowLocation() const { return arrowLocation_; }
  // Ignored while canResetArrowLocation() is false; otherwise stores it and moves the subviews (bottom arrows
  // push every subview 8 points up, on each accepted call).
  void setArrowLocation(int location);
  int alignment() const { return alignment_; }
  void setAlignment(int alignment) { alignment_ = alignment; }
  int cornerFlags() const { return cornerFlags_; }
  void setCornerFlags(int flags);
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  bool canResetArrowLocation() const { return canResetArrowLocation_; }
  void setCanResetArrowLocation(bool can) { canResetArrowLocation_ = can; }
  bool needBackgroundImage() const { return needBackgroundImage_; }
  void setNeedBackgroundImage(bool need) { needBackgroundImage_ = need; update(); }
  void setBackgroundImage(const QImage& image) { backgroundImage_ = image; update(); }

  bool isTopArrow() const { return arrowLocation_ < 3; }
  bool isBottomArrow() const { return arrowLocation_ >= 3 && arrowLocation_ <= 5; }
  bool isMiddleArrow() const { return arrowLocation_ == 1 || arrowLocation_ == 3; }
  // The arrow's base start (x) in this view's coordinates for the current location and width.
  double arrowStartX() const;
  // The body (without the arrow strip) in widget coordinates.
  QRectF bodyRect() const;
  // What is painted: the body with its rounded corners, and the arrow (empty without one).
  QPainterPath bodyPath() const;
  QPainterPath arrowPath() const;
  // The painted shape in whole pixels (a window mask where translucency is not composited).
  QRegion shapeRegion() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateSubViewsBounds();

  int arrowLocation_ = 0;
  int alignment_ = 0;
  int cornerFlags_ = 3;
  QColor backgroundColor_ = Qt::white;
  bool canResetArrowLocation_ = true;
  bool needBackgroundImage_ = false;
  QImage backgroundImage_;
};

class KyBubbleWindow : public QWidget {
 public:
  static constexpr int kOrderInSlideOffset = 10;
  static constexpr int kAnimateOpen = 2;
  static constexpr int kAnimateClose = 4;

  // A frameless, transparent window at alpha 0 until shown, with a shadow of its own (the system draws none for
  // it); its content view is a KyBubbleView.
  // Where the desktop does not composite translucent windows (platform::windowsAreComposited, asked at each
  // showing), the window is masked to the view's shape, so the transparent corners and the arrow strip beside the
  // arrow are not drawn (they would be black); otherwise it keeps the antialiased translucent edges.
  KyBubbleWindow();
  ~KyBubbleWindow() override;
  // The soft shadow under the bubble's shape: a click-through window a margin larger than the bubble, kept just
  // below it, following its place, size, opacity and visibility. Shown only where windows are composited.
  QWidget* shadowWindow() const { return shadow_; }
  static constexpr int kShadowMargin = 8;

  KyBubbleView* bubbleView() const { return view_; }
  unsigned allowedAnimations() const { return allowedAnimations_; }
  void setAllowedAnimations(unsigned bits) { allowedAnimations_ = bits; }
  bool infoBubbleCanBecomeKeyWindow() const { return canBecomeKey_; }
  void setInfoBubbleCanBecomeKeyWindow(bool can);
  bool allowShareParentKeyState() const { return shareParentKeyState_; }
  void setAllowShareParentKeyState(bool share) { shareParentKeyState_ = share; }
  bool disableWindowInternalAnimation() const { return deferredOpen_; }
  // Opens with a deferred default animation (queued on the main queue) instead of the timed one.
  void setDisableWindowInternalAnimation(bool deferred) { deferredOpen_ = deferred; }
  bool isClosing() const { return closing_; }
  void setClosing(bool closing) { closing_ = closing; }

  // Shows the window above everything: slides down 10 points into place while fading in (0.075 s, or at once
  // without the opening bit).
  void orderFrontAnimated();
  // Starts closing: events are dropped from now on; fades out over 0.15 s (or at once without the closing bit),
  // then finishCloseAfterAnimation().
  void closeBubble();
  // Detaches the window from its parent window and closes it, when closing.
  void finishCloseAfterAnimation();
  // Masks the window to its view's shape when not composited, else clears the mask (the view calls it when its
  // arrow or corners change).
  void updateShapeMask();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  KyBubbleView* view_;
  unsigned allowedAnimations_ = kAnimateOpen | kAnimateClose;
  bool canBecomeKey_ = true;
  bool shareParentKeyState_ = true;
  bool closing_ = false;
  bool deferredOpen_ = false;
  bool composited_ = true;  // as the desktop answered at the last showing
  QWidget* shadow_;          // owned; a window of its own
  void syncShadow();
};

// Paints a theme background: RGB (17, 17, 17) at alpha 0.5 in dark mode, white otherwise.
class KyPopoverRootView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A content view that puts a KyPopoverRootView behind everything of its window when it is shown in one, so a
// popover made of it gets the theme background; the background follows the window's size.
class MyPopView : public QWidget {
 public:
  using QWidget::QWidget;
  KyPopoverRootView* rootView() const { return root_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KyPopoverRootView* root_ = nullptr;
};
