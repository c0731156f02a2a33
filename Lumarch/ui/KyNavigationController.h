#pragma once
// A stack of view controllers: the top controller's view fills the navigation view; a push or pop fades the new
// top view in over the old one (0.26 s, or at once without animation) and then removes the old view. A delegate
// hears the start and the end of each transition. Every controller in the stack is a child controller of the
// navigation controller. Main thread only.
#include <QRect>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ViewController.h"

class KyNavigationController;

class KyNavigationControllerDelegate {
 public:
  virtual ~KyNavigationControllerDelegate() = default;
  virtual void willShowViewController(KyNavigationController*, platform::ViewController*, bool /*animated*/) {}
  virtual void didShowViewController(KyNavigationController*, platform::ViewController*, bool /*animated*/) {}
};

class KyNavigationController : public platform::ViewController {
 public:
  using Controllers = std::vector<std::shared_ptr<platform::ViewController>>;
  static constexpr double kTransitionSeconds = 0.26;

  // The stack holds `root` (not animated) once the view exists; `frame` sizes the view (Qt widget geometry).
  static std::shared_ptr<KyNavigationController> create(const QRect& frame,
                                                        std::shared_ptr<platform::ViewController> root);
  // The same without a frame: the view, made when first asked for, covers the primary screen's visible area.
  static std::shared_ptr<KyNavigationController> create(std::shared_ptr<platform::ViewController> root);

  platform::ViewController* topViewController() const;
  platform::ViewController* visibleViewController() const { return topViewController(); }
  Controllers viewControllers() const { return stack_; }
  void setViewControllers(Controllers controllers, bool animated = false);
  void pushViewController(std::shared_ptr<platform::ViewController> controller, bool animated);
  // With one controller or none: nothing, null.
  std::shared_ptr<platform::ViewController> popViewControllerAnimated(bool animated);
  // The removed controllers (old top first); empty when `controller` is not in the stack or is the top.
  Controllers popToViewController(platform::ViewController* controller, bool animated);
  Controllers popToRootViewControllerAnimated(bool animated);

  // Held without ownership: the owner resets it before the delegate goes.
  void setDelegate(KyNavigationControllerDelegate* d) { delegate_ = d; }
  // The navigation controller a controller sits in, else null.
  static KyNavigationController* navigationController(const platform::ViewController* controller);

 protected:
  void viewDidLayout() override;

 private:
  explicit KyNavigationController(std::optional<QRect> frame) : frame_(frame) {}
  void loadView() override;
  void transition(std::shared_ptr<platform::ViewController> from, std::shared_ptr<platform::ViewController> to,
                  bool animated);

  std::optional<QRect> frame_;  // none: the primary screen's visible area
  Controllers stack_;
  KyNavigationControllerDelegate* delegate_ = nullptr;
};
