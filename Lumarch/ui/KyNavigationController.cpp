#include "Lumarch/ui/KyNavigationController.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <algorithm>

std::shared_ptr<KyNavigationController> KyNavigationController::create(const QRect& frame,
                                                                       std::shared_ptr<platform::ViewController> root) {
  std::shared_ptr<KyNavigationController> nav(new KyNavigationController(frame));
  nav->view();
  if (root) nav->setViewControllers({root}, false);
  return nav;
}

std::shared_ptr<KyNavigationController> KyNavigationController::create(std::shared_ptr<platform::ViewController> root) {
  std::shared_ptr<KyNavigationController> nav(new KyNavigationController(std::nullopt));
  // The stack is set at once; the view waits until someone asks for it.
  if (root) {
    nav->stack_ = {root};
    nav->addChildViewController(root);
  }
  return nav;
}

void KyNavigationController::loadView() {
  auto* v = new QWidget;
  if (frame_) {
    v->setGeometry(*frame_);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    v->setGeometry(screen->availableGeometry());
  }
  setView(v);
  // A root set before the view existed shows at once, without a fade.
  if (auto* top = topViewController()) {
    QWidget* topView = top->view();
    topView->setParent(v);
    topView->setGeometry(v->rect());
    topView->show();
  }
}

platform::ViewController* KyNavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back().get();
}

void KyNavigationController::viewDidLayout() {
  if (auto* top = topViewController(); top && top->view()) top->view()->setGeometry(view()->rect());
}

void KyNavigationController::setViewControllers(Controllers controllers, bool animated) {
  auto old = stack_;
  auto oldTop = old.empty() ? nullptr : old.back();
  for (auto& c : controllers) {
    if (std::find(old.begin(), old.end(), c) == old.end()) addChildViewController(c);
  }
  stack_ = controllers;
  auto newTop = stack_.empty() ? nullptr : stack_.back();
  if (oldTop != newTop && newTop) transition(oldTop, newTop, animated);
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    if (std::find(controllers.begin(), controllers.end(), *it) == controllers.end()) {
      (*it)->removeFromParentViewController();
    }
  }
}

void KyNavigationController::pushViewController(std::shared_ptr<platform::ViewController> controller, bool animated) {
  if (!controller) return;
  auto previous = stack_.empty() ? nullptr : stack_.back();
  stack_.push_back(controller);
  addChildViewController(controller);
  transition(previous, controller, animated);
}

std::shared_ptr<platform::ViewController> KyNavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1) return nullptr;
  auto top = stack_.back();
  stack_.pop_back();
  transition(top, stack_.back(), animated);
  top->removeFromParentViewController();
  return top;
}

KyNavigationController::Controllers KyNavigationController::popToViewController(platform::ViewController* controller,
                                                                               bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == controller; });
  if (it == stack_.end() || it->get() == topViewController()) return {};
  Controllers removed;
  auto oldTop = stack_.back();
  removed.push_back(oldTop);
  stack_.pop_back();
  while (stack_.back().get() != controller) {
    removed.push_back(stack_.back());
    stack_.back()->removeFromParentViewController();
    stack_.pop_back();
  }
  transition(oldTop, stack_.back(), animated);
  oldTop->removeFromParentViewController();
  return removed;
}

KyNavigationController::Controllers KyNavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

KyNavigationController* KyNavigationController::navigationController(const platform::ViewController* controller) {
  return controller ? dynamic_cast<KyNavigationController*>(controller->parentViewController()) : nullptr;
}

void KyNavigationController::transition(std::shared_ptr<platform::ViewController> from,
                                        std::shared_ptr<platform::ViewController> to, bool animated) {
  QWidget* host = view();
  QWidget* toView = to->view();
  toView->setParent(host);
  toView->setGeometry(host->rect());
  toView->show();
  toView->raise();
  auto* effect = new QGraphicsOpacityEffect(toView);
  effect->setOpacity(0.0);
  toView->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", toView);
  fade->setDuration(animated ? int(kTransitionSeconds * 1000) : 0);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  // The outgoing controller is held until its view has gone.
  std::weak_ptr<platform::ViewController> weakTo = to;
  auto self = std::static_pointer_cast<KyNavigationController>(shared_from_this());
  std::weak_ptr<KyNavigationController> weakSelf = self;
  QPointer<QWidget> toGuard(toView);
  if (delegate_) delegate_->willShowViewController(this, to.get(), animated);
  QObject::connect(fade, &QPropertyAnimation::finished, toView, [weakSelf, weakTo, from, animated, toGuard] {
    if (toGuard) toGuard->setGraphicsEffect(nullptr);
    auto nav = weakSelf.lock();
    // A pop right after the push may have made the outgoing controller the top again: its view stays.
    const bool fromIsTop = nav && from && nav->topViewController() == from.get();
    if (from && !fromIsTop && from->isViewLoaded() && from->view() && from->view() != toGuard.data()) {
      from->view()->hide();
      from->view()->setParent(nullptr);
    }
    auto shown = weakTo.lock();
    if (nav && shown && nav->delegate_) nav->delegate_->didShowViewController(nav.get(), shown.get(), animated);
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}
