/*
 * Answers the requests of an image finder: titled groups for a home page, a text search over days,
 * file names, people, places and labels, and day lookups for a calendar. A request reads its
 * inputs on the calling thread, meant to be the main one, does its work on a global queue and
 * delivers on the main queue. Image-based requests reduce the images to path-and-day rows, write
 * those to an in-memory SQLite database of their own, and read them back as groups, day texts or
 * file nodes. The tables hold days as text, so a map from text to day travels along for sorting
 * and for restoring dates. Workers capture their data and callables, not the engine, so requests
 * can overlap and share no database.
 */
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/Value.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/sqlite/SqliteDatabase.h"
#include "platform/sqlite/SqliteDatabaseQueue.h"
#include "platform/sqlite/SqliteResultSet.h"
#include "platform/system/Calendar.h"
#include "platform/system/Collation.h"

namespace {

using FileNodes = KyFindImageSearchEngine::FileNodes;
using Beans = KyFindImagesDataBeans;
using Day = std::tuple<int, int, int>;  // year, month, day in the user's zone

// Every request's tables, executed in this order when the request starts.
constexpr const char* kDatesortSchema[] = {
    "create table IF NOT EXISTS datesort (id INTEGER PRIMARY KEY, filePath TEXT, createdate TEXT)",
    "CREATE INDEX IF NOT EXISTS index_filePath ON datesort (filePath)",
    "CREATE INDEX IF NOT EXISTS index_createdate ON datesort (createdate)",
};
// Here createdate may be NULL, since an undated image still belongs to its file type. The fileType
// column holds the extension without its dot and is what the groups are made from.
constexpr const char* kOthertabelSchema[] = {
    "create table IF NOT EXISTS othertabel (id INTEGER PRIMARY KEY, filePath TEXT, createdate TEXT, fileType TEXT)",
    "CREATE INDEX IF NOT EXISTS index_filePath ON othertabel (filePath)",
    "CREATE INDEX IF NOT EXISTS index_createdate ON othertabel (createdate)",
    "CREATE INDEX IF NOT EXISTS index_fileType ON othertabel (fileType)",
};
// Holds images picked by their day. The createdate column is a day text such as "2019年1月5日", not a
// timestamp, so equality on it selects one whole day.
constexpr const char* kAlltabelSchema[] = {
    "create table IF NOT EXISTS alltabel (id INTEGER PRIMARY KEY, filePath TEXT, createdate TEXT, fileName TEXT, "
    "month TEXT, year TEXT, day TEXT)",
    "CREATE INDEX IF NOT EXISTS index_filePath ON alltabel (filePath)",
    "CREATE INDEX IF NOT EXISTS index_createdate ON alltabel (createdate)",
    "CREATE INDEX IF NOT EXISTS index_fileName ON alltabel (fileName)",
    "CREATE INDEX IF NOT EXISTS index_month ON alltabel (month)",
    "CREATE INDEX IF NOT EXISTS index_year ON alltabel (year)",
    "CREATE INDEX IF NOT EXISTS index_day ON alltabel (day)",
};
// Same columns as alltabel, but filled with images whose file name matched. Keeping the two apart
// lets one image turn up under both moments and files.
constexpr const char* kFiletabelSchema[] = {
    "create table IF NOT EXISTS filetabel (id INTEGER PRIMARY KEY, filePath TEXT, createdate TEXT, fileName TEXT, "
    "month TEXT, year TEXT, day TEXT)",
    "CREATE INDEX IF NOT EXISTS index_filePath ON filetabel (filePath)",
    "CREATE INDEX IF NOT EXISTS index_createdate ON filetabel (createdate)",
    "CREATE INDEX IF NOT EXISTS index_fileName ON filetabel (fileName)",
    "CREATE INDEX IF NOT EXISTS index_month ON filetabel (month)",
    "CREATE INDEX IF NOT EXISTS index_year ON filetabel (year)",
    "CREATE INDEX IF NOT EXISTS index_day ON filetabel (day)",
};

// Builds the one spelling of a day used as table value, map key and search target. Numbers are not
// padded: 5 January 2019 gives "2019年1月5日". Changing the form here changes what typed text and
// callers' day strings have to look like.
std::string dayTextOf(int year, int month, int day) {
  return std::to_string(year) + "年" + std::to_string(month) + "月" + std::to_string(day) + "日";
}
std::string dayTextOf(const Day& d) { return dayTextOf(std::get<0>(d), std::get<1>(d), std::get<2>(d)); }

// Tests ASCII digits only. The bytes of a UTF-8 character such as 年 lie above that range, so a day
// text can be checked byte by byte.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a day text holds the typed text. A text starting with a digit counts only where no digit precedes it,
// so "1月1日" finds 1 January but not 11 January or 11 November, while "201" and "2019年1" still find 2019's days.
bool dayTextMatches(const std::string& dayText, const std::string& typed) {
  // Text that starts with anything but a digit is a plain substring test, and empty text matches
  // every day.
  if (typed.empty() || !isDigit(typed.front())) return dayText.find(typed) != std::string::npos;
  // With "1月1日" typed, "2019年11月1日" is hit only at the second 1 of 11, where a digit precedes, so
  // the search moves on and fails. Only the front edge is tested: "2019年1" also finds October to
  // December of that year.
  for (std::size_t at = dayText.find(typed); at != std::string::npos; at = dayText.find(typed, at + 1))
    if (at == 0 || !isDigit(dayText[at - 1])) return true;
  return false;
}

// The request's view of one image: its path and the day (user's zone) of its original date.
struct ImageRow {
  std::string path;
  // Empty when the image has no original date. Most requests skip such rows, so code that
  // dereferences the day must test it first.
  std::optional<Day> day;
};

// One per request: the user's calendar as it is when the request starts.
struct DayCalendar {
  platform::Calendar calendar;
  // The same instant can fall on different days in different zones, so days that are compared or
  // grouped together should come from one DayCalendar.
  Day day(const platform::Date& date) const {
    const auto c = calendar.components(date);
    return {c.year, c.month, c.day};
  }
  // Turns a day back into a date, and is empty when the calendar can't make one. The time of day
  // is lost on the way: results carry midnight, not the moment an image was taken.
  std::optional<platform::Date> midnight(const Day& d) const {
    return calendar.date(std::get<0>(d), std::get<1>(d), std::get<2>(d));
  }
};

// Gives the extension without its dot and with its case kept: "a.b.PNG" gives "PNG". A name with
// no extension gives an empty string, as does one that is only a leading dot and a word, such as
// ".gif".
std::string extensionOf(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string ext = p.extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

// Vector drawings have no pixels to show in a tile: left out whatever the case of their extension.
bool isSvg(const std::string& path) {
  std::string ext = extensionOf(path);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of non-ASCII names can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == "svg";
}

std::string lastPathComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// File nodes from table rows: a node for the path whose creation time is midnight of the row's day; svg files
// (exact extension) make none. Nodes are made without testing that the file still exists.
FileNodes nodesFromRows(platform::SqliteDatabase& db, const char* sql, const std::string& value,
                        const std::map<std::string, Day>& days, const DayCalendar& calendar) {
  FileNodes nodes;
  // The SQL must have exactly one placeholder, which takes the value, and must return the columns
  // filePath and createdate.
  auto rows = db.executeQuery(sql, {value});
  while (rows && rows->next()) {
    const auto path = rows->stringForColumn("filePath");
    // Rows without a path are passed over too. The svg test ignores case, so a group can end up
    // with fewer nodes than it has rows, or with none.
    if (!path || isSvg(*path)) continue;
    auto node = KyFSImageItem::createNewFileNodeWithURL(*path);
    if (!node) continue;
    // A NULL createdate, or a text that isn't in the map, leaves the node's creation time as the
    // node was made. The caller's map therefore has to cover each day text it inserted if the
    // dates are to be filled in.
    if (const auto createdate = rows->stringForColumn("createdate"))
      if (const auto it = days.find(*createdate); it != days.end()) node->setCreatedTime(calendar.midnight(it->second));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Takes the statement array by reference so that its length is kept for the loop. The table
// statement comes first in each array because its indexes refer to it.
void runSchema(platform::SqliteDatabase& db, const auto& statements) {
  for (const char* sql : statements) (void)db.executeUpdate(sql);  // failures give no rows later
}

// The distinct day texts of a table, oldest day first (by the day each names, not by the text).
std::vector<std::string> distinctDays(platform::SqliteDatabase& db, const std::string& table,
                                      const std::map<std::string, Day>& days) {
  // The days can't be sorted as text: numbers aren't padded, so "2019年10月1日" would come before
  // "2019年2月1日". Pairing each text with its year, month and day tuple makes the sort
  // chronological.
  std::vector<std::pair<Day, std::string>> found;
  // A table name can't be bound as a parameter, so it is joined into the statement. Pass only
  // fixed names from this code, never user text.
  auto rows = db.executeQuery("select createdate from " + table + " group by createdate");
  while (rows && rows->next())
    if (const auto text = rows->stringForColumn(0))
      if (const auto it = days.find(*text); it != days.end()) found.emplace_back(it->second, *text);
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [day, text] : found) out.push_back(std::move(text));
  return out;
}

// Ends a request: queues the callback on the main queue and returns without waiting for it. Both
// arguments are moved in, so the caller must not use them afterwards. The lambda is mutable
// because it moves the value on into the callback.
template <class T>
void deliverOnMain(std::function<void(T)> complete, T value) {
  platform::DispatchQueue::main().async(
      [complete = std::move(complete), value = std::move(value)]() mutable { complete(std::move(value)); });
}

// Looks the day up in the lunar calendar and returns the first non-empty name in the order of the
// keys. A day with both a solar and a lunar festival therefore gets the solar name. An empty
// result tells the caller to use a plain date title.
std::string festivalName(int year, int month, int day) {
  const platform::Value record = lunarCalendarFestivalsOfDate(year, month, day);
  if (!record.isDictionary()) return {};
  for (const char* key : {"solarFestival", "lunarFestival", "weekFestival", "term", "holiday"}) {
    const std::string name = record.valueForKey(key).stringValue();
    if (!name.empty()) return name;
  }
  return {};  // outside the calendar's years: no festival
}

// The pattern must contain exactly three int conversions. A result longer than the buffer is cut
// at 159 bytes, which could split a multi-byte character, so keep the patterns short.
std::string format3(const char* pattern, int a, int b, int c) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
  return buffer;
}

// Rotates through three title forms so that neighbouring entries read differently: positions 0, 1
// and 2 get one each, and position 3 starts again. The name may be a place or a day text.
std::string cityTitle(std::size_t position, const std::string& name) {
  switch (position % 3) {
    case 0: return "在" + name + "的回忆";
    case 1: return name + "的印象时刻";
    default: return "回首在" + name;
  }
}

// An album as the moments request needs it, taken on the main thread.
struct AlbumSnapshot {
  // The album's day in the user's zone. The images beside it are only those created on that same
  // day, and there may be none.
  Day day;
  std::vector<std::shared_ptr<KyImageItemModel>> sameDayImages;
};

}  // namespace

// Holds where the engine gets its data. Each callable in Sources may be empty, so its users test
// it before calling and fall back to an empty input.
struct KyFindImageSearchEngine::Impl {
  Sources sources;
  // Tests built over bare dates: each date stands for an image "/<n>.jpg".
  ImageDates imageDates;

