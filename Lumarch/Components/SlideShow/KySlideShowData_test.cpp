/*
 * Exercises the slide show document through its public calls: defaults, files chosen by style,
 * storage, the media handed to a story, and equality. The tests start from the program's own style
 * list and a logged-out account, because both are process-wide state that shows up in a document's
 * values. Storage goes through save, a wait for the queued writes and then dataOfUUID; a read made
 * before the wait could miss the record.
 */
#include "Lumarch/Components/SlideShow/KySlideShowData.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Cloud/KyCloudServices.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/Components/Story/OvraStoryAsset.h"

namespace {
namespace fs = std::filesystem;
using Slides = KySlideShowData::Slides;

class KySlideShowDataTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    // The program's own list: styles 1, 1401, 1408, 1405, 1404, default 1401.
    KySlideShowEffectDefaultDatas::sharedInstance().setFoldersForTesting({}, HALCYRA_STORY_RESOURCES);
    // The default signature depends on the account, so a name left over from an earlier test would
    // change signInfo.
    KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateNone, {});
  }
  void TearDown() override {
    // ANewDocumentHasTheDefaults ends with an account logged in; the reset keeps that name from
    // reaching tests outside this fixture.
    KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateNone, {});
    KyFSTest::TearDown();
  }
  std::shared_ptr<KyImageItemModel> image(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(write(name)));
  }
  // The helper called decides between picture and video by its node class; the file extension
  // plays no part in that choice here.
  std::shared_ptr<KyImageItemModel> video(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSVideoItem::createNewFileNodeWithURL(write(name)));
  }
  // save only queues its write, so the wait is what lets the read see it. An empty uuid reads back
  // as null, so callers set one first and assert the result before using it.
  static std::shared_ptr<KySlideShowData> roundTrip(const KySlideShowData& doc) {
    doc.save();
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return KySlideShowData::dataOfUUID(doc.uuid());
  }
};

TEST_F(KySlideShowDataTest, ANewDocumentHasTheDefaults) {
  KySlideShowData doc;
  EXPECT_EQ(doc.uuid(), "");
  EXPECT_EQ(doc.title(), "");
  EXPECT_EQ(doc.subtitle(), "");
  EXPECT_EQ(doc.headSignInfo(), "");
  EXPECT_EQ(doc.signType(), 1);
  EXPECT_TRUE(doc.imageList().empty());
  EXPECT_EQ(doc.slideAnimateType(), 1401);
  EXPECT_EQ(doc.iCoverNodeNumber(), 0u);
  EXPECT_EQ(doc.signInfo(), "Design by Pelora");
  // Either wording passes, so the check holds whichever of the two the run yields.
  EXPECT_TRUE(doc.signDescription() == "美好时刻，值得好好纪念" || doc.signDescription() == "Thanks for watching !")
      << doc.signDescription();

  // The name is set before the next document is built, and that document's signature carries it in
  // place of the logged-out text checked above.
  KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateTillo, "小林");
  EXPECT_EQ(KySlideShowData().signInfo(), "Design by 小林");
}

TEST_F(KySlideShowDataTest, StyleFilesFollowTheEffectiveStyle) {
  KySlideShowData doc;
  doc.setSlideAnimateType(1405);
  // The template lies directly in the style's folder, so the parent's name shows which style was
  // resolved without tying the test to the resource root.
  EXPECT_EQ(fs::path(doc.templateFilePath()).parent_path().filename(), "langhuaduoduo");
  EXPECT_EQ(doc.musicFileURL().filename(), "music.m4a");
  EXPECT_TRUE(fs::is_regular_file(doc.filterFilePath()));
  doc.setSlideAnimateType(4242);  // no longer in the list: the default's files
  EXPECT_EQ(fs::path(doc.templateFilePath()).parent_path().filename(), "guangyingushi");
}

