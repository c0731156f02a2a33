// The find pages' widget-free logic: the home sections' fill, top-up and pruning, the page stack, numbered
// searches, the suggestion sections and cells, the result tabs and the result page's lists and trash.
#include "Lumarch/UserInterface/FindImages/KyFindImagesPageModels.h"

#include <gtest/gtest.h>

#include <set>

namespace {

KyFindImagesImage img(const std::string& path) { return {path, nullptr}; }

std::vector<std::string> paths(const KyFindImagesImages& images) {
  std::vector<std::string> out;
  for (const auto& image : images) out.push_back(image.path);
  return out;
}

std::vector<KyFindImagesGroup> groups(int count, const std::string& prefix) {
  std::vector<KyFindImagesGroup> out;
  for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(i), {img("/p/" + prefix + std::to_string(i))}});
  return out;
}

// ---- Home sections ----

TEST(KyFindImagesHomeSections, MomentsTopUpRule) {
  struct Case {
    int first, more;
    bool asksMore;
    std::size_t shown;
  };
  // Eleven shown whole with no more asked; ten asks nothing; nine asks and is cut to ten; an empty answer takes the
  // more-dates list as delivered (no cut).
  for (Case c : {Case{11, 0, false, 11}, Case{10, 0, false, 10}, Case{9, 5, true, 10}, Case{0, 11, true, 11},
                 Case{3, 2, true, 5}}) {
    KyFindImagesHomeSections sections;
    int changes = 0;
    sections.setOnChange([&] { ++changes; });
    const bool asks = sections.setMoments(groups(c.first, "m"));
    EXPECT_EQ(asks, c.asksMore) << c.first;
    if (asks) sections.addMoreDates(groups(c.more, "d"));
    EXPECT_EQ(sections.moments().size(), c.shown) << c.first << "+" << c.more;
    EXPECT_EQ(changes, asks ? 2 : 1);
    if (c.first > 0) {
      EXPECT_EQ(sections.moments().front().labelTitle, "m0");
    }
  }
}

// A fake engine: requests wait until the test answers them, in any order.
struct FakeHomeEngine {
  std::function<void(std::optional<std::vector<KyFindImagesGroup>>)> moments, more, others;
  std::function<void(std::optional<std::vector<KyFindImagesPerson>>)> people;
  int sceneCount = 0, moreAsked = 0;
  KyFindImagesHomeSource source() {
    KyFindImagesHomeSource s;
    s.history = [] { return std::vector<std::string>{"2019年", "海边"}; };
    s.people = [this](auto done) { people = std::move(done); };
    s.moments = [this](auto done) { moments = std::move(done); };
    s.moreDates = [this](auto done) {
      ++moreAsked;
      more = std::move(done);
    };
    s.scenes = [this](int count, auto done) {
      sceneCount = count;
      done(std::vector<std::string>{"海滩", "猫"});
    };
    s.others = [this](auto done) { others = std::move(done); };
    return s;
  }
};

TEST(KyFindImagesHomeSections, FillAsksInOrderAndDropsAnswersAfterThePageWent) {
  FakeHomeEngine engine;
  KyFindImagesHomeSections sections;
  auto alive = std::make_shared<int>(0);
  sections.fill(engine.source(), alive);
  EXPECT_EQ(sections.history().size(), 2u);
  EXPECT_EQ(engine.sceneCount, 15);
  EXPECT_EQ(sections.scenes().size(), 2u);
  // Others before moments; moments of four ask for more dates, which top them up.
  engine.others(groups(1, "gif"));
  engine.moments(groups(4, "m"));
  EXPECT_EQ(engine.moreAsked, 1);
  engine.more(groups(8, "d"));
  EXPECT_EQ(sections.moments().size(), 10u);
  EXPECT_EQ(sections.others().size(), 1u);
  // The page went: a late people answer changes nothing.
  alive.reset();
  engine.people(std::vector<KyFindImagesPerson>{{"A", img("/a"), {}}});
  EXPECT_TRUE(sections.people().empty());
}

