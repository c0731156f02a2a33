#pragma once
// The distance between two GPS positions along the Earth's surface (haversine on the mean sphere, 6,371,008.8 m),
// for grouping photos by place, naming places and placing the map's first view. Degrees in, metres out; pure, so
// safe from any thread.
#include <algorithm>
#include <cmath>
#include <numbers>

inline double KyGreatCircleMeters(double latitude1, double longitude1, double latitude2, double longitude2) {
  constexpr double kEarthRadiusMeters = 6371008.8;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double dLat = (latitude2 - latitude1) * kRad;
  const double dLon = (longitude2 - longitude1) * kRad;  // sin² of half of it: the same for any turn around the globe
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(latitude1 * kRad) * std::cos(latitude2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMeters * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}