TEST_F(KySlideShowDataTest, CodingRoundTripKeepsFieldsAndLeavesOutSlidesWithoutAPath) {
  KySlideShowData doc;
  // The values differ from a new document's defaults (sign type 3 against 1, style 1405 against
  // 1401, cover 77 against 0), so a field lost in coding cannot pass by accident.
  doc.setUuid("album-1");
  doc.setTitle("海边");
  doc.setSubtitle("2024年夏天");
  doc.setHeadSignInfo("封面");
  doc.setSignInfo("Design by me");
  doc.setSignDescription("the end");
  doc.setSignType(KySlideShowData::kSignClosingSlide);
  doc.setSlideAnimateType(1405);
  doc.setICoverNodeNumber(77);
  const auto a = image("a.jpg");
  const auto clip = video("clip.mkv");
  const auto b = image("b.png");
  // The second record has no file and so no path to store. Four slides go in and three come back,
  // which moves the clip from index 2 to 1 and b from 3 to 2.
  doc.imageList() = {a, std::make_shared<KyImageItemModel>(), clip, b};

  const auto back = roundTrip(doc);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->uuid(), "album-1");
  EXPECT_EQ(back->title(), "海边");
  EXPECT_EQ(back->subtitle(), "2024年夏天");
  EXPECT_EQ(back->headSignInfo(), "封面");
  EXPECT_EQ(back->signInfo(), "Design by me");
  EXPECT_EQ(back->signDescription(), "the end");
  // The literal 3 pins the value of kSignClosingSlide; renumbering the constant would change the
  // meaning of stored documents and fails here.
  EXPECT_EQ(back->signType(), 3);
  EXPECT_EQ(back->slideAnimateType(), 1405);
  EXPECT_EQ(back->iCoverNodeNumber(), 77u);
  ASSERT_EQ(back->imageList().size(), 3u);  // the record without a file is gone
  EXPECT_EQ(back->imageList()[0]->filePath(), a->filePath());
  EXPECT_EQ(back->imageList()[2]->filePath(), b->filePath());
  // A stored video comes back as a video, not as a picture.
  EXPECT_TRUE(back->imageList()[1]->videoNode());
  EXPECT_EQ(back->imageList()[1]->nodeType(), KyImageItemModel::kNodeTypeVideo);
  // Compares the restored document with its own copy, so this line covers copy; the round trip is
  // covered by the field checks above.
  EXPECT_TRUE(back->isEqualToData(*back->copy()));
}

TEST_F(KySlideShowDataTest, AnUnknownStyleIsStoredAsTheDefault) {
  KySlideShowData doc;
  doc.setUuid("album-2");
  doc.setSlideAnimateType(9999);
  // The setter keeps the id as given. The replacement happens on the way through storage, where
  // 9999 becomes 1401.
  EXPECT_EQ(doc.storedSlideAnimateType(), 9999);
  const auto back = roundTrip(doc);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->storedSlideAnimateType(), 1401);
}

TEST_F(KySlideShowDataTest, ReadingADocumentWritesNoRecords) {
  const fs::path fresh = write("fresh.jpg");
  KySlideShowData doc;
  doc.setUuid("album-3");
  doc.imageList() = {std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(fresh))};
  const auto back = roundTrip(doc);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->imageList().size(), 1u);
  // A second wait, after the load, gives any write the load might have queued time to land.
  // Without it the missing record below would prove nothing.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto inode = back->imageList()[0]->getIdentifier();
  ASSERT_TRUE(inode);
  EXPECT_FALSE(KyImageItemModel::storedRecordForKey(*inode));

  // A record the database knows is the one a slide gets, with the new node.
  const auto known = KyImageItemModel::recordForNode(KyFSImageItem::createNewFileNodeWithURL(fresh));
  ASSERT_TRUE(known);
  // recordForNode, unlike the load above, does lead to a stored record, and that record can be
  // looked up once the queue has drained.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  ASSERT_TRUE(KyImageItemModel::storedRecordForKey(*inode));
  const auto slide = KySlideShowData::imageItemForPath(fresh.string());
  EXPECT_EQ(slide->getIdentifier(), inode);
  EXPECT_TRUE(slide->fileNode());
}

TEST_F(KySlideShowDataTest, AMissingFileStillGivesASlide) {
  // No file is written under this name, yet the slide and its node are made and keep the path. A
  // non-null node is therefore no proof that the file exists.
  const auto slide = KySlideShowData::imageItemForPath((root() / "gone.jpg").string());
  ASSERT_TRUE(slide);
  ASSERT_TRUE(slide->fileNode());
  EXPECT_EQ(slide->fileNode()->fullPath(), root() / "gone.jpg");
}

