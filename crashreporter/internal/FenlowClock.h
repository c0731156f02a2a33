#pragma once
// The reporter's wall clock, replaceable in tests (day rules, midnight timers, time texts).
#include <cstdint>
#include <functional>

namespace fenlow {

std::int64_t nowMs();      // ms since 1970
double nowSeconds();       // seconds since 1970, with fractions
// Replaces the clock with `f` (ms since 1970); an empty function restores the real one.
void setClockForTesting(std::function<std::int64_t()> f);

}  // namespace fenlow
