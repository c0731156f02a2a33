#include "Lumarch/Components/Story/OvraTempleteManager.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Story/OvraMusicItem.h"
#include "Lumarch/Components/Story/OvraStoryDataItem.h"
#include "Lumarch/Components/Story/OvraStoryMission.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/Components/Story/OvraStoryRender.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/ZipWriter.h"
#include "platform/system/testsupport/ZipContents.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> ids(const std::vector<OvraTemplateDataPtr>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry->templeteid);
  return out;
}

// A bundle with the built-in templates' files and a template folder; counts the change notifications.
class TemplateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_.path() / "share";
    folder_ = dir_.path() / "cache" / "halcyra" / "template";
    for (const char* word : {"original", "guangyingushi", "zhaopiansizhi", "langhuaduoduo", "caisexuanwo"}) {
      writeText(bundle_ / "res" / "template" / "templates" / word / "template.json", "{}");
    }
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        OvraTempleteManager::kDataChangedNotification, nullptr, [this](const platform::Notification&) { ++posts_; });
  }
  void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

  void writeIndex(Value::Array entries) {
    fs::create_directories(folder_);
    ASSERT_TRUE(platform::PropertyList::writeFile(folder_ / OvraTempleteManager::kIndexFileName,
                                                  Value(std::move(entries)), platform::PlistFormat::Xml));
  }
  Value readIndex() { return platform::PropertyList::readFile(folder_ / OvraTempleteManager::kIndexFileName).value(); }

  platform::testing::TempDir dir_;
  fs::path bundle_;
  fs::path folder_;
  int posts_ = 0;
  platform::NotificationCenter::Token token_;
};

TEST_F(TemplateManagerTest, WithoutAnIndexTheBuiltInsAreTheList) {
  OvraTempleteManager manager(bundle_, folder_);
  EXPECT_EQ(ids(manager.templetes()), (std::vector<std::string>{"1", "1401", "1408", "1405", "1404"}));
  EXPECT_EQ(manager.defaultTemplete()->templeteid, "1");
  ASSERT_TRUE(manager.templeteWithId("1405"));
  EXPECT_EQ(manager.templeteWithId("1405")->name, "浪花朵朵");
  EXPECT_EQ(manager.templeteWithId("1405")->musicId, "662438");
  EXPECT_EQ(manager.templeteWithId("1401")->width, 1280);
  EXPECT_EQ(manager.templeteWithId("1401")->path,
            (bundle_ / "res/template/templates/guangyingushi/template.json").string());
  EXPECT_FALSE(manager.templeteWithId("1401")->coverImage);  // no icon in this bundle; the entry stays
  EXPECT_FALSE(manager.templeteWithId("9999"));
  EXPECT_FALSE(manager.templeteWithId("1")->downloadUrl);
  EXPECT_EQ(posts_, 0);
  EXPECT_FALSE(fs::exists(folder_ / OvraTempleteManager::kIndexFileName));
  EXPECT_EQ(manager.folderForTemplete(*manager.templeteWithId("1404")), folder_.string() + "/1404_7");
  EXPECT_EQ(manager.pathForTemplete(*manager.templeteWithId("1404")), folder_.string() + "/1404_7/template.json");
  EXPECT_EQ(manager.downloadPathForTemplete(*manager.templeteWithId("1404")), folder_.string() + "/1404.zip");
  struct stat st {};
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TemplateManagerTest, AnOlderCachedEntryTakesTheBuiltInAndTheIndexIsRewritten) {
  writeIndex({Value::Dictionary{{"id", Value(1401)}, {"name", Value("别的")}, {"version", Value(2)},
                                {"path", Value((folder_ / "1401_2/template.json").string())}}});
  OvraTempleteManager manager(bundle_, folder_);
  const auto list = manager.templetes();
  ASSERT_EQ(ids(list), std::vector<std::string>{"1401"});
  EXPECT_EQ(list[0]->name, "光阴故事");
  EXPECT_EQ(list[0]->version, 3);
  EXPECT_EQ(list[0]->width, 1280);
  EXPECT_EQ(list[0]->height, 720);
  EXPECT_EQ(list[0]->musicId, "102295896");
  EXPECT_TRUE(list[0]->isDownloaded());
  EXPECT_EQ(posts_, 1);
  const Value index = readIndex();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at(0).valueForKey("id").stringValue(), "1401");
  EXPECT_EQ(index.at(0).valueForKey("version").int64Value(), 3);
}