TEST(KyFindImagesHomeSections, MissingAnswersKeepSectionsAndOthersAppend) {
  KyFindImagesHomeSections sections;
  sections.setPeople(std::vector<KyFindImagesPerson>{{"A", img("/a"), {img("/a")}}});
  sections.setPeople(std::nullopt);
  sections.setPlaces(std::nullopt);
  sections.setScenes(std::nullopt);
  EXPECT_EQ(sections.people().size(), 1u);
  sections.addOthers(groups(1, "gif"));
  sections.addOthers(groups(2, "shot"));
  sections.addOthers(std::nullopt);
  EXPECT_EQ(sections.others().size(), 3u);
  EXPECT_TRUE(sections.setMoments(std::nullopt));  // nothing yet: the more dates are asked for
}

TEST(KyFindImagesHomeSections, AlwaysSixSectionsAndEmptyOnesTakeNoRoom) {
  KyFindImagesHomeSections sections;
  sections.addOthers(groups(2, "o"));  // others arrive before any scene answer
  EXPECT_EQ(sections.countOfSections(), 6);
  EXPECT_EQ(KyFindImagesHomeSections::titleForSection(5), "其他");
  EXPECT_EQ(KyFindImagesHomeSections::titleForSection(6), "");
  EXPECT_TRUE(sections.isEmpty(4));
  EXPECT_EQ(sections.headerHeight(4), 0);
  EXPECT_EQ(sections.sectionInsets(4).left, 0);
  EXPECT_EQ(sections.numberOfItems(5), 2u);
  EXPECT_EQ(sections.headerHeight(5), 30);
  EXPECT_EQ(sections.sectionInsets(5).bottom, 40);
  EXPECT_EQ(sections.tileText(5, 1), "o1");
  EXPECT_EQ(sections.tileText(5, 9), "");
}

TEST(KyFindImagesHomeSections, TileSizesAndMorePeople) {
  KyFindImagesHomeSections sections;
  sections.setHistory({"2019年", std::string(100, 'x')});
  sections.setPeople(std::vector<KyFindImagesPerson>{{"A", img("/a"), {}}});
  auto measure = [](const std::string& text) { return double(text.size()) * 7; };
  EXPECT_DOUBLE_EQ(sections.tileSize(0, 0, measure).width, 7 * std::string("2019年").size() + 30);
  EXPECT_DOUBLE_EQ(sections.tileSize(0, 0, measure).height, 25);
  EXPECT_DOUBLE_EQ(sections.tileSize(0, 1, measure).width, 200);  // capped
  EXPECT_DOUBLE_EQ(sections.tileSize(1, 0, measure).width, 60);
  // One person: that tile is the more-people tile.
  EXPECT_TRUE(sections.isMorePeopleTile(1, 0));
  EXPECT_FALSE(sections.isMorePeopleTile(2, 0));
  EXPECT_TRUE(KyFindImagesHomeSections::showsSectionButton(2));
  EXPECT_TRUE(KyFindImagesHomeSections::showsSectionButton(3));
  EXPECT_FALSE(KyFindImagesHomeSections::showsSectionButton(4));
  EXPECT_TRUE(KyFindImagesHomeSections::showsClearButton(0));
  EXPECT_FALSE(KyFindImagesHomeSections::showsClearButton(1));
}

