// The album of all images: large images and grade counts over the file-system manager's lists.
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"

#include <gtest/gtest.h>

#include <set>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"
#include "platform/system/FileInfo.h"

namespace kyfstest {
namespace {

class KyTotalPhotoAlbumTest : public KyFSManagerTest {
 protected:
  void SetUp() override {
    KyFSManagerTest::SetUp();
    installFakeProbe();
    KyMigrationManager::setFileTagMigrated(true);
    album_ = KyTotalPhotoAlbum::photoAlbumWithImages(std::nullopt, "totalPhotoAlbum");
  }

  // A file of `bytes` bytes (sparse: only its size matters) whose stored grade tag is `tag`; a relative path lies
  // in the favourite folder.
  fs::path file(const fs::path& where, std::int64_t bytes, std::int32_t tag) {
    const fs::path p = where.is_absolute() ? where : root() / where;
    kytest::writeFile(p, "x");
    fs::resize_file(p, static_cast<std::uintmax_t>(bytes));
    if (tag != 0) KyFSItemUtitlity::setFileTag(tag, platform::fileFacts(p)->inode);
    return p;
  }

  void load() {
    settings_->setFavorPaths({root().string()});
    NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
    makeManager()->preloadFileSystem();
    ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
    waitIdle();
    album_->setFileSystemManager(manager_);
  }

  template <class Node>
  static std::set<fs::path> pathsOf(const std::vector<std::shared_ptr<Node>>& nodes) {
    std::set<fs::path> out;
    for (const auto& n : nodes) out.insert(n->fullPath());
    return out;
  }

  std::shared_ptr<KyTotalPhotoAlbum> album_;
};

TEST_F(KyTotalPhotoAlbumTest, LargeImagesAndGradeCountsComeFromTheFileLists) {
  const auto exact = file("big/exact.jpg", 6'000'000, 1);  // not large: the limit itself
  const auto over = file("big/over.jpg", 6'000'001, 1);
  const auto medium = file("Pics/medium.jpg", 10, 2);
  file("Pics/two.jpg", 11, 1 | 2);  // two grades: matches no single grade
  const auto ungraded = file("Pics/none.jpg", 5, 0);
  const auto clip = file("Pics/clip.mp4", 20, 1);
  const auto libraryA = file(picturesFolder() / "Main.photoslibrary/Masters/2020/a.jpg", 30, 4);
  const auto libraryB = file(picturesFolder() / "Other.photoslibrary/Masters/b.jpg", 40, 4);
  load();
  ASSERT_FALSE(album_->isLoadingImages());
  EXPECT_FALSE(album_->canBeSyncToDatabase());

  EXPECT_EQ(pathsOf(album_->largeImageFileItems()), std::set<fs::path>{over});
  EXPECT_EQ(album_->largeImageCount(), 1);
  EXPECT_EQ(album_->largeImageDiskUsage(), 6'000'001);

  // Images first, then videos.
  const auto good = album_->tagImageFileItemsWithGrade(1000);
  ASSERT_EQ(good.size(), 3u);
  EXPECT_EQ(good.back()->fullPath(), clip);
  EXPECT_EQ(pathsOf(good), (std::set<fs::path>{exact, over, clip}));

  struct Case {
    std::int64_t grade;
    std::set<fs::path> items;
    std::int64_t bytes;
  } cases[] = {
      {1000, {exact, over, clip}, 12'000'021},
      {2000, {medium}, 10},
      {3000, {libraryA, libraryB}, 70},
      {0, {ungraded}, 5},
      {7, {ungraded}, 5},  // not a grade: tag 0, the items without a grade
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grade);
    EXPECT_EQ(pathsOf(album_->tagImageFileItemsWithGrade(c.grade)), c.items);
    EXPECT_EQ(album_->tagImageCountWithGrade(c.grade), static_cast<std::int64_t>(c.items.size()));
    EXPECT_EQ(album_->tagImageDiskUsageWithGrade(c.grade), c.bytes);
  }

  // In a folder: the file's own folder, compared without regard to case; not its parent. Photos libraries count as
  // one place.
  struct Dir {
    fs::path dir;
    std::int64_t grade;
    std::int64_t count;
  } dirs[] = {
      {root() / "big", 1000, 2}, {root() / "BIG", 1000, 2}, {root() / "pics", 1000, 1},
      {root() / "Pics", 2000, 1}, {root(), 1000, 0},         {root() / "big", 2000, 0},
      {libraryA.parent_path(), 3000, 2}, {root() / "Pics", 3000, 0},
  };
  for (const auto& d : dirs) {
    EXPECT_EQ(album_->tagImageCountWithDir(d.dir.string(), d.grade), d.count) << d.dir << " " << d.grade;
  }
}

}  // namespace
}  // namespace kyfstest
