#include "Lumarch/Components/MemoryAlbum/KyFestivalDates.h"

#include <chrono>
#include <ctime>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

namespace {

namespace chr = std::chrono;

enum HolidayKind { kNewYear, kSpring, kQingming, kLabour, kDragonBoat, kMidAutumn, kNational };

struct HolidayRun {
  int year;
  HolidayKind kind;
  int firstMonth, firstDay, lastMonth, lastDay;
};

constexpr HolidayRun kHolidayRuns[] = {
#include "Lumarch/Components/MemoryAlbum/KyFestivalHolidays.inc"
};

struct Day {
  int month = 0;
  int day = 0;
};

Day dayOf(chr::sys_days d) {
  const chr::year_month_day ymd(d);
  return {static_cast<int>(static_cast<unsigned>(ymd.month())), static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

chr::sys_days civil(int year, int month, int day) {
  return chr::sys_days(chr::year(year) / chr::month(static_cast<unsigned>(month)) / chr::day(static_cast<unsigned>(day)));
}

// The Gregorian day of a lunar date of the lunar year that begins in Gregorian `year` (month 1-12, not the leap
// month); nothing outside the calendar's years.
std::optional<chr::sys_days> lunarDay(int year, int month, int day) {
  const int leap = lunarCalendarLeapMonth(year);
  const int position = month + (leap != 0 && leap < month ? 1 : 0);  // a leap month sits after the month it repeats
  const platform::Value date = lunarCalendarSolarDateOfLunar(year, position, day);
  if (date.contains("error")) return std::nullopt;
  return civil(static_cast<int>(date.valueForKey("year").int64Value()),
               static_cast<int>(date.valueForKey("month").int64Value()),
               static_cast<int>(date.valueForKey("day").int64Value()));
}

// The last day of the lunar year that ends in Gregorian `year`: the day before the next lunar new year.
std::optional<chr::sys_days> lunarNewYearsEve(int year) {
  const auto newYear = lunarDay(year, 1, 1);
  if (!newYear) return std::nullopt;
  return *newYear - chr::days(1);
}

std::tm localDay(platform::Date date) {
  const auto t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

struct Names {
  std::optional<std::string> festival;
  std::optional<std::string> term;
  std::string key;
  int year = 0;
};

Names namesOf(platform::Date date) {
  const std::tm tm = localDay(date);
  Names n;
  n.year = tm.tm_year + 1900;
  n.key = KySpecialDateManager::dayKey(tm.tm_mon + 1, tm.tm_mday);
  if (auto table = KySpecialDateManager::checkFestivalTermsWith(n.year))
    if (auto it = table->find(n.key); it != table->end()) n.festival = it->second;
  if (auto table = KySpecialDateManager::checkSolarTermsWith(n.year))
    if (auto it = table->find(n.key); it != table->end()) n.term = it->second;
  return n;
}

}  // namespace

std::string KySpecialDateManager::dayKey(int month, int day) {
  return std::to_string(month) + "月" + std::to_string(day) + "日";
}

std::optional<KySpecialDateManager::Table> KySpecialDateManager::checkSolarTermsWith(int year) {
  if (year < kFirstSolarTermYear || year > kLastSolarTermYear) return std::nullopt;
  Table table;
  // The calendar keys its term days "dMMDD".
  for (const auto& [key, name] : lunarCalendarTermList(year)) {
    if (key.size() != 5) continue;
    table[dayKey(std::stoi(key.substr(1, 2)), std::stoi(key.substr(3, 2)))] = name;
  }
  if (table.empty()) return std::nullopt;
  return table;
}

std::optional<KySpecialDateManager::Table> KySpecialDateManager::checkFestivalTermsWith(int year) {
  if (year < kFirstFestivalYear || year > kLastFestivalYear) return std::nullopt;
  Table table;
  auto put = [&](chr::sys_days d, const char* name) {
    const Day day = dayOf(d);
    table[dayKey(day.month, day.day)] = name;
  };
  // Festival days first; the holiday runs below overwrite the days they cover.
  // A state festival counts from the year it was first kept: no 1930 photo is captioned 国庆节.
  static constexpr struct {
    int month, day;
    const char* name;
    int since;
  } kFixed[] = {{1, 1, "元旦", 1912},   {2, 14, "情人节", 0},  {5, 1, "劳动节", 1949}, {6, 1, "儿童节", 1950},
                {7, 1, "建党日", 1941}, {8, 1, "建军节", 1933}, {9, 10, "教师节", 1985}, {10, 1, "国庆节", 1949},
                {12, 25, "圣诞节", 0}};
  for (const auto& f : kFixed)
    if (year >= f.since) put(civil(year, f.month, f.day), f.name);

  const auto eve = lunarNewYearsEve(year);
  const auto lantern = lunarDay(year, 1, 15);
  const auto dragonBoat = lunarDay(year, 5, 5);
  const auto midAutumn = lunarDay(year, 8, 15);
  std::optional<chr::sys_days> qingming;
  for (const auto& [key, name] : lunarCalendarTermList(year))
    if (name == "清明" && key.size() == 5) qingming = civil(year, std::stoi(key.substr(1, 2)), std::stoi(key.substr(3, 2)));
  if (!eve || !lantern || !dragonBoat || !midAutumn || !qingming) return std::nullopt;  // outside the calendar

  put(*eve, "除夕");
  if (year >= 2016) put(*lantern, "元宵节");
  put(*qingming, "清明节");
  put(*dragonBoat, "端午节");
  put(*midAutumn, "中秋节");
  if (year >= 1949) put(civil(year, 10, 1), "国庆节");  // National Day keeps its day in a year without a notice too

  for (const HolidayRun& run : kHolidayRuns) {
    if (run.year != year) continue;
    const chr::sys_days first = civil(year, run.firstMonth, run.firstDay);
    const chr::sys_days last = civil(year, run.lastMonth, run.lastDay);
    for (chr::sys_days d = first; d <= last; d += chr::days(1)) {
      switch (run.kind) {
        case kNewYear:
          if (d != civil(year, 1, 1)) put(d, "元旦假期");
          break;
        case kSpring:
          if (d > *eve) put(d, "新年");
          break;
        case kQingming:
          if (d != *qingming) put(d, "清明假期");
          break;
        case kLabour:
          if (d != civil(year, 5, 1)) put(d, "劳动节假期");
          break;
        case kDragonBoat:
          if (d != *dragonBoat) put(d, "端午节假期");
          break;
        case kMidAutumn:
          if (d != *midAutumn) put(d, "中秋节假期");
          break;
        case kNational:
          put(d, d == civil(year, 10, 1) ? "国庆节" : "国庆假期");
          break;
      }
    }
  }
  return table;
}

std::optional<std::string> KySpecialDateManager::specialDayName(platform::Date date) {
  Names n = namesOf(date);
  if (n.festival) return n.festival;
  return n.term;
}

std::string KySpecialDateManager::converDateStringToFesstivalString(platform::Date date) {
  const Names n = namesOf(date);
  return std::to_string(n.year) + "年" + (n.festival ? *n.festival : n.term ? *n.term : n.key);
}

std::optional<std::string> KySpecialDateManager::touchDateStringWithFesstivalString(platform::Date date) {
  const Names n = namesOf(date);
  if (n.festival) return std::to_string(n.year) + "年" + *n.festival;
  if (n.term) return std::to_string(n.year) + "年" + *n.term;
  return std::nullopt;
}

std::string KySpecialDateManager::converDateStringToShortDateString(platform::Date date) {
  const Names n = namesOf(date);
  return n.festival ? *n.festival : n.term ? *n.term : n.key;
}
