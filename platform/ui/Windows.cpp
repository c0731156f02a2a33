#include "platform/ui/Windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <map>

namespace platform {
namespace {

constexpr const char* kParentProperty = "_platform_parentWindow";
constexpr const char* kSheetProperty = "_platform_sheetOf";
constexpr const char* kSheetIdProperty = "_platform_sheetId";

// Keeps a parent's child windows above it and moves them with it. A child of the parent widget.
class ChildFollower : public QObject {
 public:
  explicit ChildFollower(QWidget* parent) : QObject(parent), parent_(parent), lastPos_(parent->geometry().topLeft()) {
    setObjectName(QStringLiteral("_platform_children"));
    parent->installEventFilter(this);
  }
  // The parent goes: its child windows may live on (a bubble fading out) and must not keep naming it.
  ~ChildFollower() override {
    for (QWidget* c : live())
      if (c->property(kParentProperty).value<QObject*>() == parent_) c->setProperty(kParentProperty, QVariant());
  }
  static ChildFollower* of(const QWidget* parent, bool create) {
    if (!parent) return nullptr;
    if (auto* f =
            parent->findChild<ChildFollower*>(QStringLiteral("_platform_children"), Qt::FindDirectChildrenOnly)) {
      return f;
    }
    return create ? new ChildFollower(const_cast<QWidget*>(parent)) : nullptr;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent_) return false;
    if (event->type() == QEvent::Move) {
      // The client area's place: the frame's can change on its own when the window manager decorates it.
      const QPoint delta = parent_->geometry().topLeft() - lastPos_;
      lastPos_ = parent_->geometry().topLeft();
      if (!delta.isNull()) {
        for (auto& c : live()) c->move(c->pos() + delta);
      }
    } else if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
      lastPos_ = parent_->geometry().topLeft();
      for (auto& c : live()) {
        if (c->isVisible()) c->raise();
      }
    }
    return false;
  }
  std::vector<QWidget*> live() {
    std::vector<QWidget*> out;
    children_.erase(std::remove_if(children_.begin(), children_.end(), [](const QPointer<QWidget>& p) { return !p; }),
                    children_.end());
    for (auto& p : children_) out.push_back(p.data());
    return out;
  }
  void syncPos() { lastPos_ = parent_->geometry().topLeft(); }

  QWidget* parent_;
  QPoint lastPos_;
  std::vector<QPointer<QWidget>> children_;
};

struct ObserverEntry {
  QPointer<QWidget> window;
  bool anyWindow = false;
  WindowEvent event;
  Windows::Observer observer;
};

std::map<Windows::Token, ObserverEntry>& observers() {
  static std::map<Windows::Token, ObserverEntry> m;
  return m;
}

std::map<std::uint64_t, Windows::SheetCompletion>& sheetCompletions() {
  static std::map<std::uint64_t, Windows::SheetCompletion> m;
  return m;
}

void notify(QWidget* window, WindowEvent ev) {
  std::vector<Windows::Token> tokens;
  for (auto& [t, e] : observers()) {
    if (e.event == ev && (e.anyWindow || e.window == window)) tokens.push_back(t);
  }
  for (auto t : tokens) {
    auto it = observers().find(t);
    if (it == observers().end()) continue;
    auto fn = it->second.observer;
    if (fn) fn(window);
  }
}

void finishSheet(QWidget* sheet, int response) {
  if (!sheet) return;
  const QVariant id = sheet->property(kSheetIdProperty);
  if (!id.isValid()) return;
  sheet->setProperty(kSheetIdProperty, QVariant());
  QWidget* parent = Windows::parentWindow(sheet);
  if (parent) Windows::removeChildWindow(parent, sheet);
  sheet->setProperty(kSheetProperty, QVariant());
  auto node = sheetCompletions().extract(id.value<quint64>());
  const bool wasKey = !QApplication::activeWindow() || QApplication::activeWindow() == sheet;
  if (sheet->isVisible()) sheet->hide();
  // The window under the sheet becomes key again, as it was before the sheet: hiding the sheet alone leaves no
  // active window where the window manager does not pass the focus back (nor Qt's notion of it), and the window's
  // shortcuts (Ctrl+Q among them) then wait for a click.
  if (parent && wasKey && parent->isVisible()) {
    parent->activateWindow();
    QApplication::setActiveWindow(parent);
  }
  if (!node.empty() && node.mapped()) node.mapped()(response);
}