TEST(KyFindImagesHomeSections, PruningDropsGoneFilesButNeverLibraryPackages) {
  KyFindImagesHomeSections sections;
  sections.setPeople(std::vector<KyFindImagesPerson>{{"kept", img("/here/a.jpg"), {}},
                                                     {"gone", img("/gone/b.jpg"), {}},
                                                     {"lib", img("/L.photoslibrary/c.jpg"), {}}});
  sections.setMoments(std::vector<KyFindImagesGroup>{
      {"m", {img("/here/1.jpg"), img("/gone/2.jpg"), img("/L.photoslibrary/gone.jpg")}}});
  sections.setPlaces(std::vector<KyFindImagesGroup>{{"杭州", {img("/gone/3.jpg")}, true}});
  sections.addOthers(std::vector<KyFindImagesGroup>{{"GIF", {img("/gone/4.gif"), img("/here/5.gif")}}});
  sections.setScenes(std::vector<std::string>{"海滩"});
  auto exists = [](const std::string& path) { return path.rfind("/here/", 0) == 0; };

  const KyFindImagesHomeSections snapshot = sections;  // the copy a background pass works on
  KyFindImagesHomeSections::Pruned pruned = snapshot.pruned(exists);
  EXPECT_EQ(sections.moments()[0].images.size(), 3u);  // the shown lists are untouched until swapped in
  int changes = 0;
  sections.setOnChange([&] { ++changes; });
  sections.applyPruned(std::move(pruned));
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(sections.people().size(), 2u);
  EXPECT_EQ(sections.people()[1].name, "lib");
  EXPECT_EQ(paths(sections.moments()[0].images),
            (std::vector<std::string>{"/here/1.jpg", "/L.photoslibrary/gone.jpg"}));
  ASSERT_EQ(sections.places().size(), 1u);  // a place whose images all went keeps its tile
  EXPECT_TRUE(sections.places()[0].images.empty());
  EXPECT_EQ(paths(sections.others()[0].images), std::vector<std::string>{"/here/5.gif"});
  EXPECT_EQ(sections.scenes().size(), 1u);
}

// Engine answers that arrive while the background pass filters its copy are newer than the copy: they stay, only
// without the files the pass found gone; the lists nothing answered meanwhile take the filtered copies.
TEST(KyFindImagesHomeSections, PruningKeepsAnswersThatArrivedMeanwhile) {
  KyFindImagesHomeSections sections;
  sections.setMoments(std::vector<KyFindImagesGroup>{{"m", {img("/here/1.jpg"), img("/gone/2.jpg")}}});
  sections.setPlaces(std::vector<KyFindImagesGroup>{{"杭州", {img("/gone/3.jpg"), img("/here/4.jpg")}, true}});
  auto exists = [](const std::string& path) { return path.rfind("/here/", 0) == 0; };
  const KyFindImagesHomeSections snapshot = sections;
  KyFindImagesHomeSections::Pruned pruned = snapshot.pruned(exists);
  // Meanwhile: the people and the other files answer, the moments get their more dates.
  sections.setPeople(std::vector<KyFindImagesPerson>{{"A", img("/here/a.jpg"), {}}, {"B", img("/gone/2.jpg"), {}}});
  sections.addMoreDates(std::vector<KyFindImagesGroup>{{"n", {img("/gone/3.jpg"), img("/new/5.jpg")}}});
  sections.addOthers(std::vector<KyFindImagesGroup>{{"GIF", {img("/new/6.gif")}}});
  sections.applyPruned(std::move(pruned));
  ASSERT_EQ(sections.people().size(), 1u) << "B's avatar was found gone";
  EXPECT_EQ(sections.people()[0].name, "A");
  ASSERT_EQ(sections.moments().size(), 2u);
  EXPECT_EQ(paths(sections.moments()[0].images), std::vector<std::string>{"/here/1.jpg"});
  EXPECT_EQ(paths(sections.moments()[1].images), std::vector<std::string>{"/new/5.jpg"});
  EXPECT_EQ(paths(sections.places()[0].images), std::vector<std::string>{"/here/4.jpg"});
  ASSERT_EQ(sections.others().size(), 1u) << "the others answer is kept";
  EXPECT_EQ(paths(sections.others()[0].images), std::vector<std::string>{"/new/6.gif"});
}

TEST(KyFindImagesHomeSections, FaceProgressAsksForPeopleOnlyWhenNoneAndDone) {
  KyFindImagesHomeSections sections;
  int changes = 0;
  sections.setOnChange([&] { ++changes; });
  EXPECT_FALSE(sections.onFaceClusterProgress(false));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(sections.onFaceClusterProgress(true));
  sections.setPeople(std::vector<KyFindImagesPerson>{{"A", img("/a"), {}}});
  changes = 0;
  EXPECT_FALSE(sections.onFaceClusterProgress(true));
  EXPECT_EQ(changes, 0);
}