  // The image list as the request starts (main thread).
  std::function<std::vector<ImageRow>(const DayCalendar&)> imageRows() const {
    // Dates take precedence over the image source when both are set. The work is split in two: the
    // source is called now, and the returned function builds the rows later with the worker's
    // calendar. That function owns its data and doesn't refer back to this object. The third date,
    // index 2, becomes "/2.jpg".
    if (imageDates) {
      auto dates = imageDates();
      return [dates = std::move(dates)](const DayCalendar& calendar) {
        std::vector<ImageRow> rows;
        rows.reserve(dates.size());
        for (std::size_t i = 0; i < dates.size(); ++i)
          rows.push_back({"/" + std::to_string(i) + ".jpg", calendar.day(dates[i])});
        return rows;
      };
    }
    // A missing source and a null snapshot both end as an empty row list, so requests need no
    // separate case for them.
    ImageSnapshot snapshot = sources.images ? sources.images() : nullptr;
    // The list is an immutable snapshot; the nodes guard their own dates, so the walk runs on the worker.
    return [snapshot = std::move(snapshot)](const DayCalendar& calendar) {
      std::vector<ImageRow> rows;
      if (!snapshot) return rows;
      rows.reserve(snapshot->size());
      for (const auto& node : *snapshot) {
        if (!node) continue;
        // An undated image keeps its row with an empty day; the request decides whether it counts.
        ImageRow row{node->fullPathText(), std::nullopt};
        if (const auto date = node->originalDate()) row.day = calendar.day(*date);
        rows.push_back(std::move(row));
      }
      return rows;
    };
  }
};

namespace {
// Each call opens a separate database, so equal table names in overlapping requests don't meet.
// Callers handle a null queue by going on with an empty result.
std::shared_ptr<platform::SqliteDatabaseQueue> newDatabase() { return platform::SqliteDatabaseQueue::openInMemory(); }
}  // namespace

KyFindImageSearchEngine& KyFindImageSearchEngine::sharedSearchEngine() {
  // A function-local static is initialised once even if several threads arrive together.
  static KyFindImageSearchEngine* engine = new KyFindImageSearchEngine(standardSources());
  return *engine;  // lives for the process: requests may still be running at exit
}

KyFindImageSearchEngine::KyFindImageSearchEngine(Sources sources) : impl_(std::make_shared<Impl>()) {
  impl_->sources = std::move(sources);
}

// Leaves the sources empty, so requests that depend on people, places or labels find nothing to
// work with.
KyFindImageSearchEngine::KyFindImageSearchEngine(ImageDates imageDates) : impl_(std::make_shared<Impl>()) {
  impl_->imageDates = std::move(imageDates);
}

KyFindImageSearchEngine::KyFindImageSearchEngine(ImageNodes imageNodes) : impl_(std::make_shared<Impl>()) {
  // Wraps a plain node list as a snapshot. The function is called again for each request, so later
  // requests see the list as it is by then; an empty function gives a null snapshot.
  impl_->sources.images = [imageNodes = std::move(imageNodes)]() -> ImageSnapshot {
    return imageNodes ? std::make_shared<const FileNodes>(imageNodes()) : nullptr;
  };
}

KyFindImageSearchEngine::~KyFindImageSearchEngine() = default;

// Spells a date in the same form the day requests compare against, so its result can be passed to
// searchDateDataBySingleDayStr.
std::string KyFindImageSearchEngine::dayText(const platform::Date& date) {
  const platform::Calendar local;
  const auto c = local.components(date);
  return dayTextOf(c.year, c.month, c.day);
}

// --- Home-page sections ---

void KyFindImageSearchEngine::momentDataSourceForFindHomePagewithBlock(std::function<void(Beans)> complete) {
  if (!complete) return;
  const Sources& s = impl_->sources;
  // Inputs, taken here on the main thread.
  std::vector<AlbumSnapshot> albums;
  {
    const DayCalendar calendar;
    for (const auto& album : s.albums ? s.albums() : Albums{}) {
      if (!album) continue;
      // Album date and image dates go through the same calendar, so the comparison is by the
      // user's day and not by instant. Undated images are left out, but the album stays even when
      // no image passes.
      AlbumSnapshot snapshot{calendar.day(album->date()), {}};
      for (const auto& image : album->imageModels())
        if (image)
          if (const auto date = image->createdDateTime(); date && calendar.day(*date) == snapshot.day)
            snapshot.sameDayImages.push_back(image);
      albums.push_back(std::move(snapshot));
    }
  }
  Countries countries = s.countries ? s.countries() : nullptr;
  auto persons = s.personsForFindImages ? s.personsForFindImages() : std::map<std::string, PersonImages>{};
  auto random = s.random;
  // The default generator is thread-local, so workers running at the same time need no lock. A
  // supplied random source is called on the worker and has to allow that.
  if (!random)
    random = [] {
      thread_local std::mt19937 generator{std::random_device{}()};
      return static_cast<std::uint32_t>(generator());
    };

  platform::DispatchQueue::global().async([albums = std::move(albums), countries = std::move(countries),
                                           persons = std::move(persons), random = std::move(random),
                                           complete = std::move(complete)]() mutable {
    const DayCalendar calendar;
    Beans list;
    // Duplicates are judged by title, not by day. Two albums of one day without a festival both
    // stay at positions 0 and 1, whose patterns differ, while at positions 0 and 3 the titles are
    // equal and the second is dropped.
    std::set<std::string> titles;
    for (std::size_t i = 0; i < albums.size(); ++i) {
      const auto& [year, month, day] = albums[i].day;
      const std::string festival = festivalName(year, month, day);
      std::string title;
      if (!festival.empty()) {
        title = std::to_string(year) + "的" + festival;
      } else {
        static constexpr const char* kPatterns[] = {"%d年%d月%d日的纪念", "回眸%d年%d月%d日", "%d年%d月%d日的印象时刻"};
        // The pattern follows the album's position in the input, so a dropped duplicate still uses
        // up its turn.
        title = format3(kPatterns[i % 3], year, month, day);
      }
      if (!titles.insert(title).second) continue;  // two albums of one title: the first stays
      auto bean = std::make_shared<KyFindImagesDataBean>();
      bean->dataType = KyFindImagesDataBean::kDay;
      bean->date = calendar.midnight(albums[i].day);
      bean->dataObject = KyFindImagesDataBean::ImageModels(albums[i].sameDayImages);
      bean->labelTitle = std::move(title);
      list.push_back(std::move(bean));
    }
    // Counts only the cities that get a title, so the title forms rotate evenly although nameless
    // cities are skipped.
    std::size_t j = 0;
    if (countries)
      for (const auto& country : *countries)
        for (const auto& city : country ? country->cities() : KyCountryCluster::Cities{}) {
          if (!city) continue;
          // The spot's name, else its city's: a placemark without a recommended spot or street (every one the
          // offline geocoder gives) would make a title with nothing in it ("的印象时刻").
          std::string name = city->recommendOrStreet();
          if (name.empty()) name = city->localityOrCity().value_or(std::string());
          if (name.empty()) continue;
          auto bean = std::make_shared<KyFindImagesDataBean>();
          bean->dataType = KyFindImagesDataBean::kCity;
          bean->dataObject = city;
          bean->labelTitle = cityTitle(j++, name);
          list.push_back(std::move(bean));
        }
    for (auto& [name, images] : persons) {
      auto bean = std::make_shared<KyFindImagesDataBean>();
      bean->dataType = KyFindImagesDataBean::kPerson;
      // The images are moved out of the map, which this worker owns and doesn't read again.
      bean->dataObject = std::move(images);
      bean->labelTitle = "与" + name + "的时光";
      list.push_back(std::move(bean));
    }
    // A uniform shuffle: each step takes a random entry of those left.
    Beans shuffled;
    shuffled.reserve(list.size());
    while (!list.empty()) {
      // The loop condition keeps the size above zero, so the remainder is defined. With 5 entries
      // left, a random value of 7 takes index 2.
      const std::size_t pick = random() % list.size();
      shuffled.push_back(std::move(list[pick]));
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    // Longer lists are cut to 11, and a list of exactly 11 is unchanged. The cut comes after the
    // shuffle, so albums, cities and people all have a chance to appear.
    if (shuffled.size() > 10) shuffled.resize(11);
    deliverOnMain(std::move(complete), std::move(shuffled));
  });
}

// Finds the days with the most images, up to ten, and makes one entry for each. SQLite does the
// counting: every dated image is a row, and the rows are grouped by day text.
void KyFindImageSearchEngine::getMoreDateDataSourceForHomePageWithCompleteBlock(std::function<void(Beans)> complete) {
  if (!complete) return;
  auto rowsOf = impl_->imageRows();
  platform::DispatchQueue::global().async([rowsOf = std::move(rowsOf), complete = std::move(complete)]() mutable {
    const DayCalendar calendar;
    const auto images = rowsOf(calendar);
    std::map<std::string, Day> days;
    Beans list;
    if (auto queue = newDatabase()) {
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) { runSchema(db, kDatesortSchema); });
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        // All inserts share one transaction; SQLite would otherwise commit every row on its own,
        // which is much slower for a large image list.
        for (const auto& image : images) {
          if (!image.day) continue;
          std::string text = dayTextOf(*image.day);
          // Many images share a day and emplace keeps the first entry. That loses nothing, as
          // equal texts always stand for equal days.
          days.emplace(text, *image.day);
          (void)db.executeUpdate("insert into datesort (filePath, createdate) values(?, ?)", {image.path, text});
        }
      });
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) {
        std::vector<std::string> busiest;
        auto rows = db.executeQuery(
            "select createdate,count(createdate) from datesort group by createdate order by count() desc limit ?;",
            {10});
        while (rows && rows->next())
          if (auto text = rows->stringForColumn(0)) busiest.push_back(std::move(*text));
        // The day texts are copied out first so that this result set can be released before
        // nodesFromRows runs further queries on the same database.
        rows.reset();
        for (std::size_t i = 0; i < busiest.size(); ++i) {
          auto bean = std::make_shared<KyFindImagesDataBean>();
          bean->dataType = KyFindImagesDataBean::kDay;
          // The ranking counts svg files but the nodes leave them out, so an entry can hold fewer
          // images than the count that placed it.
          bean->dataObject = nodesFromRows(db, "select * from datesort where createdate = ?", busiest[i], days, calendar);
          if (const auto it = days.find(busiest[i]); it != days.end()) bean->date = calendar.midnight(it->second);
          bean->labelTitle = cityTitle(i, busiest[i]);  // the same three title forms as the cities
          list.push_back(std::move(bean));
        }
      });
      queue->close();
    }
    deliverOnMain(std::move(complete), std::move(list));
  });
}

