#include "tools/modelconv/TfliteModel.h"
#include "tools/modelconv/Float16.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace modelconv {
namespace {

TEST(Float16, WidensEveryClassExactly) {
  struct Case {
    uint16_t h;
    float f;
  } cases[] = {{0x3C00, 1.0f}, {0xC000, -2.0f}, {0x0000, 0.0f}, {0x0001, std::ldexp(1.0f, -24)},
               {0x03FF, std::ldexp(1023.0f, -24)}, {0x7BFF, 65504.0f}, {0x7C00, std::numeric_limits<float>::infinity()}};
  for (const Case& c : cases) EXPECT_EQ(halfToFloat(c.h), c.f) << std::hex << c.h;
  EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
  EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

}  // namespace
}  // namespace modelconv
