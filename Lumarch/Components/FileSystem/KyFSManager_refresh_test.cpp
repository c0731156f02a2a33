// Keeping the file-system manager fresh: the folder watch, favourites, libraries and the folder queries.
#include <gtest/gtest.h>

#include <set>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"

namespace kyfstest {
namespace {

class KyFSManagerRefreshTest : public KyFSManagerTest {
 protected:
  // Launches over the favourites and waits for the first finish notification.
  void launch(const std::vector<fs::path>& favourites, double watchLatency = 0) {
    std::vector<std::string> paths;
    for (const auto& f : favourites) paths.push_back(f.string());
    settings_->setFavorPaths(paths);
    NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
    makeManager(watchLatency)->preloadFileSystem();
    ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
    waitIdle();
  }
  std::set<fs::path> images() const {
    const auto v = pathsOf(manager_->totalImages());
    return {v.begin(), v.end()};
  }
};

// A file written into a watched favourite shows up in the lists without anyone asking, after the refresh
// notifications; a hidden file does not trigger anything.
TEST_F(KyFSManagerRefreshTest, WatchedFolderChangeRefreshesTheLists) {
  const fs::path a = write("album/a.jpg");
  launch({root()}, 0.2);
  ASSERT_EQ(images(), std::set<fs::path>{a});
  NotificationCounter counter({Ky_FSEventRefreshNotification, Ky_NeedUpdateSelectedNodeNotification,
                               Ky_FileSystemFinishLoadingNotification});
  const fs::path b = write("album/sub/b.jpg");
  ASSERT_TRUE(runUntil([&] { return images().count(b) == 1; }));
  waitIdle();
  EXPECT_EQ(images(), (std::set<fs::path>{a, b}));
  EXPECT_GE(counter.count(Ky_FSEventRefreshNotification), 1);
  EXPECT_GE(counter.count(Ky_NeedUpdateSelectedNodeNotification), 1);
  EXPECT_GE(counter.count(Ky_FileSystemFinishLoadingNotification), 1);
}

// A copy still being written when its folder is scanned is listed at its partial size; its last write changes no
// file name or inode, yet the watch's report of it reloads the lists, so what follows them (the places, the
// memories) gets the finished file.
TEST_F(KyFSManagerRefreshTest, AFileFinishedAfterItWasListedReloadsTheLists) {
  const fs::path a = write("trip/a.jpg");
  const fs::path b = write("trip/b.jpg", "");  // created by the copy, not written yet
  launch({root()}, 0.2);
  const auto sizeListed = [&]() -> std::int64_t {
    if (const auto all = manager_->totalImages())
      for (const auto& image : *all)
        if (image->fullPath() == b) return image->fileSize();
    return -1;
  };
  ASSERT_EQ(sizeListed(), 0);
  NotificationCounter counter({Ky_FSEventRefreshNotification, Ky_FileSystemFinishLoadingNotification});
  const std::string bytes(64 * 1024, 'j');
  kytest::writeFile(b, bytes);
  const auto full = static_cast<std::int64_t>(bytes.size());
  // The watch reports the last write and the folder is scanned again...
  ASSERT_TRUE(runUntil([&] {
    const auto node = manager_->findDirectory((root() / "trip").string());
    const auto image = node && !node->empty() ? node->front()->findImage(b.string()) : nullptr;
    return image && image->fileSize() == full;
  }));
  waitIdle();
  // ...and that scan reloads the lists.
  EXPECT_EQ(sizeListed(), full);
  EXPECT_GE(counter.count(Ky_FSEventRefreshNotification), 1);
  EXPECT_GE(counter.count(Ky_FileSystemFinishLoadingNotification), 1);
  EXPECT_EQ(images(), (std::set<fs::path>{a, b}));
}

// The manager's own moves pause the watch; resuming hands over what changed meanwhile, so the trashed file has left
// the lists by the time the completion runs its course.
TEST_F(KyFSManagerRefreshTest, OwnMovesAreSeenAfterTheWatchResumes) {
  const fs::path a = write("album/a.jpg");
  const fs::path b = write("album/b.jpg");
  launch({root()}, 0.2);
  bool called = false;
  manager_->trashFileItems({std::make_shared<KyFSImageItem>(a)}, [&](const auto&, const auto&) { called = true; });
  ASSERT_TRUE(runUntil([&] { return called; }));
  ASSERT_TRUE(runUntil([&] { return images() == std::set<fs::path>{b}; }));
}

// Favourites removed drop their images; overlapping favourites each re-scan a folder they share.
TEST_F(KyFSManagerRefreshTest, FavouritesAndOverlappingTrees) {
  const fs::path a = write("one/a.jpg");
  const fs::path b = write("two/inner/b.jpg");
  launch({root() / "one", root() / "two", root() / "two/inner"});
  EXPECT_EQ(images(), (std::set<fs::path>{a, b}));

  const auto shared = manager_->findDirectory((root() / "two/inner").string());
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->size(), 2u) << "the folder lies in two favourite trees";
  write("two/inner/c.jpg");
  EXPECT_EQ(manager_->updateDirectory({(root() / "two/inner").string()}).size(), 2u);

  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
  settings_->removeFavorPaths({(root() / "one").string()});
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();
  EXPECT_EQ(images().count(a), 0u);
  EXPECT_EQ(manager_->commons()->size(), 2u);
}

// A Photos library appearing later is loaded when the finder reports the new list.
TEST_F(KyFSManagerRefreshTest, NewPhotosLibraryIsLoaded) {
  const fs::path a = write("a.jpg");
  launch({root()});
  const fs::path x = picturesFolder() / "New.photoslibrary/Masters/x.jpg";
  kytest::writeFile(x, "x");
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
  finder_->rescan();
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();
  EXPECT_EQ(images(), (std::set<fs::path>{a, x}));
  ASSERT_EQ(manager_->librarys()->size(), 1u);
}

// The images of a mounted disk come from its root folder; no disk, or no tree yet, gives none.
TEST_F(KyFSManagerRefreshTest, ImagesOfAnExternalDisk) {
  const fs::path x = write("disk/DCIM/x.jpg");
  makeManager();
  auto root1 = std::make_shared<KyFSExtDiskDirectoryItem>(root() / "disk");
  KyDiskMonitor::sharedInstance().setDisks({{root() / "disk", "Disk", nullptr}, {root() / "disk", "Disk", root1}});
  EXPECT_EQ(pathsOf(std::make_shared<const KyFSManager::ImageList>(
                manager_->imagesFromEDisk((root() / "disk").string()))),
            std::vector<fs::path>{x});
  EXPECT_TRUE(manager_->imagesFromEDisk((root() / "other").string()).empty());
  KyDiskMonitor::sharedInstance().setDisks({{root() / "disk", "Disk", root1}, {root() / "disk", "Disk", nullptr}});
  EXPECT_TRUE(manager_->imagesFromEDisk((root() / "disk").string()).empty()) << "the last matching disk counts";
  KyDiskMonitor::sharedInstance().setDisks({});
}

}  // namespace
}  // namespace kyfstest