// ---- Page stack ----

using Kind = KyFindImagesPageStack::Kind;

TEST(KyFindImagesPageStack, BackTakesChildPagesOfTheTopFirst) {
  KyFindImagesPageStack stack;
  const int details = stack.push(Kind::Details);
  const int suggestions = stack.push(Kind::Suggestions);
  const int opened = stack.push(Kind::Person, suggestions);
  EXPECT_EQ(stack.push(Kind::Details, 999), 0);
  EXPECT_EQ(stack.back(), opened);
  EXPECT_EQ(stack.top()->id, suggestions);
  EXPECT_EQ(stack.back(), suggestions);
  EXPECT_EQ(stack.back(), details);
  EXPECT_EQ(stack.back(), std::nullopt);  // then the find page closes
}

TEST(KyFindImagesPageStack, SearchPagesAreReusedOrReplaced) {
  KyFindImagesPageStack stack;
  // A new suggestion page over the home page.
  auto first = stack.showSearchPage(Kind::Suggestions);
  EXPECT_TRUE(first.created);
  const int opened = stack.push(Kind::Details, first.id);
  // The next text reuses it on top and closes what it opened.
  auto again = stack.showSearchPage(Kind::Suggestions);
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.removed, std::vector<int>{opened});
  // Enter: the suggestion page goes, a result page comes.
  auto results = stack.showSearchPage(Kind::Results);
  EXPECT_TRUE(results.created);
  EXPECT_EQ(results.removed, std::vector<int>{first.id});
  ASSERT_EQ(stack.pages().size(), 1u);
  EXPECT_EQ(stack.top()->kind, Kind::Results);
  // A result page under a details page comes back on top; the pages before it go, those after it stay under it.
  const int details = stack.push(Kind::Details);
  auto back = stack.showSearchPage(Kind::Results);
  EXPECT_FALSE(back.created);
  EXPECT_FALSE(back.reused);
  EXPECT_EQ(back.id, results.id);
  EXPECT_TRUE(back.removed.empty());
  ASSERT_EQ(stack.pages().size(), 2u);
  EXPECT_EQ(stack.pages()[0].id, details);
  EXPECT_EQ(stack.top()->id, results.id);
  // A details page opened from the home page, then a suggestion: the details page goes.
  KyFindImagesPageStack other;
  const int tile = other.push(Kind::Details);
  auto suggestion = other.showSearchPage(Kind::Suggestions);
  EXPECT_EQ(suggestion.removed, std::vector<int>{tile});
  EXPECT_EQ(other.pages().size(), 1u);
}

// ---- Types, suggestions, tabs ----

KyFindImagesSearchResult sampleResult() {
  KyFindImagesSearchResult result;
  result[KySearchType::File] = {{"2019年5月1日", {{{img("/f/1"), img("/f/2")}, ""}}}};
  result[KySearchType::Geo] = {{"浙江", {{{img("/g/1")}, "宁波"}, {{img("/g/2"), img("/g/1")}, "杭州"}}}};
  result[KySearchType::Figure] = {{"小明", {{{img("/a/1")}, ""}, {{img("/a/2"), img("/a/1")}, ""}}}};
  return result;
}

TEST(KyFindImagesSearchTypes, TitlesIconsAndBackMapping) {
  for (KySearchType type : kKySearchTypeOrder) EXPECT_EQ(KySearchTypeFromTitle(KySearchTypeTitle(type)), type);
  EXPECT_EQ(KySearchTypeTitle(KySearchType::Scene), "场景");
  EXPECT_EQ(KySearchTypeIconName(KySearchType::Geo), "geo_icon");
  EXPECT_EQ(KySearchTypeFromTitle("其他"), std::nullopt);
}

