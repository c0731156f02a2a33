// Festivals by Gregorian date, by lunar date and by weekday of the month, and the official holiday arrangements.
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"

#include <cstdio>

using namespace lunar_internal;

namespace {

// Turns a missing key into nullopt, so callers can tell a day without a festival from one with a
// text.
std::optional<std::string> lookup(const std::map<std::string, std::string>& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Month-day pairs of one year's arrangements with one mark.
void addMarks(std::map<std::string, int>& marks, std::initializer_list<int> monthDays, int mark) {
  // Splits month * 100 + day: 1007 becomes month 10, day 7 and the key "d1007". A date listed
  // twice keeps the mark added last.
  for (int md : monthDays) marks[dateKey(md / 100, md % 100)] = mark;
}

}  // namespace

// Keys must have the exact shape dateKey produces, with both numbers padded to two digits, or
// lunarCalendarSolarFestivalOf will not find them.
const std::map<std::string, std::string>& lunarCalendarSolarFestivals() {
  static const std::map<std::string, std::string> table = {
      {"d0101", "元旦节"},
      {"d0214", "情人节"},
      {"d0305", "学雷锋-学雷锋纪念日"},
      {"d0308", "妇女节"},
      {"d0315", "消费者-消费者权益日"},
      {"d0401", "愚人节 全国爱国卫生运动月 税收宣传月"},
      {"d0422", "地球日-世界地球日"},
      {"d0423", "世界读书日"},
      {"d0501", "五一劳动节"},
      {"d0504", "五四青年节"},
      {"d0512", "护士节-国际护士节"},
      {"d0601", "六一儿童节-国际儿童节"},
      {"d0605", "环境日-世界环境日"},
      {"d0623", "奥林匹克-国际奥林匹克日"},
      {"d0626", "国际禁毒日"},
      {"d0701", "建党节 香港回归纪念日 中共诞辰"},
      {"d0707", "*抗日战争纪念日"},
      {"d0801", "八一建军节"},
      {"d0903", "抗日战争-抗日战争胜利纪念"},
      {"d0909", "毛泽东逝世纪念"},
      {"d0910", "教师节-中国教师节"},
      {"d0914", "世界清洁地球日"},
      {"d0918", "九一八事变纪念日"},
      {"d0928", "孔子诞辰"},
      {"d1001", "十一国庆节"},
      {"d1010", "辛亥革命纪念日 世界精神卫生日"},
      {"d1031", "万圣节 世界勤俭日"},
      {"d1107", "十月社会主义革命纪念日"},
      {"d1111", "双11 双十一 光棍节"},
      {"d1201", "艾滋病-世界艾滋病日"},
      {"d1203", "世界残疾人日"},
      {"d1212", "西安事变纪念日"},
      {"d1213", "南京大屠杀(1937年)纪念日！紧记血泪史！"},
      {"d1220", "澳门回归纪念"},
      {"d1224", "平安夜"},
      {"d1225", "圣诞节"},
      {"d1226", "毛泽东诞辰纪念"},
  };
  return table;
}

// Keys use the lunar month's number, not its index in the year's list;
// lunarCalendarLunarFestivalOf converts between them. No real date has day 0, so "d0100" cannot
// collide with an ordinary day.
const std::map<std::string, std::string>& lunarCalendarLunarFestivals() {
  static const std::map<std::string, std::string> table = {
      {"d0100", "除夕"},   {"d0101", "春节"},   {"d0115", "元宵节"}, {"d0202", "龙抬头节"}, {"d0505", "端午节"},
      {"d0707", "七夕节"}, {"d0715", "中元节"}, {"d0815", "中秋节"}, {"d0909", "重阳节"},   {"d1001", "寒衣节"},
      {"d1015", "下元节"}, {"d1208", "腊八节"}, {"d1223", "小年"},
  };
  return table;
}

const std::map<std::string, std::string>& lunarCalendarWeekFestivals() {
  // "0521" reads as May, second, Sunday, and "1145" as November, fourth, Thursday.
  static const std::map<std::string, std::string> table = {
      {"0521", "母亲节"}, {"0627", "中国文化遗产日"}, {"0631", "父亲节"}, {"1145", "感恩节"}};
  return table;
}

const std::map<std::string, std::map<std::string, int>>& lunarCalendarWorkdayArrangements() {
  // The lambda fills the table once, on the first call; later calls return the same map. The 2 and
  // 1 passed to addMarks are the values lunarCalendarWorkMark returns.
  static const std::map<std::string, std::map<std::string, int>> table = [] {
    std::map<std::string, std::map<std::string, int>> t;
    auto& y2013 = t["y2013"];
    addMarks(y2013, {101, 102, 103, 209, 210, 211, 212, 213, 214, 215, 404, 405, 406, 429, 430, 501, 610, 611, 612,
                     919, 920, 921, 1001, 1002, 1003, 1004, 1005, 1006, 1007}, 2);
    addMarks(y2013, {105, 106, 216, 217, 407, 427, 428, 608, 609, 922, 929, 1012}, 1);
    auto& y2014 = t["y2014"];
    addMarks(y2014, {101, 131, 201, 202, 203, 204, 205, 206, 405, 407, 501, 502, 503, 602, 908, 1001, 1002, 1003, 1004,
                     1005, 1006, 1007}, 2);
    addMarks(y2014, {126, 208, 504, 928, 1011}, 1);
    auto& y2015 = t["y2015"];
    addMarks(y2015, {101, 102, 103, 218, 219, 220, 221, 222, 223, 224, 404, 405, 406, 501, 502, 503, 620, 621, 622,
                     903, 904, 905, 926, 927, 1001, 1002, 1003, 1004, 1005, 1006, 1007}, 2);
    addMarks(y2015, {104, 215, 228, 906, 1010}, 1);
    auto& y2016 = t["y2016"];
    addMarks(y2016, {101, 102, 103, 207, 208, 209, 210, 211, 212, 213, 402, 403, 404, 430, 501, 502, 609, 610, 611,
                     915, 916, 917, 1001, 1002, 1003, 1004, 1005, 1006, 1007}, 2);
    addMarks(y2016, {206, 214, 612, 918, 1008, 1009}, 1);
    auto& y2017 = t["y2017"];
    // 1230 and 1231 stand under 2017 although the days off run on into January 2018, because the
    // lookup goes by the date's own calendar year.
    addMarks(y2017, {101, 102, 127, 128, 129, 130, 131, 201, 202, 402, 403, 404, 429, 430, 501, 528, 529, 530, 1001,
                     1002, 1003, 1004, 1005, 1006, 1007, 1008, 1230, 1231}, 2);
    addMarks(y2017, {122, 204, 401, 527, 930}, 1);
    auto& y2018 = t["y2018"];
    addMarks(y2018, {101, 215, 216, 217, 218, 219, 220, 221, 405, 406, 407, 429, 430, 501, 616, 617, 618, 922, 923,
                     924, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1230, 1231}, 2);
    // The same rule puts 1229, a working day before the New Year break, under 2018.
    addMarks(y2018, {211, 224, 408, 428, 929, 930, 1229}, 1);
    auto& y2019 = t["y2019"];
    addMarks(y2019, {101, 204, 205, 206, 207, 208, 209, 210, 405, 406, 407, 501, 607, 608, 609, 913, 914, 915, 1001,
                     1002, 1003, 1004, 1005, 1006, 1007}, 2);
    addMarks(y2019, {202, 203, 929, 1012}, 1);
    return t;
  }();
  return table;
}

// Builds the key from the date itself. 12 May 2024 is a Sunday, so n = 11 / 7 + 1 = 2 and w = 1,
// which gives "0521".
std::optional<std::string> lunarCalendarWeekFestivalOfDate(int year, int month, int day) {
  const auto date = lunarCalendarLocalDateForMonth(year, month, day);
  // Fields that name no date have no weekday, so there is nothing to look up.
  if (!date) return std::nullopt;
  // The index runs from 0 for Sunday, while the table's keys count Sunday as 1.
  const int w = lunarCalendarWeekdayIndex(*date) + 1;
  // Days 1-7 give 1, days 8-14 give 2, and so on up to 5 for days 29-31.
  const int n = (day - 1) / 7 + 1;  // the weekday's ordinal within the month
  char key[40];
  std::snprintf(key, sizeof key, "%02d%d%d", month, n, w);
  return lookup(lunarCalendarWeekFestivals(), key);
}

// Takes a month index 0-11, unlike dateKey, which takes the month number: index 1 and day 14 give
// "d0214".
std::string lunarCalendarDayKey(int monthIndex, int day) { return dateKey(monthIndex + 1, day); }

std::optional<std::string> lunarCalendarDateKeyText(const std::string& key) {
  if (key.size() != 5) return std::nullopt;
  return key.substr(1, 2) + "月" + key.substr(3, 2) + "日";
}

std::optional<std::string> lunarCalendarSolarFestivalOf(int month, int day) {
  return lookup(lunarCalendarSolarFestivals(), dateKey(month, day));
}

// Finds the month's number from its place in the list, then looks up the date. monthIndex must
// come from the same lunar year, since a leap month shifts the places after it.
std::optional<std::string> lunarCalendarLunarFestivalOf(int lunarYear, int monthIndex, int lunarDay) {
  const LunarYearRow* row = yearRow(lunarYear);
  if (!row) return std::nullopt;
  const YearLengths y = yearLengths(*row);
  // New Year's Eve depends on the length of the last month, 29 or 30 days, so it cannot have a
  // fixed date key. It is tested first, by position in the list.
  if (monthIndex == y.count - 1 && lunarDay == y.days[monthIndex]) return lookup(lunarCalendarLunarFestivals(), "d0100");
  const int b = row->leapMonth;
  // With leap month 4, indexes 0-3 are months 1-4, index 4 is the leap month and gives 4 again,
  // and index 5 gives 5. Without a leap month the number is the index plus one.
  const int number = (monthIndex < b || b < 1) ? monthIndex + 1 : monthIndex;
  return lookup(lunarCalendarLunarFestivals(), dateKey(number, lunarDay));
}

// Gives 0 both for a year without arrangements and for a day without a mark, so 0 says nothing
// about weekends. For 30 December 2017 the keys "y2017" and "d1230" lead to 2.
int lunarCalendarWorkMark(int year, int month, int day) {
  const auto& table = lunarCalendarWorkdayArrangements();
  auto y = table.find("y" + std::to_string(year));
  if (y == table.end()) return 0;
  auto d = y->second.find(dateKey(month, day));
  return d == y->second.end() ? 0 : d->second;
}
