// Names of the lunar calendar, the stem-branch year and the solar-term table.
#include <array>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"

using namespace lunar_internal;

namespace {

constexpr std::array<const char*, 10> kStems = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
constexpr std::array<const char*, 12> kBranches = {"子", "丑", "寅", "卯", "辰", "巳",
                                                   "午", "未", "申", "酉", "戌", "亥"};
constexpr std::array<const char*, 12> kZodiac = {"鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};
constexpr std::array<const char*, 24> kSolarTerms = {
    "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满", "芒种", "夏至", "小暑", "大暑",
    "立秋", "处暑", "白露", "秋分", "寒露", "霜降", "立冬", "小雪", "大雪", "冬至", "小寒", "大寒"};
constexpr std::array<const char*, 12> kMonthCn = {"正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "冬", "腊"};
constexpr std::array<const char*, 31> kDateCn = {
    "初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八", "初九", "初十", "十一",
    "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十", "廿一", "廿二",
    "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十", "卅一"};

template <std::size_t N>
platform::Value::Array toArray(const std::array<const char*, N>& names) {
  return platform::Value::Array(names.begin(), names.end());
}

int positiveMod(int n, int m) { return (n % m + m) % m; }

}  // namespace

namespace lunar_internal {
const char* monthCnName(int index) { return index >= 0 && index < 12 ? kMonthCn[index] : ""; }
const char* dateCnName(int index) { return index >= 0 && index < 31 ? kDateCn[index] : ""; }
const char* solarTermName(int index) { return index >= 0 && index < 24 ? kSolarTerms[index] : ""; }
}  // namespace lunar_internal

const platform::Value& lunarCalendarNames() {
  static const platform::Value names = platform::Value::Dictionary{
      {"heavenlyStems", toArray(kStems)}, {"earthlyBranches", toArray(kBranches)}, {"zodiac", toArray(kZodiac)},
      {"solarTerm", toArray(kSolarTerms)}, {"monthCn", toArray(kMonthCn)},     {"dateCn", toArray(kDateCn)}};
  return names;
}

const std::map<int, std::vector<std::string>>& lunarCalendarTermDates() {
  static const std::map<int, std::vector<std::string>> table = [] {
    std::map<int, std::vector<std::string>> t;
    for (int y = kLunarCalendarFirstYear; y <= kLunarCalendarLastYear; ++y) {
      const LunarTermDay* row = termRow(y);
      auto& keys = t[y];
      for (int k = 0; k < 24; ++k) keys.push_back(dateKey(row[k].month, row[k].day));
    }
    return t;
  }();
  return table;
}

std::map<std::string, std::string> lunarCalendarTermList(int year) {
  std::map<std::string, std::string> list;
  const LunarTermDay* row = termRow(year);
  if (!row) return list;
  for (int k = 0; k < 24; ++k) list.emplace(dateKey(row[k].month, row[k].day), kSolarTerms[k]);
  return list;
}

int lunarCalendarIsOnOrAfterYearStart(int year, int month, int day) {
  const LunarYearRow* row = yearRow(year);
  if (!row) return 0;
  return month > row->newYearMonth || (month == row->newYearMonth && day >= row->newYearDay) ? 1 : 0;
}

std::string lunarCalendarGanZhi(int n) {
  return std::string(kStems[positiveMod(n, 10)]) + kBranches[positiveMod(n, 12)];
}

std::string lunarCalendarZodiac(int x) { return kZodiac[positiveMod(x - 1865, 12)]; }

std::string lunarCalendarGanZhiYearName(int year, int flag) { return lunarCalendarGanZhi(year + flag - 1865); }
