#include "platform/ui/ViewController.h"

#include <QCloseEvent>
#include <algorithm>

#include "platform/ui/Windows.h"

namespace platform {

// Tells a view controller that its view changed size.
class ViewLayoutFilter : public QObject {
 public:
  ViewLayoutFilter(QWidget* view, ViewController* owner) : QObject(view), owner_(owner) {
    view->installEventFilter(this);
  }
  void detach() { owner_ = nullptr; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (owner_ && watched == parent() && event->type() == QEvent::Resize) owner_->viewDidLayout();
    return false;
  }

 private:
  ViewController* owner_;  // clears itself through detach() before the controller goes
};

namespace {

// Hands a window's events to its controller's delegate hooks.
class WindowControllerFilter : public QObject {
 public:
  WindowControllerFilter(QWidget* window, WindowController* owner) : QObject(window), owner_(owner) {
    window->installEventFilter(this);
  }
  void detach() { owner_ = nullptr; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!owner_ || watched != parent()) return false;
    switch (event->type()) {
      case QEvent::Close: owner_->windowWillClose(); break;
      case QEvent::Resize: owner_->windowDidResize(); break;
      case QEvent::Move: owner_->windowDidMove(); break;
      case QEvent::WindowActivate: owner_->windowDidBecomeKey(); break;
      case QEvent::WindowDeactivate: owner_->windowDidResignKey(); break;
      default: break;
    }
    return false;
  }

 private:
  WindowController* owner_;
};

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
  for (auto& child : children_) child->parent_ = nullptr;
  if (layoutFilter_) static_cast<ViewLayoutFilter*>(layoutFilter_.data())->detach();
  if (view_) {
    if (Responder::controllerOf(view_) == this) Responder::setControllerOf(view_, nullptr);
    if (!view_->parentWidget()) delete view_.data();
  }
}

QWidget* ViewController::view() {
  if (!viewLoaded_) {
    viewLoaded_ = true;
    loadView();
    if (!view_) setView(new QWidget);
    viewDidLoad();
  }
  return view_.data();
}

void ViewController::loadView() { setView(new QWidget); }

void ViewController::setView(QWidget* view) {
  if (view_ == view) return;
  if (view_) {
    if (Responder::controllerOf(view_) == this) Responder::setControllerOf(view_, nullptr);
    delete layoutFilter_.data();
  }
  layoutFilter_.clear();
  view_ = view;
  viewLoaded_ = true;
  if (view) {
    Responder::setControllerOf(view, this);
    layoutFilter_ = new ViewLayoutFilter(view, this);
  }
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this) return;
  if (child->parent_ == this) return;
  child->removeFromParentViewController();
  child->parent_ = this;
  children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
  if (!parent_) return;
  auto keep = weak_from_this().lock();  // the parent may hold the last reference
  auto& siblings = parent_->children_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const std::shared_ptr<ViewController>& c) { return c.get() == this; }),
                 siblings.end());
  parent_ = nullptr;
}

ViewController* ViewController::controllerOfView(const QWidget* view) {
  return dynamic_cast<ViewController*>(Responder::controllerOf(view));
}

WindowController::WindowController(QWidget* window) {
  if (window) setWindow(window);
}

WindowController::~WindowController() {
  if (window_) {
    if (eventFilter_) static_cast<WindowControllerFilter*>(eventFilter_.data())->detach();
    if (Responder::controllerOf(window_) == this) Responder::setControllerOf(window_, nullptr);
    if (ownsWindow_ && !window_->parentWidget()) delete window_.data();
  }
}

QWidget* WindowController::window() {
  if (!windowLoaded_) {
    windowLoaded_ = true;
    loadWindow();
    if (!window_) setWindow(new QWidget);
    windowDidLoad();
  }
  return window_.data();
}

void WindowController::loadWindow() { setWindow(new QWidget); }

void WindowController::setWindow(QWidget* window) {
  if (window_ == window) return;
  if (window_) {
    if (Responder::controllerOf(window_) == this) Responder::setControllerOf(window_, nullptr);
    delete eventFilter_.data();
  }
  eventFilter_.clear();
  window_ = window;
  windowLoaded_ = true;
  ownsWindow_ = window && !window->parentWidget();
  if (window) {
    Responder::setControllerOf(window, this);
    eventFilter_ = new WindowControllerFilter(window, this);
  }
}

void WindowController::showWindow() {
  if (QWidget* w = window()) Windows::makeKeyAndOrderFront(w);
}

void WindowController::close() {
  if (QWidget* w = window()) w->close();
}

}  // namespace platform
