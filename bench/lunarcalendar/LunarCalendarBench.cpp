// The lunar calendar against ICU's Chinese calendar doing the same conversions, and the two callers' workloads:
// the calendar pop-up's 42-cell month and the find engine's festival query over many image dates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

namespace {

struct Day {
  int y, m, d;
};

const std::vector<Day>& everyDay() {
  static const std::vector<Day> days = [] {
    std::vector<Day> v;
    for (int y = 1891; y <= 2100; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= lunarCalendarDaysInMonth(y, m - 1); ++d) v.push_back({y, m, d});
    return v;
  }();
  return days;
}

// Every day 1891-2100 to its lunar date and back.
void BM_LunarCalendarRoundTrip(benchmark::State& state) {
  const auto& days = everyDay();
  for (auto _ : state) {
    long sum = 0;
    for (const Day& g : days) {
      const auto lunar = lunarCalendarLunarDateOfSolar(g.y, g.m - 1, g.d);
      const platform::Value back = lunarCalendarSolarDateOfLunar(lunar[0], lunar[1] + 1, lunar[2]);
      sum += back.valueForKey("day").int64Value();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(days.size()));
}
BENCHMARK(BM_LunarCalendarRoundTrip)->Unit(benchmark::kMillisecond);

// The same with ICU's Chinese calendar: set the Gregorian day, read the lunar fields, set them again and read the
// Gregorian day back.
void BM_IcuChineseCalendarRoundTrip(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone("Asia/Shanghai"));
  std::unique_ptr<icu::Calendar> chinese(icu::Calendar::createInstance(*zone, icu::Locale("zh_CN@calendar=chinese"), status));
  icu::GregorianCalendar gregorian(*zone, status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU calendars unavailable");
    return;
  }
  const auto& days = everyDay();
  for (auto _ : state) {
    long sum = 0;
    for (const Day& g : days) {
      gregorian.clear();
      gregorian.set(g.y, g.m - 1, g.d, 12, 0);
      chinese->setTime(gregorian.getTime(status), status);
      const int32_t year = chinese->get(UCAL_EXTENDED_YEAR, status);
      const int32_t month = chinese->get(UCAL_MONTH, status);
      const int32_t leap = chinese->get(UCAL_IS_LEAP_MONTH, status);
      const int32_t day = chinese->get(UCAL_DATE, status);
      chinese->clear();
      chinese->set(UCAL_EXTENDED_YEAR, year);
      chinese->set(UCAL_MONTH, month);
      chinese->set(UCAL_IS_LEAP_MONTH, leap);
      chinese->set(UCAL_DATE, day);
      gregorian.setTime(chinese->getTime(status), status);
      sum += gregorian.get(UCAL_DATE, status);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(days.size()));
}
BENCHMARK(BM_IcuChineseCalendarRoundTrip)->Unit(benchmark::kMillisecond);

// The calendar pop-up's month: 42 cells with their day records.
void BM_FilledMonth(benchmark::State& state) {
  int month = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lunarCalendarMonthFilled(2019, month % 12 + 1));
    ++month;
  }
}
BENCHMARK(BM_FilledMonth)->Unit(benchmark::kMicrosecond);

// The find engine's festival query over 100,000 image dates, in the order of a library sorted by date.
void BM_FestivalsOf100000ImageDates(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(everyDay().size()) - 1);
  std::vector<Day> images;
  for (int i = 0; i < 100000; ++i) images.push_back(everyDay()[pick(random)]);
  std::sort(images.begin(), images.end(), [](const Day& a, const Day& b) {
    return std::tie(a.y, a.m, a.d) < std::tie(b.y, b.m, b.d);
  });
  for (auto _ : state) {
    long found = 0;
    for (const Day& g : images)
      found += !lunarCalendarFestivalsOfDate(g.y, g.m, g.d).valueForKey("solarFestival").stringValue().empty();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FestivalsOf100000ImageDates)->Unit(benchmark::kMillisecond);

}  // namespace