TEST(KyFindImagesSuggestions, SectionsInFixedOrderAndCellContents) {
  KyFindImagesSuggestions suggestions;
  const auto ticket = suggestions.request("2019");
  ASSERT_TRUE(suggestions.deliver(ticket, sampleResult()));
  ASSERT_EQ(suggestions.sections().size(), 3u);
  EXPECT_EQ(suggestions.sections()[0].type, KySearchType::Figure);
  EXPECT_EQ(suggestions.sections()[1].type, KySearchType::Geo);  // places before files
  EXPECT_EQ(suggestions.sections()[2].type, KySearchType::File);

  auto person = suggestions.item(0, 0);
  EXPECT_TRUE(person.isPerson);
  EXPECT_EQ(person.title, "小明");
  EXPECT_EQ(paths(person.images), (std::vector<std::string>{"/a/1", "/a/2"}));  // both persons, no repeats
  auto place = suggestions.item(1, 0);
  EXPECT_EQ(place.title, "杭州");
  EXPECT_EQ(place.countText, "2张");
  EXPECT_TRUE(place.placeStyle);
  auto file = suggestions.item(2, 0);
  EXPECT_EQ(file.title, "2019年5月1日");
  EXPECT_EQ(file.countText, "2张");
  ASSERT_TRUE(file.cover);
  EXPECT_EQ(file.cover->path, "/f/2");
  EXPECT_FALSE(file.placeStyle);
  EXPECT_EQ(suggestions.item(5, 0).title, "");
  EXPECT_FALSE(suggestions.showsNoResult());
  ASSERT_TRUE(suggestions.deliver(suggestions.request("zzz"), {}));
  EXPECT_TRUE(suggestions.showsNoResult());
}

TEST(KyFindImagesSuggestions, OlderSearchFinishingLastIsDropped) {
  KyFindImagesSuggestions suggestions;
  const auto older = suggestions.request("2019");
  const auto newer = suggestions.request("2019年5月");
  ASSERT_TRUE(suggestions.deliver(newer, sampleResult()));
  EXPECT_FALSE(suggestions.deliver(older, {}));
  EXPECT_EQ(suggestions.sections().size(), 3u);
  EXPECT_EQ(suggestions.inputStr(), "2019年5月");
  const auto waiting = suggestions.request("x");
  suggestions.cancelPending();  // Enter was pressed: the waiting suggestion is void
  EXPECT_FALSE(suggestions.deliver(waiting, {}));
}

TEST(KyFindImagesResultTabs, SuggestionOrderCountsAndFallback) {
  KyFindImagesResultTabs tabs;
  tabs.refresh(sampleResult());
  ASSERT_EQ(tabs.tabs().size(), 3u);
  EXPECT_EQ(tabs.tabs()[0].title, "人物");
  EXPECT_EQ(tabs.tabs()[1].title, "地点");
  EXPECT_EQ(tabs.tabs()[1].countText, "1");  // entries, not images
  EXPECT_EQ(tabs.tabs()[2].iconName, "file_icon");
  EXPECT_EQ(tabs.typeAt(1), KySearchType::Geo);
  EXPECT_EQ(tabs.typeAt(7), KySearchType::File);
  tabs.refresh({});
  EXPECT_TRUE(tabs.tabs().empty());
  EXPECT_EQ(tabs.typeAt(0), KySearchType::File);
}

// ---- Results ----

KyFindImagesSearchResult momentsResult() {
  KyFindImagesSearchResult result;
  result[KySearchType::Moment] = {{"2019年5月1日", {{{img("/m/1"), img("/m/2")}, ""}}},
                                  {"2019年5月2日", {{{img("/m/3")}, ""}}}};
  result[KySearchType::File] = {{"2019年5月1日", {{{img("/m/1")}, ""}}}};
  return result;
}