TEST_F(TemplateManagerTest, ANewerCachedEntryKeepsItsOwnFields) {
  writeIndex({Value::Dictionary{{"id", Value("1401")}, {"name", Value("新版")}, {"version", Value(4)},
                                {"path", Value((folder_ / "1401_4/template.json").string())}}});
  OvraTempleteManager manager(bundle_, folder_);
  const auto list = manager.templetes();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->name, "新版");
  EXPECT_EQ(list[0]->version, 4);
  EXPECT_EQ(list[0]->path, "");
  EXPECT_FALSE(manager.randomTemplete());
}

TEST_F(TemplateManagerTest, AnEmptyOrDamagedIndexChangesNothing) {
  for (const std::string& content : {std::string("not a plist"), std::string()}) {
    if (content.empty()) {
      writeIndex({});
    } else {
      writeText(folder_ / OvraTempleteManager::kIndexFileName, content);
    }
    OvraTempleteManager manager(bundle_, folder_);
    EXPECT_EQ(manager.templetes().size(), 5u);
  }
  EXPECT_EQ(posts_, 0);
}

// Entries without an id or a name are dropped; a path only counts inside the template folder.
TEST_F(TemplateManagerTest, IndexEntriesAreCheckedBeforeTheyCount) {
  writeText(folder_ / "77_1" / "template.json", "{}");
  writeText(dir_.path() / "elsewhere" / "template.json", "{}");
  fs::create_directory_symlink(dir_.path() / "elsewhere", folder_ / "88_1");
  writeIndex({
      Value::Dictionary{{"name", Value("no id")}, {"version", Value(1)}},
      Value::Dictionary{{"id", Value("5")}, {"version", Value(1)}},
      Value::Dictionary{{"id", Value("77")}, {"name", Value("下载")}, {"version", Value(1)},
                        {"path", Value((folder_ / "77_1/template.json").string())}},
      Value::Dictionary{{"id", Value("88")}, {"name", Value("外面")},
                        {"path", Value((dir_.path() / "elsewhere/template.json").string())}},
      Value::Dictionary{{"id", Value("89")}, {"name", Value("链接")},
                        {"path", Value((folder_ / "88_1/template.json").string())}},
      Value::Dictionary{{"id", Value("90")}, {"name", Value("上级")},
                        {"path", Value((folder_ / "../template/../../elsewhere/template.json").string())}},
  });
  OvraTempleteManager manager(bundle_, folder_);
  const auto list = manager.templetes();
  ASSERT_EQ(ids(list), (std::vector<std::string>{"77", "88", "89", "90"}));
  EXPECT_TRUE(list[0]->isDownloaded());
  EXPECT_FALSE(list[1]->isDownloaded());
  EXPECT_FALSE(list[2]->isDownloaded());
  EXPECT_FALSE(list[3]->isDownloaded());
  EXPECT_EQ(manager.randomTemplete(), list[0]);
  EXPECT_EQ(readIndex().size(), 4u);
}

TEST_F(TemplateManagerTest, CaptionsStartEmptyAndKeepWhatIsSet) {
  OvraTempleteManager manager(bundle_, folder_);
  EXPECT_FALSE(manager.currentTitle());
  EXPECT_FALSE(manager.currentDate());
  manager.setCurrentHeadUserSign("头");
  manager.setCurrentUserSign("签名");
  manager.setCurrentTitle("标题");
  manager.setCurrentSubtitle("副标题");
  manager.setCurrentWords("话");
  EXPECT_EQ(manager.currentTitle(), "标题");
  EXPECT_EQ(manager.currentSubtitle(), "副标题");
  EXPECT_EQ(manager.currentUserSign(), "签名");
  EXPECT_EQ(manager.currentHeadUserSign(), "头");
  EXPECT_EQ(manager.currentWords(), "话");
  anim::CaptionTexts texts = manager.captionTexts();
  EXPECT_EQ(texts.headUser, "头");
  EXPECT_EQ(texts.user, "签名");
  EXPECT_EQ(texts.title, "标题");
  EXPECT_EQ(texts.subtitle, "副标题");
  EXPECT_EQ(texts.words, "话");
  EXPECT_FALSE(texts.date);
  manager.setCurrentDate(platform::Date::fromTimeIntervalSince1970(1700000000.5));
  EXPECT_EQ(manager.captionTexts().date, 1700000000);
  int called = 0;
  manager.downloadTemplete(manager.defaultTemplete(), [&] { ++called; });
  EXPECT_EQ(called, 0);
}

