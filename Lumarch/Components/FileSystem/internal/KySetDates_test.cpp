#include "Lumarch/Components/FileSystem/internal/KySetDates.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/KyDate.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using kysettest::local;

TEST(KySetDatesTest, SpanRunAgreesWithTheCalendar) {
  struct Case {
    const char* name;
    bool byDay;
    platform::Date first, date;
  };
  const Case cases[] = {
      {"month: its first instant", false, local(2024, 3, 31, 20), local(2024, 3, 1, 0, 0, 0)},
      {"month: the last second before it", false, local(2024, 3, 31, 20), local(2024, 2, 29, 23, 59, 59)},
      {"month: newer, out of order", false, local(2024, 3, 15, 20), local(2024, 3, 31, 23)},
      {"month: the next month", false, local(2024, 3, 15, 20), local(2024, 4, 1, 0, 0, 1)},
      {"month: a year earlier", false, local(2024, 3, 15, 20), local(2023, 3, 20, 12)},
      {"day: its first instant", true, local(2024, 3, 10, 20), local(2024, 3, 10, 0, 0, 0)},
      {"day: the second before", true, local(2024, 3, 10, 20), local(2024, 3, 9, 23, 59, 59)},
      {"day: later that day, out of order", true, local(2024, 3, 10, 8), local(2024, 3, 10, 22)},
      {"day: a month earlier", true, local(2024, 3, 10, 8), local(2024, 2, 10, 8)},
      {"same instant", true, local(2024, 3, 10, 8), local(2024, 3, 10, 8)},
  };
  for (const auto& c : cases) {
    ky::internal::KySpanRun run(c.byDay);
    run.start(c.first);
    const bool expected = c.byDay ? KyDate::isSameDay(c.first, c.date) : KyDate::isSameMonth(c.first, c.date);
    EXPECT_EQ(run.contains(c.date), expected) << c.name;
  }
}

}  // namespace
