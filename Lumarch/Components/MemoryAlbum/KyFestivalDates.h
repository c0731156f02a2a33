#pragma once
// Names of special days for album captions: the 24 solar terms of the Chinese calendar (2000-2036) and the
// festivals of China over every year of the lunar calendar's table (1890-2100; a state festival from the year it
// was instituted), with the public-holiday days of 2000 to the last year whose holiday notice has been published,
// as one table per Gregorian year keyed by the day's "M月d日" text. The album record, the album periods and the
// album tiles caption their dates with it.
//
// Stateless: every call builds what it needs afresh; safe from any thread. Dates are read as local days (the
// device's time zone), so a photo is captioned by the day its owner lived it.
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

class KySpecialDateManager {
 public:
  // "M月d日" -> name.
  using Table = std::map<std::string, std::string>;

  static constexpr int kFirstSolarTermYear = 2000;
  static constexpr int kLastSolarTermYear = 2036;
  static constexpr int kFirstFestivalYear = 1890;  // the lunar calendar's table
  static constexpr int kLastFestivalYear = 2100;
  static constexpr int kFirstHolidayYear = 2000;   // the public-holiday runs (KyFestivalHolidays.inc)
  static constexpr int kLastHolidayYear = 2026;

  KySpecialDateManager() = delete;

  // The solar terms of a year, each on its day in China Standard Time; nothing outside 2000-2036.
  static std::optional<Table> checkSolarTermsWith(int year);
  // The festivals and public-holiday days of a year; nothing outside 1890-2100. Where two names meet on one day
  // the holiday (or National Day) name keeps it.
  static std::optional<Table> checkFestivalTermsWith(int year);

  // "yyyy年" followed by the day's festival, else its solar term, else its "M月d日" text.
  static std::string converDateStringToFesstivalString(platform::Date date);
  // "yyyy年" and the festival, else the solar term; nothing for a day with neither.
  static std::optional<std::string> touchDateStringWithFesstivalString(platform::Date date);
  // The festival, else the solar term, else the "M月d日" text, with no year.
  static std::string converDateStringToShortDateString(platform::Date date);

  // The festival, else the solar-term name of a date; nothing for a plain day. (The album record's hook.)
  static std::optional<std::string> specialDayName(platform::Date date);

  // "M月d日" of a month (1-12) and day.
  static std::string dayKey(int month, int day);
};
