#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/CaptionText.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"

namespace anim {
namespace {

std::shared_ptr<bean::BNRandomText> list(const char* name, std::vector<std::string> texts) {
  auto l = std::make_shared<bean::BNRandomText>();
  l->name = name;
  l->texts = std::move(texts);
  return l;
}

TEST(CaptionText, PlaceholdersExpand) {
  const PropertyMap properties{
      {"user", "Ana"}, {"time", "20240105083009"}, {"title", "${user}'s trip"}, {"zz", "${user}"}};
  const RandomTexts none;
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"hi ${user}", "hi Ana"},
      {"${title}", "Ana's trip"},  // "user" comes later in the map: the inserted text is expanded too
      {"${zz}", ""},               // "user" came earlier: it is not, and what is left unresolved is left out
      {"${time}", "20240105083009"},
      {"${time-d0}${time-d1}/${time-M0}${time-M1}", "05/01"},
      {"${nobody}", ""},
      {"a {b} ${c d} ${", "a {b} ${c d} ${"},  // braces that are no placeholder stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expandCaptionText(properties, none, none, c.in), c.out) << c.in;
  EXPECT_EQ(expandCaptionText({}, none, none, "${user}"), "");
  // No date: the opening caption keeps its words and drops the digits it cannot fill.
  EXPECT_EQ(expandCaptionText({}, none, none, "${time-y0}${time-y1}${time-y2}${time-y3}年 夏天"), "年 夏天");
  // A short date gives empty digits where it has none.
  EXPECT_EQ(expandCaptionText({{"time", "2024"}}, none, none, "${time-y3}${time-M0}|"), "4|");
}

TEST(CaptionText, RandomTokensShareOneChoice) {
  const RandomTexts templ{list("a", {"T"})};
  const RandomTexts scene{list("a", {"x", "x"}), list("b", {"y"})};
  EXPECT_EQ(expandCaptionText({}, templ, scene, "${random-a} ${random-a} ${random-b}"), "x x ");
  EXPECT_EQ(expandCaptionText({}, templ, {}, "${random-a}"), "T");
  EXPECT_EQ(expandCaptionText({}, {list("a", {})}, {}, "${random-a}"), "");
}

TEST(CaptionText, TimeVariablesFollowTheLocalZone) {
  const char* saved = getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  PropertyMap properties{{"other", "kept"}};
  fillTimeVariables(properties, 0);
  EXPECT_EQ(properties["time"], "19700101080000");
  EXPECT_EQ(properties["timestamp"], "1970-01-01 08:00:00");
  EXPECT_EQ(properties["weekday"], "星期四");
  EXPECT_EQ(properties["weekidx"], "4");
  EXPECT_EQ(properties["other"], "kept");
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(AnimationAlbum, StoryRecordsFollowTheFrontEndRules) {
  CaptionTexts texts;
  texts.title = "Trip";
  setenv("TZ", "UTC", 1);
  tzset();
  texts.date = 1735639509;  // 2024-12-31 10:05:09 UTC
  const std::vector<StoryMediaRecord> records{
      {"kTempleteItemVideoPrefix_a", true, -1.0f, 0.0f, 95.0f, 0, {}},
      {"kTempleteItemVideoPrefix_b", true, 5.0f, 0.0f, 20.0f, 0, {}},
      {"kTempleteItemVideoPrefix_c", true, 5.0f, 8.0f, 20.0f, 0, {}},
      {"kTempleteItemImagePrefix_d", false, -1.0f, 0.0f, 0.0f, 0, {}},
  };
  std::unique_ptr<AnimationAlbum> items(createAlbumWithStoryItems(records, texts));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->items[0].playLength, 60.0f);
  EXPECT_EQ(items->items[1].playStart, 0.0f);
  EXPECT_EQ(items->items[1].playLength, 20.0f);
  EXPECT_EQ(items->items[2].playStart, 5.0f);
  EXPECT_EQ(items->items[2].playLength, 8.0f);
  EXPECT_EQ(items->items[3].kind, 1);
  EXPECT_EQ(items->items[3].playLength, -1.0f);
  EXPECT_EQ(items->items[3].number, 3);
  EXPECT_EQ(items->properties["user"], "");
  EXPECT_EQ(items->properties["title"], "Trip");
  EXPECT_EQ(items->properties["time"], "20241231100509");
  std::unique_ptr<AnimationAlbum> medias(createAlbumWithStoryMedias(records, CaptionTexts{}));
  EXPECT_EQ(medias->properties["user"], "Pelora");
  EXPECT_EQ(medias->properties.count("time"), 0u);
  EXPECT_EQ(medias->items[1].playStart, 0.0f);  // a section of no length: the whole video
  EXPECT_EQ(createAlbumWithStoryMedias({}, texts), nullptr);
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace anim