// Makes one entry for each non-null city, in the order the countries hold them, titled from its
// placemark. Callers must allow for the callback not coming at all when there are no countries.
void KyFindImageSearchEngine::geoDataSourceForFindHomePagewithBlock(std::function<void(Beans)> complete) {
  if (!complete) return;
  Countries countries = impl_->sources.countries ? impl_->sources.countries() : nullptr;
  platform::DispatchQueue::global().async([countries = std::move(countries), complete = std::move(complete)]() mutable {
    if (!countries || countries->empty()) return;  // no countries: nothing at all is delivered
    Beans list;
    for (const auto& country : *countries)
      for (const auto& city : country ? country->cities() : KyCountryCluster::Cities{}) {
        if (!city) continue;
        const auto& mark = city->placeMark();
        const std::string nation = mark && mark->nation ? *mark->nation : std::string();
        // The country name is put in front only for places outside China. Nation "日本", title "东京"
        // and street "银座" give "日本东京•银座"; without a street the dot goes too.
        const std::string prefix = nation == "中国" ? std::string() : nation;
        const std::string street = city->recommendOrStreet();
        auto bean = std::make_shared<KyFindImagesDataBean>();
        bean->dataType = KyFindImagesDataBean::kCity;
        bean->dataObject = city;
        bean->labelTitle = prefix + city->locationTitle().value_or("") + (street.empty() ? "" : "•" + street);
        list.push_back(std::move(bean));
      }
    deliverOnMain(std::move(complete), std::move(list));
  });
}

