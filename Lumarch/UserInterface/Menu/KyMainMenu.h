#pragma once
// The application's menus: one set of menus and actions, shown in the menu bar of the main window and of every
// viewer window. Each action carries its tag as data; before a menu shows its items are validated, and an
// action's shortcut is validated again before it acts. Ctrl stands for the command key.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lumarch/UserInterface/Menu/KyMenuValidation.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class KyMainMenu {
 public:
  using StateProvider = std::function<KyMenuState()>;
  using Handler = std::function<void()>;

  // `handlers` by action name (e.g. "selecteAll:"); actions without a handler are left out of the menus.
  KyMainMenu(StateProvider state, std::map<std::string, Handler> handlers);
  ~KyMainMenu();

  // A menu bar for `window` holding the shared menus.
  QMenuBar* attachTo(QWidget* window);
  QAction* action(const std::string& name) const;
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
