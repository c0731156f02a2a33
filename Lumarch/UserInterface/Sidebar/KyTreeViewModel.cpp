/*
 * Makes the sidebar tree's decisions as free functions that keep no state between calls: a node or
 * its type goes in, and a value comes out for the caller to act on. Selecting a row and reporting
 * changed files both build a keyed payload from the node, while menus, row heights and cell
 * identifiers follow from the node type. A drop takes two steps, first the operation to offer and
 * then a plan with destination, sources and title. The plan only describes the transfer; no file
 * is touched here.
 */
#include "Lumarch/UserInterface/Sidebar/KyTreeViewModel.h"

#include <filesystem>
#include <memory>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/Tree/KyTreePath.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "platform/ui/DragAndDrop.h"

using namespace KyTreeNodeTypes;

namespace KyTreeViewModel {
namespace {

// The flag keeps a null image list apart from an empty one: callers add "image_models" for an
// empty list but leave the key out for a null one. The vector copies shared pointers, so the
// payload shares the items but not the node's container.
std::vector<std::shared_ptr<KyFileSystemItem>> mediaOf(KyTreeNodeAdapter& node, bool* present) {
  const auto images = node.images();
  *present = images != nullptr;
  return images ? std::vector<std::shared_ptr<KyFileSystemItem>>(images->begin(), images->end())
                : std::vector<std::shared_ptr<KyFileSystemItem>>{};
}

}  // namespace

// Only "type" is present for every node; receivers must check for each other key before reading
// it.
UserInfo selectionUserInfo(KyTreeNodeAdapter& node) {
  const KyTreeNodeType type = node.type();
  UserInfo info{{"type", type}};
  if (isFolderLike(type)) {
    if (auto path = node.fullPath()) info["path"] = *path;
    bool present = false;
    auto media = mediaOf(node, &present);
    if (present) info["image_models"] = std::move(media);
    if (auto title = node.title()) info["node_title"] = *title;
    // The disk test comes first, so a kPhotoLibrary node that reports an external disk gets
    // "external_disk" and not "photo_library".
    if (type == kExternalDisk || node.isExternalDisk())
      info["external_disk"] = true;
    else if (type == kPhotoLibrary)
      info["photo_library"] = true;
  } else if (type == kCamera) {
    // The cast guards against a kCamera node of another adapter class; then, or with a null
    // device, "camera" is left out.
    if (auto* device = dynamic_cast<KyDeviceTreeNodeAdapter*>(&node); device && device->device())
      info["camera"] = device->device();
  }
  return info;
}

// Unlike the selection payload, this does not ask isFolderLike: any type not turned away below
// contributes whatever path, images and title it has.
std::optional<UserInfo> repostUserInfo(KyTreeNodeAdapter& node) {
  const KyTreeNodeType type = node.type();
  if (type == kCamera || type == kExternalDisk || type == kRoot) return std::nullopt;
  // "reposted": the selected node's files changed; not a new selection, so the window stays on what it shows.
  UserInfo info{{"type", type}, {"reposted", true}};
  if (auto path = node.fullPath()) info["path"] = *path;
  bool present = false;
  auto media = mediaOf(node, &present);
  if (present) info["image_models"] = std::move(media);
  if (auto title = node.title()) info["node_title"] = *title;
  if (node.isExternalDisk())
    info["external_disk"] = true;
  else if (type == kPhotoLibrary)
    info["photo_library"] = true;
  return info;
}

bool shouldSelect(KyTreeNodeType type, bool devicesOrDisksPresent) {
  switch (type) {
    case kSystemLibrary:
    case kCommonFolders:
    case kLabels:
    case kFilters:
    case kTrash: return false;
    // The devices heading can be selected only while no device or disk is present.
    case kDevices: return !devicesOrDisksPresent;
    default: return true;
  }
}

std::optional<std::vector<int>> menuItemsForRow(KyTreeNodeType type, bool exists, bool hasRightMenu) {
  if (!exists || !hasRightMenu) return std::nullopt;
  switch (type) {
    case kPhotoLibrary: return std::vector<int>{kMenuFindDuplicates, kMenuSplitLibrary};
    case kCommonFolder:
      return std::vector<int>{kMenuCreateFolder, kMenuShowInFileManager, kMenuRemoveFavorite, kMenuFindDuplicates};
    case kSubFolder:
      return std::vector<int>{kMenuCreateFolder, kMenuShowInFileManager, kMenuRename, kMenuDelete, kMenuFindDuplicates};
    case kExternalDisk: return std::vector<int>{kMenuBackup};
    default: return std::nullopt;
  }
}

// With zero images, finding duplicates and splitting the library are disabled; other tags stay
// enabled.
bool isMenuItemEnabled(int tag, std::size_t imageCount) {
  if (tag == kMenuFindDuplicates || tag == kMenuSplitLibrary) return imageCount != 0;
  return true;
}

double heightOfRow(KyTreeNodeType type) {
  if (type == kRoot) return 0.01;
  return isCategory(type) ? 40.0 : 30.0;
}

std::string cellIdentifier(KyTreeNodeType type) {
  switch (type) {
    case kSystemLibrary:
    case kLabels:
    case kFilters:
    case kTrash: return "group";
    case kCommonFolders:
    case kDevices: return "group_custom";
    case kCamera:
    case kExternalDisk: return "device";
    case kRoot: return {};
    default: return "child";
  }
}

// Row numbers are those before the removal. Removing row 5 selects row 4 if that has the same
// type; otherwise, if row 6 matches, the result is 5, because that row moves up into the gap. A
// missing neighbour never matches.
int targetRowAfterRemovingFavorite(int row, KyTreeNodeType type, std::optional<KyTreeNodeType> above,
                                   std::optional<KyTreeNodeType> below, std::size_t favoriteCount) {
  if (favoriteCount <= 1) return 2;
  if (above == type) return row - 1;
  if (below == type) return row;
  return 2;
}

// When both Move and Copy are offered, our own grid gets Move and other sources get Copy. Another
// source offering only Move gets None.
unsigned validateDrop(const KyTreeNodeAdapter* node, bool fromOurGrid, unsigned sourceMask) {
  if (!node || !node->acceptDrop()) return platform::kDragOperationNone;
  if (fromOurGrid) {
    if (sourceMask & platform::kDragOperationMove) return platform::kDragOperationMove;
    return (sourceMask & platform::kDragOperationCopy) ? platform::kDragOperationCopy : platform::kDragOperationNone;
  }
  return (sourceMask & platform::kDragOperationCopy) ? platform::kDragOperationCopy : platform::kDragOperationNone;
}

DropPlan planDrop(KyTreeNodeAdapter& node, bool fromOurGrid, unsigned sourceMask,
                  const std::vector<std::string>& filePaths) {
  DropPlan plan;
  if (sourceMask == platform::kDragOperationNone || !node.acceptDrop()) return plan;
  // This compares the whole mask, not one bit: Copy together with Move is not copy-only, so a drag
  // from our grid then moves, unless the target is a disk.
  const bool copyOnly = sourceMask == platform::kDragOperationCopy;
  const bool toDisk = node.type() == kExternalDisk || node.isExternalDisk();
  bool copy = copyOnly || toDisk;
  if (!fromOurGrid) {
    // Another application's drag is copied when it offers Copy, and refused otherwise (nothing is moved away from
    // a program that did not ask us to).
    if (!(sourceMask & platform::kDragOperationCopy)) return plan;
    copy = true;
  }
  plan.accepted = true;
  // This returns before the path lookup, so destination and sources stay unset in such a plan.
  if (copy && node.type() == kFamiliarPeople) {
    plan.kind = DropPlan::Kind::kFamiliar;
    return plan;
  }
  const auto destination = node.fullPath();
  // From here an early return leaves accepted true but kind at its default, so accepted alone does
  // not mean there are files to transfer.
  if (!destination) return plan;
  plan.destination = *destination;
  const std::string localDestination = LumarchPath::localPath(*destination);
  // Files already in the destination are skipped: of /a/x.jpg and /b/y.jpg dropped on /a, only the
  // second remains.
  for (const auto& path : filePaths)
    if (!KyTreePath::isSamePath(LumarchPath::directory(path), localDestination)) plan.sources.push_back(path);
  if (plan.sources.empty()) return plan;
  const std::string title = node.title().value_or(std::string());
  // Counted after the filtering, so the title gives the number of files really to be transferred.
  const std::string count = std::to_string(plan.sources.size());
  plan.kind = copy ? DropPlan::Kind::kCopy : DropPlan::Kind::kMove;
  plan.title = "正在将 " + count + (copy ? " 个项目拷贝到“" : " 个项目移动到“") + title + "”";
  return plan;
}

}  // namespace KyTreeViewModel
