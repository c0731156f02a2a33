#include "Lumarch/Components/FileSystem/Neighbours/KyLocationClusterFactory.h"

#include <algorithm>

#include "Lumarch/Common/KyGreatCircle.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"

double KyLocationClusterFactory::distanceMeters(const KyLocation& a, const KyLocation& b) {
  return KyGreatCircleMeters(a.latitude(), a.longitude(), b.latitude(), b.longitude());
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
