/*
 * Checks the play-style list on the program's own resources and on files laid out in a temporary
 * directory with a resource folder and a downloaded one. The constructor reads the list at once,
 * so a test writes its files first; later changes show only after a reload, which the pack test
 * drives through the main run loop. Lists are built locally except in the last test, which looks
 * at the shared instance.
 */
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {
namespace fs = std::filesystem;
using platform::Value;

// Music has a default so that cases about titles and folders need not name it. The id is always
// written, so the case of an entry without one spells out its own dictionary.
Value style(std::int64_t id, const std::string& title, const std::string& folder, const std::string& music = "m.m4a") {
  return Value(Value::Dictionary{{"id", Value(id)}, {"title", Value(title)}, {"template_path", Value(folder)},
                                 {"music_path", Value(music)}});
}

// The return type has to be void for ASSERT_TRUE to compile. A failed assertion leaves this helper
// only; the calling test goes on.
void writePlist(const fs::path& folder, Value::Array content, std::optional<std::int64_t> defaultSelected) {
  fs::create_directories(folder);
  Value::Dictionary root{{"content", Value(std::move(content))}};
  // Without a default the key is left out altogether, which is the situation the "no default" case
  // needs.
  if (defaultSelected) root["defaultSelected"] = Value(*defaultSelected);
  ASSERT_TRUE(platform::PropertyList::writeFile(folder / KySlideShowEffectDefaultDatas::kPlistName, Value(root),
                                                platform::PlistFormat::Xml));
}

std::vector<std::int64_t> ids(const std::vector<KySlideShowEffectData>& styles) {
  std::vector<std::int64_t> out;
  for (const auto& s : styles) out.push_back(s.identifier());
  return out;
}

// Neither folder is created here, so a test can leave one or both missing. GoogleTest makes a new
// fixture object for each test, which gives each its own directory.
class PlayStyleListTest : public ::testing::Test {
 protected:
  fs::path resources() const { return dir_.path() / "resources"; }
  fs::path downloaded() const { return dir_.path() / "pull" / "slidestorystyle"; }
  kytest::TempDir dir_;
};

TEST_F(PlayStyleListTest, TheProgramsListNamesTheFiveTemplatesWithTheirFiles) {
  KySlideShowEffectDefaultDatas list({}, HALCYRA_STORY_RESOURCES);
  EXPECT_EQ(list.dataOrder(), (std::vector<std::int64_t>{1, 1401, 1408, 1405, 1404}));
  ASSERT_NE(list.defaultSelectedData(), nullptr);
  EXPECT_EQ(list.defaultSelectedData()->identifier(), 1401);
  EXPECT_EQ(list.defaultSelectedData()->title(), "光阴故事");
  // The path functions return a resource path without checking that the file is there, so each
  // style's four files are looked up on disk here.
  for (const auto& s : list.allEffectDatas()) {
    SCOPED_TRACE(s.identifier());
    EXPECT_FALSE(s.title().empty());
    EXPECT_TRUE(fs::is_regular_file(list.templateFilePathWithAnimateType(s.identifier())));
    EXPECT_TRUE(fs::is_regular_file(list.musicFilePathWithAnimateType(s.identifier())));
    EXPECT_TRUE(fs::is_regular_file(list.filterFilePathWithAnimateType(s.identifier())));
    EXPECT_TRUE(fs::is_regular_file(list.imageFilePathWithAnimateType(s.identifier())));
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(HALCYRA_STORY_RESOURCES) / "background.mp3"));
}

