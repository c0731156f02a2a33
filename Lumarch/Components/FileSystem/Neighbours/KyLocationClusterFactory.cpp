#include "Lumarch/Components/FileSystem/Neighbours/KyLocationClusterFactory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Lumarch/Components/FileSystem/KyLocation.h"

double KyLocationClusterFactory::distanceMeters(const KyLocation& a, const KyLocation& b) {
  constexpr double kEarthRadiusMeters = 6371008.8;  // mean radius
  constexpr double kRad = std::numbers::pi / 180.0;
  const double lat1 = a.latitude() * kRad;
  const double lat2 = b.latitude() * kRad;
  const double dLat = lat2 - lat1;
  const double dLon = (b.longitude() - a.longitude()) * kRad;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1) * std::cos(lat2) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusMeters * std::asin(std::sqrt(std::clamp(h, 0.0, 1.0)));
}

std::vector<KyLocationGroup> KyLocationClusterFactory::buildGroupsFromLocations(
    const std::vector<std::shared_ptr<KyLocation>>& locations, double clusterRadius) {
  std::vector<KyLocationGroup> groups;
  for (const auto& location : locations) {
    if (!location) continue;
    auto joined = std::find_if(groups.begin(), groups.end(), [&](const KyLocationGroup& g) {
      return distanceMeters(*g.location(), *location) <= clusterRadius;
    });
    if (joined != groups.end()) {
      joined->addLocation(location);
    } else {
      groups.emplace_back(location);
    }
  }
  return groups;
}
