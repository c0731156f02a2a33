/*
 * Checks DateFormatter on one fixed moment, kT, mostly in the Shanghai zone, so that the expected
 * texts hold on a machine in any zone. Writing comes first, then reading back, then texts that
 * must be refused. Next, the quick reader for fixed-width numbers is compared with ICU's parser,
 * which serves as the reference. The last tests cover an unknown zone and one formatter shared by
 * several threads.
 */
#include "platform/system/DateFormatter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/system/Calendar.h"

namespace platform {
namespace {

// Saturday 2026-01-31 09:05:03.042 in Shanghai (01:05:03.042 UTC).
const Date kT = Date::fromTimeIntervalSince1970(1769821503.042);
constexpr const char* kShanghai = "Asia/Shanghai";

TEST(DateFormatterTest, WritesThePatternsOfTheProgram) {
  struct Row {
    const char* pattern;
    const char* locale;
    const char* expected;
  };
  // The locale changes only fields written as words: "a" gives 上午 in zh_CN and AM in en_US, while
  // 年 and 月 are literals and come out the same in both. HH stays on the 24-hour clock even beside
  // "a".
  const Row rows[] = {
      {"yyyy/MM/dd HH:mm:ss:SSS", "zh_CN", "2026/01/31 09:05:03:042"},
      {"yyyy年MM月dd日", "zh_CN", "2026年01月31日"},
      {"yyyy年M月d日", "zh_CN", "2026年1月31日"},
      {"yyyy年M月", "zh_CN", "2026年1月"},
      {"yyyy年", "zh_CN", "2026年"},
      {"M月d日", "zh_CN", "1月31日"},
      {"MM月dd日", "zh_CN", "01月31日"},
      {"yyyy-MM", "zh_CN", "2026-01"},
      {"yyyy.MM", "zh_CN", "2026.01"},
      {"yyyyMM", "en_US", "202601"},
      {"yyyyMMdd", "en_US", "20260131"},
      {"yyyyMMddHHmmss", "en_US", "20260131090503"},
      {"yyyy-MM-dd HH:mm:ss", "en_US", "2026-01-31 09:05:03"},
      {"yyyy_MM_dd_HH_mm_ss", "en_US", "2026_01_31_09_05_03"},
      {"yyyy'-'MM'-'dd'--'HH'-'mm'-'ss'-'SSS", "en_US", "2026-01-31--09-05-03-042"},
      {"yyyy年MM月dd日HH时mm分ss秒", "zh_CN", "2026年01月31日09时05分03秒"},
      {"HH时mm分", "zh_CN", "09时05分"},
      {"yyyy年MM月dd日 aHH:mm", "zh_CN", "2026年01月31日 上午09:05"},
      {"yyyy年MM月dd日 aHH:mm", "en_US", "2026年01月31日 AM09:05"},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "en_US", "2026-01-31T09:05:03+0800"},
      {"EEEE", "zh_CN", "星期六"},
      {"EEEE", "en_US", "Saturday"},
      {"MMM d, yyyy", "en_US", "Jan 31, 2026"},
  };
  for (const auto& r : rows) {
    DateFormatter f(r.pattern, r.locale, kShanghai);
    // A rejected pattern ends the test here; a wrong text below only marks its row, and the other
    // rows still run.
    ASSERT_TRUE(f.isValid()) << r.pattern;
    EXPECT_EQ(f.string(kT), r.expected) << r.pattern << " / " << r.locale;
  }
  // 01:05 UTC is 20:05 of the day before in New York (five hours behind in January), so the zone
  // must move the date as well as the hour.
  EXPECT_EQ(DateFormatter::format(kT, "yyyy-MM-dd HH:mm", "en_US", "America/New_York"), "2026-01-30 20:05");
}

TEST(DateFormatterTest, PatternsRoundTripInChineseAndEnglish) {
  const char* patterns[] = {"yyyy/MM/dd HH:mm:ss:SSS",    "yyyy年MM月dd日",           "yyyy年M月d日",
                            "yyyy-MM",                    "yyyy年MM月dd日HH时mm分ss秒", "yyyy年MM月dd日 aHH:mm",
                            "yyyy-MM-dd'T'HH:mm:ssZ",     "yyyy:MM:dd HH:mm:ss",      "MMM d, yyyy HH:mm",
                            "EEEE yyyy-MM-dd"};
  for (const char* locale : {"zh_CN", "en_US"}) {
    for (const char* pattern : patterns) {
      DateFormatter f(pattern, locale, kShanghai);
      const std::string text = f.string(kT);
      const auto back = f.date(text);
      ASSERT_TRUE(back) << pattern << " / " << locale << ": " << text;
      // Texts are compared, not dates, because most patterns drop fields: "yyyy-MM" reads back as
      // 2026-01-01 00:00, which is not kT but is written "2026-01" again.
      EXPECT_EQ(f.string(*back), text) << pattern << " / " << locale;
      // Dropped fields fall back to their start, so the date read is kT or earlier. The margin
      // allows for rounding in a double, whose steps are about 2.4e-7 s at this size.
      EXPECT_LE(back->timeIntervalSince1970(), kT.timeIntervalSince1970() + 1e-6) << "parsing never runs ahead";
    }
  }
  // The full-precision pattern gives the moment back to the millisecond.
  DateFormatter full("yyyy/MM/dd HH:mm:ss:SSS", "zh_CN", kShanghai);
  EXPECT_NEAR(full.date(full.string(kT))->timeIntervalSince1970(), kT.timeIntervalSince1970(), 1e-6);
}

TEST(DateFormatterTest, MissingFieldsParseToTheirStart) {
  // "yyyy-MM" read back is the first of the month at local midnight: how month sections find their start.
  DateFormatter month("yyyy-MM", "zh_CN", kShanghai);
  const auto start = month.date(month.string(kT));
  ASSERT_TRUE(start);
  EXPECT_DOUBLE_EQ(start->timeIntervalSince1970(), 1767196800.0);  // 2026-01-01 00:00 +08:00
  // The parser and Calendar must agree on the start of a month exactly, with no margin.
  EXPECT_EQ(*start, Calendar(kShanghai).startOfMonth(kT));

  // Camera times are read as GMT by one caller.
  EXPECT_DOUBLE_EQ(DateFormatter::parse("2024:02:29 23:30:00", "yyyy:MM:dd HH:mm:ss", "", "GMT")
                       ->timeIntervalSince1970(),
                   1709249400.0);
}

TEST(DateFormatterTest, RejectsTextThatDoesNotMatchWholly) {
  struct Row {
    const char* pattern;
    const char* text;
  };
  // Each row fails for its own reason: a month 13, a tail after a full match, no text, no digits,
  // a 30 February, a month and day of zero, and separators other than the pattern's.
  const Row rows[] = {
      {"yyyy-MM", "2026-13"},
      {"yyyy-MM", "2026-01x"},
      {"yyyy-MM", ""},
      {"yyyy-MM", "hello"},
      {"yyyy/MM/dd HH:mm:ss:SSS", "2026/02/30 00:00:00:000"},
      {"yyyy:MM:dd HH:mm:ss", "0000:00:00 00:00:00"},
      {"yyyy年M月d日", "2026-1-31"},
  };
  for (const auto& r : rows) {
    EXPECT_FALSE(DateFormatter(r.pattern, "zh_CN", kShanghai).date(r.text)) << r.pattern << " <- " << r.text;
  }
}

// Texts of a fixed-width numeric pattern are read without ICU's parser: the dates are those the parser gives (a
// quoted literal keeps the second formatter on ICU's parser), gaps and repeats of daylight saving time included.
TEST(DateFormatterTest, FixedWidthNumbersReadAsTheParserReadsThem) {
  // New York skips 02:30 on 2024-03-10 and has 01:30 twice on 2024-11-03; 1991-04-14 is a clock
  // change in Shanghai. GMT has neither, so there the same texts are ordinary times.
  for (const char* zone : {"Asia/Shanghai", "America/New_York", "GMT"}) {
    SCOPED_TRACE(zone);
    const DateFormatter quick("yyyy:MM:dd HH:mm:ss", "en_US_POSIX", zone);
    const DateFormatter parser("yyyy':'MM':'dd HH:mm:ss", "en_US_POSIX", zone);
    const DateFormatter quickMillis("yyyy-MM-dd HH:mm:ss.SSS", "en_US_POSIX", zone);
    const DateFormatter parserMillis("yyyy'-'MM-dd HH:mm:ss.SSS", "en_US_POSIX", zone);
    // Beside the clock changes stand fields out of range, a one-digit month, text too long or too
    // short, and wrong separators. The full-width digits take three bytes each in UTF-8, so byte
    // positions no longer match the pattern's.
    for (const char* text : {"2026:05:01 08:00:00", "1991:04:14 02:30:00", "2024:03:10 02:30:00", "2024:11:03 01:30:00",
                             "2024:02:29 23:59:59", "2023:02:29 12:00:00", "2024:13:01 00:00:00", "2024:00:10 00:00:00",
                             "2024:04:31 10:00:00", "2024:01:01 24:00:00", "2024:01:01 23:60:00", "0000:01:01 00:00:00",
                             "2024:5:03 10:00:00", "2024:05:03 10:00:00Z", "2024:05:03 10:00", "2024-05-03 10:00:00",
                             "２０２４:05:03 10:00:00", ""}) {
      SCOPED_TRACE(text);
      const auto a = quick.date(text), b = parser.date(text);
      // No text is marked here as good or bad: whatever the parser decides is expected. The
      // assertion comes first because the next line reads both values once a has one.
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) EXPECT_EQ(a->timeIntervalSince1970(), b->timeIntervalSince1970());
    }
    // ".25" has two digits where SSS has three letters, so the text is shorter than the pattern;
    // the quick reader must still do as the parser does.
    for (const char* text : {"2026-05-01 08:00:00.250", "2026-05-01 08:00:00.25", "2026-05-01 08:00:00.999"}) {
      SCOPED_TRACE(text);
      const auto a = quickMillis.date(text), b = parserMillis.date(text);
      ASSERT_EQ(a.has_value(), b.has_value());
      if (a) EXPECT_EQ(a->timeIntervalSince1970(), b->timeIntervalSince1970());
    }
  }
}

TEST(DateFormatterTest, UnknownZoneGivesAnInvalidFormatter) {
  DateFormatter f("yyyy", "en_US", "Mars/Olympus_Mons");
  EXPECT_FALSE(f.isValid());
  EXPECT_EQ(f.string(kT), "");
  // "2026" fits "yyyy", so it is the zone alone that makes this fail.
  EXPECT_FALSE(f.date("2026"));
}

TEST(DateFormatterTest, OneSharedFormatterServesManyThreads) {
  DateFormatter shared("yyyy/MM/dd HH:mm:ss:SSS", "en_US", "UTC");
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    // 86461.5 s is a day, a minute and 1.5 s, so each thread's text differs in several fields: i =
    // 1 gives 2026/02/01 01:06:04:542. A text mixed up between threads would therefore show.
    const Date d = kT.addingTimeInterval(i * 86461.5);
    expected.push_back(DateFormatter("yyyy/MM/dd HH:mm:ss:SSS", "en_US", "UTC").string(d));
  }
  // One counter per thread, each written by its own thread only, so no lock is needed; they are
  // read after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs. The rest
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 2000; ++n) {
        if (shared.string(kT.addingTimeInterval(i * 86461.5)) != expected[i]) ++mismatches[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace platform
