#pragma once
// The Chinese lunisolar calendar for the lunar years 1890 to 2100: conversions between Gregorian and lunar dates,
// names, stem-branch years, solar terms, festivals and the official work/rest arrangements. Free functions that
// return string-keyed records (platform::Value dictionaries); a failure is the record {"error": code, "msg": text}.
//
// Months: the entry points take Gregorian months 1-12; validated records and the conversions below carry a Gregorian
// month as an index 0-11. A lunar month is named by its index in its year's month list (a leap month takes its own
// index), except in lunarCalendarSolarDateOfLunar, which takes the 1-based position in that list.
//
// Every function is safe from any thread: the tables are constant or made once, and the one shared cache
// (LCMemoryCache) is locked.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Date.h"

namespace platform {
class Calendar;
}

// Error codes of the error record.
inline constexpr int kLunarCalendarErrorYearOutOfRange = 100;
inline constexpr int kLunarCalendarErrorBadArgument = 101;

inline constexpr int kLunarCalendarFirstYear = 1890;
inline constexpr int kLunarCalendarLastYear = 2100;

// --- Arithmetic and year table ---

// {"year", "month" (index 0-11), "day"} or an error record. A year outside 1890-2100 gives error 100; a month
// outside 1-12, or a day above the month's length, gives error 101. A day of 0 or below stands for today's day of
// month (UTC).
platform::Value lunarCalendarCheckDate(int year, int month, int day);
const std::map<int, std::string>& lunarCalendarErrorMessages();
platform::Value lunarCalendarErrorRecord(int code);

// {"yearDays", "monthDays" (12 or 13 lengths)} of a lunar year, or error 100 outside the table.
platform::Value lunarCalendarYearInfo(int lunarYear);
int lunarCalendarLeapMonth(int lunarYear);  // 1-12 repeated by the leap month; 0 none (or no such year)
std::vector<std::string> lunarCalendarBitDigits(std::uint64_t value);

// [lunar year, month index, lunar day 1-30] of a validated Gregorian date. The days before the first row's new year
// (1-20 January 1890) have no lunar date: they give [0, 0, 0].
std::array<int, 3> lunarCalendarLunarDateOfSolar(int year, int monthIndex, int day);
// The lunar date `offset` days after the lunar year's new-year day; an offset of 0 or below counts back from the
// next new-year day. [0, 0, 0] for a year outside the table or an offset outside the year.
std::array<int, 3> lunarCalendarLunarDateAtOffset(int lunarYear, int offset);
int lunarCalendarDayOffsetInLunarYear(int lunarYear, int monthCount, int day);
// Gregorian {"year", "month" 1-12, "day"} of (lunar year, 1-based month position, lunar day); error 100 for a year
// outside the table, error 101 for a month position or day outside that year's month list.
platform::Value lunarCalendarSolarDateOfLunar(int year, int month, int day);
// Whole days from the first Gregorian date to the second, counted in UTC (no daylight-saving hours).
int lunarCalendarDaysBetween(int year1, int monthIndex1, int day1, int year2, int monthIndex2, int day2);

// Local midnight of a date in the user's calendar (ICU); nothing for fields that name no date.
std::optional<platform::Date> lunarCalendarLocalDate(int year, int monthIndex, int day);
std::optional<platform::Date> lunarCalendarLocalDateForMonth(int year, int month, int day);
// 0 Sunday ... 6 Saturday, read in the local Gregorian calendar.
int lunarCalendarWeekdayIndex(const platform::Date& date);
int lunarCalendarIsLeapYear(int year);
int lunarCalendarDaysInMonth(int year, int monthIndex);  // 28-31; 0 for an index outside 0-11
// The shared Gregorian calendar at offset 0 from UTC.
const platform::Calendar& lunarCalendarUTCTimeZone();

// --- Names, stem-branch year and solar terms ---

