#include <gtest/gtest.h>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"

namespace {

using platform::Value;

std::string ganZhiOf(int y, int m, int d) {
  return lunarCalendarGanZhi(y + lunarCalendarIsOnOrAfterYearStart(y, m, d) - 1865);
}
std::string zodiacOf(int y, int m, int d) { return lunarCalendarZodiac(y + lunarCalendarIsOnOrAfterYearStart(y, m, d)); }

TEST(LunarCalendarNamesTest, NameLists) {
  const Value& names = lunarCalendarNames();
  const std::pair<const char*, std::size_t> sizes[] = {{"heavenlyStems", 10}, {"earthlyBranches", 12}, {"zodiac", 12},
                                                       {"solarTerm", 24},     {"monthCn", 12},         {"dateCn", 31}};
  for (const auto& [key, size] : sizes) EXPECT_EQ(names.valueForKey(key).size(), size) << key;
  EXPECT_EQ(names.valueForKey("monthCn").at(10), Value("冬"));
  EXPECT_EQ(names.valueForKey("dateCn").at(29), Value("三十"));
  EXPECT_EQ(names.valueForKey("solarTerm").at(21), Value("冬至"));
}

TEST(LunarCalendarNamesTest, StemBranchYearTurnsOnTheLunarNewYear) {
  struct Case {
    int y, m, d;
    const char* ganZhi;
    const char* zodiac;
  };
  const Case cases[] = {
      {2019, 2, 4, "戊戌", "狗"}, {2019, 2, 5, "己亥", "猪"}, {2020, 1, 24, "己亥", "猪"},
      {2020, 1, 25, "庚子", "鼠"}, {1890, 2, 1, "庚寅", "虎"}, {1891, 1, 1, "庚寅", "虎"},
      {1891, 2, 9, "辛卯", "兔"}, {1984, 2, 2, "甲子", "鼠"}, {1984, 2, 1, "癸亥", "猪"},
      {2100, 12, 31, "庚申", "猴"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ganZhiOf(c.y, c.m, c.d), c.ganZhi) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(zodiacOf(c.y, c.m, c.d), c.zodiac) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(lunarCalendarGanZhiYearName(2019, 1), "己亥");
  EXPECT_EQ(lunarCalendarGanZhi(-1), "癸亥");  // negative cycle indices stay in the lists
}

TEST(LunarCalendarNamesTest, TermTableDays) {
  struct Case {
    int y, m, d;
    const char* term;
  };
  // Including moments within minutes of midnight, Beijing time.
  const Case cases[] = {{2019, 2, 4, "立春"}, {2013, 1, 5, "小寒"}, {2008, 5, 21, "小满"}, {2014, 3, 6, "惊蛰"},
                        {2016, 7, 7, "小暑"}, {2051, 3, 20, "春分"}, {2082, 1, 20, "大寒"}, {2000, 12, 21, "冬至"},
                        // Beijing's local mean time before 1929.
                        {1911, 5, 6, "立夏"}, {1896, 7, 6, "小暑"}, {1909, 1, 20, "大寒"}};
  for (const auto& c : cases) {
    const auto list = lunarCalendarTermList(c.y);
    EXPECT_EQ(list.size(), 24u);
    char key[8];
    std::snprintf(key, sizeof key, "d%02d%02d", c.m, c.d);
    auto it = list.find(key);
    ASSERT_NE(it, list.end()) << c.y << " " << key;
    EXPECT_EQ(it->second, c.term) << c.y;
  }
  EXPECT_TRUE(lunarCalendarTermList(1889).empty());
  EXPECT_EQ(lunarCalendarTermDates().at(2020),
            (std::vector<std::string>{"d0204", "d0219", "d0305", "d0320", "d0404", "d0419", "d0505", "d0520",
                                      "d0605", "d0621", "d0706", "d0722", "d0807", "d0822", "d0907", "d0922",
                                      "d1008", "d1023", "d1107", "d1122", "d1207", "d1221", "d0106", "d0120"}));
}

TEST(LunarCalendarNamesTest, TermRowsRiseAndLeapMonthsHoldNoMajorTerm) {
  const auto& table = lunarCalendarTermDates();
  ASSERT_EQ(table.size(), 211u);
  for (const auto& [year, keys] : table) {
    for (int k = 1; k < 22; ++k) EXPECT_LT(keys[k - 1], keys[k]) << year << " " << k;
    EXPECT_EQ(keys[22].substr(0, 3), "d01");
    EXPECT_LT(keys[22], keys[23]);
    EXPECT_EQ(keys[23].substr(0, 3), "d01");
  }
  // A leap month holds none of 雨水, 春分, ... 冬至, 大寒 (the odd entries).
  for (int ly = kLunarCalendarFirstYear; ly <= kLunarCalendarLastYear; ++ly) {
    const int b = lunarCalendarLeapMonth(ly);
    if (b == 0) continue;
    const int offset = lunarCalendarDayOffsetInLunarYear(ly, b, 1);
    const int length = lunarCalendarYearInfo(ly).valueForKey("monthDays").at(b).int64Value();
    const auto* row = lunar_internal::yearRow(ly);
    const auto start = lunar_internal::civilDays(ly, row->newYearMonth, row->newYearDay) + offset;
    for (int gy : {ly, ly + 1}) {
      const auto* terms = lunar_internal::termRow(gy);
      if (!terms) continue;
      for (int k = 1; k < 24; k += 2) {
        const auto day = lunar_internal::civilDays(gy, terms[k].month, terms[k].day);
        EXPECT_FALSE(day >= start && day < start + length) << "leap month of " << ly << " holds term " << k;
      }
    }
  }
}

}  // namespace
