#include "platform/system/Calendar.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

const Date kT = Date::fromTimeIntervalSince1970(1769821503.042);  // 2026-01-31 01:05:03.042 UTC, a Saturday

Date at(double s) { return Date::fromTimeIntervalSince1970(s); }

TEST(CalendarTest, ComponentsDependOnTheZone) {
  DateComponents shanghai{2026, 1, 31, 9, 5, 3, 42, 7, 31, 0};
  DateComponents newYork{2026, 1, 30, 20, 5, 3, 42, 6, 30, 0};
  auto withoutWeek = [](DateComponents c) {
    c.weekOfYear = 0;
    return c;
  };
  EXPECT_EQ(withoutWeek(Calendar("Asia/Shanghai").components(kT)), shanghai);
  EXPECT_EQ(withoutWeek(Calendar("America/New_York").components(kT)), newYork);
  EXPECT_FALSE(Calendar("No/Such_Zone").isValid());
  EXPECT_EQ(Calendar("No/Such_Zone").components(kT), DateComponents{});
}

TEST(CalendarTest, DatesFromFieldsRefuseImpossibleDays) {
  Calendar ny("America/New_York");
  EXPECT_DOUBLE_EQ(ny.date(2024, 3, 10)->timeIntervalSince1970(), 1710046800.0);
  // 02:30 does not exist on the morning clocks spring forward: it resolves to the moment after the gap.
  EXPECT_DOUBLE_EQ(ny.date(2024, 3, 10, 2, 30)->timeIntervalSince1970(), 1710055800.0);
  EXPECT_TRUE(ny.date(2024, 2, 29));
  struct Row {
    int y, m, d, h;
  };
  for (const Row& r : {Row{2023, 2, 29, 0}, Row{2024, 2, 30, 0}, Row{2024, 4, 31, 0}, Row{2024, 13, 1, 0},
                       Row{2024, 0, 1, 0}, Row{2024, 1, 1, 24}}) {
    EXPECT_FALSE(ny.date(r.y, r.m, r.d, r.h)) << r.y << "-" << r.m << "-" << r.d << " " << r.h;
  }
}

TEST(CalendarTest, StartsOfDaysMonthsAndYearsAcrossDaylightSaving) {
  Calendar ny("America/New_York");
  const Date noonOfShortDay = at(1710086400);  // 2024-03-10 12:00 EDT, a 23-hour day
  EXPECT_DOUBLE_EQ(ny.startOfDay(noonOfShortDay).timeIntervalSince1970(), 1710046800.0);
  const Date nextDay = ny.addingDays(ny.startOfDay(noonOfShortDay), 1);
  EXPECT_DOUBLE_EQ(nextDay.timeIntervalSince1970(), 1710129600.0);
  EXPECT_DOUBLE_EQ(nextDay.timeIntervalSince(ny.startOfDay(noonOfShortDay)), 23 * 3600.0);
  EXPECT_EQ(ny.startOfMonth(noonOfShortDay), *ny.date(2024, 3, 1));
  EXPECT_EQ(ny.startOfYear(noonOfShortDay), *ny.date(2024, 1, 1));
  EXPECT_EQ(ny.addingMonths(*ny.date(2024, 1, 31, 8), 1), *ny.date(2024, 2, 29, 8));

  Calendar sh("Asia/Shanghai");
  EXPECT_DOUBLE_EQ(sh.startOfMonth(kT).timeIntervalSince1970(), 1767196800.0);
}

TEST(CalendarTest, SameDayFollowsLocalMidnight) {
  Calendar sh("Asia/Shanghai");
  const Date midnight = *sh.date(2026, 1, 31);
  const Date lastMinute = *sh.date(2026, 1, 31, 23, 59);
  const Date nextMidnight = *sh.date(2026, 2, 1);
  EXPECT_TRUE(sh.isSameDay(midnight, lastMinute));
  EXPECT_FALSE(sh.isSameDay(lastMinute, nextMidnight));
  EXPECT_FALSE(sh.isSameMonth(lastMinute, nextMidnight));
  EXPECT_TRUE(sh.isSameMonth(midnight, lastMinute));
  // The same two moments are one day apart in Shanghai but the same day in London.
  Calendar london("Europe/London");
  EXPECT_TRUE(london.isSameDay(lastMinute, nextMidnight));
}

}  // namespace
}  // namespace platform
