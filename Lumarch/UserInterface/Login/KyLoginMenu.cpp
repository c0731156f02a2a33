#include "Lumarch/UserInterface/Login/KyLoginMenu.h"

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"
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
  if (const auto& closeManager = KyWindowOpeners::shared().closeUploadManager) closeManager();
  close();
}

namespace {

// The bubble's owner as the login menu sees it: told when the bubble closes.
class ClosedDelegate : public KyLoginMenuDelegate {
 public:
  explicit ClosedDelegate(std::function<void()> closed) : closed_(std::move(closed)) {}
  void loginMenuWillClose() override {
    if (closed_) closed_();
  }

 private:
  std::function<void()> closed_;
};

// A login menu that keeps its delegate alive for as long as it lives (the menu itself holds it weakly).
class OwnedDelegateLoginMenu : public KyLoginMenu {
 public:
  OwnedDelegateLoginMenu(QWidget* window, std::shared_ptr<ClosedDelegate> delegate)
      : KyLoginMenu(window, delegate), delegate_(std::move(delegate)) {}

 private:
  std::shared_ptr<ClosedDelegate> delegate_;
};

}  // namespace

void KyLoginWindowsRegisterOpeners() {
  auto& openers = KyWindowOpeners::shared();
  openers.showLoginPanel = [](QWidget* host) -> QWidget* {
    auto* panel = new KyLoginPanelWindowController(host ? host->window() : nullptr);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->showWindow();
    return panel;
  };
  openers.showLoginMenu = [](QWidget* window, QPointF corner,
                             std::function<void()> closed) -> std::unique_ptr<KyBaseBubbleController> {
    auto menu = std::make_unique<OwnedDelegateLoginMenu>(window, std::make_shared<ClosedDelegate>(std::move(closed)));
    menu->setMenuPoint(corner);
    menu->showWindow();
    return menu;
  };
}
