#include "Lumarch/UserInterface/Sidebar/KySidebarInstaller.h"

#include <memory>

#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"
#include "Lumarch/UserInterface/Sidebar/KyTreeViewController.h"
#include "platform/foundation/DispatchQueue.h"

namespace KySidebarInstaller {

bool switchesPage(unsigned long long type) {
  return type == KyTreeNodeTypes::kDevices ||
         (type >= KyTreeNodeTypes::kGood && type <= KyTreeNodeTypes::kPicks && type != KyTreeNodeTypes::kExternalDisk);
}

std::map<std::string, std::string> pageUserInfo(const platform::Notification& selection) {
  std::map<std::string, std::string> out;
  if (const auto* t = selection.value<KyTreeNodeType>("type")) out["type"] = std::to_string(*t);
  for (const char* key : {"path", "node_title"})
    if (const auto* s = selection.value<std::string>(key)) out[key] = *s;
  if (const auto* camera = selection.value<std::shared_ptr<KyCameraDevice>>("camera"); camera && *camera)
    out["camera"] = (*camera)->UUIDString().empty() ? (*camera)->name : (*camera)->UUIDString();
  return out;
}

namespace {

// What the window keeps for its sidebar: the controller and the selection observer.
struct Installed {
  std::unique_ptr<KyTreeViewController> controller;
  KyMainWindowHost* window = nullptr;
  ~Installed() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

}  // namespace

void install(std::shared_ptr<KyTreeManager> manager) {
  KyMainWindowHost::setSidebarMaker([manager](QWidget* container, KyMainWindowHost& window) -> std::shared_ptr<void> {
    auto installed = std::make_shared<Installed>();
    installed->window = &window;
    installed->controller = std::make_unique<KyTreeViewController>(container, window.treeController(), manager);
    installed->controller->findDupsBlock = [w = &window](const std::string& folderPath) {
      if (const auto& open = KyMainWindowHost::folderDuplicatesOpener()) open(*w, folderPath);
    };
    Installed* raw = installed.get();
    platform::NotificationCenter::defaultCenter().addTargetObserver(
        raw, Ky_TreeSelectedChangedNotification, nullptr, [raw](const platform::Notification& n) {
          const auto* type = n.value<KyTreeNodeType>("type");
          if (!type) return;
          if (switchesPage(*type))
            raw->window->showManagerViewWithType(static_cast<int>(*type), pageUserInfo(n));
          else if (const bool* reposted = n.value<bool>("reposted");
                   KyTreeNodeTypes::isFolderLike(*type) && !(reposted && *reposted))
            raw->window->showFolderView();  // a folder's files posted again leave the window (find page, day page) as it is
        });
    KyTreeViewController* controller = installed->controller.get();
    std::weak_ptr<Installed> weak = installed;
    platform::DispatchQueue::main().async([weak, controller] {
      if (weak.lock()) controller->viewDidAppear();
    });
    return installed;
  });
}

KyTreeViewController* controllerOf(const KyMainWindowHost& window) {
  const auto installed = std::static_pointer_cast<Installed>(window.sidebar());
  return installed ? installed->controller.get() : nullptr;
}

}  // namespace KySidebarInstaller
