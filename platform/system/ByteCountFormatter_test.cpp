#include "platform/system/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The words are the program's Chinese ones in every locale: an English locale once gave "共ZeroKB" in a Chinese
// sentence. Only the number follows the locale.
TEST(ByteCountFormatterTest, WritesDecimalUnitsWithTheirPrecisionAndChineseWordsInEveryLocale) {
  struct Row {
    std::int64_t bytes;
    const char* text;
  };
  const Row rows[] = {
      {0, "零 KB"},
      {1, "1 字节"},
      {999, "999 字节"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {999'499, "999 KB"},
      {999'999, "1 MB"},
      {1'000'000, "1 MB"},
      {1'234'567, "1.2 MB"},
      {2'500'000, "2.5 MB"},
      {1'500'000'000, "1.5 GB"},
      {1'234'567'890, "1.23 GB"},
      {3'000'000'000'000, "3 TB"},
      {-2'000, "-2 KB"},
      {-5, "-5 字节"},
  };
  for (const char* locale : {"en_US", "zh_CN", "C", ""}) {
    for (const auto& r : rows) EXPECT_EQ(formatByteCount(r.bytes, locale), r.text) << locale << " " << r.bytes;
  }
  EXPECT_EQ(formatByteCount(1'234'567, "de_DE"), "1,2 MB");  // the locale's decimal separator
  EXPECT_EQ(formatByteCount(0, "de_DE"), "零 KB");
}

}  // namespace
}  // namespace platform