TEST_F(TemplateManagerTest, AnArchiveOfOneFolderIsUnpackedIntoTheDestination) {
  OvraTempleteManager manager(bundle_, folder_);
  writeText(dir_.path() / "src" / "template.json", "{\"v\":1}");
  writeText(dir_.path() / "src" / "pics" / "a.png", "png");
  auto writer = platform::ZipWriter::create(dir_.path() / "t.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addFolder(dir_.path() / "src", "1401_9"));
  ASSERT_TRUE(writer->close());
  const std::string dest = manager.templatePath() + "/1401_9";
  writeText(fs::path(dest) / "template.json", "old");
  // Several entries (the folder and its files): one folder entry alone is what triggers the move up.
  const auto several = manager.unZipFile((dir_.path() / "t.zip").string(), dest);
  ASSERT_TRUE(several);
  EXPECT_EQ(several->front(), dest + "/1401_9/");
  EXPECT_TRUE(fs::exists(fs::path(dest) / "1401_9" / "template.json"));

  const std::string dest2 = manager.templatePath() + "/one";
  ASSERT_TRUE(platform::testing::writeRawZip(dir_.path() / "one.zip", {{"inner/", ""}}));
  writeText(fs::path(dest2) / "inner" / "template.json", "x");  // what an earlier unpack left
  const auto one = manager.unZipFile((dir_.path() / "one.zip").string(), dest2);
  ASSERT_TRUE(one);
  // The folder is moved up: whatever the folder held inside the destination is now at its top.
  EXPECT_FALSE(fs::exists(fs::path(dest2) / "inner"));
  EXPECT_EQ(*one, std::vector<std::string>{dest2 + "/template.json"});

  EXPECT_FALSE(manager.unZipFile((dir_.path() / "missing.zip").string(), dest));
  for (const auto& item : fs::directory_iterator(folder_)) {
    EXPECT_EQ(item.path().filename().string().find(".unzip-"), std::string::npos) << item.path();
  }
}

TEST_F(TemplateManagerTest, HostileArchivesLeaveTheDestinationAlone) {
  OvraTempleteManager manager(bundle_, folder_);
  const std::string dest = manager.templatePath() + "/evil_1";
  writeText(fs::path(dest) / "template.json", "kept");
  const std::vector<std::vector<platform::testing::RawZipEntry>> archives = {
      {{"template.json", "new"}, {"../../escaped.txt", "x"}},
      {{"template.json", "new"}, {"/tmp/escaped.txt", "x"}},
      {{"template.json", "new"}, {"link", "/etc/passwd", S_IFLNK | 0777}},
  };
  for (const auto& entries : archives) {
    ASSERT_TRUE(platform::testing::writeRawZip(dir_.path() / "h.zip", entries));
    EXPECT_FALSE(manager.unZipFile((dir_.path() / "h.zip").string(), dest));
    fs::remove(dir_.path() / "h.zip");
  }
  std::ifstream in(fs::path(dest) / "template.json");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "kept");
  EXPECT_FALSE(fs::exists(folder_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(fs::path(dest) / "link"));
}

// The program trusts shaders under its resources only: a template unpacked into the cache is not trusted.
TEST_F(TemplateManagerTest, CachedTemplatesAreNotTrusted) {
  OvraTempleteManager manager(bundle_, folder_);
  const auto policy = anim::trustFolders({(bundle_ / "res").string()});
  writeText(fs::path(manager.templatePath()) / "1401_9" / "shader.fs", "void main(){}");
  writeText(bundle_ / "res" / "template" / "templates" / "original" / "shader.fs", "void main(){}");
  EXPECT_FALSE(policy(manager.templatePath() + "/1401_9/shader.fs"));
  EXPECT_TRUE(policy((bundle_ / "res/template/templates/original/shader.fs").string()));
}

}  // namespace

