#include "Lumarch/Components/Tree/KyTreeManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <unistd.h>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "Lumarch/Components/Tree/testsupport/KyTreeTestSupport.h"
#include "platform/volumes/Volumes.h"

using namespace KyTreeNodeTypes;
namespace fs = std::filesystem;

namespace {

class KyTreeManagerTest : public kytreetest::KyTreeTest {
 protected:
  std::vector<KyTreeNodeType> rootTypes(const KyTreeManager& m) {
    std::vector<KyTreeNodeType> out;
    for (const auto& r : m.treeRoots()) out.push_back(r->type());
    return out;
  }
  std::vector<KyTreeNodeType> childTypes(const KyTreeNodeAdapter::Ptr& category) {
    std::vector<KyTreeNodeType> out;
    if (auto c = category->children())
      for (const auto& r : *c) out.push_back(r->type());
    return out;
  }
};

TEST_F(KyTreeManagerTest, BuildsTheRootsFromFakeDevicesAndDisks) {
  write("Photos/a.jpg");
  loadFavourites({root() / "Photos"});
  auto manager = KyTreeManager::create();
  manager->start();
  EXPECT_EQ(rootTypes(*manager), (std::vector<KyTreeNodeType>{kCommonFolders, kDevices, kFilters, kLabels}))
      << "no Photos library: its category is left out";
  EXPECT_EQ(childTypes(manager->commonCategory()), (std::vector<KyTreeNodeType>{kCommonFolder}));
  EXPECT_EQ(childTypes(manager->organizeCategory()),
            (std::vector<KyTreeNodeType>{kLargeImages, kScreenshots, kVideos, kPeople, kPlaces, kPicks, kDuplicates,
                                         kRecentlyDeleted}));
  EXPECT_EQ(childTypes(manager->LabelCategory()), (std::vector<KyTreeNodeType>{kGood, kMedium, kPoor}));
  EXPECT_TRUE(childTypes(manager->devicesCategory()).empty());

  std::vector<std::string> posts;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(KyNTreeRootsChanged, nullptr, [&](const auto&) { posts.push_back("roots"); });
  auto t2 = center.addObserver(KyDeviceAddNotification, nullptr, [&](const auto&) { posts.push_back("device"); });
  auto camera = std::make_shared<KyCameraDevice>("手机");
  KyDeviceManager::sharedManager().addDevice(camera);
  auto diskRoot = std::make_shared<KyFSExtDiskDirectoryItem>(root());
  KyDiskMonitor::sharedInstance().addDisk(KyDisk{"/media/usb", "USB", diskRoot});
  EXPECT_EQ(posts, (std::vector<std::string>{"roots", "device", "roots", "device"}));
  EXPECT_EQ(rootTypes(*manager),
            (std::vector<KyTreeNodeType>{kSystemLibrary, kCommonFolders, kDevices, kFilters, kLabels}))
      << "after a device all five categories are listed, the library one empty";
  EXPECT_EQ(childTypes(manager->devicesCategory()), (std::vector<KyTreeNodeType>{kCamera, kExternalDisk}));
  auto disk = manager->devicesCategory()->childAtIndex(1);
  EXPECT_EQ(disk->title(), "USB");
  EXPECT_EQ(disk->nodeIcon(), "usb_disk");
  EXPECT_TRUE(disk->acceptDrop());
  EXPECT_TRUE(disk->isExternalDisk());
  EXPECT_EQ(manager->devicesCategory()->childAtIndex(0)->title(), "手机");

  posts.clear();
  KyDiskMonitor::sharedInstance().removeDisk("/media/usb");
  EXPECT_EQ(posts, (std::vector<std::string>{"roots"}));
  center.removeObserver(t1);
  center.removeObserver(t2);
}

TEST_F(KyTreeManagerTest, AddingAFavouriteKeepsTheExistingRows) {
  write("A/a.jpg");
  write("B/b.jpg");
  loadFavourites({root() / "A"});
  auto manager = KyTreeManager::create();
  manager->start();
  auto first = manager->commonCategory()->childAtIndex(0);
  kyfstest::NotificationCounter counter({Ky_CommonShouldReloadNotification});
  settings_->addFavorPaths({(root() / "B").string()});
  ASSERT_TRUE(runUntil([&] { return manager->commonCategory()->numberOfChildes() == 2; }));
  waitIdle();
  EXPECT_EQ(manager->commonCategory()->childAtIndex(0), first) << "the same row object";
  EXPECT_EQ(manager->commonCategory()->childAtIndex(1)->fullPath(), (root() / "B").string());
  EXPECT_GT(counter.count(Ky_CommonShouldReloadNotification), 0);
}

TEST_F(KyTreeManagerTest, LibraryChangesRebuildOnTheMainThread) {
  auto manager = KyTreeManager::create();
  manager->start();
  const auto mainThread = std::this_thread::get_id();
  std::thread::id postedOn;
  bool posted = false;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_LibraryShouldReloadNotification, nullptr, [&](const auto&) {
        postedOn = std::this_thread::get_id();
        posted = true;
      });
  // The Photos libraries are replaced on the file-system manager's load queue.
  fs::create_directories(picturesFolder() / "Main.photoslibrary/Masters");
  kytest::writeFile(picturesFolder() / "Main.photoslibrary/Masters/a.jpg", "x");
  manager_->updatePhotosLibrariesList();
  ASSERT_TRUE(runUntil([&] { return posted; }));
  EXPECT_EQ(postedOn, mainThread);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  waitIdle();
}