TEST(KyFindImagesResults, TabPositionSurvivesSearchesAndOlderAnswersAreDropped) {
  KyFindImagesResults results;
  ASSERT_TRUE(results.deliver(results.request("a"), sampleResult()));
  EXPECT_EQ(results.currentSearchType(), KySearchType::Figure);
  results.selectTab(2);
  EXPECT_EQ(results.currentSearchType(), KySearchType::File);
  results.setLastClickedIndexPath({0, 0});
  const auto older = results.request("b");
  const auto newer = results.request("c");
  ASSERT_TRUE(results.deliver(newer, momentsResult()));
  EXPECT_FALSE(results.deliver(older, sampleResult()));
  // Two tabs now; position 2 names none of them, so files show.
  EXPECT_EQ(results.tabs().tabs().size(), 2u);
  EXPECT_EQ(results.currentSearchType(), KySearchType::File);
  EXPECT_FALSE(results.lastClickedIndexPath());  // forgotten at each refresh
  results.selectTab(0);
  EXPECT_EQ(results.currentSearchType(), KySearchType::Moment);
  EXPECT_EQ(results.numberOfSections(), 2u);
  EXPECT_EQ(results.headerTitle(1), "2019年5月2日");
  EXPECT_EQ(results.headerCount(0), 2u);
  ASSERT_TRUE(results.deliver(results.request("none"), {}));
  EXPECT_TRUE(results.showsNoResult());
  EXPECT_TRUE(results.tabs().tabs().empty());
}

TEST(KyFindImagesResults, SelectionCopyDayAndBrowseListFollowTheRecordsSection) {
  KyFindImagesResults results;
  ASSERT_TRUE(results.deliver(results.request("2019年5月"), momentsResult()));
  results.selectTab(0);
  EXPECT_EQ(paths(results.imagesAt({{1, 0}, {0, 1}, {4, 0}})), (std::vector<std::string>{"/m/3", "/m/2"}));
  EXPECT_EQ(paths(results.dayImages({1, 0})), std::vector<std::string>{"/m/3"});
  EXPECT_EQ(paths(results.browseListForOpening({0, 1})), (std::vector<std::string>{"/m/1", "/m/2"}));
  EXPECT_EQ(results.lastClickedIndexPath(), (KyFindImagesResults::IndexPath{0, 1}));
}

TEST(KyFindImagesResults, TrashRemovesEachRecordFromItsOwnSection) {
  KyFindImagesResults results;
  ASSERT_TRUE(results.deliver(results.request("2019年5月"), momentsResult()));
  results.selectTab(0);
  const std::vector<KyFindImagesResults::IndexPath> selection{{0, 0}, {1, 0}, {0, 1}};
  const KyFindImagesImages selected = results.imagesAt(selection);
  // "/m/2" stayed (say, inside a photos library): only the trashed records leave.
  results.removeTrashed(selection, {img("/m/1"), img("/m/3")});
  EXPECT_EQ(results.numberOfSections(), 2u);  // the emptied section stays
  EXPECT_EQ(paths(results.sectionImages(0)), std::vector<std::string>{"/m/2"});
  EXPECT_EQ(results.numberOfItems(1), 0u);
  EXPECT_EQ(results.tabs().tabs()[0].countText, "2");  // counts are not recomputed
  // The stored result keeps the change: the tab shows it again after switching away and back.
  results.selectTab(1);
  results.selectTab(0);
  EXPECT_EQ(paths(results.sectionImages(0)), std::vector<std::string>{"/m/2"});
}

TEST(KyFindImagesResults, TrashingAPlaceImageLeavesEveryClusterOfItsEntry) {
  KyFindImagesResults results;
  ASSERT_TRUE(results.deliver(results.request("浙江"), sampleResult()));
  results.selectTab(1);
  ASSERT_EQ(results.currentSearchType(), KySearchType::Geo);
  EXPECT_EQ(paths(results.sectionImages(0)), (std::vector<std::string>{"/g/1", "/g/2"}));
  results.removeTrashed({{0, 0}}, {img("/g/1")});
  EXPECT_EQ(paths(results.sectionImages(0)), std::vector<std::string>{"/g/2"});
}

}  // namespace
