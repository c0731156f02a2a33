#pragma once
// The base of every bubble menu: a frameless child window with an arrow, anchored at a point of a parent window,
// following the parent while it is resized, and closing by itself on a click elsewhere, on focus loss, or when the
// parent closes or changes full-screen state. A closed bubble stops following its parent (until shown again).
// Subclasses: the pop-up menu, the share menu, the sort and login menus.
//
// Anchors are in screen space (platform/ui/Coordinates.h) for the alignments 0 to 3 and in the parent window's base
// coordinates for alignment 4 (screen-aware placement). Main thread only.
#include <memory>

#include <QPointF>
#include <QPointer>
#include <QSizeF>

#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Windows.h"

class KyBaseBubbleController : public platform::WindowController {
 public:
  // A bubble over a new KyBubbleWindow of `size` (the window an interface file would give), child of `parent`,
  // anchored at `anchor`.
  KyBaseBubbleController(QWidget* parentWindow, QPointF anchor, QSizeF size = QSizeF(158, 100));
  ~KyBaseBubbleController() override;

  // A bubble anchored at `view`'s top-left corner plus `offset` (base coordinates: y grows upwards), converted to
  // screen space.
  static std::unique_ptr<KyBaseBubbleController> relativeToView(QWidget* view, QPointF offset,
                                                                QSizeF size = QSizeF(158, 100));
  // Separator boxes for subclasses: the rectangle made 1 point high (or wide), alpha 0.75.
  static QWidget* horizontalSeparatorWithFrame(const QRect& frame, QWidget* parent);
  static QWidget* verticalSeparatorWithFrame(const QRect& frame, QWidget* parent);

  KyBubbleWindow* bubbleWindow() const;
  KyBubbleView* bubble() const;

  QWidget* parentBubbleWindow() const { return parent_; }
  void setParentWindow(QWidget* parent);
  QPointF anchor() const { return anchor_; }
  void setAnchorPoint(QPointF anchor);
  QPointF anchorOffset() const { return anchorOffset_; }

  bool shouldOpenAsKeyWindow = true;
  bool shouldCloseOnResignKey = true;
  QSizeF senderButtonSize{0, 0};
  bool isWindowParentAlignRight = false;
  bool isFromTrackpad = false;

  void showWindow() override;
  void close() override;
  void closeBubble() { close(); }
  void cancel() { close(); }

  // Close triggers: a local monitor of left and right mouse-downs, and an observer of every window resigning key.
  void registerKeyStateEventTap();
  void closeCleanup();
  void recordAnchorOffset();

  // The placement of the window for the current anchor (see the class comment).
  void updateOriginFromAnchor();
  // The screen-aware origin (screen space) of a window of `size` at `anchor` (parent base coordinates); sets the
  // arrow of the bubble view once.
  QPointF getObtainValidOrigin(QSizeF size, QPointF anchor);
  void setBubbleDirectionByArrowDirection(int flags);
  // A screen's width/height by its index in the screen list; an index past the list gives the main screen's
  // (never a value of a screen that is not there).
  static double getScreenWidthAtIndex(std::size_t index);
  static double getScreenHeightAtIndex(std::size_t index);

  void windowDidResignKey() override;
  void windowDidBecomeKey() override;
  void windowWillClose() override;
  void parentWindowDidResize();
  void parentWindowWillClose();
  void parentWindowWillToggleFullScreen();

 protected:
  void loadWindow() override;

 private:
  // The parent's will-close, full-screen and did-resize events, observed from setting the parent (or showing
  // again) until the bubble closes or the parent changes.
  void observeParent();
  void stopObservingParent();

  QPointer<QWidget> parent_;
  QPointF anchor_;
  QPointF anchorOffset_;
  QSizeF initialSize_;
  std::uint64_t eventTap_ = 0;
  platform::Windows::Token resignationObserver_ = 0;
  std::vector<platform::Windows::Token> parentObservers_;
};
