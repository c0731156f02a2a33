/*
 * Runs one table of doubles through integerFromReal for a signed 64-bit, a signed 32-bit and an
 * unsigned 64-bit target, so that each row shows which types accept the value and which give
 * nothing.
 */
#include "platform/foundation/IntegerFromReal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace platform {
namespace {

TEST(IntegerFromReal, TakesTheWholePartOnlyWhenItFits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double real;
    std::optional<std::int64_t> asInt64;
    std::optional<std::int32_t> asInt32;
    std::optional<std::uint64_t> asUInt64;
  };
  // The range test looks at the truncated value: -2.9 becomes -2, below uint64's lowest, and gives
  // nothing, while -0.5 becomes -0.0, which is not below 0, and gives 0. For int64 the exclusive
  // upper bound is (INT64_MAX / 2 + 1) * 2.0 = 2^63, so 2^63 itself is refused.
  const Case cases[] = {
      {"zero", 0.0, 0, 0, 0},
      {"fraction toward zero", 2.9, 2, 2, 2},
      {"negative fraction toward zero", -2.9, -2, -2, std::nullopt},
      {"small negative fraction", -0.5, 0, 0, 0},
      {"far past every type", 1e30, std::nullopt, std::nullopt, std::nullopt},
      {"far below every type", -1e30, std::nullopt, std::nullopt, std::nullopt},
      {"2^63 is one past int64", 9223372036854775808.0, std::nullopt, std::nullopt, 9223372036854775808ull},
      {"-2^63 is int64's lowest", -9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), std::nullopt,
       std::nullopt},
      {"2^64 is one past uint64", 18446744073709551616.0, std::nullopt, std::nullopt, std::nullopt},
      {"int32's highest", 2147483647.0, 2147483647, 2147483647, 2147483647u},
      {"one past int32", 2147483648.0, 2147483648, std::nullopt, 2147483648u},
      {"int32's lowest", -2147483648.0, -2147483648ll, std::numeric_limits<std::int32_t>::min(), std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt, std::nullopt},
      {"infinity", inf, std::nullopt, std::nullopt, std::nullopt},
      {"minus infinity", -inf, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The name is streamed because the loop shares these lines among all rows.
    EXPECT_EQ(integerFromReal<std::int64_t>(c.real), c.asInt64) << c.name;
    EXPECT_EQ(integerFromReal<std::int32_t>(c.real), c.asInt32) << c.name;
    EXPECT_EQ(integerFromReal<std::uint64_t>(c.real), c.asUInt64) << c.name;
  }
}

}  // namespace
}  // namespace platform