// Passes on the first ten people in the order the source gives them. Nothing is left to compute on
// the worker, but going through both queues keeps the callback asynchronous, as in the other
// requests.
void KyFindImageSearchEngine::figureDataSourceForFindHomePagewithBlock(std::function<void(Persons)> complete) {
  if (!complete) return;
  // The people model lives on the main thread: rebuilt and read here.
  Persons persons = impl_->sources.figureModels ? impl_->sources.figureModels() : Persons{};
  if (persons.size() > 10) persons.resize(10);
  platform::DispatchQueue::global().async([persons = std::move(persons), complete = std::move(complete)]() mutable {
    deliverOnMain(std::move(complete), std::move(persons));
  });
}

void KyFindImageSearchEngine::sceneDataSourceForFindHomePage(int count,
                                                             std::function<void(std::vector<std::string>)> complete) {
  if (!complete) return;
  const Sources& s = impl_->sources;
  // Without this support, or without a label source, the request still completes, with an empty
  // list. The flag is read before the switch to the worker, while the label functions are copied
  // and run on it.
  const bool supported = s.avx2supported && s.avx2supported();
  platform::DispatchQueue::global().async([supported, count, top = s.topLabels, prune = s.fileItemWithLabel,
                                           complete = std::move(complete)]() mutable {
    std::vector<std::string> labels;
    if (supported && top) {
      // The labels are fetched before pruning and not fetched again, so the delivered list is the
      // one from before the missing files' rows were dropped.
      labels = top(count);
      if (prune)
        for (const auto& label : labels) (void)prune(label);  // drops the rows of the label's missing files
    }
    deliverOnMain(std::move(complete), std::move(labels));
  });
}

