#include "Lumarch/UserInterface/Login/KyLoginMenu.h"

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"
#include "platform/ui/HexColor.h"

KyLoginMenu::KyLoginMenu(QWidget* parentWindow, const std::weak_ptr<KyLoginMenuDelegate>& delegate)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0), QSizeF(kRowWidth, kRowHeight)), delegate_(delegate) {
  logoutMenu_ = new KyMenuItemView("退出登录", QRect(0, 0, kRowWidth, kRowHeight), true, bubble());
  logoutMenu_->setObjectName(QStringLiteral("logoutMenu"));
  logoutMenu_->setTarget([this](QPushButton*) { onLogout(); });
}

void KyLoginMenu::showWindow() {
  KyBubbleView* view = bubble();
  view->setAlignment(4);
  view->setCanResetArrowLocation(true);
  view->setArrowLocation(10);
  view->setCanResetArrowLocation(false);
  view->setBackgroundColor(hx_colorWithHexString(KyUtils::isDarkMode() ? "282828" : "ffffff"));
  setAnchorPoint(menuPoint_);
  view->update();
  KyBubbleWindow* w = bubbleWindow();
  w->setClosing(false);
  if (parentBubbleWindow()) platform::Windows::addChildWindow(parentBubbleWindow(), w);
  w->orderFrontAnimated();
  platform::Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
}

void KyLoginMenu::windowDidResignKey() {
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}

void KyLoginMenu::windowWillClose() {
  if (auto d = delegate_.lock()) d->loginMenuWillClose();
  KyBaseBubbleController::windowWillClose();
}

void KyLoginMenu::onLogout() {
  KyLoginManager::sharedManager().logoutAccount();
  KyUploadWindowManager::sharedManager().closeUploadManager();
  close();
}