TEST_F(PlayStyleListTest, ReadsListsAsWritten) {
  struct Case {
    const char* name;
    Value::Array content;
    std::optional<std::int64_t> defaultSelected;
    std::vector<std::int64_t> order;
    std::optional<std::int64_t> defaultId;
  };
  // In the last case the named default, 1, is itself skipped for its "..", as 2 is for its
  // absolute folder and 3 for its music. Only 4 is left, and it becomes the default as the first
  // remaining entry.
  const std::vector<Case> cases = {
      {"default as named", {style(1, "a", "s/a"), style(2, "b", "s/b")}, 2, {1, 2}, 2},
      {"default naming no style takes the first", {style(7, "a", "s/a"), style(8, "b", "s/b")}, 99, {7, 8}, 7},
      {"no default takes the first", {style(7, "a", "s/a")}, std::nullopt, {7}, 7},
      {"empty list has no default", {}, 1401, {}, std::nullopt},
      {"entry without id is skipped",
       {Value(Value::Dictionary{{"title", Value("x")}, {"template_path", Value("s/x")}}), style(3, "c", "s/c")},
       std::nullopt, {3}, 3},
      {"folders leaving the roots are skipped",
       {style(1, "up", "../elsewhere"), style(2, "abs", "/etc"), style(3, "music up", "s/c", "../../secret"),
        style(4, "ok", "s/d")},
       1, {4}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so it is emptied to keep a case from seeing the files of the
    // one before.
    fs::remove_all(resources());
    writePlist(resources(), c.content, c.defaultSelected);
    KySlideShowEffectDefaultDatas list({}, resources());
    EXPECT_EQ(list.dataOrder(), c.order);
    EXPECT_EQ(list.defaultSelectedId(), c.defaultId);
  }
}

TEST_F(PlayStyleListTest, ALaterEntryWithTheSameIdReplacesTheEarlierOneInBothPlaces) {
  writePlist(resources(), {style(5, "first", "s/one"), style(6, "other", "s/two"), style(5, "second", "s/three")}, 5);
  KySlideShowEffectDefaultDatas list({}, resources());
  EXPECT_EQ(list.dataOrder(), (std::vector<std::int64_t>{5, 6, 5}));
  const auto all = list.allEffectDatas();
  EXPECT_EQ(ids(all), (std::vector<std::int64_t>{5, 6, 5}));
  EXPECT_EQ(all[0].title(), "second");
  EXPECT_EQ(all[2].title(), "second");
  // The folder follows the later entry as well as the title. No template exists at this path; only
  // the choice of s/three over s/one is checked.
  EXPECT_EQ(list.templateFilePathWithAnimateType(5), (resources() / "s/three/template.json").string());
}

TEST_F(PlayStyleListTest, WithoutAListEveryDocumentFallsBackToStyleZero) {
  KySlideShowEffectDefaultDatas list(downloaded(), resources());  // neither folder exists
  EXPECT_TRUE(list.allEffectDatas().empty());
  EXPECT_EQ(list.defaultSelectedData(), nullptr);
  // Nothing can be looked up under this 0, as the next line shows with an empty path.
  EXPECT_EQ(list.effectiveAnimateTypeForType(1401), 0);
  EXPECT_EQ(list.templateFilePathWithAnimateType(0), "");
  EXPECT_EQ(list.musicFilePathWithAnimateType(1401), "");
}

TEST_F(PlayStyleListTest, EffectiveIdIsTheIdWhenKnownElseTheDefault) {
  writePlist(resources(), {style(1, "a", "s/a"), style(1401, "b", "s/b")}, 1401);
  KySlideShowEffectDefaultDatas list({}, resources());
  EXPECT_EQ(list.effectiveAnimateTypeForType(1), 1);
  EXPECT_EQ(list.effectiveAnimateTypeForType(1401), 1401);
  EXPECT_EQ(list.effectiveAnimateTypeForType(9999), 1401);
  // While the list holds styles, 0 is treated like any other unlisted id and gives the default.
  EXPECT_EQ(list.effectiveAnimateTypeForType(0), 1401);
}

TEST_F(PlayStyleListTest, ADownloadedPackLendsOnlyTheFilesItHolds) {
  // The program's styles: every file of both.
  writePlist(resources(), {style(1, "bundled", "s/a")}, 1);
  // s/b is filled too, although the program's list does not name it, so that the pack's style 2
  // has files to borrow.
  for (const char* folder : {"s/a", "s/b"}) {
    for (const char* file : {"template.json", "filter.png", "cover_image.png", "m.m4a"})
      kytest::writeFile(resources() / folder / file, "bundled");
  }
  // The pack: its own list and one style folder holding only a template.
  writePlist(downloaded(), {style(1, "downloaded a", "s/a"), style(2, "downloaded b", "s/b")}, 2);
  kytest::writeFile(downloaded() / "s/b/template.json", "downloaded");

  KySlideShowEffectDefaultDatas list(downloaded(), resources());
  EXPECT_EQ(list.dataOrder(), (std::vector<std::int64_t>{1, 2}));
  // The title shows that the pack's list is in force; the program's list has no style 2.
  EXPECT_EQ(list.defaultSelectedData()->title(), "downloaded b");
  EXPECT_EQ(list.templateFilePathWithAnimateType(2), (downloaded() / "s/b/template.json").string());
  EXPECT_EQ(list.musicFilePathWithAnimateType(2), (resources() / "s/b/m.m4a").string());
  EXPECT_EQ(list.filterFilePathWithAnimateType(2), (resources() / "s/b/filter.png").string());
  EXPECT_EQ(list.imageFilePathWithAnimateType(2), (resources() / "s/b/cover_image.png").string());
  // Style 1 comes from the pack's list, but the pack has no s/a folder, so even its template is
  // taken from the resources.
  EXPECT_EQ(list.templateFilePathWithAnimateType(1), (resources() / "s/a/template.json").string());
}

TEST_F(PlayStyleListTest, PathsNeverLeaveTheirRoot) {
  kytest::writeFile(dir_.path() / "outside.json", "secret");
  fs::create_directories(downloaded() / "s/a");
  // The link itself lies inside the pack and its target exists, so only following it shows that it
  // leads out. The expected answer is the resource path, although nothing was written there.
  fs::create_symlink(dir_.path() / "outside.json", downloaded() / "s/a/template.json");
  KySlideShowEffectDefaultDatas list(downloaded(), resources());
  EXPECT_EQ(list.pathForCMSResource("s/a/template.json"), (resources() / "s/a/template.json").string());
  EXPECT_EQ(list.pathForCMSResource("../outside.json"), "");
  // This path starts with an ordinary folder, so a check of the first step alone would let it
  // through.
  EXPECT_EQ(list.pathForCMSResource("s/../../outside.json"), "");
  EXPECT_EQ(list.pathForCMSResource((dir_.path() / "outside.json").string()), "");
  EXPECT_EQ(list.pathForCMSResource(""), "");
}

TEST_F(PlayStyleListTest, EnablingThePackReloadsOnTheMainQueueThenAnnounces) {
  writePlist(resources(), {style(1, "a", "s/a")}, 1);
  // The pack folder does not exist yet, so the list starts with the single style of the resources.
  KySlideShowEffectDefaultDatas list(downloaded(), resources());
  std::vector<std::int64_t> orderWhenPosted;
  int posts = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(KySlideStoryStyleCMSDataDidChanged, nullptr, [&](const auto&) {
    ++posts;
    // The order is recorded inside the observer, because reading it afterwards would not show
    // whether the reload came before the post.
    orderWhenPosted = list.dataOrder();
  });
  writePlist(downloaded(), {style(3, "c", "s/c"), style(4, "d", "s/d")}, 4);
  list.enableResourceItem(nullptr);
  EXPECT_EQ(list.dataOrder(), std::vector<std::int64_t>{1});  // not before the main queue turns
  // The queued block runs only when the main run loop turns. If the post never arrives, the wait
  // gives up at its limit and the check fails.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return posts == 1; }, 10));
  EXPECT_EQ(orderWhenPosted, (std::vector<std::int64_t>{3, 4}));
  // Null items will do, since the list ignores which item was replaced; a second post is the sign
  // of a second reload.
  list.replaceOldResourceItem(nullptr, nullptr);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return posts == 2; }, 10));
  list.disableResourceItem(nullptr);  // kept until the next start
  EXPECT_EQ(list.defaultSelectedId(), 4);
  // The observer refers to local variables of this test, so it has to be removed before they go
  // out of scope.
  center.removeObserver(token);
}

TEST_F(PlayStyleListTest, TheSharedListHostsOnlyTheSlideStoryStylePack) {
  KySlideShowEffectDefaultDatas::registerAsResourceHost();
  // Type and name must both match: type 3 under another name finds no host, and neither does the
  // right name under type 2.
  EXPECT_EQ(HoxResourceHostFactory::resourceHostWithType(3, "slidestorystyle"),
            static_cast<HoxResourceHost*>(&KySlideShowEffectDefaultDatas::sharedInstance()));
  EXPECT_EQ(HoxResourceHostFactory::resourceHostWithType(3, "other"), nullptr);
  EXPECT_EQ(HoxResourceHostFactory::resourceHostWithType(2, "slidestorystyle"), nullptr);
}

}  // namespace
