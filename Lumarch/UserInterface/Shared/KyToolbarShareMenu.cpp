/*
 * Shows a two-row bubble and hands the delegate's items to the mail service or the file manager.
 * The constructor builds both rows, gives them their icons through themeChanged and registers for
 * theme changes under the menu's own address, which the destructor takes back. A press on either
 * row lands in onSharing, which closes the bubble, asks the delegate for the items at that moment
 * and passes them to one of the two sinks. The menu point has to be set before showWindow, which
 * reads it as the anchor.
 */
#include "Lumarch/UserInterface/Shared/KyToolbarShareMenu.h"

#include <QPushButton>

#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerReveal.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/Windows.h"

namespace {

// The first service named kComposeEmail takes the items and its result is returned; services
// listed after it are not tried.
bool mailItems(const std::vector<std::filesystem::path>& items) {
  for (const auto& service : KySharingService::sharingServicesForItems(items)) {
    if (service->name() == KySharingService::kComposeEmail) return service->performWithItems(items);
  }
  return false;  // no e-mail service for these items here
}

}  // namespace

KyToolbarShareMenu::KyToolbarShareMenu(QWidget* parentWindow, std::weak_ptr<KyToolbarShareMenuDelegate> delegate)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0), QSizeF(kRowWidth, 2 * (kRowHeight + 1))),
      delegate_(std::move(delegate)),
      sinks_{&mailItems, &KyFileManagerReveal::showItems} {
  // Rows bottom-up: "更多..." at the bottom, "邮件" above it.
  const int h = static_cast<int>(2 * (kRowHeight + 1));
  // Qt counts y from the top, so the offset from the bottom is turned round. With h = 2 * 28 = 56,
  // the mail row (28 from the bottom) starts at 56 - 28 - 27 = 1 and the lower row at 56 - 0 - 27
  // = 29.
  auto row = [this, h](const char* title, int fromBottom) {
    auto* r = new KyMenuItemView(title, QRect(0, h - fromBottom - static_cast<int>(kRowHeight),
                                              static_cast<int>(kRowWidth), static_cast<int>(kRowHeight)),
                                 true, bubble());
    // Both rows share this target; onSharing tells them apart by the sender.
    r->setTarget([this](QPushButton* sender) { onSharing(sender); });
    return r;
  };
  mailMenu_ = row("邮件", static_cast<int>(kRowHeight + 1));
  moreMenu_ = row("更多...", 0);
  // Runs after both rows exist, because themeChanged uses both pointers unchecked.
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) {
    themeChanged(dark);  // the registration goes with the menu (destructor), so `this` is alive here
  });
}

KyToolbarShareMenu::~KyToolbarShareMenu() { KyThemeManager::sharedInstance().removeDelegate(this); }

void KyToolbarShareMenu::themeChanged(bool dark) {
  mailMenu_->setMenuItemIcon(KyImages::imageNamed("toolbar_share_mail", QSize(), dark));
  moreMenu_->setMenuItemIcon(KyImages::imageNamed("toolbar_share_more", QSize(), dark));
  bubble()->update();
}

void KyToolbarShareMenu::showWindow() {
  KyBubbleView* view = bubble();
  view->setAlignment(4);
  view->setCanResetArrowLocation(true);
  view->setArrowLocation(10);  // no arrow
  view->setCanResetArrowLocation(false);
  // The background is picked at each show; themeChanged renews the icons and repaints.
  view->setBackgroundColor(hx_colorWithHexString(KyUtils::isDarkMode() ? "282828" : "ffffff"));
  setAnchorPoint(menuPoint_);
  view->update();
  KyBubbleWindow* w = bubbleWindow();
  w->setClosing(false);
  if (parentBubbleWindow()) platform::Windows::addChildWindow(parentBubbleWindow(), w);
  platform::Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
}

void KyToolbarShareMenu::windowDidResignKey() {
  // The visibility test keeps a loss of key that arrives after hiding from closing the bubble
  // again.
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}

void KyToolbarShareMenu::onSharing(QPushButton* sender) {
  // The sender is still compared with mailMenu_ below, so the rows have to outlive close().
  close();
  const bool mail = mailMenu_->isEqualMenu(sender);
  auto delegate = delegate_.lock();
  // A delegate that has been freed gives an empty list and ends the same way as one with no items.
  const std::vector<std::filesystem::path> items = delegate ? delegate->getShareItems()
                                                            : std::vector<std::filesystem::path>{};
  if (items.empty()) return;  // nothing to share: the bubble only closes
  // A service that cannot take the items shares nothing and reports nothing.
  if (mail) {
    if (sinks_.mail) sinks_.mail(items);
  } else if (sinks_.reveal) {
    // An unset sink is skipped, and the bool a sink returns is dropped.
    sinks_.reveal(items);
  }
}