TEST_F(KyTreeManagerTest, FetchesTheFilesOfAFolderRow) {
  write("Photos/Sub/a.jpg");
  write("Photos/Sub/b.jpg");
  loadFavourites({root() / "Photos"});
  auto manager = KyTreeManager::create();
  manager->start();
  const struct {
    KyTreeNodeType type;
    std::string path;
    bool called;
    std::size_t count;
  } rows[] = {
      {kSubFolder, (root() / "Photos/Sub").string(), true, 2},
      {kCommonFolder, (root() / "Photos").string(), true, 0},
      {kSubFolder, (root() / "Elsewhere").string(), true, 0},
      {kGood, (root() / "Photos/Sub").string(), false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    bool called = false;
    std::size_t count = 0;
    manager->fetchImagesForType(r.type, r.path, [&](auto images) {
      called = true;
      count = images ? images->size() : 0;
    });
    EXPECT_EQ(called, r.called);
    EXPECT_EQ(count, r.count);
  }
}

// A stick already mounted when the program starts: the shared manager's start finds it, rebuilds the roots and
// posts; the sidebar, hearing it, asks for the shared manager again. That call must get the manager, not wait on
// the initialiser it is inside of. Run in a fresh process, where the shared manager is not made yet; the child
// gives up after a while so that a hang fails the test instead of stopping the run.
TEST_F(KyTreeManagerTest, StartsWithAStickAlreadyMounted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path sys = root() / "sys";
  const fs::path dev = sys / "devices/pci0000:00/usb2/2-1/host6/block/sdb/sdb1";
  fs::create_directories(dev);
  fs::create_directories(dev.parent_path() / "device");
  std::ofstream(dev.parent_path() / "device/model") << "Flash Drive\n";
  fs::create_directories(sys / "dev/block");
  fs::create_symlink(fs::relative(dev, sys / "dev/block"), sys / "dev/block/8:17");
  write("STICK/DCIM/a.jpg");
  const std::string mountInfo = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n41 22 8:17 / " + (root() / "STICK").string() +
                                " rw,nosuid - vfat /dev/sdb1 rw\n";
  EXPECT_EXIT(
      {
        ::alarm(30);
        auto& monitor = KyDiskMonitor::sharedInstance();
        monitor.setVolumeSource([=] { return platform::volumes::removableVolumes(mountInfo, sys); });
        monitor.setWatchesMountTable(true);
        std::vector<std::string> heard;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            KyNTreeRootsChanged, nullptr, [&](const auto&) {
              const auto devices = KyTreeManager::sharedManager().devicesCategory();
              heard.push_back(devices && devices->numberOfChildes() == 1 ? devices->childAtIndex(0)->title().value_or("") : "?");
            });
        auto& manager = KyTreeManager::sharedManager();
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        const auto devices = manager.devicesCategory();
        const bool listed = devices && devices->numberOfChildes() == 1 && devices->childAtIndex(0)->title() == "STICK";
        std::exit(listed && heard == std::vector<std::string>{"STICK"} && &manager == &KyTreeManager::sharedManager()
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
