#pragma once
// View and window controllers: the logic of a page or a window, with its widgets built on first use.
//
// A ViewController owns its logic and makes its view in loadView() (a plain widget unless overridden) the first
// time view() is asked for, then calls viewDidLoad(). The view belongs to its Qt parent once it has one; a view
// without a parent is deleted with its controller. Child controllers are held by their parent (shared); they stand
// in the responder chain beside their views (Responder.h).
//
// A WindowController does the same for a top-level window: loadWindow() / windowDidLoad(), showWindow(), close()
// and the window's delegate hooks (windowWillClose and friends, called from the window's events).
//
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/ui/Responder.h"

namespace platform {

class WindowEventFilter;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  ~ViewController() override;

  // The view, made (loadView, then viewDidLoad) on the first call. Null when the view was made and has been
  // destroyed since (its Qt parent went away).
  QWidget* view();
  bool isViewLoaded() const { return viewLoaded_; }
  // Sets the view (instead of loadView); the controller registers itself as the view's controller.
  void setView(QWidget* view);

  std::string title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // The hierarchy of controllers.
  ViewController* parentViewController() const { return parent_; }
  std::vector<std::shared_ptr<ViewController>> childViewControllers() const { return children_; }
  // Makes `child` a child of this controller (removing it from an earlier parent first). Does not touch views.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  // Leaves the parent (the parent drops its reference: the caller keeps one if it needs the controller).
  void removeFromParentViewController();

  // The controller of `view` (registered by setView/view()), or nullptr.
  static ViewController* controllerOfView(const QWidget* view);

  QWidget* responderWidget() const override { return view_.data(); }
  bool isController() const override { return true; }

 protected:
  // Makes the view; the default makes a plain widget. Must call setView().
  virtual void loadView();
  virtual void viewDidLoad() {}
  // Called after the view changed size (a resize event of the view).
  virtual void viewDidLayout() {}

 private:
  friend class ViewLayoutFilter;
  QPointer<QWidget> view_;
  bool viewLoaded_ = false;
  bool ownsView_ = false;  // the view had no Qt parent when set: deleted with the controller
  std::string title_;
  ViewController* parent_ = nullptr;  // the parent holds this one
  std::vector<std::shared_ptr<ViewController>> children_;
  QPointer<QObject> layoutFilter_;  // owned by the view; cleared when it goes
};

class WindowController : public Responder {
 public:
  // A controller for `window` (may be null: loadWindow() makes one on first use). The controller registers
  // itself as the window's controller and receives its events.
  explicit WindowController(QWidget* window = nullptr);
  ~WindowController() override;

  // The window, made (loadWindow, windowDidLoad) on the first call. Null once the window was destroyed.
  QWidget* window();
  bool isWindowLoaded() const { return windowLoaded_; }
  void setWindow(QWidget* window);

  // Shows the window, brings it to the front and makes it the active (key) window.
  virtual void showWindow();
  // Closes the window (its close event runs windowWillClose).
  virtual void close();

  QWidget* responderWidget() const override { return window_.data(); }
  bool isController() const override { return true; }

  // The window's delegate hooks (its events, in the window's own order). Defaults do nothing.
  virtual void windowWillClose() {}
  virtual void windowDidResize() {}
  virtual void windowDidMove() {}
  virtual void windowDidBecomeKey() {}
  virtual void windowDidResignKey() {}

 protected:
  // Makes the window; the default makes a plain top-level widget. Must call setWindow().
  virtual void loadWindow();
  virtual void windowDidLoad() {}

 private:
  QPointer<QWidget> window_;
  bool windowLoaded_ = false;
  bool ownsWindow_ = false;
  QPointer<QObject> eventFilter_;  // owned by the window; cleared when it goes
};

}  // namespace platform
