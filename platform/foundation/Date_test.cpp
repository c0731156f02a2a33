#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace platform {
namespace {

const Date kEpoch = Date::fromTimeIntervalSince1970(0);  // a date whose bits are all zero
const Date kShot = Date::fromTimeIntervalSince1970(1410000000);
const Date kNaN = Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN());

TEST(OptionalDate, HoldsWhatStdOptionalHoldsAndANaNIsNoDate) {
  const Date infinity = Date::fromTimeIntervalSince1970(std::numeric_limits<double>::infinity());
  const std::optional<Date> cases[] = {std::nullopt, kEpoch, kShot, Date::distantPast(), Date::distantFuture(), infinity};
  for (const auto& given : cases) {
    const OptionalDate date(given);
    EXPECT_EQ(std::optional<Date>(date), given);
    EXPECT_EQ(date.has_value(), given.has_value());
    OptionalDate copy;
    copy = date;
    EXPECT_TRUE(copy == date);
  }
  EXPECT_FALSE(OptionalDate().has_value());
  EXPECT_FALSE(OptionalDate(kNaN).has_value());
  EXPECT_FALSE(OptionalDate(std::optional<Date>(kNaN)).has_value());
  EXPECT_FALSE(OptionalDate(kEpoch) == OptionalDate());
  EXPECT_TRUE(OptionalDate(kNaN) == OptionalDate());
  OptionalDate date(kShot);
  EXPECT_EQ(date->timeIntervalSince1970(), 1410000000);
  date.reset();
  EXPECT_EQ(std::optional<Date>(date), std::nullopt);
}

TEST(LookedUpDate, TellsNotAskedFromAskedWithoutADate) {
  LookedUpDate date;
  EXPECT_FALSE(date.known());
  EXPECT_EQ(*date, std::nullopt);
  date = std::nullopt;  // asked: no date
  EXPECT_TRUE(date.known());
  EXPECT_EQ(*date, std::nullopt);
  date = std::optional<Date>(kNaN);  // a NaN answer is no date, still an answer
  EXPECT_TRUE(date.known());
  EXPECT_EQ(*date, std::nullopt);
  date = std::optional<Date>(kEpoch);
  EXPECT_TRUE(date.known());
  EXPECT_EQ(*date, kEpoch);
  date = std::optional<Date>(kShot);
  EXPECT_EQ(*date, kShot);
  date.reset();
  EXPECT_FALSE(date.known());
  EXPECT_EQ(*date, std::nullopt);
}

}  // namespace
}  // namespace platform
