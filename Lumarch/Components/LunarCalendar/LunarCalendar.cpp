// Arithmetic of the lunar calendar: the year table, validation, Gregorian <-> lunar conversions and local dates.
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"

#include <cstdio>
#include <ctime>

#include "Lumarch/Components/LunarCalendar/LunarCalendarInternal.h"
#include "platform/system/Calendar.h"

namespace lunar_internal {
namespace {
#include "Lumarch/Components/LunarCalendar/LunarCalendarTables.inc"
}  // namespace

// The table starts at kLunarCalendarFirstYear, so 1890 is row 0 and 2100 is row 210. Callers must
// test for nullptr, which is how a year outside the table is reported.
const LunarYearRow* yearRow(int lunarYear) {
  if (lunarYear < kLunarCalendarFirstYear || lunarYear > kLunarCalendarLastYear) return nullptr;
  return &kLunarYearRows[lunarYear - kLunarCalendarFirstYear];
}

const LunarTermDay* termRow(int year) {
  if (year < kLunarCalendarFirstYear || year > kLunarCalendarLastYear) return nullptr;
  return kLunarTermRows[year - kLunarCalendarFirstYear];
}

// Unpacks one row into month lengths. A leap month adds a thirteenth entry to the list, so later
// months move up one index.
YearLengths yearLengths(const LunarYearRow& row) {
  YearLengths y;
  y.count = row.leapMonth > 0 ? 13 : 12;
  for (int k = 0; k < y.count; ++k) {
    // Bit 15 holds the first month and each later month sits one bit lower, down to bit 3 for a
    // thirteenth; a set bit means 30 days, a clear one 29.
    y.days[k] = (row.bits >> (15 - k)) & 1 ? 30 : 29;
    y.total += y.days[k];
  }
  return y;
}

// Howard Hinnant's days-from-civil: exact for every proleptic Gregorian date.
std::int64_t civilDays(int year, int month, int day) {
  // Carry months outside 1-12 into the year first; days carry through the plain sum.
  std::int64_t y = year + (month - 1 >= 0 ? (month - 1) / 12 : -((12 - month) / 12));
  int m = ((month - 1) % 12 + 12) % 12 + 1;
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month formula free of leap cases.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + 1 - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day 0 to 1970-01-01: that date gives era 4 and doe 135080, and 4 * 146097 +
  // 135080 = 719468. The day is simply added, so values past the month's end run on into the next.
  return era * 146097 + doe - 719468 + (day - 1);
}

// Inverse of civilDays, working in years that start in March. For z = 0: doe 135080, yoe 369, doy
// 306, mp 10, which gives day 1, month 1 and year 1600 + 369 + 1 = 1970.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to round down; otherwise
  // doe could be negative.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && lunarCalendarIsLeapYear(year)) return 29;
  return kDays[month - 1];
}

int civilWeekday(int year, int month, int day) {
  const std::int64_t z = civilDays(year, month, day);  // 1970-01-01 was a Thursday (5)
  // The second + 7 keeps the remainder non-negative for days before 1970: z = -5 gives -1, then 6,
  // so 7 (Saturday).
  return static_cast<int>(((z + 4) % 7 + 7) % 7) + 1;
}

std::string dateKey(int month, int day) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "d%02d%02d", month, day);
  return buf;
}

}  // namespace lunar_internal

using namespace lunar_internal;

const std::map<int, std::string>& lunarCalendarErrorMessages() {
  static const std::map<int, std::string> messages = {
      {kLunarCalendarErrorYearOutOfRange, "输入的年份超过了可查询范围，仅支持1891至2100年"},
      {kLunarCalendarErrorBadArgument, "参数输入错误，请查阅文档"},
  };
  return messages;
}

platform::Value lunarCalendarErrorRecord(int code) {
  const auto& messages = lunarCalendarErrorMessages();
  auto it = messages.find(code);
  return platform::Value::Dictionary{{"error", code}, {"msg", it == messages.end() ? std::string() : it->second}};
}

platform::Value lunarCalendarCheckDate(int year, int month, int day) {
  // One unsigned comparison covers both ends: 1889 gives -1, which wraps to a huge value, and 2101
  // gives 211.
  if (static_cast<unsigned>(year - kLunarCalendarFirstYear) >= 211u)
    return lunarCalendarErrorRecord(kLunarCalendarErrorYearOutOfRange);
  // Month and day index the month tables below: out of range is refused instead of read past them.
  if (month < 1 || month > 12 || day > daysInMonth(year, month))
    return lunarCalendarErrorRecord(kLunarCalendarErrorBadArgument);
  if (day <= 0) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    day = utc.tm_mday;
  }
  return platform::Value::Dictionary{{"year", year}, {"month", month - 1}, {"day", day}};
}

platform::Value lunarCalendarYearInfo(int lunarYear) {
  const LunarYearRow* row = yearRow(lunarYear);
  if (!row) return lunarCalendarErrorRecord(kLunarCalendarErrorYearOutOfRange);
  const YearLengths y = yearLengths(*row);
  platform::Value::Array months(y.days.begin(), y.days.begin() + y.count);
  return platform::Value::Dictionary{{"yearDays", y.total}, {"monthDays", std::move(months)}};
}

