#include "Lumarch/UserInterface/Sidebar/KyTreeViewModel.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "platform/ui/DragAndDrop.h"

using namespace KyTreeNodeTypes;
namespace fs = std::filesystem;

namespace {

using platform::kDragOperationCopy;
using platform::kDragOperationMove;
using platform::kDragOperationNone;

class KyTreeViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::path(home_.home()) / "f";
    fs::create_directories(base_ / "Photos");
    fs::create_directories(base_ / "Disk");
    fs::create_directories(base_ / "Lib.photoslibrary");
  }
  kytest::TempHome home_;
  fs::path base_;
};

template <class T>
bool has(const KyTreeViewModel::UserInfo& info, const std::string& key) {
  auto it = info.find(key);
  return it != info.end() && std::any_cast<T>(&it->second);
}

TEST_F(KyTreeViewModelTest, SelectionRecordsByType) {
  auto folder = KyTreeNodeAdapter::create(kCommonFolder, std::make_shared<KyFSDirectoryItem>(base_ / "Photos"));
  auto sub = KyTreeNodeAdapter::create(kSubFolder, std::make_shared<KyFSExtDiskDirectoryItem>(base_ / "Disk"));
  auto library = KyTreeNodeAdapter::create(kPhotoLibrary, std::make_shared<KyFSLibraryItem>(base_ / "Lib.photoslibrary"));
  auto disk = KyDiskTreeNodeAdapter::initWithExternalDisk(
      KyDisk{"/media/u", "U", std::make_shared<KyFSExtDiskDirectoryItem>(base_ / "Disk")});
  auto camera = KyDeviceTreeNodeAdapter::initWithCameraDevice(std::make_shared<KyCameraDevice>("C"));
  struct Row {
    const char* name;
    KyTreeNodeAdapter::Ptr node;
    bool path, models, title, externalDisk, photoLibrary, camera;
  };
  const Row rows[] = {
      {"common folder", folder, true, true, true, false, false, false},
      {"folder on a disk", sub, true, true, true, true, false, false},
      {"Photos library", library, true, true, true, false, true, false},
      {"external disk", disk, true, true, true, true, false, false},
      {"camera", camera, false, false, false, false, false, true},
      {"videos", KyVideoTreeNodeAdapter::create(kVideos), false, false, false, false, false, false},
      {"duplicates", KyTreeNodeAdapter::create(kDuplicates), false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto info = std::optional(KyTreeViewModel::selectionUserInfo(*r.node));
    EXPECT_EQ(std::any_cast<KyTreeNodeType>(info->at("type")), r.node->type());
    EXPECT_EQ(has<std::string>(*info, "path"), r.path);
    EXPECT_EQ(has<std::vector<std::shared_ptr<KyFileSystemItem>>>(*info, "image_models"), r.models);
    EXPECT_EQ(has<std::string>(*info, "node_title"), r.title);
    EXPECT_EQ(has<bool>(*info, "external_disk"), r.externalDisk);
    EXPECT_EQ(has<bool>(*info, "photo_library"), r.photoLibrary);
    EXPECT_EQ(has<std::shared_ptr<KyCameraDevice>>(*info, "camera"), r.camera);
  }
  // The devices category (selectable while nothing is connected) sends its type alone.
  EXPECT_EQ(KyTreeViewModel::selectionUserInfo(*KyTreeNodeAdapter::create(kDevices)).size(), 1u);
  // Re-posts: never for cameras, disks and the root; the devices category re-posts its type alone.
  EXPECT_FALSE(KyTreeViewModel::repostUserInfo(*camera));
  EXPECT_FALSE(KyTreeViewModel::repostUserInfo(*disk));
  const auto devices = KyTreeViewModel::repostUserInfo(*KyTreeNodeAdapter::create(kDevices));
  ASSERT_TRUE(devices);
  EXPECT_FALSE(has<std::string>(*devices, "path"));
  EXPECT_TRUE(has<std::string>(*devices, "node_title")) << "whatever the row gives";
  EXPECT_TRUE(has<bool>(*KyTreeViewModel::repostUserInfo(*sub), "external_disk"));
  // A re-post says so (the window keeps what it shows); a selection does not.
  EXPECT_TRUE(has<bool>(*devices, "reposted"));
  EXPECT_FALSE(has<bool>(KyTreeViewModel::selectionUserInfo(*sub), "reposted"));
}

TEST_F(KyTreeViewModelTest, MenusRowsAndTargets) {
  using namespace KyTreeViewModel;
  const struct {
    KyTreeNodeType type;
    bool exists;
    std::optional<std::vector<int>> tags;
  } menus[] = {
      {kPhotoLibrary, true, std::vector<int>{kMenuFindDuplicates, kMenuSplitLibrary}},
      {kCommonFolder, true, std::vector<int>{kMenuCreateFolder, kMenuShowInFileManager, kMenuRemoveFavorite, kMenuFindDuplicates}},
      {kSubFolder, true, std::vector<int>{kMenuCreateFolder, kMenuShowInFileManager, kMenuRename, kMenuDelete, kMenuFindDuplicates}},
      {kExternalDisk, true, std::vector<int>{kMenuBackup}},
      {kSubFolder, false, std::nullopt},  // the folder is gone from disk
      {kCamera, true, std::nullopt},
      {kGood, true, std::nullopt},
  };
  for (const auto& m : menus) {
    const bool hasMenu = KyTreeNodeAdapter::create(m.type)->hasRightMenu();
    EXPECT_EQ(menuItemsForRow(m.type, m.exists, hasMenu), m.tags) << m.type;
  }
  EXPECT_FALSE(isMenuItemEnabled(kMenuFindDuplicates, 0));
  EXPECT_FALSE(isMenuItemEnabled(kMenuSplitLibrary, 0));
  EXPECT_TRUE(isMenuItemEnabled(kMenuSplitLibrary, 3));
  EXPECT_TRUE(isMenuItemEnabled(kMenuRename, 0));

  EXPECT_EQ(heightOfRow(kRoot), 0.01);
  EXPECT_EQ(heightOfRow(kDevices), 40);
  EXPECT_EQ(heightOfRow(kSubFolder), 30);
  const std::pair<KyTreeNodeType, const char*> cells[] = {{kLabels, "group"},    {kCommonFolders, "group_custom"},
                                                           {kDevices, "group_custom"}, {kCamera, "device"},
                                                           {kExternalDisk, "device"},  {kRecentlyDeleted, "child"},
                                                           {kRoot, ""}};
  for (const auto& [t, id] : cells) EXPECT_EQ(cellIdentifier(t), id) << t;

  // Removing a common folder: the one above, the one moving up, or row 2.
  const struct {
    int row;
    std::optional<KyTreeNodeType> above, below;
    std::size_t favourites;
    int target;
  } targets[] = {{5, kCommonFolder, kDevices, 3, 4},
                 {2, kCommonFolders, kCommonFolder, 3, 2},
                 {3, kCommonFolders, kCommonFolder, 2, 3},
                 {2, kCommonFolders, kDevices, 1, 2},
                 {4, kSubFolder, kDevices, 2, 2}};
  for (const auto& t : targets)
    EXPECT_EQ(targetRowAfterRemovingFavorite(t.row, kCommonFolder, t.above, t.below, t.favourites), t.target) << t.row;
}

TEST_F(KyTreeViewModelTest, DropsBySourceOfferAndRow) {
  using Kind = KyTreeViewModel::DropPlan::Kind;
  const fs::path photos = base_ / "Photos";
  auto folder = KyTreeNodeAdapter::create(kCommonFolder, std::make_shared<KyFSDirectoryItem>(photos));
  auto diskFolder = KyTreeNodeAdapter::create(kSubFolder, std::make_shared<KyFSExtDiskDirectoryItem>(base_ / "Disk"));
  auto library = KyTreeNodeAdapter::create(kPhotoLibrary, std::make_shared<KyFSLibraryItem>(base_ / "Lib.photoslibrary"));
  auto category = KyTreeNodeAdapter::create(kCommonFolders);
  auto familiar = KyFaceClusterTreeNodeAdapter::create(kFamiliarPeople);
  const std::vector<std::string> files = {(base_ / "x.jpg").string(), (photos / "already.jpg").string()};
  const unsigned both = kDragOperationCopy | kDragOperationMove;
  struct Row {
    const char* name;
    KyTreeNodeAdapter::Ptr node;
    bool ourGrid;
    unsigned mask;
    unsigned validated;
    Kind kind;
    bool accepted;
  };
  const Row rows[] = {
      {"grid move onto folder", folder, true, both, kDragOperationMove, Kind::kMove, true},
      {"grid move only", folder, true, kDragOperationMove, kDragOperationMove, Kind::kMove, true},
      {"grid narrowed to copy", folder, true, kDragOperationCopy, kDragOperationCopy, Kind::kCopy, true},
      {"grid onto a disk folder", diskFolder, true, both, kDragOperationMove, Kind::kCopy, true},
      {"outside offering both", folder, false, both, kDragOperationCopy, Kind::kCopy, true},
      {"outside copy only", folder, false, kDragOperationCopy, kDragOperationCopy, Kind::kCopy, true},
      {"outside move only", folder, false, kDragOperationMove, kDragOperationNone, Kind::kNothing, false},
      {"nothing offered", folder, true, kDragOperationNone, kDragOperationNone, Kind::kNothing, false},
      {"onto a Photos library", library, true, both, kDragOperationNone, Kind::kNothing, false},
      {"onto a category", category, true, both, kDragOperationNone, Kind::kNothing, false},
      {"labels onto familiar people", familiar, false, both, kDragOperationCopy, Kind::kFamiliar, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KyTreeViewModel::validateDrop(r.node.get(), r.ourGrid, r.mask), r.validated);
    const auto plan = KyTreeViewModel::planDrop(*r.node, r.ourGrid, r.mask, files);
    EXPECT_EQ(plan.kind, r.kind);
    if (r.validated != kDragOperationNone) {
      EXPECT_EQ(plan.accepted, r.accepted);
    }
    if (r.node == folder && (plan.kind == Kind::kCopy || plan.kind == Kind::kMove)) {
      EXPECT_EQ(plan.sources, std::vector<std::string>{files[0]}) << "files already in the folder are skipped";
      EXPECT_NE(plan.title.find(plan.kind == Kind::kCopy ? "拷贝到“" : "移动到“"), std::string::npos);
    }
  }
  const auto none = KyTreeViewModel::planDrop(*folder, true, both, {(photos / "a.jpg").string()});
  EXPECT_EQ(none.kind, Kind::kNothing);
  EXPECT_TRUE(none.accepted) << "files already there: nothing starts, the drop is still taken";
  EXPECT_EQ(KyTreeViewModel::planDrop(*folder, true, both, {(base_ / "x.jpg").string()}).title,
            "正在将 1 个项目移动到“Photos”");
}

}  // namespace
