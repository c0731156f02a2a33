// The launch loading of the file-system manager over generated trees.
#include "Lumarch/Components/FileSystem/KyFSManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "platform/system/FileInfo.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"

namespace kyfstest {
namespace {

class KyFSManagerLoadTest : public KyFSManagerTest {
 protected:
  fs::path put(const fs::path& p, const std::string& bytes = "\xFF\xD8\xFF\xE0 jpeg") {
    kytest::writeFile(p, bytes);
    return p;
  }
  static std::set<fs::path> asSet(const std::vector<fs::path>& v) { return {v.begin(), v.end()}; }
};

// One launch over a home folder holding a favourite inside another favourite, the application's own folder (with
// its trash), a Photos library in Pictures, hidden and non-media files: every image once, newest first, the
// library's images apart, videos listed, nothing of the application's folder, one finish notification.
TEST_F(KyFSManagerLoadTest, LaunchListsEveryImageOnceNewestFirst) {
  const fs::path home = home_.home();
  const fs::path oldest = put(home / "Photos/2019/old.jpg");
  waitPastCreationSecond(oldest);
  const fs::path middle = put(home / "Photos/mid.png");
  waitPastCreationSecond(middle);
  const fs::path newest = put(home / "Desk/new.jpg");
  const fs::path video = put(home / "Photos/2019/clip.mp4", "not really a video");
  // Sparse files: a video of exactly 1e8 bytes is not big, one byte more is.
  const fs::path exact = put(home / "Photos/exact.mov", "");
  const fs::path big = put(home / "Photos/big.mov", "");
  fs::resize_file(exact, 100000000);
  fs::resize_file(big, 100000001);
  put(home / "Photos/.hidden.jpg");
  put(home / "Photos/notes.txt", "text");
  put(trashFolder() / "trashed.jpg");
  put(supportFolder() / "thumbs/cached.jpg");
  const fs::path libraryImage = put(picturesFolder() / "Main.photoslibrary/Masters/2020/lib.jpg");

  settings_->setFavorPaths({home.string(), (home / "Photos").string()});
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification, Ky_PhotoLibraryFinishLoadingNotification});
  auto manager = makeManager();
  manager->preloadFileSystem();
  ASSERT_EQ(manager->commons()->size(), 2u);
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();

  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 1);
  EXPECT_EQ(counter.count(Ky_PhotoLibraryFinishLoadingNotification), 1);
  EXPECT_TRUE(manager->hasPhotoLibrary());
  EXPECT_TRUE(manager->loadedLibrary());
  const auto images = pathsOf(manager->totalImages());
  EXPECT_EQ(asSet(images), (std::set<fs::path>{oldest, middle, newest, libraryImage}));
  EXPECT_EQ(images.size(), 4u) << "an image was listed twice";
  // Newest first among the images made in distinct seconds.
  const auto at = [&](const fs::path& p) { return std::find(images.begin(), images.end(), p) - images.begin(); };
  EXPECT_LT(at(newest), at(middle));
  EXPECT_LT(at(middle), at(oldest));
  const auto list = manager->totalImages();
  EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](const auto& a, const auto& b) {
    return a->createdTime()->timeIntervalSince1970() > b->createdTime()->timeIntervalSince1970();
  }));
  EXPECT_EQ(asSet(pathsOf(manager->allImagesExceptLibrary())), (std::set<fs::path>{oldest, middle, newest}));
  EXPECT_EQ(pathsOf(manager->libraryImages()), std::vector<fs::path>{libraryImage});
  EXPECT_EQ(asSet(pathsOf(manager->totalVideos())), (std::set<fs::path>{video, exact, big}));
  EXPECT_EQ(pathsOf(manager->totalBigVideos()), std::vector<fs::path>{big});
  // The trash is read at launch, apart from the lists.
  EXPECT_EQ(pathsOf(manager->trashItems()), std::vector<fs::path>{trashFolder() / "trashed.jpg"});
}