// Groups images by special file type, one entry per extension found, and puts the screenshots
// last. The screenshots come ready-made from their own source and don't pass through the database.
void KyFindImageSearchEngine::othersDataSourceForFindHomePageWithCompleteBlock(std::function<void(Beans)> complete) {
  if (!complete) return;
  auto rowsOf = impl_->imageRows();
  PersonImages screenShots = impl_->sources.screenShots ? impl_->sources.screenShots() : PersonImages{};
  platform::DispatchQueue::global().async([rowsOf = std::move(rowsOf), screenShots = std::move(screenShots),
                                           complete = std::move(complete)]() mutable {
    const DayCalendar calendar;
    const auto images = rowsOf(calendar);
    std::map<std::string, Day> days;
    Beans list;
    if (auto queue = newDatabase()) {
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) { runSchema(db, kOthertabelSchema); });
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        for (const auto& image : images) {
          const std::string ext = extensionOf(image.path);
          // The comparison is exact, and extensionOf keeps the case of the name, so only
          // lower-case extensions are taken.
          if (ext != "psd" && ext != "ai" && ext != "sketch" && ext != "gif") continue;
          std::string text = image.day ? dayTextOf(*image.day) : std::string();
          // An undated image is stored with a NULL createdate, not an empty text, and gets no map
          // entry. It still joins its group, and nodesFromRows then sets no creation time.
          if (image.day) days.emplace(text, *image.day);
          (void)db.executeUpdate("insert into othertabel (filePath, createdate, fileType) values(?, ?, ?)",
                                 {image.path, image.day ? platform::SqlValue(text) : platform::SqlValue(), ext});
        }
      });
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) {
        std::vector<std::string> types;
        auto rows = db.executeQuery("select fileType,count(fileType) from othertabel group by fileType ;");
        while (rows && rows->next())
          if (auto type = rows->stringForColumn(0)) types.push_back(std::move(*type));
        rows.reset();
        for (const auto& type : types) {
          auto bean = std::make_shared<KyFindImagesDataBean>();
          bean->dataType = KyFindImagesDataBean::kFileGroup;
          bean->dataObject = nodesFromRows(db, "select * from othertabel where fileType = ?", type, days, calendar);
          // The three design formats share a title but not an entry: a library with psd and ai
          // files gets two entries named "设计稿".
          bean->labelTitle = type == "gif" ? "表情包" : "设计稿";
          list.push_back(std::move(bean));
        }
      });
      queue->close();
    }
    if (!screenShots.empty()) {
      auto bean = std::make_shared<KyFindImagesDataBean>();
      bean->dataType = KyFindImagesDataBean::kFileGroup;
      bean->dataObject = std::move(screenShots);
      bean->labelTitle = "截图";
      list.push_back(std::move(bean));
    }
    deliverOnMain(std::move(complete), std::move(list));
  });
}

