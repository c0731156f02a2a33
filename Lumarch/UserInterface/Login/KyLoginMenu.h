#pragma once
// The bubble under the toolbar's user button while somebody is logged in: one row, "退出登录", which logs the
// account out, closes the upload manager window and closes the bubble. The bubble closes as soon as another
// window becomes key. Main thread only.
#include <memory>

#include <QPointF>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class KyMenuItemView;

// The menu's owner; nothing is required of it (it learns of the logout from KyNLogoutSuccess).
class KyLoginMenuDelegate {
 public:
  virtual ~KyLoginMenuDelegate() = default;
  virtual void loginMenuWillClose() {}
};

class KyLoginMenu : public KyBaseBubbleController {
 public:
  static constexpr int kRowWidth = 118;
  static constexpr int kRowHeight = 27;

  // A bubble over `parentWindow`; `delegate` is held weakly.
  KyLoginMenu(QWidget* parentWindow, const std::weak_ptr<KyLoginMenuDelegate>& delegate);

  QPointF menuPoint() const { return menuPoint_; }
  void setMenuPoint(QPointF p) { menuPoint_ = p; }
  KyMenuItemView* logoutMenu() const { return logoutMenu_; }

  void showWindow() override;
  void windowDidResignKey() override;
  void windowWillClose() override;
  // The row's action.
  void onLogout();

 private:
  std::weak_ptr<KyLoginMenuDelegate> delegate_;
  QPointF menuPoint_;
  KyMenuItemView* logoutMenu_;  // a child of the bubble view
};
