#pragma once
// The floating panels of the two viewer toolbars. Each panel is a frameless tool window that takes no focus, can be
// dragged by its background, follows the viewer it is attached to (stays above it and moves with it), and fades
// out after two seconds without mouse activity, hiding the active viewer's title bar with it; the next click, drag
// or movement in the program brings both back while the window manager wants the toolbar
// (isNeedTrackMouseMove). Every move of a panel is remembered by KyPreferedPositionManager. The viewer window
// manager owns one controller of each kind for the process, places and sizes the panels and shows or hides them.
// Main thread only.
#include <cstdint>
#include <memory>

#include <QPointer>
#include <QRectF>

#include "platform/ui/EventMonitor.h"
#include "platform/ui/ViewController.h"

class KyDevicePreviewToolbar;
class KyPreviewToolbar;
class KyPreviewToolbarDelegate;
class KyViewerToolbarBase;
class QTimer;
class QVariantAnimation;

class KyToolbarPanelController : public platform::WindowController {
 public:
  static constexpr int kAutoHideDelayMs = 2000;

  ~KyToolbarPanelController() override;

  bool isNeedTrackMouseMove() const { return isNeedTrackMouseMove_; }
  void setIsNeedTrackMouseMove(bool need) { isNeedTrackMouseMove_ = need; }
  KyPreviewToolbarDelegate* toolbarDelegate() const { return delegate_; }

  // Fades the panel out over `seconds`, then orders it out with its opacity back to 1; tells the delegate to hide
  // the title bar as the fade starts.
  void hideToolbarWithAnimate(int seconds);
  // Shows the panel (without taking focus) and fades it in over `seconds` (0: at once); tells the delegate to show
  // the title bar.
  void activeToolbarWithAnimate(int seconds);
  // (Re)starts the one-shot auto-hide timer: it fires 2 s later.
  void setupTimer();
  // What the timer does: hide with a 1-second fade, then install the mouse monitor.
  void myRespondsTimer();
  // Installs the local mouse monitor, removing an earlier one first (at most one is ever installed).
  void addMouseMonitor();
  bool isTimerActive() const;
  bool hasMouseMonitor() const { return eventMonitor_ != 0; }

  // Keeps the panel above `viewer` and moving with it (null: detached).
  void followWindow(QWidget* viewer);
  QWidget* followedWindow() const { return followed_; }

  // Shows the panel where it is, above its viewer, without making it key.
  void showWindow() override;
  void windowDidMove() override;

 protected:
  // Builds the panel around the toolbar's view and starts the timer; the delegate is borrowed (the window manager
  // owns this controller and outlives it).
  KyToolbarPanelController(KyPreviewToolbarDelegate* delegate, std::shared_ptr<KyViewerToolbarBase> toolbar);
  KyViewerToolbarBase& toolbar() const { return *toolbar_; }
  // Records the panel's frame (screen space) in the position memory.
  virtual void rememberFrame(const QRectF& frame) = 0;

 private:
  KyPreviewToolbarDelegate* delegate_;
  std::shared_ptr<KyViewerToolbarBase> toolbar_;
  bool isNeedTrackMouseMove_ = false;
  QTimer* timer_;                              // owned by the panel
  QPointer<QVariantAnimation> fade_;           // the running fade, owned by the panel
  platform::EventMonitor::Token eventMonitor_ = 0;
  QPointer<QWidget> followed_;
};

class KyPreviewToolbarWindowController : public KyToolbarPanelController {
 public:
  explicit KyPreviewToolbarWindowController(KyPreviewToolbarDelegate* delegate);
  ~KyPreviewToolbarWindowController() override;

  KyPreviewToolbar& toolbarViewController() const;
  // Sets the panel's frame (screen space) and puts the toolbar view back at its origin as the content.
  void updatePreviewFrame(const QRectF& frame);
  // The toolbar shows this grade.
  void updateCurImage(std::int64_t grade);

 protected:
  void rememberFrame(const QRectF& frame) override;
};

class KyDevicePreviewToolbarWindowController : public KyToolbarPanelController {
 public:
  explicit KyDevicePreviewToolbarWindowController(KyPreviewToolbarDelegate* delegate);
  ~KyDevicePreviewToolbarWindowController() override;

  KyDevicePreviewToolbar& toolbarViewController() const;

 protected:
  void rememberFrame(const QRectF& frame) override;
};