// --- Search field ---

void KyFindImageSearchEngine::searchAllDataSourceForHomePageWithInputStr(
    std::string text, std::function<void(KyFindSearchResult)> complete) {
  if (!complete) return;
  // Both sides are compared in their composed form: a decomposed file name still matches the typed text.
  text = platform::normalizedNFC(text);
  const Sources& s = impl_->sources;
  auto rowsOf = impl_->imageRows();
  KyFindSearchResult result;
  // Empty text asks no source and later returns an empty result early; dayTextMatches would
  // otherwise accept every day.
  if (!text.empty()) {
    // The face client and the places index are read here, on the main thread.
    if (s.searchPersons)
      for (auto& [name, groups] : s.searchPersons(text))
        if (!groups.empty()) result.figures.emplace_back(name, std::move(groups));
    Countries countries = s.countries ? s.countries() : nullptr;
    // While places are still being collected they are left out of the answer, and the rest of the
    // search goes on.
    if (countries && !(s.placesCollecting && s.placesCollecting()))
      for (auto& [place, cities] : KyGeoIndexService::searchCountries(*countries, text))
        if (!cities.empty()) result.places.emplace_back(place, std::move(cities));
  }
  platform::DispatchQueue::global().async([text = std::move(text), rowsOf = std::move(rowsOf),
                                           searchLabels = s.searchLabels, result = std::move(result),
                                           complete = std::move(complete)]() mutable {
    if (text.empty()) return deliverOnMain(std::move(complete), std::move(result));
    const DayCalendar calendar;
    const auto images = rowsOf(calendar);
    // These dates have no year, so a festival name finds its day in any year the images cover.
    const auto festivalDays = lunarCalendarFestivalDatesMatching(text);  // "MM月dd日"
    const std::set<std::string> festivals(festivalDays.begin(), festivalDays.end());
    std::map<std::string, Day> days;
    auto queue = newDatabase();
    if (queue) {
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) {
        runSchema(db, kAlltabelSchema);
        runSchema(db, kFiletabelSchema);
        runSchema(db, kDatesortSchema);
      });
      // Shared by both inserts, which must therefore list their columns in the same order: month
      // comes before year. The image must have a day, since it is dereferenced without a test.
      const auto write = [&](platform::SqliteDatabase& db, const char* sql, const ImageRow& image,
                             const std::string& dayString) {
        const auto& [y, m, d] = *image.day;
        (void)db.executeUpdate(sql, {image.path, dayString, lastPathComponent(image.path), std::to_string(m),
                                     std::to_string(y), std::to_string(d)});
      };
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        for (const auto& image : images) {
          if (!image.day) continue;
          std::string dayString = dayTextOf(*image.day);
          char monthDay[32];
          // Pads to two digits to match the festival list, unlike the day text: 5 January is
          // "01月05日" here and "2019年1月5日" there.
          std::snprintf(monthDay, sizeof monthDay, "%02d月%02d日", std::get<1>(*image.day), std::get<2>(*image.day));
          // One match is enough: the typed text occurs in the day, or the day belongs to a
          // festival the text names.
          if (!dayTextMatches(dayString, text) && !festivals.count(monthDay)) continue;
          days.emplace(dayString, *image.day);
          write(db, "insert into alltabel (filePath, createdate, fileName, month, year, day) values(?, ?, ?, ?, ?, ?)",
                image, dayString);
        }
      });
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        for (const auto& image : images) {
          if (!image.day) continue;
          // Searches the last path component, extension included, so folder names don't match. The
          // comparison is case-sensitive, and the name is normalised only for the test; the table
          // gets it as it is.
          if (platform::normalizedNFC(lastPathComponent(image.path)).find(text) == std::string::npos) continue;
          std::string dayString = dayTextOf(*image.day);
          // Both passes fill the same map, so a day already added by the first is simply kept.
          days.emplace(dayString, *image.day);
          write(db, "insert into filetabel (filePath, createdate, fileName, month, year,day) values(?, ?, ?, ?, ?, ?)",
                image, dayString);
        }
      });
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) {
        // Points at the two lists of the result, so the same loop fills moments from alltabel and
        // files from filetabel.
        for (const auto& [table, list] : {std::pair{"alltabel", &result.moments}, std::pair{"filetabel", &result.files}}) {
          const std::string sql = std::string("select * from ") + table + " where createdate = ?";
          auto ordered = distinctDays(db, table, days);
          // distinctDays returns the oldest day first; walking it backwards puts the newest first
          // in the search result.
          for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
            list->emplace_back(*it, nodesFromRows(db, sql.c_str(), *it, days, calendar));
        }
      });
      queue->close();
    }
    // Labels don't depend on the database, so they are searched even when it couldn't be opened.
    // The function runs on the worker with the normalised text.
    if (searchLabels)
      for (auto& [label, files] : searchLabels(text)) result.scenes.emplace_back(std::move(label), std::move(files));
    deliverOnMain(std::move(complete), std::move(result));
  });
}

