#pragma once
// The application's menus: one set of menus and actions, shown in the menu bar of the main window and of every
// viewer window. Each action carries its tag as data; before a menu shows its items are validated, and an
// action's shortcut is validated again before it acts. Ctrl stands for the command key; there is no global menu
// bar, so the application is never hidden as a whole.
//
// Keys: a key whose item would not act (greyed, hidden, or failing validation) is not taken: a gate on the shortcut
// override leaves it to the focused widget (the grid's arrows, Space, Return, Ctrl+C, Ctrl+A). Delete is a second
// shortcut of 移到废纸篓; F11 is the view menu's full-screen item (进入全屏幕 / 退出全屏幕), for the key document
// window. Ctrl+Q (退出 Halcyra) and Ctrl+W (关闭窗口) act from every window of the program while the main window's
// menu bar is shown (the upload manager, the login windows); the other keys stay with the main window and the
// viewer windows, which add the viewer's actions themselves.
//
// The edit menu holds two entries filled as it opens: the grade row (KyLabelMenuView: good, medium and poor
// buttons in one row, enabled only for a selected image or video of this computer, closing the menu after a
// grade), and the share submenu, built once on the first opening from the services that share images; its
// items share the files of the selection of the moment.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Menu/KyMenuValidation.h"

class KyImageItemModel;
class KyLabelMenuView;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class KyMainMenu {
 public:
  using StateProvider = std::function<KyMenuState()>;
  using Handler = std::function<void()>;
  // The main window's selection, first item first.
  using SelectionProvider = std::function<std::vector<std::shared_ptr<KyImageItemModel>>()>;

  // `handlers` by action name (e.g. "selecteAll:"); actions without a handler are left out of the menus. The
  // grade row is there when "onGoodImageClicked:", "onMediumImageClicked:" and "onPoorImageClicked:" are handled
  // (its buttons and the keys 1, 2, 3 run them), the share submenu when `selection` is given.
  KyMainMenu(StateProvider state, std::map<std::string, Handler> handlers, SelectionProvider selection = {});
  ~KyMainMenu();

  // A menu bar for `window` holding the shared menus.
  QMenuBar* attachTo(QWidget* window);
  // By action name; the grade row is "gradeMenu:", the share submenu's item "sharingImage:".
  QAction* action(const std::string& name) const;
  // The grade row, or null without one.
  KyLabelMenuView* labelMenuView() const;
  // Adds `menu` at the end of every menu bar made by attachTo(), now and later (the debug menu); removes it again.
  // The caller keeps the menu alive while it is hosted.
  void hostMenu(QMenu* menu);
  void unhostMenu(QMenu* menu);
  // Validates every action now (what happens as a menu opens).
  void validate();
  void setChecked(const std::string& name, bool checked);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
