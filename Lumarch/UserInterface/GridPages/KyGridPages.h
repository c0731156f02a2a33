#pragma once
// Puts the grid pages into the main window: the folder grid in the page area, the bottom information bar under
// it, and the pages of the videos (107), recently-deleted (111) and favourites (120) rows through the page
// registry. Until the sidebar tree posts folder selections itself, showing the folder grid without a folder
// selects the first favourite folder the file-system model loaded. Main thread only.
#include <any>
#include <map>
#include <string>

class KyWindowController;
class KyImageBottomInfo;
class KyImagesController;
struct KyDayPageHooks;

// Installs everything once; the pieces live as long as the process. The folder grid keeps the window's tree
// controller as its path service. Answers the folder grid (the one installed before, on a second call).
KyImagesController* KyInstallGridPages(KyWindowController& window);
// What the folder grid lends pages opened outside it over its records (the find page's details and result pages):
// its trash (what moves also leaves the grid's list), toolbar state, a day page's confirmation and context menus,
// and the records taken back when the page goes. The grid is looked up at each call: the hooks may be handed out before the grid is installed.
KyDayPageHooks KyFolderGridDayPageHooks();

// The bottom bar's reading of "Ky_UpdateImagesSelectedNotification": one item shows its facts, several their
// count, size and type word ("个视频", "张图片", "个文件"); nothing without a count or a size.
void KyFeedBottomBar(KyImageBottomInfo& bar, const std::map<std::string, std::any>& userInfo);
// The type word of a selection.
std::string KySelectionTypeWord(const std::map<std::string, std::any>& userInfo);