// --- Calendar ---

void KyFindImageSearchEngine::searchDatePickerIfExistDataByDate(
    std::string monthText, std::function<void(std::vector<std::string>)> complete) {
  if (!complete) return;
  auto rowsOf = impl_->imageRows();
  platform::DispatchQueue::global().async([monthText = std::move(monthText), rowsOf = std::move(rowsOf),
                                           complete = std::move(complete)]() mutable {
    const DayCalendar calendar;
    const auto images = rowsOf(calendar);
    std::map<std::string, Day> days;
    std::vector<std::string> answer;
    if (auto queue = newDatabase()) {
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) { runSchema(db, kDatesortSchema); });
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        for (const auto& image : images) {
          if (!image.day) continue;
          std::string text = dayTextOf(*image.day);
          // A plain substring test, without the digit rule of dayTextMatches. "2019年1月" finds
          // January alone because 年 stands before the 1, while "1月" by itself would also find
          // November. Empty text takes every dated image.
          if (text.find(monthText) == std::string::npos) continue;
          days.emplace(text, *image.day);
          (void)db.executeUpdate("insert into datesort (filePath, createdate) values(?, ?)", {image.path, text});
        }
      });
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) { answer = distinctDays(db, "datesort", days); });
      queue->close();
    }
    deliverOnMain(std::move(complete), std::move(answer));
  });
}