// The favourite folders are made before the first paint, without their own tags, which are read after it (at
// once where no launch is under way): a tagged favourite still gets its tag.
TEST_F(KyFSManagerLoadTest, AFavouriteFolderGetsItsStoredTag) {
  const fs::path folder = home_.home() / "Tagged";
  put(folder / "a.jpg");
  const auto facts = platform::fileFacts(folder.string(), /*followSymlinks=*/true);
  ASSERT_TRUE(facts);
  KyMigrationManager::setFileTagMigrated(true);
  KyFSItemUtitlity::setFileTag(2, facts->inode);
  settings_->setFavorPaths({folder.string()});
  auto manager = makeManager();
  manager->preloadFileSystem();
  ASSERT_EQ(manager->commons()->size(), 1u);
  EXPECT_TRUE(runUntil([&] { return manager->commons()->front()->fileTag() == 2; }));
  waitIdle();
  KyMigrationManager::setFileTagMigrated(false);
}

// No favourite and no library: nothing loads at launch; the first favourite added later starts the first pass,
// which ends in exactly one finish notification.
TEST_F(KyFSManagerLoadTest, FirstFavouriteAddedAfterAnEmptyLaunchStartsLoading) {
  const fs::path image = put(root() / "a/one.jpg");
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
  auto manager = makeManager();
  manager->preloadFileSystem();
  ASSERT_TRUE(runUntil([&] { return finder_->answeredScans() == 1; }));
  waitIdle();
  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 0);
  EXPECT_TRUE(manager->commons()->empty());
  EXPECT_EQ(manager->totalImages(), nullptr);  // never collected

  settings_->addFavorPaths({root().string()});
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();
  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 1);
  EXPECT_EQ(pathsOf(manager->totalImages()), std::vector<fs::path>{image});
}

// A folder change reported while a load runs is kept and applied when the load has ended.
TEST_F(KyFSManagerLoadTest, FolderChangeDuringLoadIsAppliedAfterIt) {
  const fs::path folder = root() / "album";
  const fs::path first = put(folder / "first.jpg");
  settings_->setFavorPaths({root().string()});
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification, Ky_FSEventRefreshNotification});
  auto manager = makeManager();
  manager->preloadFileSystem();
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();
  ASSERT_EQ(pathsOf(manager->totalImages()), std::vector<fs::path>{first});

  // A pass is running (held open here) when the watch reports the folder.
  manager->loader().increaseLoadingCount();
  ASSERT_TRUE(manager->isLoading());
  const fs::path second = put(folder / "second.jpg");
  manager->updatePaths({folder.string()});
  EXPECT_EQ(manager->pendingPaths(), std::vector<std::string>{folder.string()});

  manager->loader().decreaseLoadingCount();  // the pass ends
  ASSERT_TRUE(runUntil([&] { return pathsOf(manager->totalImages()).size() == 2; }));
  waitIdle();
  EXPECT_EQ(asSet(pathsOf(manager->totalImages())), (std::set<fs::path>{first, second}));
  EXPECT_TRUE(manager->pendingPaths().empty());
  EXPECT_EQ(counter.count(Ky_FSEventRefreshNotification), 1);
}

// A load operation that is cancelled before it runs still releases its count, so loading ends.
TEST_F(KyFSManagerLoadTest, CancelledLoadOperationReleasesItsCount) {
  struct Delegate : KyFSLoadOperationDelegate {
    std::atomic<int> reports{0};
    void finishLoadingItem(const std::shared_ptr<KyFSDirectoryItem>&) override { reports.fetch_add(1); }
  };
  auto delegate = std::make_shared<Delegate>();
  auto folder = std::make_shared<KyFSDirectoryItem>(mkdir("x"));
  KyFSLoader loader;
  loader.loadQueue().setSuspended(true);
  auto operation = std::make_shared<KyFSLoadOperation>(folder, delegate);
  loader.executeLoadOperation(operation);
  loader.cancelAllOperations();
  loader.loadQueue().setSuspended(false);
  ASSERT_TRUE(kytest::waitFor([&] { return delegate->reports.load() == 1; }, 10));
  operation->waitUntilFinished();
  EXPECT_EQ(delegate->reports.load(), 1);
}

}  // namespace
}  // namespace kyfstest
