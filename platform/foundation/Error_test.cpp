/*
 * Checks the text and details of an errno-based error, and the offset between the two epochs that
 * dates are counted from.
 */
#include "platform/foundation/Error.h"
#include "platform/foundation/Date.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(ErrorTest, PosixErrorCarriesPathAndSystemText) {
  const auto e = platform::Error::posix(ENOENT, "/tmp/missing");
  EXPECT_EQ(e.domain, platform::Error::kPosixDomain);
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_NE(e.message.find("/tmp/missing"), std::string::npos);
  EXPECT_NE(e.message.find("No such file"), std::string::npos);
  EXPECT_EQ(e.userInfo.at("path"), "/tmp/missing");
}

TEST(DateTest, ReferenceDateIsTheStartOf2001) {
  const auto d = platform::Date::fromTimeIntervalSinceReferenceDate(0);
  // 1970 to 2001 is 31 years with 8 leap days: 11323 days of 86400 s.
  EXPECT_DOUBLE_EQ(d.timeIntervalSince1970(), 978307200.0);
  EXPECT_LT(platform::Date::distantPast(), d);
  EXPECT_GT(d.addingTimeInterval(1).timeIntervalSince(d), 0.5);
}

}  // namespace