// Turns window events of every top-level widget into the observers' calls, and ends sheets that close.
class WindowEventFilter : public QObject {
 public:
  // Every object of the application passes here, the web engine's too, whose classes keep their type information
  // hidden: the undefined-behaviour checker's vptr test cannot read it and would stop the program.
  __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!w->isWindow()) return false;
    switch (event->type()) {
      case QEvent::Close:
        notify(w, WindowEvent::kWillClose);
        if (w->property(kSheetIdProperty).isValid()) {
          QPointer<QWidget> guard(w);
          // Ends the sheet after Qt has closed it (0: not ended through endSheet).
          QMetaObject::invokeMethod(qApp, [guard] { finishSheet(guard, 0); }, Qt::QueuedConnection);
        }
        break;
      case QEvent::Resize: notify(w, WindowEvent::kDidResize); break;
      case QEvent::Move: notify(w, WindowEvent::kDidMove); break;
      case QEvent::WindowActivate: notify(w, WindowEvent::kDidBecomeKey); break;
      case QEvent::WindowDeactivate: notify(w, WindowEvent::kDidResignKey); break;
      case QEvent::WindowStateChange: {
        const bool was = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowFullScreen;
        const bool is = w->windowState() & Qt::WindowFullScreen;
        if (!was && is) notify(w, WindowEvent::kDidEnterFullScreen);
        if (was && !is) notify(w, WindowEvent::kDidExitFullScreen);
        break;
      }
      default: break;
    }
    return false;
  }
};

void ensureFilter() {
  static WindowEventFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new WindowEventFilter;
  filter->setParent(qApp);
  qApp->installEventFilter(filter);
  QObject::connect(qApp, &QObject::destroyed, [] { filter = nullptr; });
}

QScreen* screenOf(QWidget* window) {
  QScreen* screen = window->screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

// Moves a window by its outer frame, so that the window manager's decoration counts.
void moveFrameInside(QWidget* window, QRect frame, QScreen* screen) {
  if (!screen) return;
  const QRect fitted = Windows::fittedInside(QRectF(frame), QRectF(screen->availableGeometry())).toRect();
  const QPoint offset = window->pos() - window->frameGeometry().topLeft();
  window->move(fitted.topLeft() + offset);
}

void placeSheet(QWidget* top, QWidget* sheet) {
  const QRect g = top->geometry();
  const QSize outer = sheet->frameGeometry().size();
  // Inside the screen too: a parent that reaches the screen's edge must not push the question off it.
  moveFrameInside(sheet, QRect(QPoint(g.x() + (g.width() - outer.width()) / 2, g.y()), outer), screenOf(top));
}

// Gives a window its native window. Qt would also make every widget beside it native, and for a window with a
// parent widget (a sheet, a bubble) those are the parent's own widgets: its menu bar and content would become
// native children, which stop drawing once the window composes GL content (the map, the web pages). Widgets beside
// a window do not stack with it, so they stay as they are.
WId makeNative(QWidget* window) {
  const bool hadAttribute = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
  const WId id = window->winId();
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, hadAttribute);
  return id;
}

}  // namespace

void Windows::addChildWindow(QWidget* parent, QWidget* child) {
  if (!parent || !child || parent == child) return;
  ensureFilter();
  QWidget* old = parentWindow(child);
  if (old && old != parent) removeChildWindow(old, child);
  auto* f = ChildFollower::of(parent, true);
  f->syncPos();
  if (std::find(f->children_.begin(), f->children_.end(), child) == f->children_.end()) {
    f->children_.push_back(child);
  }
  child->setProperty(kParentProperty, QVariant::fromValue(static_cast<QObject*>(parent)));
  // On X11 a transient window stays above the window it belongs to.
  if (parent->windowHandle() || makeNative(parent)) {
    makeNative(child);
    if (child->windowHandle()) child->windowHandle()->setTransientParent(parent->windowHandle());
  }
  if (child->isVisible()) child->raise();
}

