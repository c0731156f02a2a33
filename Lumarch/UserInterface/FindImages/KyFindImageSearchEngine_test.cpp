#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchHistoryManager.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Calendar.h"

namespace {

using Nodes = std::vector<std::shared_ptr<KyFSImageItem>>;
using Models = std::vector<std::shared_ptr<KyImageItemModel>>;

// An image node whose original date is fixed (as if read from its EXIF data).
class DatedImage : public KyFSImageItem {
 public:
  DatedImage(const std::filesystem::path& path, platform::Date date) : KyFSImageItem(path), date_(date) {}
  std::optional<platform::Date> originalDate() const override { return date_; }

 private:
  platform::Date date_;
};

// Local time in the zone the test runs in (TZ: Asia/Shanghai, then UTC).
platform::Date at(int y, int m, int d, int h = 12) {
  const platform::Calendar local;
  return *local.date(y, m, d, h);
}

std::shared_ptr<KyFSImageItem> image(const std::string& path, int y, int m, int d, int h = 12) {
  return std::make_shared<DatedImage>(path, at(y, m, d, h));
}

std::shared_ptr<KyImageItemModel> record(int y, int m, int d) {
  auto model = std::make_shared<KyImageItemModel>();
  model->setCreatedDateTime(at(y, m, d));
  return model;
}

std::shared_ptr<KyLocationCluster> city(std::optional<std::string> nation, std::optional<std::string> locality,
                                        std::optional<std::string> recommend, std::optional<std::string> address = {}) {
  auto mark = std::make_shared<KyPlacemark>();
  mark->nation = std::move(nation);
  mark->locality = std::move(locality);
  mark->recommend = std::move(recommend);
  mark->address = std::move(address);
  auto cluster = std::make_shared<KyLocationCluster>();
  cluster->setPlaceMark(mark);
  return cluster;
}

KyFindImageSearchEngine::Countries countries(std::vector<KyCountryCluster::Cities> groups) {
  auto list = std::make_shared<std::vector<std::shared_ptr<const KyCountryCluster>>>();
  for (auto& cities : groups) list->push_back(KyCountryCluster::countryClusterWithCityList(std::move(cities), "", ""));
  return list;
}

template <class T, class Request>
T answerOf(Request request) {
  T answer{};
  bool answered = false;
  request([&](T value) {
    answer = std::move(value);
    answered = true;
  });
  EXPECT_FALSE(answered);  // requests return at once
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, 20));
  return answer;
}

std::vector<std::string> names(const Nodes& nodes) {
  std::vector<std::string> out;
  for (const auto& node : nodes) out.push_back(node->fullPath().filename().string());
  return out;
}

std::vector<std::string> titles(const KyFindImagesDataBeans& beans) {
  std::vector<std::string> out;
  for (const auto& bean : beans) out.push_back(bean->labelTitle);
  return out;
}

// The moments shuffle's source answering 0: each step takes the first entry left, so the order stays.
std::uint32_t zero() { return 0; }

