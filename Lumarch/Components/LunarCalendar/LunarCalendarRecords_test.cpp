#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Lumarch/Components/LunarCalendar/LCMemoryCache.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

namespace {

using platform::Value;

Value cellDate(int y, int m, int d) { return Value::Dictionary{{"year", y}, {"month", m}, {"day", d}}; }

std::string text(const Value& record, const char* key) { return record.valueForKey(key).stringValue(); }

TEST(LunarCalendarRecordsTest, DayRecords) {
  struct Case {
    int y, m, d;
    int lunarDay;
    const char *monthName, *dayName, *solar, *lunar, *week;
    int worktime;
    const char *ganZhi, *zodiac, *term;
  };
  const Case cases[] = {
      {2019, 2, 4, 30, "腊月", "三十", "", "除夕", "", 2, "戊戌", "狗", "立春"},
      {2019, 2, 5, 1, "正月", "初一", "", "春节", "", 2, "己亥", "猪", ""},
      {2017, 7, 23, 1, "闰六月", "初一", "", "", "", 0, "丁酉", "鸡", ""},
      {2017, 8, 22, 1, "七月", "初一", "", "", "", 0, "丁酉", "鸡", ""},
      {2033, 12, 22, 1, "闰冬月", "初一", "", "", "", 0, "癸丑", "牛", ""},
      {2034, 1, 20, 1, "腊月", "初一", "", "", "", 0, "癸丑", "牛", "大寒"},
      {2019, 5, 12, 8, "四月", "初八", "护士节-国际护士节", "", "母亲节", 0, "己亥", "猪", ""},
      {2014, 2, 14, 15, "正月", "十五", "情人节", "元宵节", "", 0, "甲午", "马", ""},
      {1891, 1, 1, 21, "冬月", "廿一", "元旦节", "", "", 0, "庚寅", "虎", ""},
      // New years of Beijing's local mean time, before 1929.
      {1896, 2, 12, 29, "腊月", "廿九", "", "除夕", "", 0, "乙未", "羊", ""},
      {1896, 2, 13, 1, "正月", "初一", "", "春节", "", 0, "丙申", "猴", ""},
      {1916, 2, 2, 29, "腊月", "廿九", "", "除夕", "", 0, "乙卯", "兔", ""},
      {1916, 2, 3, 1, "正月", "初一", "", "春节", "", 0, "丙辰", "龙", ""},
  };
  for (const auto& c : cases) {
    const Value r = lunarCalendarDayInfo(c.y, c.m, c.d);
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(r.size(), 10u);
    EXPECT_EQ(r.valueForKey("lunarDay"), Value(c.lunarDay));
    EXPECT_EQ(text(r, "lunarMonthName"), c.monthName);
    EXPECT_EQ(text(r, "lunarDayName"), c.dayName);
    EXPECT_EQ(text(r, "solarFestival"), c.solar);
    EXPECT_EQ(text(r, "lunarFestival"), c.lunar);
    EXPECT_EQ(text(r, "weekFestival"), c.week);
    EXPECT_EQ(r.valueForKey("worktime"), Value(c.worktime));
    EXPECT_EQ(text(r, "GanZhiYear"), c.ganZhi);
    EXPECT_EQ(text(r, "zodiac"), c.zodiac);
    EXPECT_EQ(text(r, "term"), c.term);
  }
  EXPECT_EQ(lunarCalendarDayInfo(2101, 1, 1), lunarCalendarErrorRecord(100));
  EXPECT_EQ(lunarCalendarDayInfo(1890, 1, 20), lunarCalendarErrorRecord(100));  // before the first lunar year
  EXPECT_EQ(lunarCalendarDayInfo(2019, 2, 29), lunarCalendarErrorRecord(101));
  EXPECT_EQ(lunarCalendarDayInfo(2019, 5, 0).size(), 10u);  // day 0: today's day of month
}

TEST(LunarCalendarRecordsTest, MonthsOfFortyTwoCells) {
  struct Case {
    int y, m;
    int firstDay, monthDays;
    Value first, last;
  };
  const Case cases[] = {
      {2019, 2, 5, 28, cellDate(2019, 1, 27), cellDate(2019, 3, 9)},
      {2019, 9, 0, 30, cellDate(2019, 9, 1), cellDate(2019, 10, 12)},
      {1990, 1, 1, 31, cellDate(1989, 12, 31), cellDate(1990, 2, 10)},
      {2100, 12, 3, 31, cellDate(2100, 11, 28), cellDate(2101, 1, 8)},
      {2015, 2, 0, 28, cellDate(2015, 2, 1), cellDate(2015, 3, 14)},  // 28 days from a Sunday: two weeks after
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m));
    const Value r = lunarCalendarMonth(c.y, c.m);
    EXPECT_EQ(r.valueForKey("firstDay"), Value(c.firstDay));
    EXPECT_EQ(r.valueForKey("monthDays"), Value(c.monthDays));
    const Value& cells = r.valueForKey("monthData");
    ASSERT_EQ(cells.size(), 42u);
    EXPECT_EQ(cells.at(0), c.first);
    EXPECT_EQ(cells.at(41), c.last);
    EXPECT_EQ(cells.at(c.firstDay), cellDate(c.y, c.m, 1));
  }
  EXPECT_EQ(lunarCalendarMonth(2101, 1), lunarCalendarErrorRecord(100));
  EXPECT_EQ(lunarCalendarMonth(2019, 13), lunarCalendarErrorRecord(101));
}