// The start-up hooks: story albums take the shared manager's captions, a template's own music is named after the
// template, and render missions read the story record.
TEST(TemplateManagerHooksTest, StartUpHooksReachTheBridgeTheMusicAndTheMissions) {
  OvraTempleteManager::installHooks();
  OvraTempleteManager& manager = OvraTempleteManager::sharedInstance();
  const auto title = manager.currentTitle();
  manager.setCurrentTitle(std::string("海边一日"));
  auto source = std::make_shared<OvraStoryMediaSource>();
  source->filePath = "kTempleteItemImagePrefix_a";
  OvraStoryMedia media;
  media.fillItemData(source);
  OvraStoryBridge bridge;
  anim::AnimationAlbum* album = bridge.createAlbumWithStoryMedias({media});
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->properties["title"], "海边一日");
  bridge.deleteAlbum(album);
  // A story with captions of its own (a folder's, in the story tool) keeps them whatever the slide show set.
  anim::CaptionTexts own;
  own.title = "壁纸";
  album = bridge.createAlbumWithStoryMedias({media}, &own);
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->properties["title"], "壁纸");
  bridge.deleteAlbum(album);
  OvraStoryRenderBridge renderBridge;
  renderBridge.setCaptionTexts(own);
  OvraStoryRenderBridge::setItemRecords([](const std::vector<std::shared_ptr<OvraStoryItem>>&) {
    anim::StoryMediaRecord record;
    record.key = "kTempleteItemImagePrefix_a";
    return std::vector<anim::StoryMediaRecord>{record};
  });
  album = renderBridge.createAlbumWithStoryItems({});
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->properties["title"], "壁纸") << "the off-line render and its movie too";
  renderBridge.deleteAlbum(album);
  OvraStoryRenderBridge::setItemRecords({});
  manager.setCurrentTitle(title);

  OvraMusicItem music;
  music.ID = "localMusic_1401";
  music.templateId = "1401";
  EXPECT_EQ(music.localMusicDescription(), std::optional<std::string>("光阴故事主题默认配乐"));
  music.templateId = "no-such-template";
  EXPECT_EQ(music.localMusicDescription(), std::nullopt);

  auto story = OvraStoryDataItem::create();
  story->title = "Weekend";
  story->isUserAddItem = true;
  story->results->push_back(std::make_shared<OvraStoryPHAsset>("/photos/a.jpg"));
  OvraStoryMission mission;
  mission.setStoryData(story);
  const std::string encoded = mission.getExtData();
  std::string json(encoded.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(json.data()),
                                reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
  ASSERT_GT(n, 0);
  EXPECT_NE(json.find("Weekend"), std::string::npos) << json;
  const OvraMissionStoryFacts facts = OvraStoryMission::storyFactsOf(*story);
  EXPECT_TRUE(facts.isUserAddItem);
  EXPECT_EQ(facts.mediaTypes, std::vector<std::int64_t>{1});

  OvraStoryBridge::setCaptionTextsProvider({});
  OvraMusicItem::setTemplateLookup({});
  OvraStoryMission::setStoryFactsReader({});
}

// The built-in templates' pictures as shipped (drawn by tools/storyassets): none is speckle noise, where about every
// other pair of neighbouring pixels jumps by more than 32 levels, nor shows it around a photo (a fifth of the pairs).
// Soft textures, gradients, frames and the landscapes' edges stay under 3 %.
TEST(BuiltInTemplatePicturesTest, NoneIsSpeckleNoise) {
  const fs::path templates = fs::path(HALCYRA_STORY_RESOURCES) / "res" / "template";
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(templates)) {
    if (entry.path().extension() != ".png") continue;
    const std::optional<platform::Bitmap> bitmap = platform::decodeImageAtPath(entry.path());
    ASSERT_TRUE(bitmap && !bitmap->isNull()) << entry.path();
    ++pictures;
    std::size_t pairs = 0, jumps = 0;
    for (int y = 0; y < bitmap->height; ++y) {
      for (int x = 1; x < bitmap->width; ++x) {
        const std::uint8_t* a = bitmap->pixel(x - 1, y);
        const std::uint8_t* b = bitmap->pixel(x, y);
        if (a[3] < 128 || b[3] < 128) continue;
        ++pairs;
        int step = 0;
        for (int c = 0; c < 3; ++c) step = std::max(step, std::abs(a[c] - b[c]));
        jumps += step > 32;
      }
    }
    EXPECT_LT(static_cast<double>(jumps), 0.1 * static_cast<double>(pairs))
        << entry.path() << ": " << jumps << " of " << pairs << " neighbouring pixels jump";
  }
  EXPECT_GT(pictures, 10);
}