void Windows::removeChildWindow(QWidget* parent, QWidget* child) {
  if (!parent || !child) return;
  if (auto* f = ChildFollower::of(parent, false)) {
    auto& v = f->children_;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
  if (parentWindow(child) == parent) {
    child->setProperty(kParentProperty, QVariant());
    if (child->windowHandle()) child->windowHandle()->setTransientParent(nullptr);
  }
}

std::vector<QWidget*> Windows::childWindows(const QWidget* parent) {
  auto* f = ChildFollower::of(parent, false);
  return f ? f->live() : std::vector<QWidget*>{};
}

QWidget* Windows::parentWindow(const QWidget* child) {
  if (!child) return nullptr;
  const QVariant v = child->property(kParentProperty);
  return v.isValid() ? qobject_cast<QWidget*>(v.value<QObject*>()) : nullptr;
}

void Windows::beginSheet(QWidget* parent, QWidget* sheet, SheetCompletion done) {
  if (!sheet) return;
  ensureFilter();
  static std::uint64_t nextId = 1;
  const std::uint64_t id = nextId++;
  sheetCompletions()[id] = std::move(done);
  sheet->setProperty(kSheetIdProperty, QVariant::fromValue<quint64>(id));
  if (parent) {
    QWidget* top = parent->window();
    if (sheet->parentWidget() != top) sheet->setParent(top, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setProperty(kSheetProperty, QVariant::fromValue(static_cast<QObject*>(top)));
    if (sheet->size().isEmpty()) sheet->adjustSize();
    // The sheet's frame hangs centred from the parent's top edge, just under the parent's title bar.
    placeSheet(top, sheet);
    addChildWindow(top, sheet);
  }
  sheet->show();
  if (parent) placeSheet(parent->window(), sheet);  // the frame's size is known once shown
  sheet->raise();
}

void Windows::center(QWidget* window) {
  if (!window) return;
  QScreen* screen = window->screen();
  if (!screen || (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)))
    if (QScreen* under = QGuiApplication::screenAt(QCursor::pos())) screen = under;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QPoint topLeft = area.center() - QPoint(window->width() / 2, window->height() / 2);
  window->move(std::max(topLeft.x(), area.left()), std::max(topLeft.y(), area.top()));
}

QRectF Windows::fittedInside(const QRectF& frame, const QRectF& area) {
  if (area.isEmpty()) return frame;
  QRectF r = frame;
  r.moveLeft(std::max(area.left(), std::min(r.left(), area.left() + area.width() - r.width())));
  r.moveTop(std::max(area.top(), std::min(r.top(), area.top() + area.height() - r.height())));
  return r;
}

void Windows::keepOnScreen(QWidget* window) {
  if (!window) return;
  moveFrameInside(window, window->frameGeometry(), screenOf(window));
}

void Windows::endSheet(QWidget* sheet, int response) { finishSheet(sheet, response); }

QWidget* Windows::attachedSheet(const QWidget* parent) {
  for (QWidget* c : childWindows(parent)) {
    if (isSheet(c) && c->isVisible()) return c;
  }
  return nullptr;
}

bool Windows::isSheet(const QWidget* window) {
  return window && window->property(kSheetProperty).isValid();
}

QWidget* Windows::keyWindow() { return QApplication::activeWindow(); }

bool Windows::isKeyWindow(const QWidget* window) { return window && QApplication::activeWindow() == window; }

void Windows::makeKeyAndOrderFront(QWidget* window) {
  if (!window) return;
  ensureFilter();
  // A window its owner placed nowhere opens in the middle of the free area, not wherever the window manager puts it.
  const bool placed = window->testAttribute(Qt::WA_Moved) || window->isVisible() || window->parentWidget();
  if (!placed) center(window);
  window->show();
  if (window->isWindow() && !(window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)))
    keepOnScreen(window);
  window->raise();
  window->activateWindow();
  // The offscreen and some X11 set-ups activate later or never; Qt's own notion of the active window follows now.
  QApplication::setActiveWindow(window);
}

void Windows::orderFront(QWidget* window) {
  if (!window) return;
  ensureFilter();
  window->show();
  window->raise();
}

void Windows::orderOut(QWidget* window) {
  if (window) window->hide();
}

bool Windows::isFullScreen(const QWidget* window) { return window && window->isFullScreen(); }

void Windows::toggleFullScreen(QWidget* window) {
  if (!window) return;
  ensureFilter();
  if (window->isFullScreen()) {
    notify(window, WindowEvent::kWillExitFullScreen);
    window->showNormal();
  } else {
    notify(window, WindowEvent::kWillEnterFullScreen);
    window->showFullScreen();
  }
}

Windows::Token Windows::observe(QWidget* window, WindowEvent event, Observer observer) {
  static Token next = 1;
  ensureFilter();
  const Token t = next++;
  observers()[t] = ObserverEntry{window, window == nullptr, event, std::move(observer)};
  return t;
}

void Windows::removeObserver(Token token) { observers().erase(token); }

}  // namespace platform