TEST(LunarCalendarRecordsTest, FilledMonthCarriesDayRecordsAndErrorsOutsideTheRange) {
  const Value feb = lunarCalendarMonthFilled(2019, 2);
  const Value& cell = feb.valueForKey("monthData").at(5 + 3);  // 2019-02-04
  EXPECT_EQ(text(cell, "lunarFestival"), "除夕");
  EXPECT_EQ(cell.valueForKey("day"), Value(4));
  EXPECT_EQ(cell.size(), 13u);

  const Value dec = lunarCalendarMonthFilled(2100, 12);
  const Value& cells = dec.valueForKey("monthData");
  for (std::size_t i = 0; i < 42; ++i) {
    const bool in2101 = i >= 34;
    EXPECT_EQ(cells.at(i).contains("error"), in2101) << i;
    EXPECT_EQ(cells.at(i).contains("lunarDay"), !in2101) << i;
  }
  EXPECT_EQ(cells.at(41).valueForKey("error"), Value(100));
}

TEST(LunarCalendarRecordsTest, FindEngineQueries) {
  const Value f = lunarCalendarFestivalsOfDate(2019, 10, 1);
  EXPECT_EQ(f, Value(Value::Dictionary{{"solarFestival", "十一国庆节"}, {"lunarFestival", ""}, {"weekFestival", ""},
                                       {"term", ""}, {"holiday", ""}}));
  EXPECT_EQ(lunarCalendarFestivalsOfDate(1800, 1, 1), lunarCalendarErrorRecord(100));
  using V = std::vector<std::string>;
  EXPECT_EQ(lunarCalendarFestivalDatesMatching("情人"), V{"02月14日"});
  EXPECT_EQ(lunarCalendarFestivalDatesMatching("圣诞"), V{"12月25日"});
  EXPECT_EQ(lunarCalendarFestivalDatesMatching("春节"), V{});  // lunar festivals are not searched
  EXPECT_EQ(lunarCalendarFestivalDatesMatching(""), V{});
  EXPECT_EQ(lunarCalendarFestivalDatesMatching("纪念").size(), 12u);  // the "*" entry of 07-07 included
}

TEST(LunarCalendarRecordsTest, CacheKeepsOneYear) {
  LCMemoryCache cache;
  EXPECT_EQ(cache.current(), 0);
  cache.setCurrent(2019);
  cache.setKey("termList", Value("a"));
  cache.setCurrent(2019);
  EXPECT_EQ(cache.get("termList"), Value("a"));
  cache.setCurrent(2020);
  EXPECT_EQ(cache.current(), 2020);
  EXPECT_FALSE(cache.get("termList"));
  cache.setCache({{"k", 1}});
  EXPECT_EQ(cache.cache().size(), 1u);
  cache.clear();
  EXPECT_TRUE(cache.cache().empty());
}

TEST(LunarCalendarRecordsTest, TwoThreadsSwitchingTheSharedYear) {
  // One thread asks for the last December days, the other for the first January days: the shared cache switches
  // year on nearly every call, and each answer must still carry its own year's term.
  std::atomic<int> wrong{0};
  auto run = [&](int y, int m, int d, const char* term) {
    for (int i = 0; i < 2000; ++i)
      if (text(lunarCalendarDayInfo(y, m, d), "term") != term) ++wrong;
  };
  std::thread a(run, 2019, 12, 22, "冬至");
  std::thread b(run, 2020, 1, 6, "小寒");
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