// {"heavenlyStems", "earthlyBranches", "zodiac", "solarTerm", "monthCn", "dateCn"}: arrays of names.
const platform::Value& lunarCalendarNames();
// Gregorian year (1890-2100) -> the 24 date keys "dMMDD" of its solar terms: 立春 ... 冬至, then 小寒, 大寒 (January).
const std::map<int, std::vector<std::string>>& lunarCalendarTermDates();
// Date key -> solar-term name for one Gregorian year; empty outside 1890-2100.
std::map<std::string, std::string> lunarCalendarTermList(int year);
// 1 when (month 1-12, day) is on or after the lunar new-year day of that Gregorian year, else 0.
int lunarCalendarIsOnOrAfterYearStart(int year, int month, int day);
std::string lunarCalendarGanZhi(int n);      // stem n mod 10, branch n mod 12
std::string lunarCalendarZodiac(int x);      // animal (x - 1865) mod 12; x = Gregorian year + year-start flag
std::string lunarCalendarGanZhiYearName(int year, int flag);

// --- Festivals and official holiday arrangements ---

// Date key "dMMDD" -> festival text. A text may join a short and a long name with "-", list several names separated
// by spaces, or begin with "*" (not shown in the calendar's day cells).
const std::map<std::string, std::string>& lunarCalendarSolarFestivals();
// Lunar date key (month number, lunar day) -> text; "d0100" is the last day of the lunar year.
const std::map<std::string, std::string>& lunarCalendarLunarFestivals();
// Week key "%02d%d%d" (month, ordinal of the weekday in the month, weekday 1 Sunday-7 Saturday) -> text.
const std::map<std::string, std::string>& lunarCalendarWeekFestivals();
// Year key "y%d" -> date key -> 2 (a day off by arrangement) or 1 (a working day by arrangement); 2013-2019.
const std::map<std::string, std::map<std::string, int>>& lunarCalendarWorkdayArrangements();
std::optional<std::string> lunarCalendarWeekFestivalOfDate(int year, int month, int day);
std::string lunarCalendarDayKey(int monthIndex, int day);
// "d0214" -> "02月14日"; nothing for a key of any other length.
std::optional<std::string> lunarCalendarDateKeyText(const std::string& key);

// Lookups of the day record: the festival texts of one day, or nothing.
std::optional<std::string> lunarCalendarSolarFestivalOf(int month, int day);
// Lunar year, month index in its year's list, lunar day (the leap month shows the festivals of the month it repeats).
std::optional<std::string> lunarCalendarLunarFestivalOf(int lunarYear, int monthIndex, int lunarDay);
int lunarCalendarWorkMark(int year, int month, int day);  // 0 none, 1 working day, 2 day off

// --- Day and month records, entry points ---

// The ten-key day record of a Gregorian date (month 1-12): "lunarDay", "lunarMonthName", "lunarDayName",
// "solarFestival", "lunarFestival", "weekFestival", "worktime", "GanZhiYear", "zodiac", "term" (missing texts are
// ""), or an error record. 1-20 January 1890 lie before the first lunar year of the table: error 100.
platform::Value lunarCalendarDayInfo(int year, int month, int day);
// {"firstDay" 0 Sunday-6, "monthDays", "monthData": 42 cells {"year", "month", "day"}, Sunday first}.
platform::Value lunarCalendarMonth(int year, int month);
// The same, each cell also carrying its day record's keys (or "error" and "msg" outside the supported years).
platform::Value lunarCalendarMonthFilled(int year, int month);
platform::Value::Array lunarCalendarDayRecords(int year, int month, int count, int firstDay);
// {"solarFestival", "lunarFestival", "weekFestival", "term", "holiday" ("")}; the error record for a year outside
// the table. Called by the find engine from its background queue.
platform::Value lunarCalendarFestivalsOfDate(int year, int month, int day);
// Display dates ("02月14日") of the solar festivals whose text contains `text`; empty for an empty text.
std::vector<std::string> lunarCalendarFestivalDatesMatching(const std::string& text);
