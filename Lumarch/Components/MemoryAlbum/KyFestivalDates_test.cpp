#include "Lumarch/Components/MemoryAlbum/KyFestivalDates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"

namespace {

namespace chr = std::chrono;

// The holiday runs, read here as the manager reads them.
enum HolidayKind { kNewYear, kSpring, kQingming, kLabour, kDragonBoat, kMidAutumn, kNational };
struct HolidayRun {
  int year;
  HolidayKind kind;
  int firstMonth, firstDay, lastMonth, lastDay;
};
constexpr HolidayRun kHolidayRuns[] = {
#include "Lumarch/Components/MemoryAlbum/KyFestivalHolidays.inc"
};

// Points the process's local time zone at `zone` for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

chr::sys_days civil(int y, int m, int d) {
  return chr::sys_days(chr::year(y) / chr::month(static_cast<unsigned>(m)) / chr::day(static_cast<unsigned>(d)));
}

// Noon of a day in the zone `offsetHours` east of UTC.
platform::Date noonAt(int y, int m, int d, int offsetHours = 8) {
  const double seconds = static_cast<double>(civil(y, m, d).time_since_epoch() / chr::seconds(1));
  return platform::Date::fromTimeIntervalSince1970(seconds + (12 - offsetHours) * 3600.0);
}

std::string key(chr::sys_days d) {
  const chr::year_month_day ymd(d);
  return KySpecialDateManager::dayKey(static_cast<int>(static_cast<unsigned>(ymd.month())),
                                      static_cast<int>(static_cast<unsigned>(ymd.day())));
}

TEST(KySpecialDateManager, SolarTermsOf2020AndTellingYears) {
  const auto table = KySpecialDateManager::checkSolarTermsWith(2020);
  ASSERT_TRUE(table);
  const KySpecialDateManager::Table expected = {
      {"2月4日", "立春"},  {"2月19日", "雨水"},  {"3月5日", "惊蛰"},   {"3月20日", "春分"},  {"4月4日", "清明"},
      {"4月19日", "谷雨"}, {"5月5日", "立夏"},   {"5月20日", "小满"},  {"6月5日", "芒种"},   {"6月21日", "夏至"},
      {"7月6日", "小暑"},  {"7月22日", "大暑"},  {"8月7日", "立秋"},   {"8月22日", "处暑"},  {"9月7日", "白露"},
      {"9月22日", "秋分"}, {"10月8日", "寒露"},  {"10月23日", "霜降"}, {"11月7日", "立冬"},  {"11月22日", "小雪"},
      {"12月7日", "大雪"}, {"12月21日", "冬至"}, {"1月6日", "小寒"},   {"1月20日", "大寒"}};
  EXPECT_EQ(*table, expected);

  for (int year : {2017, 2021, 2025, 2029, 2033})
    EXPECT_EQ(KySpecialDateManager::checkSolarTermsWith(year)->at("2月3日"), "立春") << year;
  for (int year : {2024, 2028, 2032, 2036})
    EXPECT_EQ(KySpecialDateManager::checkSolarTermsWith(year)->at("12月6日"), "大雪") << year;
  for (int year = 2000; year <= 2036; ++year) EXPECT_EQ(KySpecialDateManager::checkSolarTermsWith(year)->size(), 24u);
  EXPECT_FALSE(KySpecialDateManager::checkSolarTermsWith(1999));
  EXPECT_FALSE(KySpecialDateManager::checkSolarTermsWith(2037));
}

TEST(KySpecialDateManager, FestivalsOf2019) {
  const auto table = KySpecialDateManager::checkFestivalTermsWith(2019);
  ASSERT_TRUE(table);
  const KySpecialDateManager::Table expected = {
      {"1月1日", "元旦"},         {"2月4日", "除夕"},        {"2月5日", "新年"},       {"2月6日", "新年"},
      {"2月7日", "新年"},         {"2月8日", "新年"},        {"2月9日", "新年"},       {"2月10日", "新年"},
      {"2月14日", "情人节"},      {"2月19日", "元宵节"},     {"4月5日", "清明节"},     {"4月6日", "清明假期"},
      {"4月7日", "清明假期"},     {"5月1日", "劳动节"},      {"6月1日", "儿童节"},     {"6月7日", "端午节"},
      // The notice joins the Dragon Boat day to the weekend, as it does Qingming's and Mid-Autumn's.
      {"6月8日", "端午节假期"},   {"6月9日", "端午节假期"},  {"7月1日", "建党日"},     {"8月1日", "建军节"},
      {"9月10日", "教师节"},      {"9月13日", "中秋节"},     {"9月14日", "中秋节假期"}, {"9月15日", "中秋节假期"},
      {"10月1日", "国庆节"},      {"10月2日", "国庆假期"},   {"10月3日", "国庆假期"},  {"10月4日", "国庆假期"},
      {"10月5日", "国庆假期"},    {"10月6日", "国庆假期"},   {"10月7日", "国庆假期"},  {"12月25日", "圣诞节"}};
  EXPECT_EQ(*table, expected);
}

TEST(KySpecialDateManager, FestivalRowsOfOtherYears) {
  const struct {
    int year;
    const char* day;
    std::optional<std::string> name;
  } rows[] = {
      {2020, "1月1日", "元旦"},         {2020, "1月24日", "除夕"},       {2020, "1月30日", "新年"},
      {2020, "2月8日", "元宵节"},       {2020, "4月4日", "清明节"},      {2020, "5月5日", "劳动节假期"},
      {2020, "6月25日", "端午节"},      {2020, "10月1日", "国庆节"},     {2020, "10月8日", "国庆假期"},
      {2015, "3月5日", std::nullopt},   // 元宵节 only from 2016
      {2013, "2月14日", "新年"},        // the Spring Festival holiday covers 情人节
      {2014, "1月30日", "除夕"},        {2014, "1月31日", "新年"},       {2014, "6月1日", "端午节假期"},
      {2017, "1月2日", "元旦假期"},     {2017, "10月4日", "国庆假期"},   // Mid-Autumn inside National Day
      {2012, "9月30日", "国庆假期"},    {2008, "9月29日", "国庆假期"},   {2008, "9月14日", "中秋节"},
      {2007, "4月5日", "清明节"},       {2007, "4月6日", std::nullopt},  // no Qingming holiday before 2008
      {2001, "10月1日", "国庆节"},      {2001, "1月23日", "除夕"},       {2001, "1月24日", "新年"},
      {2000, "2月4日", "除夕"},         {2000, "1月3日", "元旦假期"},
      // The notices after 2020, the years without one, and the state festivals from the year they were first kept.
      {2025, "10月1日", "国庆节"},      {2025, "10月6日", "国庆假期"},  // Mid-Autumn inside National Day
      {2025, "1月28日", "除夕"},        {2025, "2月4日", "新年"},        {2025, "5月5日", "劳动节假期"},
      {2021, "12月25日", "圣诞节"},     {2022, "2月15日", "元宵节"},     {2023, "9月29日", "国庆假期"},
      {2024, "2月9日", "除夕"},         {2024, "6月8日", "端午节假期"},  {2026, "2月15日", std::nullopt},
      {2026, "2月16日", "除夕"},        {2026, "2月23日", "新年"},       {2026, "9月25日", "中秋节"},
      {2027, "10月2日", std::nullopt},  // no notice yet: no holiday days
      {2040, "10月1日", "国庆节"},      {2100, "12月25日", "圣诞节"},
      {1930, "10月1日", std::nullopt},  {1930, "12月25日", "圣诞节"},    {1983, "9月10日", std::nullopt},
      {1985, "9月10日", "教师节"},      {1950, "10月1日", "国庆节"},
  };
  for (const auto& r : rows) {
    const auto table = KySpecialDateManager::checkFestivalTermsWith(r.year);
    ASSERT_TRUE(table) << r.year;
    const auto it = table->find(r.day);
    const std::optional<std::string> got = it == table->end() ? std::nullopt : std::optional(it->second);
    EXPECT_EQ(got, r.name) << r.year << " " << r.day;
  }
  EXPECT_FALSE(KySpecialDateManager::checkFestivalTermsWith(1889));
  EXPECT_FALSE(KySpecialDateManager::checkFestivalTermsWith(2101));
}

// Past the years with holiday notices the festivals go on as far as the lunar calendar does.
TEST(KySpecialDateManager, FestivalsOverTheLunarCalendarsYears) {
  for (int year = KySpecialDateManager::kFirstFestivalYear; year <= KySpecialDateManager::kLastFestivalYear; ++year) {
    const auto table = KySpecialDateManager::checkFestivalTermsWith(year);
    ASSERT_TRUE(table) << year;
    for (const char* name : {"除夕", "清明节", "端午节"}) {
      const bool found = std::any_of(table->begin(), table->end(), [&](const auto& e) { return e.second == name; });
      EXPECT_TRUE(found) << year << name;
    }
  }
}

// Every run is a stretch of days of its own year holding its festival, runs of one year never overlap, every day
// of a run carries the run's name (or a festival of the holiday), and every year has its New Year's, Spring
// Festival, Labour Day and National Day entries.
TEST(KySpecialDateManager, HolidayRunsHoldTheirFestivals) {
  for (const HolidayRun& run : kHolidayRuns) {
    SCOPED_TRACE(testing::Message() << run.year << " kind " << run.kind << " " << run.firstMonth << "/" << run.firstDay);
    const auto first = civil(run.year, run.firstMonth, run.firstDay);
    const auto last = civil(run.year, run.lastMonth, run.lastDay);
    ASSERT_LE(first, last);
    EXPECT_LE(last - first, chr::days(8));
    const auto table = KySpecialDateManager::checkFestivalTermsWith(run.year);
    ASSERT_TRUE(table);
    auto within = [&](chr::sys_days d) { return first <= d && d <= last; };
    auto lunar = [&](int m, int d) {
      const int leap = lunarCalendarLeapMonth(run.year);
      const auto v = lunarCalendarSolarDateOfLunar(run.year, m + (leap != 0 && leap < m ? 1 : 0), d);
      return civil(static_cast<int>(v.valueForKey("year").int64Value()),
                   static_cast<int>(v.valueForKey("month").int64Value()),
                   static_cast<int>(v.valueForKey("day").int64Value()));
    };
    const char* holidayName = "";
    switch (run.kind) {
      case kNewYear: EXPECT_TRUE(within(civil(run.year, 1, 1))); holidayName = "元旦假期"; break;
      case kSpring: {
        const auto newYear = lunar(1, 1);
        EXPECT_TRUE(within(newYear) || within(newYear - chr::days(1)));
        holidayName = "新年";
        break;
      }
      case kQingming: {
        bool holdsTerm = false;
        for (auto d = first; d <= last; d += chr::days(1))
          holdsTerm = holdsTerm || KySpecialDateManager::checkSolarTermsWith(run.year)->count(key(d)) != 0;
        EXPECT_TRUE(holdsTerm);
        holidayName = "清明假期";
        break;
      }
      case kLabour: EXPECT_TRUE(within(civil(run.year, 5, 1))); holidayName = "劳动节假期"; break;
      case kDragonBoat: EXPECT_TRUE(within(lunar(5, 5))); holidayName = "端午节假期"; break;
      case kMidAutumn: EXPECT_TRUE(within(lunar(8, 15))); holidayName = "中秋节假期"; break;
      case kNational: EXPECT_TRUE(within(civil(run.year, 10, 1))); holidayName = "国庆假期"; break;
    }
    const std::set<std::string> festivals = {"元旦", "除夕", "清明节", "劳动节", "端午节", "中秋节", "国庆节"};
    const auto eve = lunar(1, 1) - chr::days(1);
    for (auto d = first; d <= last; d += chr::days(1)) {
      if (run.kind == kSpring && d < eve) continue;  // a run opening before 除夕 names no day before it
      const auto it = table->find(key(d));
      ASSERT_NE(it, table->end()) << key(d);
      EXPECT_TRUE(it->second == holidayName || festivals.count(it->second)) << key(d) << " " << it->second;
    }
    for (const HolidayRun& other : kHolidayRuns) {
      if (&other == &run || other.year != run.year) continue;
      const auto of = civil(other.year, other.firstMonth, other.firstDay);
      const auto ol = civil(other.year, other.lastMonth, other.lastDay);
      EXPECT_TRUE(ol < first || last < of) << "overlaps kind " << other.kind;
    }
  }
  for (int year = KySpecialDateManager::kFirstHolidayYear; year <= KySpecialDateManager::kLastHolidayYear; ++year) {
    int kinds = 0;
    for (const HolidayRun& run : kHolidayRuns)
      if (run.year == year) kinds |= 1 << run.kind;
    EXPECT_TRUE(kinds & (1 << kSpring)) << year;
    EXPECT_TRUE(kinds & (1 << kLabour)) << year;
    EXPECT_TRUE(kinds & (1 << kNational)) << year;
    if (year >= 2008) {
      EXPECT_TRUE(kinds & (1 << kQingming) && kinds & (1 << kDragonBoat)) << year;
    }
  }
}

// The runs of 2013-2019 cover every day off of the lunar calendar's arrangements, apart from the next year's New
// Year days in late December and the 2015 Victory Day days.
TEST(KySpecialDateManager, RunsCoverTheLunarCalendarsDaysOff) {
  for (const auto& [yearKey, marks] : lunarCalendarWorkdayArrangements()) {
    const int year = std::stoi(yearKey.substr(1));
    for (const auto& [dayKey, mark] : marks) {
      if (mark != 2) continue;
      const int month = std::stoi(dayKey.substr(1, 2)), day = std::stoi(dayKey.substr(3, 2));
      if (month == 12 && day >= 29) continue;
      if (year == 2015 && month == 9 && day >= 3 && day <= 5) continue;
      const auto d = civil(year, month, day);
      bool covered = false;
      for (const HolidayRun& run : kHolidayRuns)
        covered = covered || (run.year == year && civil(year, run.firstMonth, run.firstDay) <= d &&
                              d <= civil(year, run.lastMonth, run.lastDay));
      EXPECT_TRUE(covered) << year << "-" << month << "-" << day;
    }
  }
}

TEST(KySpecialDateManager, CaptionsOfDates) {
  ScopedTimeZone zone("Asia/Shanghai");
  const struct {
    platform::Date date;
    const char* longCaption;
    const char* shortCaption;
    std::optional<std::string> festivalOrTerm;
  } rows[] = {
      {noonAt(2020, 1, 1), "2020年元旦", "元旦", "2020年元旦"},
      {noonAt(2020, 3, 5), "2020年惊蛰", "惊蛰", "2020年惊蛰"},
      {noonAt(2020, 3, 3), "2020年3月3日", "3月3日", std::nullopt},
      {noonAt(2020, 10, 1), "2020年国庆节", "国庆节", "2020年国庆节"},
      {noonAt(2020, 4, 4), "2020年清明节", "清明节", "2020年清明节"},  // the festival wins over the term
      {noonAt(2021, 12, 24), "2021年12月24日", "12月24日", std::nullopt},
      {noonAt(2025, 10, 1), "2025年国庆节", "国庆节", "2025年国庆节"},
      {noonAt(2021, 12, 21), "2021年冬至", "冬至", "2021年冬至"},
      {noonAt(2037, 12, 21), "2037年12月21日", "12月21日", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.longCaption);
    EXPECT_EQ(KySpecialDateManager::converDateStringToFesstivalString(r.date), r.longCaption);
    EXPECT_EQ(KySpecialDateManager::converDateStringToShortDateString(r.date), r.shortCaption);
    EXPECT_EQ(KySpecialDateManager::touchDateStringWithFesstivalString(r.date), r.festivalOrTerm);
  }
}

TEST(KySpecialDateManager, CaptionsUseTheLocalDay) {
  // 1 January 2020, 16:00 in New York is already 2 January in China.
  ScopedTimeZone zone("America/New_York");
  const platform::Date date = noonAt(2020, 1, 1, -5).addingTimeInterval(4 * 3600.0);
  EXPECT_EQ(KySpecialDateManager::converDateStringToShortDateString(date), "元旦");
  EXPECT_EQ(KySpecialDateManager::converDateStringToShortDateString(date.addingTimeInterval(10 * 3600.0)), "1月2日");
}

TEST(KySpecialDateManager, AlbumCaptionsThroughTheRecordsHook) {
  ScopedTimeZone zone("Asia/Shanghai");
  KyPickedLittleThing::setSpecialDayName(&KySpecialDateManager::specialDayName);
  for (const auto& date : {noonAt(2019, 2, 5), noonAt(2020, 3, 5), noonAt(2020, 3, 3), noonAt(2030, 6, 21)})
    EXPECT_EQ(KyPickedLittleThing::convertDateToFesstival(date),
              KySpecialDateManager::converDateStringToFesstivalString(date));
  KyPickedLittleThing::setSpecialDayName(nullptr);
}

}  // namespace
