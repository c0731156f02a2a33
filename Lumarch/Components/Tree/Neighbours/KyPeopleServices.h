#pragma once
// What the sidebar's people rows read of face analysis: the analysis state, the person groups and familiar persons
// (counted here by their labels) and the number of saved group photos, kept in step with the face-cluster client by
// the program's start-up (tests set them directly). Marking persons familiar goes to the client through the
// forwarder the start-up sets. Safe from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Lumarch/Components/FaceCluster/KyFaceClusterNotifications.h"

class KyTreePeopleState {
 public:
  // 0 not determined, 1 stopped, 2 analysing, 3 paused, 4 done.
  enum State : std::int64_t { kNotDetermined = 0, kStopped = 1, kInProcess = 2, kPaused = 3, kDone = 4 };
  using PersonLabels = std::vector<std::int32_t>;  // one entry per person group

  static KyTreePeopleState& sharedConnection();

  std::int64_t state() const;
  bool isPending() const;
  PersonLabels clusterImages() const;
  PersonLabels familiarImages() const;
  // Marks each person familiar (once) and posts KyNFaceClusterFamiliarUpdated.
  void addFamiliarWithLabels(const std::vector<std::int32_t>& labels);

  // The start-up's feed from the face-cluster client, and tests.
  void setState(std::int64_t state);
  void setClusterImages(PersonLabels groups);
  void setFamiliarImages(PersonLabels familiar);
  // Where addFamiliarWithLabels goes once the client exists (it then feeds the new familiar list back).
  void setFamiliarForwarder(std::function<void(const std::vector<std::int32_t>&)> forward);

 private:
  mutable std::mutex mu_;  // guards the members below
  std::int64_t state_ = kNotDetermined;
  PersonLabels clusters_;
  PersonLabels familiar_;
  std::function<void(const std::vector<std::int32_t>&)> forward_;
};

class KyTreeGroupPhotos {
 public:
  static KyTreeGroupPhotos& faceGroupManager();
  std::int64_t faceGroupItemCount() const;
  void setFaceGroupItemCount(std::int64_t count);

 private:
  mutable std::mutex mu_;  // guards count_
  std::int64_t count_ = 0;
};