TEST_F(KySlideShowDataTest, StoryMediaAreMoviesForEveryVideo) {
  KySlideShowData doc;
  // The slide without a file is left out, so four slides give three assets and c.mov moves from
  // index 3 to 2.
  doc.imageList() = {image("a.jpg"), video("b.mkv"), std::make_shared<KyImageItemModel>(), video("c.mov")};
  const auto assets = doc.imageAssets();
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<OvraStoryPHAsset>(assets[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<OvraStoryAVAsset>(assets[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<OvraStoryAVAsset>(assets[2]));
  EXPECT_EQ(assets[1]->filePath(), (root() / "b.mkv").string());
}

TEST_F(KySlideShowDataTest, EqualityIgnoresOnlyTheSignaturePlacement) {
  const auto a = image("a.jpg");
  const auto b = image("b.jpg");
  // Each call builds a separate document around the same two image records, so a change to one
  // side's fields or list leaves the other side as it was.
  auto base = [&] {
    auto d = std::make_shared<KySlideShowData>();
    d->setUuid("u");
    d->setTitle("t");
    d->setSignDescription("w");
    d->setSlideAnimateType(1401);
    d->imageList() = {a, b};
    return d;
  };
  // The change is applied to the right-hand document only; equal is the result expected against an
  // untouched left one.
  struct Case {
    const char* name;
    std::function<void(KySlideShowData&)> change;
    bool equal;
  };
  // Styles are compared by their effective id: 5555 is not in the list and reads as 1401, which
  // the base already has, while 1405 is listed and so differs.
  const std::vector<Case> cases = {
      {"nothing", [](KySlideShowData&) {}, true},
      {"sign type", [](KySlideShowData& d) { d.setSignType(3); }, true},
      {"unknown style reads as the default", [](KySlideShowData& d) { d.setSlideAnimateType(5555); }, true},
      {"other file", [&](KySlideShowData& d) { d.imageList()[0] = image("c.jpg"); }, false},
      {"uuid", [](KySlideShowData& d) { d.setUuid("v"); }, false},
      {"title", [](KySlideShowData& d) { d.setTitle("T"); }, false},
      {"subtitle", [](KySlideShowData& d) { d.setSubtitle("s"); }, false},
      {"head sign", [](KySlideShowData& d) { d.setHeadSignInfo("h"); }, false},
      {"sign", [](KySlideShowData& d) { d.setSignInfo("x"); }, false},
      {"closing words", [](KySlideShowData& d) { d.setSignDescription("x"); }, false},
      {"style", [](KySlideShowData& d) { d.setSlideAnimateType(1405); }, false},
      {"cover", [](KySlideShowData& d) { d.setICoverNodeNumber(3); }, false},
      {"order", [&](KySlideShowData& d) { d.imageList() = {b, a}; }, false},
      {"fewer slides", [&](KySlideShowData& d) { d.imageList().pop_back(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto left = base();
    auto right = base();
    c.change(*right);
    EXPECT_EQ(left->isEqual(*right), c.equal);
  }
  class Derived : public KySlideShowData {};
  Derived derived;
  derived.setUuid("u");
  EXPECT_FALSE(base()->isEqual(derived));
}

TEST_F(KySlideShowDataTest, StorageNeedsAUuid) {
  KySlideShowData unsaved;
  unsaved.save();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  // The key is the prefix followed by the uuid, so a save without a uuid would show up under the
  // bare prefix.
  EXPECT_TRUE(KyDatabaseManager::sharedDB().objectForKey("slideshow_").isNull());
  EXPECT_FALSE(KySlideShowData::dataOfUUID(""));
  EXPECT_FALSE(KySlideShowData::dataOfUUID("never-saved"));

  KySlideShowData doc;
  doc.setUuid("album-4");
  ASSERT_TRUE(roundTrip(doc));
  // Confirms the key format, without which the null found under the bare prefix would say little.
  EXPECT_FALSE(KyDatabaseManager::sharedDB().objectForKey("slideshow_album-4").isNull());
  // The read comes straight after remove, with no wait in between as there is after save, so the
  // document has to be gone for readers at once.
  doc.remove();
  EXPECT_FALSE(KySlideShowData::dataOfUUID("album-4"));
}

}  // namespace
