#pragma once
// Whole numbers out of reals that came from outside (JSON numbers, property-list reals, configuration): a real
// becomes an integer of type T only when it is finite and its whole part lies in T's range. Casting any other real
// to an integer is undefined behaviour, and a saturated or wrapped value would be a number nobody sent.
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

namespace platform {

// `d` truncated toward zero as a T; nothing when `d` is NaN, infinite or its whole part does not fit T.
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::optional<T> integerFromReal(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  const double whole = std::trunc(d);
  // T's lowest value is 0 or minus a power of two and one past its highest a power of two: both exact as doubles,
  // unlike the highest value itself (INT64_MAX rounds up to 2^63).
  constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double pastHighest = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
  if (whole < lowest || whole >= pastHighest) return std::nullopt;
  return static_cast<T>(whole);
}

}  // namespace platform
