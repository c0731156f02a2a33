#include "Lumarch/Components/Story/OvraMusicItem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/NSPathEx.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/media/testing/MediaFiles.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

class OvraMusicItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSPathEx::resetCachesForTesting();
    NSPathEx::destroyFoldersPathFactory();
    folder_ = *NSPathEx::filePathInFolder(NSPathEx::kStoryDataFolderId);
    OvraMusicItem::setTemplateLookup([this](const std::string& id) -> std::optional<OvraMusicItem::TemplateInfo> {
      if (id != "1401") return std::nullopt;
      return OvraMusicItem::TemplateInfo{"光阴故事", (home_.home() / "t1401" / "template.json").string()};
    });
  }
  void TearDown() override {
    OvraMusicItem::setTemplateLookup(nullptr);
    NSPathEx::destroyFoldersPathFactory();
    NSPathEx::resetCachesForTesting();
  }
  platform::testing::TempHome home_;
  std::filesystem::path folder_;
};

TEST_F(OvraMusicItemTest, ANewItemIsNeitherEmptyNorLocalAndLastsOneSecond) {
  OvraMusicItem item;
  EXPECT_FALSE(item.isEmptyItem());
  EXPECT_FALSE(item.isLocalDefaultMusic());
  EXPECT_EQ(item.downloadFilePath(), "");  // no id: no file of its own
  EXPECT_EQ(item.duration(), 1);
  EXPECT_EQ(item.duration(), 1);
}

TEST_F(OvraMusicItemTest, TemplateMusicIsDescribedByItsTemplateAndPlaysItsFile) {
  OvraMusicItem item;
  item.ID = "localMusic7";
  item.templateId = "1401";
  EXPECT_EQ(item.localMusicDescription(), "光阴故事主题默认配乐");
  EXPECT_EQ(item.downloadFilePath(), (home_.home() / "t1401" / "music.m4a").string());
  item.templateId = "9999";
  EXPECT_FALSE(item.localMusicDescription());
  EXPECT_EQ(item.downloadFilePath(), (folder_ / "music" / "localMusic7").string());
}

TEST_F(OvraMusicItemTest, DownloadedMusicLivesInTheStoryDataFolderAndGivesItsLength) {
  OvraMusicItem item;
  item.ID = "m42";
  const auto path = folder_ / "music" / "m42";
  EXPECT_EQ(item.downloadFilePath(), path.string());
  EXPECT_FALSE(item.musicExistInLocal());
  std::filesystem::create_directories(path.parent_path());
  platform::media::testing::MediaSpec spec;
  spec.tones.push_back({440.0, 44100, 2, 2.5});
  ASSERT_TRUE(platform::media::testing::writeMedia(path.string(), "wav", spec));
  EXPECT_TRUE(item.musicExistInLocal());
  EXPECT_EQ(item.duration(), 2);
  for (const char* id : {"../escape", "a/b", "..", ""}) {
    OvraMusicItem bad;
    bad.ID = id;
    EXPECT_EQ(bad.downloadFilePath(), "") << id;
  }
}

TEST_F(OvraMusicItemTest, StartsDictionariesCopiesAndArchives) {
  OvraMusicItem late;
  late.setMusicStartTime(-1);
  late.allowBeginTime = 12;
  EXPECT_EQ(late.musicStartTime(), 12.0);
  EXPECT_EQ(late.musicStartTime(), 12.0);

  platform::Value::Dictionary dic{{"musicId", platform::Value(std::string("m1"))},
                                  {"name", platform::Value(std::string("海风"))},
                                  {"expose", platform::Value(std::string("1"))},
                                  {"templateid", platform::Value(std::string("1401"))}};
  OvraMusicItem fromList(dic);
  EXPECT_EQ(fromList.ID, "m1");
  EXPECT_TRUE(fromList.expose);
  EXPECT_EQ(fromList.templateId, "1401");
  const auto copy = OvraMusicItem::itemWithItem(fromList);
  EXPECT_EQ(copy->name, "海风");
  EXPECT_FALSE(copy->templateId);

  OvraMusicItem::registerClass();
  auto item = std::make_shared<OvraMusicItem>();
  item->ID = "m9";
  item->author = "A";
  item->urlBackup = "u2";
  item->templateId = "1401";
  item->allowBeginTime = 4;
  item->allowEndTime = 30;
  item->backupURL = "https://b";
  item->remoteMusicId = "r9";
  item->isDownloading = true;
  item->setMusicStartTime(-2);
  const auto data = platform::KeyedArchiver::archivedData(platform::Value(std::shared_ptr<platform::Coding>(item)), true);
  ASSERT_TRUE(data);
  auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<OvraMusicItem>(*data, OvraMusicItem::kClassName);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID, "m9");
  EXPECT_EQ(back->author, "A");
  EXPECT_EQ(back->allowEndTime, 30);
  EXPECT_EQ(back->backupURL, "https://b");
  EXPECT_EQ(back->remoteMusicId, "r9");
  EXPECT_TRUE(back->isDownloading);
  EXPECT_EQ(back->duration(), 1);           // written as its getter computed it
  EXPECT_EQ(back->musicStartTime(), 4.0);   // the negative start written as allowBeginTime
  EXPECT_FALSE(back->templateId);
  EXPECT_EQ(back->urlBackup, "");
}

}  // namespace
