#pragma once
// What the lunar calendar's own files share: the generated tables and plain-number forms of the records.
#include <array>
#include <cstdint>
#include <string>

namespace lunar_internal {

struct LunarYearRow {
  int leapMonth;       // 1-12 repeated by the leap month, 0 none
  int newYearMonth;    // Gregorian month (1 or 2) of 正月初一
  int newYearDay;      // its day of month
  std::uint16_t bits;  // month lengths from bit 15 down: 1 = 30 days, 0 = 29
};

struct LunarTermDay {
  std::uint8_t month;
  std::uint8_t day;
};

// The row of a lunar year, or nullptr outside 1890-2100.
const LunarYearRow* yearRow(int lunarYear);
// The 24 solar-term days of a Gregorian year (立春 ... 冬至, 小寒, 大寒), or nullptr outside 1890-2100.
const LunarTermDay* termRow(int year);

struct YearLengths {
  int count = 0;                 // 12 or 13
  int total = 0;                 // days in the year
  std::array<int, 13> days{};    // month lengths in order
};
YearLengths yearLengths(const LunarYearRow& row);

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range carry over.
std::int64_t civilDays(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);
int daysInMonth(int year, int month);  // month 1-12
// Weekday of a civil date, 1 Sunday ... 7 Saturday.
int civilWeekday(int year, int month, int day);

// "d%02d%02d"
std::string dateKey(int month, int day);

}  // namespace lunar_internal

namespace lunar_internal {
// Names by index; "" outside the lists.
const char* monthCnName(int index);   // 0-11: 正 ... 腊
const char* dateCnName(int index);    // 0-30: 初一 ... 卅一
const char* solarTermName(int index); // 0-23: 立春 ... 大寒
}  // namespace lunar_internal
