#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

KyXPCConnectionFaceCluster& KyXPCConnectionFaceCluster::sharedConnection() {
  static auto* shared = new KyXPCConnectionFaceCluster();
  return *shared;
}

std::int64_t KyXPCConnectionFaceCluster::state() const {
  std::lock_guard lock(mu_);
  return state_;
}
bool KyXPCConnectionFaceCluster::isPending() const { return false; }
KyXPCConnectionFaceCluster::PersonLabels KyXPCConnectionFaceCluster::clusterImages() const {
  std::lock_guard lock(mu_);
  return clusters_;
}
KyXPCConnectionFaceCluster::PersonLabels KyXPCConnectionFaceCluster::familiarImages() const {
  std::lock_guard lock(mu_);
  return familiar_;
}

void KyXPCConnectionFaceCluster::addFamiliarWithLabels(const std::vector<std::int32_t>& labels) {
  {
    std::lock_guard lock(mu_);
    for (std::int32_t label : labels)
      if (std::find(familiar_.begin(), familiar_.end(), label) == familiar_.end()) familiar_.push_back(label);
  }
  platform::NotificationCenter::defaultCenter().post(KyNFaceClusterFamiliarUpdated);
}

void KyXPCConnectionFaceCluster::setState(std::int64_t state) {
  std::lock_guard lock(mu_);
  state_ = state;
}
void KyXPCConnectionFaceCluster::setClusterImages(PersonLabels groups) {
  std::lock_guard lock(mu_);
  clusters_ = std::move(groups);
  familiar_.clear();
}

KyFaceGroupManager& KyFaceGroupManager::faceGroupManager() {
  static auto* shared = new KyFaceGroupManager();
  return *shared;
}
std::int64_t KyFaceGroupManager::faceGroupItemCount() const {
  std::lock_guard lock(mu_);
  return count_;
}
void KyFaceGroupManager::setFaceGroupItemCount(std::int64_t count) {
  std::lock_guard lock(mu_);
  count_ = count;
}
