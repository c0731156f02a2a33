#pragma once
// Puts the sidebar into the main window: registers with the main window host a maker that builds the sidebar view
// controller inside the window's sidebar container, and makes the window follow the selection: page rows (4 and
// 103 to 118 but 109) switch the window's page with the selection's userInfo; folder rows show the folder grid,
// whose controller reads the same notification. Main thread only; call once at start-up, before the window exists.
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"

class KyTreeManager;
class KyTreeViewController;
class KyMainWindowHost;

namespace KySidebarInstaller {
// `manager` null: the shared tree manager. The sidebar keeps the window's tree controller (weakly); its "find
// duplicates" command opens the registered folder duplicates page over the window.
void install(std::shared_ptr<KyTreeManager> manager = nullptr);
// The sidebar that the installed maker built into `window`; null when the window has none.
KyTreeViewController* controllerOf(const KyMainWindowHost& window);
// The window page switch's view of a selection: the types that switch pages, and the userInfo as texts ("type",
// "path", "node_title", "camera" as the device's name).
bool switchesPage(unsigned long long type);
std::map<std::string, std::string> pageUserInfo(const platform::Notification& selection);
}  // namespace KySidebarInstaller
