#pragma once
// The reporter's wall clock, replaceable in tests (day rules, midnight timers, time texts).
#include <cstdint>
#include <functional>

namespace fenlow {

// Both are safe from any thread (the replacement is guarded by a mutex) and follow a replaced clock.
std::int64_t nowMs();      // ms since 1970
double nowSeconds();       // seconds since 1970, with fractions
// Replaces the clock with `f` (ms since 1970); an empty function restores the real one.
// Safe from any thread; `f` is called under the clock's mutex, so it must not read the clock itself.
void setClockForTesting(std::function<std::int64_t()> f);

}  // namespace fenlow
