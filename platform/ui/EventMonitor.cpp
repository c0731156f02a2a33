#include "platform/ui/EventMonitor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <map>

namespace platform {
namespace {

struct Monitor {
  std::uint64_t mask;
  EventMonitor::Handler handler;
};

std::map<EventMonitor::Token, Monitor>& monitors() {
  static std::map<EventMonitor::Token, Monitor> m;
  return m;
}

QWidget* widgetOfWindow(const QWindow* window) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() == window) return w;
  }
  return nullptr;
}

// Sees input where it enters the program: at the window, before Qt hands it to a widget. Each input event is
// delivered to its window exactly once, so a monitor sees it once.
class MonitorFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's type first: this filter sees every event of the program, also those sent to objects that are
    // being torn down (whose dynamic type is gone); input events go only to live windows.
    const std::uint64_t bit = EventMonitor::maskOf(event);
    if (!bit) return false;
    if (!watched->isWindowType()) return false;
    QWidget* window = widgetOfWindow(static_cast<QWindow*>(watched));
    std::vector<EventMonitor::Token> tokens;
    for (auto& [t, m] : monitors()) {
      if (m.mask & bit) tokens.push_back(t);
    }
    for (auto t : tokens) {
      auto it = monitors().find(t);
      if (it == monitors().end()) continue;
      auto handler = it->second.handler;  // a copy: the handler may remove its monitor
      if (handler && handler(window, event)) return true;
    }
    return false;
  }
};

void ensureFilter() {
  static MonitorFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new MonitorFilter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
  QObject::connect(qApp, &QObject::destroyed, [] { filter = nullptr; });
}

}  // namespace

EventMonitor::Token EventMonitor::addLocalMonitor(std::uint64_t mask, Handler handler) {
  static Token next = 1;
  ensureFilter();
  const Token t = next++;
  monitors()[t] = Monitor{mask, std::move(handler)};
  return t;
}

void EventMonitor::removeMonitor(Token token) { monitors().erase(token); }

std::uint64_t EventMonitor::maskOf(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const auto b = static_cast<const QMouseEvent*>(event)->button();
      if (b == Qt::LeftButton) return kEventMaskLeftMouseDown;
      if (b == Qt::RightButton) return kEventMaskRightMouseDown;
      return kEventMaskOtherMouseDown;
    }
    case QEvent::MouseButtonRelease: {
      const auto b = static_cast<const QMouseEvent*>(event)->button();
      if (b == Qt::LeftButton) return kEventMaskLeftMouseUp;
      if (b == Qt::RightButton) return kEventMaskRightMouseUp;
      return 0;
    }
    case QEvent::MouseMove:
      return (static_cast<const QMouseEvent*>(event)->buttons() & Qt::LeftButton) ? kEventMaskLeftMouseDragged
                                                                                    : kEventMaskMouseMoved;
    case QEvent::KeyPress: return kEventMaskKeyDown;
    case QEvent::KeyRelease: return kEventMaskKeyUp;
    case QEvent::Wheel: return kEventMaskScrollWheel;
    default: return 0;
  }
}

}  // namespace platform
