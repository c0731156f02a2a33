#include "Lumarch/Common/KyDate.h"

#include <gtest/gtest.h>

#include "platform/system/Calendar.h"

TEST(KyDateTest, DaysAndMonthsInTheLocalCalendar) {
  const platform::Calendar shanghai("Asia/Shanghai");
  const auto at = [&](int y, int mo, int d, int h, int mi) { return *shanghai.date(y, mo, d, h, mi); };
  EXPECT_EQ(KyDate::nsdateToKyDate(at(2026, 1, 31, 23, 59), shanghai), KyDate(2026, 1, 31));

  const struct {
    const char* name;
    platform::Date a, b;
    bool sameDay, sameMonth;
  } cases[] = {
      {"00:00 and 23:59 of one day", at(2026, 3, 5, 0, 0), at(2026, 3, 5, 23, 59), true, true},
      {"across local midnight", at(2026, 3, 5, 23, 59), at(2026, 3, 6, 0, 0), false, true},
      {"across a month end", at(2026, 3, 31, 23, 59), at(2026, 4, 1, 0, 0), false, false},
      {"same month a year apart", at(2025, 3, 5, 12, 0), at(2026, 3, 5, 12, 0), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KyDate::isSameDay(c.a, c.b, shanghai), c.sameDay);
    EXPECT_EQ(KyDate::isSameMonth(c.a, c.b, shanghai), c.sameMonth);
  }

  const auto start = platform::Date::fromTimeIntervalSince1970(1700000000);
  EXPECT_EQ(KyDate::subDayOfDate(start, start.addingTimeInterval(36 * 3600)), 1);
  EXPECT_EQ(KyDate::subDayOfDate(start.addingTimeInterval(36 * 3600), start), -1) << "truncated toward zero";
  EXPECT_EQ(KyDate::subDayOfDate(start, start.addingTimeInterval(86399)), 0);
  EXPECT_TRUE(KyDate::isSameDay(start, start));  // the user's own calendar
}
