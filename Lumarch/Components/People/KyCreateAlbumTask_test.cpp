#include "Lumarch/Components/People/KyCreateAlbumTask.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/imageio/testsupport/Fixtures.h"

using namespace facetest;

namespace {

// An image record of a PNG of `side` × `side` pixels.
std::shared_ptr<KyImageItemModel> png(const std::string& name, int side) {
  const auto dir = home().home() / "album";
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  EXPECT_TRUE(platform::imageio::testing::writePng(path, side, side, false));
  return std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path));
}

KyCreateAlbumTask::Person person(KyPersonImages images, std::uint64_t version, std::int64_t label,
                                 std::optional<std::string> name = std::nullopt) {
  KyCreateAlbumTask::Person p;
  p.images = std::move(images);
  p.resultVersion = version;
  p.label = label;
  p.displayName = std::move(name);
  return p;
}

// Similar when both file names start with the same letter.
bool sameLetter(const std::string& a, const std::string& b) {
  return std::filesystem::path(a).filename().string()[0] == std::filesystem::path(b).filename().string()[0];
}

}  // namespace

TEST(KyCreateAlbumTask, PersonAlbumStatusesAndTexts) {
  world();
  const auto big1 = png("a1.png", 600), big2 = png("b2.png", 500), big3 = png("c3.png", 800);
  const auto dupA = png("a4.png", 600), small = png("s5.png", 100);
  struct Row {
    const char* what;
    KyPersonImages images;
    KyCreateAlbumTask::Status status;
    std::int64_t kept;
    const char* text;
  };
  const Row rows[] = {
      {"one image", {big1}, KyCreateAlbumTask::kNotEnough, 0, "没有足够数量的照片，请重新选择"},
      {"one image large enough", {small, big1, small}, KyCreateAlbumTask::kNoSuitableSize, 1,
       "找不到合适尺寸的照片，请重新选择"},
      {"large ones all near-duplicates of the first", {big1, dupA}, KyCreateAlbumTask::kNoSuitableSize, 1,
       "找不到合适尺寸的照片，请重新选择"},
      {"three distinct, one duplicate, one small", {big1, dupA, big2, small, big3}, KyCreateAlbumTask::kCreated, 3,
       "共精选照片3张，请前往精选集查看"},
  };
  std::int64_t label = 7000;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    KyCreateAlbumTask task;
    task.setPerson(person(r.images, 1, ++label));
    task.run(sameLetter);
    EXPECT_EQ(task.status(), r.status);
    EXPECT_EQ(task.progress(), 100);
    EXPECT_EQ(task.imageModelCount(), r.kept);
    EXPECT_EQ(task.status() == KyCreateAlbumTask::kCreated ? task.summaryText() : task.errorText(), r.text);
    const bool stored = KyModifiedLittleThingCache::sharedCache()
                            .getLittleThingInfo(KyCreateAlbumTask::personAlbumUUID(1, label), 4)
                            .has_value();
    EXPECT_EQ(stored, r.status == KyCreateAlbumTask::kCreated);
  }
}

TEST(KyCreateAlbumTask, SamePersonKeepsItsAlbumUntilReanalysis) {
  world();
  const KyPersonImages images{png("p1.png", 600), png("q2.png", 600)};
  KyCreateAlbumTask first;
  first.setPerson(person(images, 20261217, 8000));
  first.run(sameLetter);
  ASSERT_EQ(first.status(), KyCreateAlbumTask::kCreated);
  ASSERT_TRUE(first.album());
  EXPECT_EQ(first.album()->uuid(), "KyFacekey_People_20261217_8000");
  const std::string title = first.album()->title();
  EXPECT_FALSE(title.empty());
  // Again without re-analysis: the same identifier, the stored title, and the manager's album replaced.
  const auto before = KyPickedCollectMemoryDataManager::sharedManager().provideDataSource().size();
  KyCreateAlbumTask again;
  again.setPerson(person(images, 20261217, 8000));
  again.run(sameLetter);
  EXPECT_EQ(again.album()->uuid(), first.album()->uuid());
  EXPECT_EQ(again.album()->title(), title);
  EXPECT_EQ(KyPickedCollectMemoryDataManager::sharedManager().provideDataSource().size(), before);
  // A display name wins; a new result version makes a new album.
  KyCreateAlbumTask named;
  named.setPerson(person(images, 20261218, 8000, "妈妈"));
  named.run(sameLetter);
  EXPECT_EQ(named.album()->uuid(), "KyFacekey_People_20261218_8000");
  EXPECT_EQ(named.album()->title(), "妈妈");
  const auto list = KyPickedCollectMemoryDataManager::sharedManager().provideDataSource();
  const auto listed = std::find_if(list.begin(), list.end(),
                                   [&](const auto& a) { return a->uuid() == named.album()->uuid(); });
  ASSERT_NE(listed, list.end());
  EXPECT_EQ(*listed, named.album());  // the memory-album list holds the album handed over
}

TEST(KyCreateAlbumTask, GoodImagesAlbumTakesLargeImagesAndVideos) {
  world();
  const auto video = std::make_shared<KyImageItemModel>(
      std::make_shared<KyFSVideoItem>(makeFile("clip.mp4")->fullPath()));
  KyCreateAlbumTask task;
  task.setImageModels({png("g1.png", 700), png("g2.png", 50), video});
  task.run({}, 1765950000.75);
  ASSERT_EQ(task.status(), KyCreateAlbumTask::kCreated);
  EXPECT_EQ(task.summaryText(), "共精选照片1张视频1个，请前往精选集查看");
  EXPECT_EQ(task.album()->uuid(), "KyGoodImgs_1765950000");
  EXPECT_EQ(task.album()->type(), 8u);

  KyCreateAlbumTask small;
  small.setImageModels({png("g3.png", 50), png("g4.png", 60)});
  small.run();
  EXPECT_EQ(small.status(), KyCreateAlbumTask::kNoSuitableSize);
  EXPECT_EQ(small.errorText(), "找不到合适尺寸的照片，请重新选择");
}

TEST(KyCreateAlbumTask, CancelHandsNothingOver) {
  world();
  const KyPersonImages images{png("x1.png", 600), png("y2.png", 600)};
  KyCreateAlbumTask task;
  task.setPerson(person(images, 3, 9100));
  task.cancel();
  task.run(sameLetter);
  EXPECT_NE(task.status(), KyCreateAlbumTask::kCreated);
  EXPECT_EQ(task.album(), nullptr);
  EXPECT_FALSE(KyModifiedLittleThingCache::sharedCache()
                   .getLittleThingInfo(KyCreateAlbumTask::personAlbumUUID(3, 9100), 4)
                   .has_value());
}
