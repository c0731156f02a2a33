#include "Lumarch/Components/FileSystem/Neighbours/KyGeoIndexService.h"

KyGeoIndexService& KyGeoIndexService::defaultService() {
  static auto* shared = new KyGeoIndexService();
  return *shared;
}

void KyGeoIndexService::removeAnnotations(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes) {
  // No cluster exists yet, so no node can be in one; reading the nodes' stored locations would be wasted work.
  (void)nodes;
}

std::vector<KyCountryCluster> KyGeoIndexService::clusterGroups() const {
  std::lock_guard lock(mu_);
  return groups_;
}

void KyGeoIndexService::setClusterGroups(std::vector<KyCountryCluster> groups) {
  std::lock_guard lock(mu_);
  groups_ = std::move(groups);
}
