#include "Lumarch/Components/Story/OvraStoryMission.h"

#include "Lumarch/Components/Story/OvraStoryDataItem.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <gtest/gtest.h>

namespace {

// The story record as the tests give it: the facts themselves.
const OvraMissionStoryFacts* storyFacts = nullptr;

class StoryMissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvraStoryMission::setStoryFactsReader([](const OvraStoryDataItem&) { return *storyFacts; });
  }
  void TearDown() override { OvraStoryMission::setStoryFactsReader({}); }

  // Gives the mission a story record whose facts, as the reader above reports them, are `facts`.
  void giveStory(OvraStoryMission& mission, const OvraMissionStoryFacts& facts) {
    facts_ = facts;
    storyFacts = &facts_;
    mission.setStoryData(OvraStoryDataItem::create());
  }

  static rapidjson::Document report(const OvraStoryMission& mission) {
    const std::string encoded = mission.getExtData();
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    std::string json(encoded.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(json.data()),
                                  reinterpret_cast<const unsigned char*>(encoded.data()),
                                  static_cast<int>(encoded.size()));
    EXPECT_GT(n, 0);
    json.resize(static_cast<std::size_t>(n));
    while (!json.empty() && json.back() == '\0') json.pop_back();  // Base64 padding decodes to zeros
    EXPECT_NE(json.find("\n    \"version\""), std::string::npos) << "pretty-printed";
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    EXPECT_FALSE(doc.HasParseError()) << json;
    return doc;
  }

  OvraMissionStoryFacts facts_;
};

TEST_F(StoryMissionTest, ANewMissionReportsDefaults) {
  OvraStoryMission mission;
  EXPECT_EQ(mission.publishChannel(), -1);
  EXPECT_FALSE(mission.promotion());
  const auto doc = report(mission);
  EXPECT_STREQ(doc["version"].GetString(), "2");
  EXPECT_EQ(std::string(doc["vendor"].GetString()).rfind("ovra-ios-", 0), 0u);
  EXPECT_STREQ(doc["encoder"].GetString(), "VT");
  EXPECT_EQ(doc["target"].GetInt(), 0);
  EXPECT_EQ(doc["opengl"].GetInt(), 3);
  EXPECT_FALSE(doc["song_modify"].GetBool());
  EXPECT_FALSE(doc.HasMember("song_id"));
  EXPECT_FALSE(doc.HasMember("template"));
  const auto& album = doc["album"];
  EXPECT_FALSE(album["status"].GetBool());
  EXPECT_EQ(album["type"].GetInt(), 0);
  EXPECT_STREQ(album["images"].GetString(), "0");
  EXPECT_STREQ(album["videos"].GetString(), "0");
  EXPECT_STREQ(album["desc"].GetString(), "");
  EXPECT_EQ(album["modify"].GetInt(), 0);
  EXPECT_EQ(album["dirs"]["camera"].GetUint(), 0u);
  EXPECT_EQ(album["dirs"]["other_dir"].GetInt(), 0);
  EXPECT_FALSE(album.HasMember("name"));
}

TEST_F(StoryMissionTest, ChannelCodes) {
  const int expected[] = {0, 1, 0, 4, 3, 0, 0, 0, 2, 0};
  for (int channel = 0; channel <= 9; ++channel) EXPECT_EQ(OvraStoryMission::channelCode(channel), expected[channel]);
  OvraStoryMission mission;
  mission.setPublishChannel(8);
  EXPECT_EQ(report(mission)["target"].GetInt(), 2);
}

TEST_F(StoryMissionTest, TheStoryAndTheEditsAreReported) {
  OvraStoryMission mission;
  OvraMissionStoryFacts facts;
  facts.mediaTypes = {1, 1, 2, 3, 5};
  facts.isUserChangeOrder = true;
  facts.isUserDelItem = true;
  facts.isUserEdited = true;
  facts.hasEditMusic = true;
  facts.musicID = "662438";
  facts.title = "海边";
  facts.tagString = "sea";
  facts.storyType = 4;
  giveStory(mission, facts);
  mission.setTargetFps(29.97f);
  mission.setTargetSize({1280.7, 720.2});
  mission.setTargetDuration(12.5f);
  platform::Value::Dictionary ext{{"name", platform::Value("1401")}, {"n", platform::Value(3)},
                                  {"when", platform::Value(platform::Date())}};
  mission.setEngineExt(ext);
  ext.clear();  // the mission keeps its own copy

  std::int32_t videos = -1, photos = -1, live = -1;
  mission.getCountWithVideo(&videos, &photos, &live);
  EXPECT_EQ(videos, 1);
  EXPECT_EQ(photos, 2);
  EXPECT_EQ(live, 1);
  mission.getCountWithVideo(nullptr, &photos, nullptr);
  EXPECT_EQ(mission.getAlbumModifyReport(), 5);

  const auto doc = report(mission);
  EXPECT_EQ(doc["frame_rate"].GetInt(), 29);
  EXPECT_EQ(doc["width"].GetInt(), 1280);
  EXPECT_EQ(doc["height"].GetInt(), 720);
  EXPECT_DOUBLE_EQ(doc["duration"].GetDouble(), 12.5);
  EXPECT_STREQ(doc["song_id"].GetString(), "662438");
  EXPECT_TRUE(doc["song_modify"].GetBool());
  const auto& album = doc["album"];
  EXPECT_STREQ(album["name"].GetString(), "海边");
  EXPECT_STREQ(album["tags"].GetString(), "sea");
  EXPECT_TRUE(album["status"].GetBool());
  EXPECT_EQ(album["type"].GetInt(), 4);
  EXPECT_STREQ(album["images"].GetString(), "2");
  EXPECT_STREQ(album["videos"].GetString(), "2");
  EXPECT_EQ(album["modify"].GetInt(), 5);
  EXPECT_EQ(album["dirs"]["camera"].GetUint(), 5u);
  ASSERT_TRUE(doc.HasMember("template"));
  EXPECT_STREQ(doc["template"]["name"].GetString(), "1401");
  EXPECT_EQ(doc["template"]["n"].GetInt(), 3);
  EXPECT_FALSE(doc["template"].HasMember("when"));  // a date has no JSON form
}

}  // namespace
