#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

#include <gtest/gtest.h>

#include <array>

#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"

namespace {

using platform::Value;

TEST(LunarCalendarTest, GregorianToLunar) {
  struct Case {
    int y, m, d;                // Gregorian, month 1-12
    std::array<int, 3> lunar;   // lunar year, month index, day
  };
  const Case cases[] = {
      {2007, 2, 18, {2007, 0, 1}},  {2007, 3, 19, {2007, 1, 1}},  {2007, 4, 17, {2007, 2, 1}},
      {2017, 6, 24, {2017, 5, 1}},  {2017, 7, 23, {2017, 6, 1}},  {2017, 8, 22, {2017, 7, 1}},
      {2020, 5, 23, {2020, 4, 1}},  {2033, 12, 22, {2033, 11, 1}}, {2034, 1, 20, {2033, 12, 1}},
      {2019, 2, 4, {2018, 11, 30}}, {2019, 2, 5, {2019, 0, 1}},   {1891, 1, 1, {1890, 11, 21}},
      {1900, 1, 31, {1900, 0, 1}},  {1890, 1, 21, {1890, 0, 1}},  {2100, 12, 31, {2100, 11, 1}},
      {1890, 1, 20, {0, 0, 0}},  // before the first row's new year: no lunar date
      // Before 1929 months begin by Beijing's local mean time: these new moons fell just after midnight at UTC+8
      // and just before it in Beijing.
      {1896, 2, 12, {1895, 12, 29}}, {1896, 2, 13, {1896, 0, 1}},  {1906, 4, 22, {1906, 2, 29}},
      {1906, 4, 23, {1906, 3, 1}},   {1914, 11, 17, {1914, 10, 1}}, {1916, 2, 2, {1915, 11, 29}},
      {1916, 2, 3, {1916, 0, 1}},    {1920, 11, 10, {1920, 9, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lunarCalendarLunarDateOfSolar(c.y, c.m - 1, c.d), c.lunar) << c.y << "-" << c.m << "-" << c.d;
}

TEST(LunarCalendarTest, LunarToGregorian) {
  struct Case {
    int ly, position, day;
    int y, m, d;
  };
  const Case cases[] = {{2017, 7, 1, 2017, 7, 23},
                        {2017, 8, 1, 2017, 8, 22},
                        {2019, 1, 1, 2019, 2, 5},
                        {2018, 12, 30, 2019, 2, 4},
                        {2033, 12, 1, 2033, 12, 22}};
  for (const auto& c : cases) {
    const Value r = lunarCalendarSolarDateOfLunar(c.ly, c.position, c.day);
    EXPECT_EQ(r, Value(Value::Dictionary{{"year", c.y}, {"month", c.m}, {"day", c.d}})) << c.ly << "/" << c.position;
  }
}

TEST(LunarCalendarTest, EveryDayRoundTrips) {
  // Every day of every lunar year goes to its Gregorian date and back, and consecutive days stay consecutive.
  for (int ly = kLunarCalendarFirstYear; ly <= kLunarCalendarLastYear; ++ly) {
    const Value info = lunarCalendarYearInfo(ly);
    const Value::Array months = *info.valueForKey("monthDays").asArray();
    for (int pos = 1; pos <= static_cast<int>(months.size()); ++pos) {
      for (int day = 1; day <= months[pos - 1].int64Value(); ++day) {
        const Value g = lunarCalendarSolarDateOfLunar(ly, pos, day);
        const int y = static_cast<int>(g.valueForKey("year").int64Value());
        const int m = static_cast<int>(g.valueForKey("month").int64Value());
        const int d = static_cast<int>(g.valueForKey("day").int64Value());
        if (y > kLunarCalendarLastYear) continue;  // the end of lunar 2100 lies in 2101, which has no row
        ASSERT_EQ(lunarCalendarLunarDateOfSolar(y, m - 1, d), (std::array<int, 3>{ly, pos - 1, day}))
            << ly << "/" << pos << "/" << day;
      }
    }
  }
}

TEST(LunarCalendarTest, TableRowsChainAndMonthBitsAreRead) {
  for (int ly = kLunarCalendarFirstYear; ly < kLunarCalendarLastYear; ++ly) {
    const auto* row = lunar_internal::yearRow(ly);
    const auto* next = lunar_internal::yearRow(ly + 1);
    const auto lengths = lunar_internal::yearLengths(*row);
    EXPECT_EQ(lunar_internal::civilDays(ly, row->newYearMonth, row->newYearDay) + lengths.total,
              lunar_internal::civilDays(ly + 1, next->newYearMonth, next->newYearDay))
        << ly;
  }
  // 2007's bits begin with two zeros: its first months have 29 days each.
  const Value info2007 = lunarCalendarYearInfo(2007);
  EXPECT_EQ(info2007.valueForKey("monthDays"),
            Value(Value::Array{29, 29, 30, 29, 29, 30, 29, 30, 30, 30, 29, 30}));
  EXPECT_EQ(info2007.valueForKey("yearDays"), Value(354));
  EXPECT_EQ(lunarCalendarYearInfo(1890).valueForKey("monthDays").size(), 13u);
  EXPECT_EQ(lunarCalendarLeapMonth(2033), 11);
  EXPECT_EQ(lunarCalendarLeapMonth(2019), 0);
  EXPECT_EQ(lunarCalendarBitDigits(0x25D0).size(), 14u);  // leading zero bits are not digits
  EXPECT_EQ(lunarCalendarBitDigits(5), (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_TRUE(lunarCalendarBitDigits(0).empty());
}

TEST(LunarCalendarTest, ValidationAndErrors) {
  const Value e100 = lunarCalendarErrorRecord(100);
  EXPECT_EQ(e100.valueForKey("msg"), Value("输入的年份超过了可查询范围，仅支持1891至2100年"));
  EXPECT_EQ(lunarCalendarCheckDate(1889, 12, 31), e100);
  EXPECT_EQ(lunarCalendarCheckDate(2101, 1, 1), e100);
  EXPECT_EQ(lunarCalendarCheckDate(1890, 1, 1),
            Value(Value::Dictionary{{"year", 1890}, {"month", 0}, {"day", 1}}));
  // Out-of-range months and days are refused rather than read past the month tables.
  const Value e101 = lunarCalendarErrorRecord(101);
  EXPECT_EQ(e101.valueForKey("msg"), Value("参数输入错误，请查阅文档"));
  for (auto [m, d] : {std::pair{0, 1}, {13, 1}, {2, 30}, {4, 31}, {-3, 5}})
    EXPECT_EQ(lunarCalendarCheckDate(2020, m, d), e101) << m << "-" << d;
  EXPECT_EQ(lunarCalendarCheckDate(2020, 2, 29).valueForKey("day"), Value(29));
  // Day 0 stands for today's day of month.
  const auto today = lunarCalendarCheckDate(2020, 1, 0).valueForKey("day").int64Value();
  EXPECT_GE(today, 1);
  EXPECT_LE(today, 31);
  // Lunar dates outside the year's months.
  EXPECT_EQ(lunarCalendarSolarDateOfLunar(2019, 13, 1), e101);  // 2019 has 12 months
  EXPECT_EQ(lunarCalendarSolarDateOfLunar(2007, 1, 30), e101);  // its first month has 29 days
  EXPECT_EQ(lunarCalendarSolarDateOfLunar(2101, 1, 1), e100);
  EXPECT_EQ(lunarCalendarYearInfo(1889), e100);
  EXPECT_EQ(lunarCalendarLunarDateAtOffset(1889, 5), (std::array<int, 3>{0, 0, 0}));
}

TEST(LunarCalendarTest, DaysBetweenAndLocalDates) {
  EXPECT_EQ(lunarCalendarDaysBetween(2019, 0, 31, 2019, 1, 1), 1);
  EXPECT_EQ(lunarCalendarDaysBetween(2019, 1, 1, 2019, 0, 31), -1);
  EXPECT_EQ(lunarCalendarDaysBetween(2019, 0, 1, 2020, 0, 1), 365);
  EXPECT_EQ(lunarCalendarDaysBetween(2019, 0, 32, 2019, 1, 1), 0);  // day 32 of January is 1 February
  EXPECT_EQ(lunarCalendarIsLeapYear(2000), 1);
  EXPECT_EQ(lunarCalendarIsLeapYear(1900), 0);
  EXPECT_EQ(lunarCalendarDaysInMonth(2100, 1), 28);
  EXPECT_EQ(lunarCalendarDaysInMonth(2020, 1), 29);
  const auto date = lunarCalendarLocalDate(2019, 8, 1);  // 2019-09-01, a Sunday
  ASSERT_TRUE(date);
  EXPECT_EQ(lunarCalendarWeekdayIndex(*date), 0);
  EXPECT_EQ(lunarCalendarWeekdayIndex(*lunarCalendarLocalDateForMonth(2019, 2, 1)), 5);
  for (int y : {1890, 1970, 2019, 2100})
    for (int m = 1; m <= 12; ++m)
      EXPECT_EQ(lunar_internal::civilWeekday(y, m, 1) - 1, lunarCalendarWeekdayIndex(*lunarCalendarLocalDate(y, m - 1, 1)))
          << y << "-" << m;
}

}  // namespace
