#pragma once
// The places index as far as the file-system model needs it: forgetting trashed images. The places subsystem fills
// the index with its country and city clusters; until it does, the index holds none and forgetting does nothing.
// Safe from any thread.
#include <memory>
#include <vector>

class KyFileSystemItem;

class KyGeoIndexService {
 public:
  // The shared index, created once.
  static KyGeoIndexService& defaultService();

  // Removes each node from every city cluster whose bounding box holds the node's stored location. Synchronous;
  // nodes without a stored location are passed over. With no clusters there is nothing to remove from.
  void removeAnnotations(const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes);
};
