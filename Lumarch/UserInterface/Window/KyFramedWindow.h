#pragma once
// The document-style window of the viewer, slide show and main window: frameless, with our own 28-point title strip
// carrying the three window buttons (close, minimise, zoom) at 14 points from the left, centred vertically; the
// zoom button enters and leaves full screen, the strip drags the window, a double-click on it zooms, and the
// window's edges resize it through the window manager.
// While the owner reports full screen the strip is left alone. Frames are in screen space. Main thread only.
#include <functional>

#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"

class QAbstractButton;

class KyFramedWindow : public KyFullSizeContentWindow {
 public:
  static constexpr int kTitlebarHeight = 28;
  static constexpr std::uint32_t kStyleMask = 0x10F;  // titled, closable, miniaturisable, resizable, textured
  enum Button { kClose = 0, kMiniaturize = 1, kZoom = 2 };

  KyFramedWindow(const QRectF& contentRect, bool hasTitleBar);
  // The generic form: the style, backing and defer arguments are ignored (a titled framed window).
  KyFramedWindow(const QRectF& contentRect, std::uint32_t styleMask);

  bool hasTitleBar() const { return hasTitleBar_; }
  void setStyleMask(std::uint32_t mask) override;
  void setStyleMaskLock(bool lock) { styleMaskLock_ = lock; }
  double windowButtonsInterButtonSpacing() const { return spacing_; }
  QAbstractButton* standardWindowButton(Button which) const;
  QWidget* titlebarContainer() const { return strip_; }
  bool isFullScreenFlag() const { return isFullScreen_; }

  // Forces the strip to 28 points along the top and places the buttons (nothing in full screen).
  void adjustTitlebarContainer();
  void setWindowButtonsConstraints();
  void setLeadingOffset(double offset, Button which);
  void adjustToolbarWhenEnterFullScreen() { isFullScreen_ = true; }
  void adjustToolbarWhenLeaveFullScreen() { isFullScreen_ = false; }
  bool canBecomeKeyWindow() const { return true; }

  // Asked before a frame is constrained to its screen; answering false leaves the frame as it is.
  std::function<bool()> shouldConstrainFrameRect;
  // The frame kept below the screen's visible top (so the strip stays reachable), unless the hook says no.
  QRectF constrainFrameRect(const QRectF& frame) const;
  // The window button under a screen point (close, zoom, minimise tried in that order), else null.
  QAbstractButton* accessibilityHitTest(QPointF screenPoint) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const bool hasTitleBar_;
  bool styleMaskLock_ = false;
  bool isFullScreen_ = false;
  double spacing_ = 8;
  QWidget* strip_ = nullptr;
  QAbstractButton* buttons_[3] = {};
};
