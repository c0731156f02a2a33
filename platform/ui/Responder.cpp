/*
 * Derives each responder's successor from the widget tree, with controllers attached to their
 * widgets through a dynamic property; an explicit successor takes precedence, and nothing is
 * cached, so reparenting takes effect at the next lookup.
 */
#include "platform/ui/Responder.h"

#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

// The controller of a widget is kept as a property of the widget, so it goes with the widget.
constexpr const char* kControllerProperty = "_platform_controller";

}  // namespace

Responder::~Responder() = default;

Responder* Responder::ofWidget(const QWidget* widget) {
  return widget ? dynamic_cast<Responder*>(const_cast<QWidget*>(widget)) : nullptr;
}

Responder* Responder::controllerOf(const QWidget* widget) {
  if (!widget) return nullptr;
  const QVariant v = widget->property(kControllerProperty);
  return v.isValid() ? reinterpret_cast<Responder*>(v.value<quintptr>()) : nullptr;
}

void Responder::setControllerOf(const QWidget* widget, Responder* controller) {
  if (!widget) return;
  auto* w = const_cast<QWidget*>(widget);
  if (controller) {
    // Stored as a plain number: the widget does not own the controller, which must unregister
    // before it is destroyed.
    w->setProperty(kControllerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(controller)));
  } else {
    w->setProperty(kControllerProperty, QVariant());
  }
}

Responder* Responder::nextResponder() const {
  if (explicitNext_) return explicitNext_;
  const QWidget* w = responderWidget();
  if (!w) return nullptr;
  // A controller skips its own widget's registration, which would lead back to itself, and goes on
  // from the parent.
  if (!isController()) {
    Responder* c = controllerOf(w);
    if (c && c != this) return c;
  }
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (Responder* r = ofWidget(p)) return r;
    if (Responder* c = controllerOf(p)) return c;
  }
  return nullptr;
}

}  // namespace platform
