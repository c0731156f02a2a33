#pragma once
// The responder chain: who hears a message that the object it was sent to does not handle.
//
// Along the view hierarchy: a view's next responder is its view controller when it has one, else the nearest
// ancestor widget that is a responder (or, when that ancestor is a plain widget with a controller, the
// controller); a view controller's next responder is found the same way from its view's parent; a window's view
// leads to its window controller. setNextResponder() overrides the derived answer (nullptr restores it).
//
// A message is an interface: a responder answers it by deriving from that interface. send<I>() walks the chain
// from a responder and hands the message to the first one that implements I.
//
// Main thread only. Responders do not own each other; a responder that goes away leaves the chain.
#include <functional>

class QWidget;

namespace platform {

class Responder {
 public:
  Responder() = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  virtual ~Responder();

  // The next responder (see above); nullptr at the end of the chain.
  Responder* nextResponder() const;
  // Overrides the derived next responder; `next` must outlive this object or be reset first. nullptr restores.
  void setNextResponder(Responder* next) { explicitNext_ = next; }

  // The widget this responder stands for in the hierarchy: the view itself, or a controller's view/window.
  // nullptr when it has none yet (the chain then ends here unless set explicitly).
  virtual QWidget* responderWidget() const = 0;
  // True for controllers (they stand beside their widget, not in its place).
  virtual bool isController() const { return false; }

  // The responder for a widget: the widget itself when it is one, else nullptr.
  static Responder* ofWidget(const QWidget* widget);
  // The controller registered for a widget (a view controller for its view, a window controller for its window).
  static Responder* controllerOf(const QWidget* widget);
  // Registers `controller` as the controller of `widget` (nullptr unregisters). Done by the controller classes.
  static void setControllerOf(const QWidget* widget, Responder* controller);

  // Walks from `from`'s next responder and calls `handler` with the first responder that implements I.
  // Returns false when none does (the message falls off the end of the chain without effect).
  template <class I>
  static bool send(const Responder* from, const std::function<void(I&)>& handler) {
    for (Responder* r = from ? from->nextResponder() : nullptr; r; r = r->nextResponder()) {
      if (auto* target = dynamic_cast<I*>(r)) {
        handler(*target);
        return true;
      }
    }
    return false;
  }
  // The same, starting at `from` itself.
  template <class I>
  static bool tryToPerform(Responder* from, const std::function<void(I&)>& handler) {
    if (auto* target = dynamic_cast<I*>(from)) {
      handler(*target);
      return true;
    }
    return send<I>(from, handler);
  }

 private:
  Responder* explicitNext_ = nullptr;
};

}  // namespace platform