TEST(KyFindImageSearchEngineTextTest, DayTextsFestivalsAndFileNamesInOneTable) {
  KyFindImageSearchEngine::Sources sources;
  const auto images = std::make_shared<const Nodes>(Nodes{
      image("/p/a.jpg", 2019, 5, 1),   image("/p/b.jpg", 2018, 5, 1),  image("/p/c.jpg", 2019, 10, 1, 0),
      image("/p/d.jpg", 2019, 1, 1),   image("/p/e.jpg", 2019, 11, 1), image("/p/f.jpg", 2019, 11, 11, 23),
      image("/p/g.jpg", 2019, 2, 14),  image("/p/h.jpg", 2020, 2, 14), image("/p/i.jpg", 2019, 12, 5),
      image("/p/j.jpg", 2019, 2, 5),   image("/p/k.svg", 2017, 3, 3),
      image("/p/cafe\xCC\x81.jpg", 2016, 7, 7),  // decomposed é
      image("/p/caf\xC3\xA9-2.jpg", 2016, 7, 8),  // composed é
  });
  sources.images = [images] { return images; };
  KyFindImageSearchEngine engine(std::move(sources));
  struct Case {
    std::string text;
    std::vector<std::string> days;   // moments, newest first
    std::vector<std::string> files;  // file-name days
  };
  const Case cases[] = {
      {"2019年", {"2019年12月5日", "2019年11月11日", "2019年11月1日", "2019年10月1日", "2019年5月1日", "2019年2月14日",
                  "2019年2月5日", "2019年1月1日"}, {}},
      {"5月1日", {"2019年5月1日", "2018年5月1日"}, {}},
      // A text starting with a digit needs no digit before it: not 11月1日, 11月11日, 12月5日 or the 11th.
      {"1月1日", {"2019年1月1日"}, {}},
      {"2月5日", {"2019年2月5日"}, {}},
      {"1日", {"2019年11月1日", "2019年10月1日", "2019年5月1日", "2019年1月1日", "2018年5月1日"}, {}},
      {"月1日", {"2019年11月1日", "2019年10月1日", "2019年5月1日", "2019年1月1日", "2018年5月1日"}, {}},
      {"2019年1", {"2019年12月5日", "2019年11月11日", "2019年11月1日", "2019年10月1日", "2019年1月1日"}, {}},
      {"201", {"2019年12月5日", "2019年11月11日", "2019年11月1日", "2019年10月1日", "2019年5月1日",
               "2019年2月14日", "2019年2月5日", "2019年1月1日", "2018年5月1日", "2017年3月3日", "2016年7月8日",
               "2016年7月7日"}, {}},
      {"情人节", {"2020年2月14日", "2019年2月14日"}, {}},  // through the festival's date, in every year
      {"caf\xC3\xA9", {}, {"2016年7月8日", "2016年7月7日"}},    // composed text finds the decomposed name
      {"cafe\xCC\x81", {}, {"2016年7月8日", "2016年7月7日"}},   // and the other way round
      {"a.jpg", {}, {"2019年5月1日"}},
      {"A.JPG", {}, {}},  // case counts
      {"nothing", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const auto result = answerOf<KyFindSearchResult>(
        [&](auto done) { engine.searchAllDataSourceForHomePageWithInputStr(c.text, std::move(done)); });
    std::vector<std::string> days, files;
    for (const auto& [day, nodes] : result.moments) {
      days.push_back(day);
      if (day != "2017年3月3日") {
        EXPECT_FALSE(nodes.empty()) << c.text << " " << day;
      }
    }
    for (const auto& [day, nodes] : result.files) {
      files.push_back(day);
      EXPECT_EQ(nodes.size(), 1u) << c.text;
    }
    EXPECT_EQ(days, c.days) << c.text;
    EXPECT_EQ(files, c.files) << c.text;
    EXPECT_EQ(result.empty(), c.days.empty() && c.files.empty()) << c.text;
  }
}

TEST(KyFindImageSearchEngineTextTest, NodesCarryTheirDayAndSvgLeavesAnEmptyDay) {
  KyFindImageSearchEngine::Sources sources;
  const auto images = std::make_shared<const Nodes>(
      Nodes{image("/p/x.jpg", 2019, 5, 1, 23), image("/p/y.png", 2019, 5, 1, 0), image("/p/z.svg", 2019, 6, 2)});
  sources.images = [images] { return images; };
  KyFindImageSearchEngine engine(std::move(sources));
  const auto result = answerOf<KyFindSearchResult>(
      [&](auto done) { engine.searchAllDataSourceForHomePageWithInputStr("2019年", std::move(done)); });
  ASSERT_EQ(result.moments.size(), 2u);
  EXPECT_EQ(result.moments[0].first, "2019年6月2日");
  EXPECT_TRUE(result.moments[0].second.empty());  // only an svg that day
  EXPECT_EQ(result.moments[1].first, "2019年5月1日");
  EXPECT_EQ(names(result.moments[1].second), (std::vector<std::string>{"x.jpg", "y.png"}));
  for (const auto& node : result.moments[1].second) {
    ASSERT_TRUE(node->createdTime());
    EXPECT_EQ(node->createdTime()->timeIntervalSince1970(), at(2019, 5, 1, 0).timeIntervalSince1970());
  }
}

TEST(KyFindImageSearchEngineTextTest, PersonsPlacesAndScenesComeFromTheirSources) {
  KyFindImageSearchEngine::Sources sources;
  const Models ann1{record(2019, 1, 1)}, ann2{record(2019, 1, 2)};
  std::string personsAskedWith, labelsAskedWith;
  sources.searchPersons = [&](const std::string& text) {
    personsAskedWith = text;
    return std::vector<std::pair<std::string, std::vector<KyFindSearchResult::PersonImages>>>{{"Ann", {ann1, ann2}}};
  };
  const auto beijing1 = city("中国", "北京", "", "北京市朝阳区"), beijing2 = city("中国", "北京", "", "北京市朝阳区");
  const auto paris = city("France", "Paris", "", "Paris");
  const auto groups = countries({{beijing1, paris, beijing2}});
  sources.countries = [groups] { return groups; };
  const Nodes tree{image("/p/tree.jpg", 2019, 1, 1)};
  sources.searchLabels = [&](const std::string& text) {
    labelsAskedWith = text;
    return std::vector<std::pair<std::string, Nodes>>{{"树木", tree}};
  };
  KyFindImageSearchEngine engine(std::move(sources));
  const auto result = answerOf<KyFindSearchResult>(
      [&](auto done) { engine.searchAllDataSourceForHomePageWithInputStr("朝阳", std::move(done)); });
  EXPECT_EQ(personsAskedWith, "朝阳");
  EXPECT_EQ(labelsAskedWith, "朝阳");
  ASSERT_EQ(result.figures.size(), 1u);
  EXPECT_EQ(result.figures[0].second.size(), 2u);  // both persons of the name
  ASSERT_EQ(result.places.size(), 1u);             // one place text, both its cities, in order
  EXPECT_EQ(result.places[0].first, "北京市朝阳区");
  EXPECT_EQ(result.places[0].second, (KyFindSearchResult::Cities{beijing1, beijing2}));
  ASSERT_EQ(result.scenes.size(), 1u);
  EXPECT_EQ(names(result.scenes[0].second), (std::vector<std::string>{"tree.jpg"}));
  EXPECT_TRUE(result.moments.empty());
}

TEST(KyFindImageSearchEngineCalendarTest, MonthAndDayQueries) {
  KyFindImageSearchEngine::Sources sources;
  const auto images = std::make_shared<const Nodes>(Nodes{
      image("/p/a.jpg", 2019, 1, 31, 23), image("/p/b.jpg", 2019, 1, 2, 0), image("/p/c.jpg", 2019, 10, 1),
      image("/p/d.svg", 2019, 1, 9), image("/p/e.jpg", 2019, 1, 2, 9), image("/p/f.jpg", 2018, 1, 2)});
  sources.images = [images] { return images; };
  KyFindImageSearchEngine engine(std::move(sources));
  const auto days = answerOf<std::vector<std::string>>(
      [&](auto done) { engine.searchDatePickerIfExistDataByDate("2019年1月", std::move(done)); });
  EXPECT_EQ(days, (std::vector<std::string>{"2019年1月2日", "2019年1月9日", "2019年1月31日"}));  // not October
  const struct {
    const char* day;
    std::vector<std::string> want;
  } cases[] = {{"2019年1月2日", {"b.jpg", "e.jpg"}}, {"2019年1月9日", {}}, {"2019年1月3日", {}}, {"2019年1月", {}}};
  for (const auto& c : cases) {
    const auto nodes =
        answerOf<Nodes>([&](auto done) { engine.searchDateDataBySingleDayStr(c.day, std::move(done)); });
    EXPECT_EQ(names(nodes), c.want) << c.day;
  }
}

TEST(KyFindImageSearchEngineHomeTest, MomentsTitleDedupAndCap) {
  KyFindImageSearchEngine::Sources sources;
  std::vector<std::shared_ptr<KyPickedLittleThing>> albums;
  const auto album = [&](int y, int m, int d, Models images) {
    auto thing = std::make_shared<KyPickedLittleThing>(std::move(images), "u" + std::to_string(albums.size()), 2);
    thing->setDate(at(y, m, d, 10));
    albums.push_back(thing);
  };
  album(2019, 2, 5, {record(2019, 2, 5), record(2019, 2, 6)});  // the spring festival of 2019
  album(2019, 2, 5, {record(2019, 2, 5)});                      // same title: dropped
  album(2019, 4, 10, {record(2019, 4, 10)});
  album(2019, 4, 11, {record(2019, 3, 1)});  // no image of the album's own day
  album(2019, 4, 16, {});
  sources.albums = [albums] { return albums; };
  const auto groups = countries({{city("中国", "杭州", "西湖")}, {}, {city("中国", "苏州", "")}});
  sources.countries = [groups] { return groups; };
  sources.personsForFindImages = [] {
    return std::map<std::string, KyFindImageSearchEngine::PersonImages>{{"Ann", {record(2019, 1, 1)}}};
  };
  sources.random = zero;
  KyFindImageSearchEngine engine(sources);
  const auto beans = answerOf<KyFindImagesDataBeans>(
      [&](auto done) { engine.momentDataSourceForFindHomePagewithBlock(std::move(done)); });
  // Album titles go by the album's place in the list (the dropped one counts), cities by theirs.
  EXPECT_EQ(titles(beans), (std::vector<std::string>{"2019的春节", "2019年4月10日的印象时刻", "2019年4月11日的纪念",
                                                     "回眸2019年4月16日", "在西湖的回忆", "苏州的印象时刻",
                                                     "与Ann的时光"}));
  ASSERT_EQ(beans.size(), 7u);
  EXPECT_EQ(beans[0]->dataType, KyFindImagesDataBean::kDay);
  EXPECT_EQ(beans[0]->imageModels()->size(), 1u);  // only the images of the album's day
  EXPECT_TRUE(beans[2]->imageModels()->empty());
  EXPECT_EQ(beans[4]->dataType, KyFindImagesDataBean::kCity);
  EXPECT_EQ(beans[6]->dataType, KyFindImagesDataBean::kPerson);

  // Eleven and more entries: exactly eleven; the injected source decides the order.
  for (int d = 1; d <= 10; ++d) album(2018, 6, d + 10, {});
  sources.albums = [albums] { return albums; };
  std::atomic<int> calls{0};
  sources.random = [&calls] { return std::uint32_t(calls++ == 0 ? 1 : 0); };
  KyFindImageSearchEngine many(sources);
  const auto capped = answerOf<KyFindImagesDataBeans>(
      [&](auto done) { many.momentDataSourceForFindHomePagewithBlock(std::move(done)); });
  ASSERT_EQ(capped.size(), 11u);
  EXPECT_EQ(capped[0]->labelTitle, "2019年4月10日的印象时刻");  // the second entry was taken first
  EXPECT_EQ(capped[1]->labelTitle, "2019的春节");
}

TEST(KyFindImageSearchEngineHomeTest, BusiestDaysPlacesPeopleScenesAndOthers) {
  KyFindImageSearchEngine::Sources sources;
  Nodes nodes;
  // Day d of March 2019 has d images; the 13th only svg files.
  for (int d = 1; d <= 12; ++d)
    for (int i = 0; i < d; ++i) nodes.push_back(image("/p/" + std::to_string(d) + "-" + std::to_string(i) + ".jpg", 2019, 3, d));
  for (int i = 0; i < 20; ++i) nodes.push_back(image("/p/v" + std::to_string(i) + ".svg", 2019, 3, 13));
  int day = 0;
  for (const char* name : {"a.psd", "b.ai", "c.sketch", "d.gif", "e.GIF", "f.psd"})
    nodes.push_back(image(std::string("/d/") + name, 2019, 4, ++day));
  const auto images = std::make_shared<const Nodes>(nodes);
  sources.images = [images] { return images; };
  const auto groups = countries({{city("中国", "杭州", ""), city("中国", "杭州", "西湖")}, {city("France", "Paris", "")}});
  sources.countries = [groups] { return groups; };
  KyFindImageSearchEngine::Persons persons(12);
  sources.figureModels = [persons] { return persons; };
  std::vector<std::string> pruned;
  sources.avx2supported = [] { return true; };
  sources.topLabels = [](int count) { return std::vector<std::string>(std::size_t(count), "树"); };
  sources.fileItemWithLabel = [&pruned](const std::string& label) {
    pruned.push_back(label);
    return Nodes{};
  };
  sources.screenShots = [] { return Models{record(2019, 1, 1)}; };
  KyFindImageSearchEngine engine(sources);

  const auto busiest = answerOf<KyFindImagesDataBeans>(
      [&](auto done) { engine.getMoreDateDataSourceForHomePageWithCompleteBlock(std::move(done)); });
  EXPECT_EQ(titles(busiest), (std::vector<std::string>{"在2019年3月13日的回忆", "2019年3月12日的印象时刻", "回首在2019年3月11日",
                                                       "在2019年3月10日的回忆", "2019年3月9日的印象时刻", "回首在2019年3月8日",
                                                       "在2019年3月7日的回忆", "2019年3月6日的印象时刻", "回首在2019年3月5日",
                                                       "在2019年3月4日的回忆"}));
  EXPECT_TRUE(busiest[0]->fileNodes()->empty());  // svg files count but show nothing
  EXPECT_EQ(busiest[1]->fileNodes()->size(), 12u);
  ASSERT_TRUE(busiest[1]->date);
  EXPECT_EQ(busiest[1]->date->timeIntervalSince1970(), at(2019, 3, 12, 0).timeIntervalSince1970());

  const auto places = answerOf<KyFindImagesDataBeans>(
      [&](auto done) { engine.geoDataSourceForFindHomePagewithBlock(std::move(done)); });
  EXPECT_EQ(titles(places), (std::vector<std::string>{"杭州", "杭州•西湖", "FranceParis"}));

  const auto people = answerOf<KyFindImageSearchEngine::Persons>(
      [&](auto done) { engine.figureDataSourceForFindHomePagewithBlock(std::move(done)); });
  EXPECT_EQ(people.size(), 10u);

  const auto scenes = answerOf<std::vector<std::string>>(
      [&](auto done) { engine.sceneDataSourceForFindHomePage(3, std::move(done)); });
  EXPECT_EQ(scenes, (std::vector<std::string>(3, "树")));
  EXPECT_EQ(pruned.size(), 3u);

  const auto others = answerOf<KyFindImagesDataBeans>(
      [&](auto done) { engine.othersDataSourceForFindHomePageWithCompleteBlock(std::move(done)); });
  EXPECT_EQ(titles(others), (std::vector<std::string>{"设计稿", "表情包", "设计稿", "设计稿", "截图"}));  // ai gif psd sketch
  EXPECT_EQ(names(*others[1]->fileNodes()), (std::vector<std::string>{"d.gif"}));  // extensions are exact
  EXPECT_EQ(names(*others[2]->fileNodes()), (std::vector<std::string>{"a.psd", "f.psd"}));
  EXPECT_EQ(others[4]->imageModels()->size(), 1u);

  // Without AVX2 no scene; without screenshots no "截图"; without design files nothing else.
  sources.avx2supported = [] { return false; };
  sources.screenShots = {};
  sources.images = [] { return std::make_shared<const Nodes>(Nodes{image("/p/a.jpg", 2019, 1, 1)}); };
  KyFindImageSearchEngine bare(sources);
  EXPECT_TRUE(answerOf<std::vector<std::string>>(
                  [&](auto done) { bare.sceneDataSourceForFindHomePage(15, std::move(done)); })
                  .empty());
  EXPECT_TRUE(answerOf<KyFindImagesDataBeans>(
                  [&](auto done) { bare.othersDataSourceForFindHomePageWithCompleteBlock(std::move(done)); })
                  .empty());
}

TEST(KyFindImagesSearchHistoryTest, KeepsTheLastFiveOldestFirst) {
  platform::UserDefaults defaults("findimages-history-test");
  defaults.removeObjectForKey(KyFindImagesSearchHistoryManager::kHistoryKey);
  KyFindImagesSearchHistoryManager history(defaults);
  int posted = 0;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_FindImagesDataClusterNotification, nullptr, [&](const platform::Notification&) { ++posted; });
  EXPECT_FALSE(history.getSearchHistoryData());
  for (const char* text : {"a", "b", "c", "d", "e", "f"}) history.addDataWithSearchStr(text);
  EXPECT_EQ(*history.getSearchHistoryData(), (std::vector<std::string>{"b", "c", "d", "e", "f"}));
  history.addDataWithSearchStr("c");  // kept in its place, still announced
  EXPECT_EQ(*history.getSearchHistoryData(), (std::vector<std::string>{"b", "c", "d", "e", "f"}));
  EXPECT_EQ(posted, 7);
  history.addDataWithSearchStr("");
  EXPECT_EQ(history.getSearchHistoryData()->back(), "");
  history.clearHistoryData();
  EXPECT_EQ(*history.getSearchHistoryData(), std::vector<std::string>{});
  EXPECT_EQ(posted, 9);
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
