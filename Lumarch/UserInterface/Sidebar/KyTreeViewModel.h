#pragma once
// The sidebar's decisions without widgets: what a selection broadcasts, which rows select, which context-menu items
// a row shows and enables, row heights and cell kinds, where the selection goes after a row disappears, and what a
// drop onto a row does. The view controller binds these to the outline view. Pure functions over the rows.
#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"

namespace KyTreeViewModel {

using UserInfo = std::map<std::string, std::any>;

// The selection record of a row: "type", and the folder or camera keys of the folder-like rows and cameras. The
// controller posts it for clicks on rows 100..118 and for right clicks on any row that selects (the devices category
// while nothing is connected).
UserInfo selectionUserInfo(KyTreeNodeAdapter& node);
// The record of a re-post after the folder's contents changed (nothing for 108, 109, 119).
std::optional<UserInfo> repostUserInfo(KyTreeNodeAdapter& node);
// The delegate's answer: categories 0, 1, 2, 3 and 5 never; 4 only while no device and no disk is present.
bool shouldSelect(KyTreeNodeType type, bool devicesOrDisksPresent);

// Context-menu item tags.
inline constexpr int kMenuCreateFolder = 1101;
inline constexpr int kMenuShowInFileManager = 1102;
inline constexpr int kMenuRemoveFavorite = 1103;
inline constexpr int kMenuRename = 1104;
inline constexpr int kMenuDelete = 1105;
inline constexpr int kMenuFindDuplicates = 1106;
inline constexpr int kMenuSplitLibrary = 1111;
inline constexpr int kMenuBackup = 1113;
inline constexpr int kMenuTags[] = {kMenuCreateFolder, kMenuShowInFileManager, kMenuRemoveFavorite, kMenuRename,
                                    kMenuDelete,       kMenuFindDuplicates,    kMenuSplitLibrary,   kMenuBackup};
// The tags a row's menu shows; nothing when the row shows no menu (missing folder, no menu for the type).
std::optional<std::vector<int>> menuItemsForRow(KyTreeNodeType type, bool exists, bool hasRightMenu);
bool isMenuItemEnabled(int tag, std::size_t imageCount);

double heightOfRow(KyTreeNodeType type);
// "group", "group_custom", "child", "device", or empty for the root.
std::string cellIdentifier(KyTreeNodeType type);

// The row to select after the common folder in row `row` is removed.
int targetRowAfterRemovingFavorite(int row, KyTreeNodeType type, std::optional<KyTreeNodeType> above,
                                   std::optional<KyTreeNodeType> below, std::size_t favoriteCount);

// --- Drops ---
// The operation a row takes for a drag: from one of our grids Move (Copy when only Copy is offered); from anywhere
// else Copy, and only when Copy is offered; nothing for rows that take no drops.
unsigned validateDrop(const KyTreeNodeAdapter* node, bool fromOurGrid, unsigned sourceMask);

struct DropPlan {
  enum class Kind { kNothing, kCopy, kMove, kFamiliar };
  Kind kind = Kind::kNothing;
  bool accepted = false;             // the drop's answer
  std::vector<std::string> sources;  // files not already in the destination
  std::string destination;
  std::string title;                 // the progress sheet's title
};
// What a drop does. Copies when the offer is Copy alone, the row is an external disk or a folder on one, or the drag
// comes from outside our grids (a drag validated as Copy is never accepted and then ignored); moves for our grids.
DropPlan planDrop(KyTreeNodeAdapter& node, bool fromOurGrid, unsigned sourceMask,
                  const std::vector<std::string>& filePaths);

}  // namespace KyTreeViewModel
