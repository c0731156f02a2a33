#pragma once
// Window relations Qt lacks: child windows that stay above their parent and move with it, sheets (window-modal,
// hanging from the parent's top edge), the key window, and observers of window events (closing, resizing, moving,
// becoming and resigning key, entering and leaving full screen) for any window or one window.
//
// Windows are top-level widgets. Frames are in screen space (Coordinates.h). Main thread only.
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

enum class WindowEvent {
  kWillClose,
  kDidResize,
  kDidMove,
  kDidBecomeKey,
  kDidResignKey,
  kWillEnterFullScreen,
  kWillExitFullScreen,
  kDidEnterFullScreen,
  kDidExitFullScreen,
};

class Windows {
 public:
  using Observer = std::function<void(QWidget* window)>;
  using Token = std::uint64_t;
  using SheetCompletion = std::function<void(int response)>;

  Windows() = delete;

  // Child windows. `child` stays above `parent` and moves with it (keeping its offset); it is not owned by the
  // parent. Adding a child again only raises it. Nothing for null arguments.
  static void addChildWindow(QWidget* parent, QWidget* child);
  static void removeChildWindow(QWidget* parent, QWidget* child);
  static std::vector<QWidget*> childWindows(const QWidget* parent);
  static QWidget* parentWindow(const QWidget* child);

  // Sheets: shows `sheet` window-modal over `parent`, centred on the parent's top edge just under its title bar,
  // and moving with it. `done` runs once with the response given to endSheet (or 0 when the sheet closes otherwise).
  static void beginSheet(QWidget* parent, QWidget* sheet, SheetCompletion done = nullptr);
  static void endSheet(QWidget* sheet, int response);
  static QWidget* attachedSheet(const QWidget* parent);
  static bool isSheet(const QWidget* window);

  // The key window (Qt's active window) and making a window key.
  static QWidget* keyWindow();
  static bool isKeyWindow(const QWidget* window);
  static void makeKeyAndOrderFront(QWidget* window);
  static void orderFront(QWidget* window);
  static void orderOut(QWidget* window);

  // Centres `window` in the free area of its screen (of the screen under the pointer when it has none yet), keeping
  // its top-left corner on that screen, as a newly opened window that its owner places nowhere in particular.
  static void center(QWidget* window);
  // The frame moved (not resized) so that it lies inside the area; one larger than the area keeps its top-left corner
  // on the area's, so its title bar stays reachable.
  static QRectF fittedInside(const QRectF& frame, const QRectF& area);
  // Moves a shown window so that its frame lies inside its screen's available area.
  static void keepOnScreen(QWidget* window);

  // Full screen through these calls announces the will-enter/will-exit events before the change.
  static bool isFullScreen(const QWidget* window);
  static void toggleFullScreen(QWidget* window);

  // Observers: `window` nullptr observes every window. Called after Qt's event for the did-events, before the
  // close for kWillClose. The token removes it; 0 is never a token.
  static Token observe(QWidget* window, WindowEvent event, Observer observer);
  static void removeObserver(Token token);
};

}  // namespace platform
