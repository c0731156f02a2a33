#pragma once
// The places index as far as the file-system model needs it: forgetting trashed images. The places subsystem fills
// the index with its country and city clusters; until it does, the index holds none and forgetting does nothing.
// Safe from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KyFileSystemItem;

// Posted on the main thread by the places index when its country groups changed (no userInfo).
inline constexpr const char* kKyGeoIndexClusterUpdate = "kKyGeoIndexClusterUpdate";

// One country of the places index with its city groups (here only their names).
struct KyCountryCluster {
  std::string name;
  std::vector<std::string> cities;
};

class KyGeoIndexService {
 public:
  // The shared index, created once.
  static KyGeoIndexService& defaultService();

  // Removes each node from every city cluster whose bounding box holds the node's stored location. Synchronous;
  // nodes without a stored location are passed over. With no clusters there is nothing to remove from.
  void removeAnnotations(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);

  // The country groups (none until the places subsystem fills them); replaced by that subsystem and by tests.
  std::vector<KyCountryCluster> clusterGroups() const;
  void setClusterGroups(std::vector<KyCountryCluster> groups);

 private:
  mutable std::mutex mu_;  // guards groups_
  std::vector<KyCountryCluster> groups_;
};
