#include <gtest/gtest.h>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

namespace {

std::string lunarFestivalOfDay(int y, int m, int d) {
  const auto lunar = lunarCalendarLunarDateOfSolar(y, m - 1, d);
  return lunarCalendarLunarFestivalOf(lunar[0], lunar[1], lunar[2]).value_or("");
}

TEST(LunarCalendarFestivalsTest, WeekFestivals) {
  struct Case {
    int y, m, d;
    const char* text;
  };
  const Case cases[] = {{2019, 5, 12, "母亲节"}, {2019, 6, 8, "中国文化遗产日"}, {2019, 6, 16, "父亲节"},
                        {2019, 11, 28, "感恩节"}, {2019, 5, 5, ""},  // the first Sunday of May
                        {2020, 5, 10, "母亲节"}, {2019, 5, 19, ""}, {2019, 11, 21, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(lunarCalendarWeekFestivalOfDate(c.y, c.m, c.d).value_or(""), c.text) << c.y << "-" << c.m << "-" << c.d;
}

TEST(LunarCalendarFestivalsTest, LunarFestivalsIncludingLeapMonthsAndNewYearsEve) {
  struct Case {
    int y, m, d;
    const char* text;
  };
  const Case cases[] = {
      {2019, 2, 4, "除夕"},    // day 30 of lunar 2018's last month
      {2025, 1, 28, "除夕"},   // day 29, the last day of lunar 2024 (a 29-day last month)
      {2021, 2, 11, "除夕"},   // day 30 of a 30-day last month
      {2025, 1, 27, ""},       // day 28 of that 29-day month: not the eve
      {2006, 8, 30, "七夕节"}, // day 7 of the leap month repeating month 7
      {2006, 7, 31, "七夕节"},
      {2023, 3, 23, "龙抬头节"},  // day 2 of the leap month repeating month 2
      {2023, 2, 21, "龙抬头节"},
      {2017, 9, 5, "中元节"},  // month 7 of 2017 follows its leap month 6: its own number
      {2019, 2, 5, "春节"},    {2014, 2, 14, "元宵节"}, {2019, 9, 13, "中秋节"},
  };
  for (const auto& c : cases) EXPECT_EQ(lunarFestivalOfDay(c.y, c.m, c.d), c.text) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(lunarCalendarSolarFestivalOf(2, 14).value_or(""), "情人节");
  EXPECT_FALSE(lunarCalendarLunarFestivalOf(1889, 0, 1));
}

TEST(LunarCalendarFestivalsTest, HolidayArrangements) {
  struct Case {
    int y, m, d, mark;
  };
  const Case cases[] = {{2019, 2, 2, 1},  {2019, 2, 4, 2},  {2019, 10, 1, 2}, {2019, 6, 8, 2}, {2014, 6, 1, 0},
                        {2012, 10, 1, 0}, {2020, 10, 1, 0}, {2018, 12, 29, 1}, {2017, 12, 31, 2}};
  for (const auto& c : cases) EXPECT_EQ(lunarCalendarWorkMark(c.y, c.m, c.d), c.mark) << c.y << "-" << c.m << "-" << c.d;
  const std::pair<const char*, std::size_t> sizes[] = {{"y2013", 41}, {"y2014", 27}, {"y2015", 36}, {"y2016", 35},
                                                       {"y2017", 33}, {"y2018", 36}, {"y2019", 29}};
  const auto& table = lunarCalendarWorkdayArrangements();
  EXPECT_EQ(table.size(), 7u);
  for (const auto& [year, size] : sizes) EXPECT_EQ(table.at(year).size(), size) << year;
}

TEST(LunarCalendarFestivalsTest, TablesAndKeys) {
  EXPECT_EQ(lunarCalendarSolarFestivals().size(), 37u);
  EXPECT_EQ(lunarCalendarLunarFestivals().size(), 13u);
  EXPECT_EQ(lunarCalendarWeekFestivals().size(), 4u);
  EXPECT_EQ(lunarCalendarDateKeyText("d1225").value_or(""), "12月25日");
  EXPECT_EQ(lunarCalendarDateKeyText("d0214").value_or(""), "02月14日");
  EXPECT_FALSE(lunarCalendarDateKeyText("0521"));
  EXPECT_EQ(lunarCalendarDayKey(1, 4), "d0204");
}

}  // namespace
