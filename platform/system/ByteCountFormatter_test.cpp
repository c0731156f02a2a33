#include "platform/system/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ByteCountFormatterTest, WritesDecimalUnitsWithTheirPrecision) {
  struct Row {
    std::int64_t bytes;
    const char* english;
    const char* chinese;
  };
  const Row rows[] = {
      {0, "Zero KB", "零 KB"},
      {1, "1 byte", "1 字节"},
      {999, "999 bytes", "999 字节"},
      {1000, "1 KB", "1 KB"},
      {1499, "1 KB", "1 KB"},
      {1500, "2 KB", "2 KB"},
      {999'499, "999 KB", "999 KB"},
      {999'999, "1 MB", "1 MB"},
      {1'000'000, "1 MB", "1 MB"},
      {1'234'567, "1.2 MB", "1.2 MB"},
      {2'500'000, "2.5 MB", "2.5 MB"},
      {1'500'000'000, "1.5 GB", "1.5 GB"},
      {1'234'567'890, "1.23 GB", "1.23 GB"},
      {3'000'000'000'000, "3 TB", "3 TB"},
      {-2'000, "-2 KB", "-2 KB"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(formatByteCount(r.bytes, "en_US"), r.english) << r.bytes;
    EXPECT_EQ(formatByteCount(r.bytes, "zh_CN"), r.chinese) << r.bytes;
  }
  EXPECT_EQ(formatByteCount(1'234'567, "de_DE"), "1,2 MB");  // the locale's decimal separator
}

}  // namespace
}  // namespace platform
