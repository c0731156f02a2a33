#pragma once
// The one numbering of the sidebar's rows and of the pages they open, with each number's fixed title, icon name
// and row properties, and the notifications the sidebar tree posts and observes. Immutable tables; safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>

using KyTreeNodeType = std::uint64_t;

namespace KyTreeNodeTypes {
// Categories (the group rows).
inline constexpr KyTreeNodeType kSystemLibrary = 0;
inline constexpr KyTreeNodeType kCommonFolders = 1;
inline constexpr KyTreeNodeType kLabels = 2;
inline constexpr KyTreeNodeType kFilters = 3;
inline constexpr KyTreeNodeType kDevices = 4;
inline constexpr KyTreeNodeType kTrash = 5;
// Rows below the categories, one page each.
inline constexpr KyTreeNodeType kPhotoLibrary = 100;
inline constexpr KyTreeNodeType kCommonFolder = 101;
inline constexpr KyTreeNodeType kSubFolder = 102;
inline constexpr KyTreeNodeType kGood = 103;
inline constexpr KyTreeNodeType kMedium = 104;
inline constexpr KyTreeNodeType kPoor = 105;
inline constexpr KyTreeNodeType kLargeImages = 106;
inline constexpr KyTreeNodeType kVideos = 107;
inline constexpr KyTreeNodeType kCamera = 108;
inline constexpr KyTreeNodeType kExternalDisk = 109;
inline constexpr KyTreeNodeType kPeople = 110;
inline constexpr KyTreeNodeType kRecentlyDeleted = 111;
inline constexpr KyTreeNodeType kPlaces = 112;
inline constexpr KyTreeNodeType kLongVideos = 113;
inline constexpr KyTreeNodeType kDuplicates = 114;
inline constexpr KyTreeNodeType kScreenshots = 115;
inline constexpr KyTreeNodeType kFamiliarPeople = 116;
inline constexpr KyTreeNodeType kGroupPhotos = 117;
inline constexpr KyTreeNodeType kPicks = 118;
inline constexpr KyTreeNodeType kRoot = 119;
// Not a sidebar row: the favourites page, opened from the stand-in favourites list.
inline constexpr KyTreeNodeType kFavourites = 120;

// 0 to 5.
bool isCategory(KyTreeNodeType type);
// 100 to 118.
bool isPage(KyTreeNodeType type);
// The folder-like rows whose selection carries a path and the folder's files: 100, 101, 102, 109.
bool isFolderLike(KyTreeNodeType type);
// The grade of a grade row (103 → 1000, 104 → 2000, 105 → 3000), else nothing.
std::optional<std::int64_t> gradeOfType(KyTreeNodeType type);
}  // namespace KyTreeNodeTypes

// Posted by the sidebar on every selection of a page row (object null, main queue). userInfo: "type"
// (KyTreeNodeType); for 100, 101, 102, 109 "path" (std::string), "image_models"
// (std::vector<std::shared_ptr<KyFileSystemItem>>), "node_title" (std::string) and "external_disk" or
// "photo_library" (bool true); for 108 "camera" (std::shared_ptr<KyCameraDevice>).
inline constexpr const char* Ky_TreeSelectedChangedNotification = "Ky_TreeSelectedChangedNotification";
// Observed: asks the sidebar to select the first row of userInfo "type" (KyTreeNodeType or int).
inline constexpr const char* Ky_GotoTreeNodeNotification = "Ky_GotoTreeNodeNotification";
// Posted by the tree manager.
inline constexpr const char* Ky_CommonShouldReloadNotification = "Ky_CommonShouldReloadNotification";
inline constexpr const char* Ky_LibraryShouldReloadNotification = "Ky_LibraryShouldReloadNotification";
inline constexpr const char* KyNTreeRootsChanged = "KyNTreeRootsChanged";
inline constexpr const char* KyDeviceAddNotification = "KyDeviceAddNotification";
// Observed by the sidebar.
inline constexpr const char* Ky_MaskTreeViewFirstResponderNotification = "Ky_MaskTreeViewFirstResponderNotification";
inline constexpr const char* KyNotificationsHideGuideTips = "KyNotificationsHideGuideTips";
// Posted by the sidebar's rename field owners to close every open rename field.
inline constexpr const char* KyTreeImageAndTextCellRenameReset = "KyTreeImageAndTextCellRenameReset";
// Posted by the grid pages and clean-up pages when counts changed (no userInfo read).
inline constexpr const char* Ky_LargeFileCountChangedNotification = "Ky_LargeFileCountChangedNotification";
// Posted by the duplicates page: userInfo "count" (std::string of decimal digits, or std::int64_t).
inline constexpr const char* Ky_OnFindDupsCountChangeNotification = "Ky_OnFindDupsCountChangeNotification";
