#pragma once
// The shell's window classes.
//
// KyFullSizeContentWindow is a top-level window whose content view (KyFullSizeContentView) covers the whole window
// and which lets a delegate see key equivalents (keys with Command, i.e. Ctrl) and left mouse-downs first. Windows
// keep the system frame here; a window that wants no system frame is a KyFramedWindow. KyTitleBarBackgroundView is
// the invisible 47-point strip along the top by which the main window is dragged. KyWindowUtils holds the window
// helpers the viewer and the slide show use (full-screen test, title bar, fitting to a size, fading).
// Frames are in screen space (platform/ui/Coordinates.h). Main thread only.
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <cstdint>

class KyWindowKeyEquivalentsDelegate {
 public:
  virtual ~KyWindowKeyEquivalentsDelegate() = default;
  // True when the delegate handled the key equivalent (the window then does nothing more with it).
  virtual bool performKeyEquivalent(QKeyEvent* /*event*/) { return false; }
  virtual void mouseDownEvent(QMouseEvent* /*event*/) {}
};

// Style bits of the program (the ones the shell uses).
enum KyWindowStyle : std::uint32_t {
  kKyWindowStyleTitled = 1u << 0,
  kKyWindowStyleClosable = 1u << 1,
  kKyWindowStyleMiniaturizable = 1u << 2,
  kKyWindowStyleResizable = 1u << 3,
  kKyWindowStyleTexturedBackground = 1u << 8,
  kKyWindowStyleFullScreen = 1u << 14,
};

class KyFullSizeContentView : public QWidget {
 public:
  using QWidget::QWidget;
};

class KyFullSizeContentWindow : public QWidget {
 public:
  // A window of `contentRect` (screen space). With `wantsViewsOverTitlebar` and a titled style, a
  // KyFullSizeContentView fills the window (otherwise the window has no such view).
  KyFullSizeContentWindow(const QRectF& contentRect, std::uint32_t styleMask, bool wantsViewsOverTitlebar,
                          Qt::WindowFlags flags = {});
  ~KyFullSizeContentWindow() override;

  static bool shouldUseKyFullSizeContentViewForStyle(std::uint32_t styleMask) {
    return styleMask & kKyWindowStyleTitled;
  }
  KyFullSizeContentView* fullSizeContentView() const { return contentView_; }
  std::uint32_t styleMask() const { return styleMask_; }
  virtual void setStyleMask(std::uint32_t mask) { styleMask_ = mask; }

  // The delegate is held without ownership; it must outlive the window or be reset.
  KyWindowKeyEquivalentsDelegate* keyEquivalentDelegate() const { return delegate_; }
  void setKeyEquivalentDelegate(KyWindowKeyEquivalentsDelegate* delegate) { delegate_ = delegate; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  KyFullSizeContentView* contentView_ = nullptr;
  std::uint32_t styleMask_;
  KyWindowKeyEquivalentsDelegate* delegate_ = nullptr;
  std::uint64_t mouseMonitor_ = 0;
  bool swallowKeyPress_ = false;
};

class KyTitleBarBackgroundView : public QWidget {
 public:
  static constexpr int kHeight = 47;
  // A strip over the top 47 points of `parent`, as wide as it and following its width; the parent's last child.
  explicit KyTitleBarBackgroundView(QWidget* parent);
  bool mouseDownCanMoveWindow() const { return false; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class KyWindowUtils {
 public:
  KyWindowUtils() = delete;
  static bool mn_isFullScreen(const QWidget* window);
  // Enters or leaves full screen for the key window when it is a document window (the main window, a viewer), not
  // a dialog, sheet, tool window or pop-up. Answers whether it did.
  static bool toggleFullScreenOfKeyWindow();
  // Our own title strip when the window draws one (a KyFramedWindow), else nothing.
  static QWidget* titlebar(const QWidget* window);
  // The frame of a window fitted to `size` (never below `minSize`, never past the screen's visible frame, which
  // wins) and centred on the visible frame (frameToFit) or on the window's current frame (sizeToFit). Nothing in
  // full screen. `animate` slides the frame there.
  static void frameToFit(QWidget* window, QSizeF size, QSizeF minSize, bool animate);
  static void sizeToFit(QWidget* window, QSizeF size, QSizeF minSize, bool animate);
  static QRectF fittedFrame(const QWidget* window, QSizeF size, QSizeF minSize, bool centreOnScreen);
  // Alpha 0, make key and front, then the alpha goes to 1 over `seconds`.
  static void fadeInWithAnimationDuration(QWidget* window, double seconds);
  // Alpha 1, make key and front, then the alpha goes to 0 over `seconds` and the window closes.
  static void fadeOutWithAnimationDuration(QWidget* window, double seconds);
};