int lunarCalendarLeapMonth(int lunarYear) {
  const LunarYearRow* row = yearRow(lunarYear);
  return row ? row->leapMonth : 0;
}

// Binary digits, highest first, without leading zeros: 6 gives "1", "1", "0". Zero gives an empty
// list.
std::vector<std::string> lunarCalendarBitDigits(std::uint64_t value) {
  std::vector<std::string> digits;
  for (; value; value >>= 1) digits.insert(digits.begin(), (value & 1) ? "1" : "0");
  return digits;
}

// Negative when the second date is the earlier one; lunarCalendarLunarDateOfSolar relies on the
// sign to choose the lunar year.
int lunarCalendarDaysBetween(int year1, int monthIndex1, int day1, int year2, int monthIndex2, int day2) {
  return static_cast<int>(civilDays(year2, monthIndex2 + 1, day2) - civilDays(year1, monthIndex1 + 1, day1));
}

std::array<int, 3> lunarCalendarLunarDateAtOffset(int lunarYear, int offset) {
  const LunarYearRow* row = yearRow(lunarYear);
  if (!row) return {0, 0, 0};
  const YearLengths y = yearLengths(*row);
  // Counts back from the year's end: in a 354-day year -1 becomes 353, the last day. An offset
  // further back than the whole year stays negative and is refused by the next check.
  if (offset <= 0) offset += y.total;
  if (offset < 0 || offset >= y.total) return {0, 0, 0};
  int s = 0;
  for (int i = 0; i < y.count; ++i) {
    // s is the number of days before month i. With lengths 30 and 29, offset 29 gives month index
    // 0, day 30, and offset 30 gives index 1, day 1.
    if (s + y.days[i] > offset) return {lunarYear, i, offset - s + 1};
    s += y.days[i];
  }
  return {0, 0, 0};
}

std::array<int, 3> lunarCalendarLunarDateOfSolar(int year, int monthIndex, int day) {
  const LunarYearRow* row = yearRow(year);
  if (!row) return {0, 0, 0};
  const int c = lunarCalendarDaysBetween(year, row->newYearMonth - 1, row->newYearDay, year, monthIndex, day);
  // The new-year day is answered here because lunarCalendarLunarDateAtOffset reads 0 as counting
  // back and would add a whole year.
  if (c == 0) return {year, 0, 1};
  if (c > 0) return lunarCalendarLunarDateAtOffset(year, c);
  // Dates before the new-year day belong to the previous lunar year, with c counting back from its
  // end. For 1890 that year has no row, so the result is all zeros.
  return lunarCalendarLunarDateAtOffset(year - 1, c);
}

// Zero-based offset of a day after monthCount full months: with lengths 30 and 29, two months and
// day 5 give 4 + 59 = 63. For a year without a row only day - 1 comes back, so callers check the
// year first.
int lunarCalendarDayOffsetInLunarYear(int lunarYear, int monthCount, int day) {
  int offset = day - 1;
  const LunarYearRow* row = yearRow(lunarYear);
  if (!row) return offset;
  const YearLengths y = yearLengths(*row);
  for (int i = 0; i < monthCount && i < y.count; ++i) offset += y.days[i];
  return offset;
}

platform::Value lunarCalendarSolarDateOfLunar(int year, int month, int day) {
  const LunarYearRow* row = yearRow(year);
  if (!row) return lunarCalendarErrorRecord(kLunarCalendarErrorYearOutOfRange);
  const YearLengths y = yearLengths(*row);
  // Position 13 passes only in a year with a leap month. The month tests must come before the
  // length test, which uses month - 1 as an index.
  if (month < 1 || month > y.count || day < 1 || day > y.days[month - 1])
    return lunarCalendarErrorRecord(kLunarCalendarErrorBadArgument);
  const int f = lunarCalendarDayOffsetInLunarYear(year, month - 1, day);
  int gy = 0, gm = 0, gd = 0;
  // Adding on the day count lets the result cross month ends and run into the next Gregorian year,
  // where the last lunar months fall.
  civilFromDays(civilDays(year, row->newYearMonth, row->newYearDay) + f, gy, gm, gd);
  return platform::Value::Dictionary{{"year", gy}, {"month", gm}, {"day", gd}};
}

namespace {
// Built on the first call and then shared by the local-date and weekday functions, so both read
// dates in the same calendar.
const platform::Calendar& localCalendar() {
  static const platform::Calendar calendar;
  return calendar;
}
}  // namespace

std::optional<platform::Date> lunarCalendarLocalDate(int year, int monthIndex, int day) {
  return localCalendar().date(year, monthIndex + 1, day);
}

std::optional<platform::Date> lunarCalendarLocalDateForMonth(int year, int month, int day) {
  return lunarCalendarLocalDate(year, month - 1, day);
}

int lunarCalendarWeekdayIndex(const platform::Date& date) { return localCalendar().components(date).weekday - 1; }

// Century years are leap only when 400 divides them: 1900 gives 0, 2000 gives 1. daysInMonth uses
// this for February.
int lunarCalendarIsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int lunarCalendarDaysInMonth(int year, int monthIndex) { return daysInMonth(year, monthIndex + 1); }

const platform::Calendar& lunarCalendarUTCTimeZone() {
  static const platform::Calendar utc("UTC");
  return utc;
}
