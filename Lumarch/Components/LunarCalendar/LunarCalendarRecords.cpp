// The day record, the 42-cell month record and the find engine's festival queries.
#include "Lumarch/Components/LunarCalendar/LCMemoryCache.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"

using namespace lunar_internal;

namespace {

// The solar term of (month, day) in `year`, through the shared cache. The cache's year switch, look-up and fill act
// as one unit under its lock, so a caller on another thread never reads a list of the wrong year.
std::string cachedTerm(int year, int month, int day) {
  LCMemoryCache& cache = lunarCalendarShared();
  auto held = cache.lock();
  cache.setCurrent(year);
  std::optional<platform::Value> list = cache.get("termList");
  if (!list) {
    platform::Value::Dictionary terms;
    for (auto& [key, name] : lunarCalendarTermList(year)) terms.emplace(key, name);
    list = platform::Value(std::move(terms));
    cache.setKey("termList", *list);
  }
  return list->valueForKey(dateKey(month, day)).stringValue();
}

std::string lunarMonthName(int leapMonth, int monthIndex) {
  if (leapMonth > 0 && monthIndex == leapMonth) return std::string("闰") + monthCnName(leapMonth - 1) + "月";
  const int entry = (leapMonth > 0 && leapMonth < monthIndex) ? monthIndex - 1 : monthIndex;
  return std::string(monthCnName(entry)) + "月";
}

bool isError(const platform::Value& record) { return record.contains("error"); }

int field(const platform::Value& record, const char* key) {
  return static_cast<int>(record.valueForKey(key).int64Value());
}

}  // namespace

platform::Value lunarCalendarDayInfo(int year, int month, int day) {
  const platform::Value checked = lunarCalendarCheckDate(year, month, day);
  if (isError(checked)) return checked;
  const int y = field(checked, "year"), m = field(checked, "month"), d = field(checked, "day");
  const auto [lunarYear, monthIndex, lunarDay] = lunarCalendarLunarDateOfSolar(y, m, d);
  if (lunarYear == 0) return lunarCalendarErrorRecord(kLunarCalendarErrorYearOutOfRange);
  const std::string term = cachedTerm(y, m + 1, d);
  const int cycle = y + lunarCalendarIsOnOrAfterYearStart(y, m + 1, d) - 1865;
  return platform::Value::Dictionary{
      {"lunarDay", lunarDay},
      {"lunarMonthName", lunarMonthName(lunarCalendarLeapMonth(lunarYear), monthIndex)},
      {"lunarDayName", dateCnName(lunarDay - 1)},
      {"solarFestival", lunarCalendarSolarFestivalOf(m + 1, d).value_or("")},
      {"lunarFestival", lunarCalendarLunarFestivalOf(lunarYear, monthIndex, lunarDay).value_or("")},
      {"weekFestival", lunarCalendarWeekFestivalOfDate(y, m + 1, d).value_or("")},
      {"worktime", lunarCalendarWorkMark(y, m + 1, d)},
      {"GanZhiYear", lunarCalendarGanZhi(cycle)},
      {"zodiac", lunarCalendarZodiac(cycle + 1865)},
      {"term", term},
  };
}

platform::Value::Array lunarCalendarDayRecords(int year, int month, int count, int firstDay) {
  platform::Value::Array cells;
  cells.reserve(count > 0 ? count : 0);
  for (int j = 0; j < count; ++j)
    cells.push_back(platform::Value::Dictionary{{"year", year}, {"month", month}, {"day", firstDay + j}});
  return cells;
}

platform::Value lunarCalendarMonth(int year, int month) {
  const platform::Value checked = lunarCalendarCheckDate(year, month, -1);
  if (isError(checked)) return checked;
  const int y = field(checked, "year"), m = field(checked, "month");
  const auto first = lunarCalendarLocalDate(y, m, 1);
  const int firstDay = first ? lunarCalendarWeekdayIndex(*first) : civilWeekday(y, m + 1, 1) - 1;
  const int monthDays = daysInMonth(y, m + 1);
  platform::Value::Array cells;
  cells.reserve(42);
  const int prevYear = m == 0 ? y - 1 : y, prevMonth = m == 0 ? 12 : m;
  const int prevDays = daysInMonth(prevYear, prevMonth);
  for (auto& cell : lunarCalendarDayRecords(prevYear, prevMonth, firstDay, prevDays - firstDay + 1))
    cells.push_back(std::move(cell));
  for (auto& cell : lunarCalendarDayRecords(y, m + 1, monthDays, 1)) cells.push_back(std::move(cell));
  const int nextYear = m == 11 ? y + 1 : y, nextMonth = m == 11 ? 1 : m + 2;
  for (auto& cell : lunarCalendarDayRecords(nextYear, nextMonth, 42 - static_cast<int>(cells.size()), 1))
    cells.push_back(std::move(cell));
  return platform::Value::Dictionary{{"firstDay", firstDay}, {"monthDays", monthDays}, {"monthData", std::move(cells)}};
}

platform::Value lunarCalendarMonthFilled(int year, int month) {
  platform::Value record = lunarCalendarMonth(year, month);
  if (isError(record)) return record;
  platform::Value::Array* cells = record.asDictionary()->at("monthData").asArray();
  for (platform::Value& cell : *cells) {
    platform::Value info = lunarCalendarDayInfo(field(cell, "year"), field(cell, "month"), field(cell, "day"));
    for (auto& [key, value] : *info.asDictionary()) (*cell.asDictionary())[key] = std::move(value);
  }
  return record;
}

platform::Value lunarCalendarFestivalsOfDate(int year, int month, int day) {
  platform::Value info = lunarCalendarDayInfo(year, month, day);
  if (isError(info)) return info;
  platform::Value::Dictionary result{{"holiday", ""}};
  for (const char* key : {"solarFestival", "lunarFestival", "weekFestival", "term"})
    result.emplace(key, info.valueForKey(key));
  return result;
}

std::vector<std::string> lunarCalendarFestivalDatesMatching(const std::string& text) {
  std::vector<std::string> dates;
  if (text.empty()) return dates;
  for (const auto& [key, festival] : lunarCalendarSolarFestivals())
    if (festival.find(text) != std::string::npos)
      if (auto shown = lunarCalendarDateKeyText(key)) dates.push_back(*shown);
  return dates;
}
