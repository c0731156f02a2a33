#pragma once
// The application's menus: one set of menus and actions, shown in the menu bar of the main window and of every
// viewer window. Each action carries its tag as data; before a menu shows its items are validated, and an
// action's shortcut is validated again before it acts. Ctrl stands for the command key.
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