// Returns the nodes of one day. The text must be spelled as dayText spells it: "2019年01月05日" finds
// nothing, because days are compared as unpadded text.
void KyFindImageSearchEngine::searchDateDataBySingleDayStr(std::string dayText, std::function<void(FileNodes)> complete) {
  if (!complete) return;
  auto rowsOf = impl_->imageRows();
  platform::DispatchQueue::global().async([wanted = std::move(dayText), rowsOf = std::move(rowsOf),
                                           complete = std::move(complete)]() mutable {
    const DayCalendar calendar;
    const auto images = rowsOf(calendar);
    std::map<std::string, Day> days;
    FileNodes answer;
    if (auto queue = newDatabase()) {
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) { runSchema(db, kAlltabelSchema); });
      (void)queue->inTransaction([&](platform::SqliteDatabase& db, bool&) {
        for (const auto& image : images) {
          if (!image.day) continue;
          std::string text = dayTextOf(*image.day);
          if (text != wanted) continue;
          // Only rows equal to the wanted text get this far, so the map holds one day at most, the
          // one nodesFromRows needs to set the creation times.
          days.emplace(text, *image.day);
          const auto& [y, m, d] = *image.day;
          (void)db.executeUpdate(
              "insert into alltabel (filePath, createdate, fileName, month, year, day) values(?, ?, ?, ?, ?, ?)",
              {image.path, text, lastPathComponent(image.path), std::to_string(m), std::to_string(y),
               std::to_string(d)});
        }
      });
      (void)queue->inDatabase([&](platform::SqliteDatabase& db) {
        answer = nodesFromRows(db, "select * from alltabel where createdate = ?", wanted, days, calendar);
      });
      queue->close();
    }
    deliverOnMain(std::move(complete), std::move(answer));
  });
}
