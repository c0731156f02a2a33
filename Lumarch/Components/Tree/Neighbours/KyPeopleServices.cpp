#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

KyTreePeopleState& KyTreePeopleState::sharedConnection() {
  static auto* shared = new KyTreePeopleState();
  return *shared;
}

std::int64_t KyTreePeopleState::state() const {
  std::lock_guard lock(mu_);
  return state_;
}
bool KyTreePeopleState::isPending() const { return false; }
KyTreePeopleState::PersonLabels KyTreePeopleState::clusterImages() const {
  std::lock_guard lock(mu_);
  return clusters_;
}
KyTreePeopleState::PersonLabels KyTreePeopleState::familiarImages() const {
  std::lock_guard lock(mu_);
  return familiar_;
}

void KyTreePeopleState::addFamiliarWithLabels(const std::vector<std::int32_t>& labels) {
  std::function<void(const std::vector<std::int32_t>&)> forward;
  {
    std::lock_guard lock(mu_);
    forward = forward_;
  }
  if (forward) {
    forward(labels);
    return;
  }
  {
    std::lock_guard lock(mu_);
    for (std::int32_t label : labels)
      if (std::find(familiar_.begin(), familiar_.end(), label) == familiar_.end()) familiar_.push_back(label);
  }
  platform::NotificationCenter::defaultCenter().post(KyNFaceClusterFamiliarUpdated);
}

void KyTreePeopleState::setState(std::int64_t state) {
  std::lock_guard lock(mu_);
  state_ = state;
}
void KyTreePeopleState::setFamiliarImages(PersonLabels familiar) {
  std::lock_guard lock(mu_);
  familiar_ = std::move(familiar);
}
void KyTreePeopleState::setFamiliarForwarder(std::function<void(const std::vector<std::int32_t>&)> forward) {
  std::lock_guard lock(mu_);
  forward_ = std::move(forward);
}
void KyTreePeopleState::setClusterImages(PersonLabels groups) {
  std::lock_guard lock(mu_);
  clusters_ = std::move(groups);
  familiar_.clear();
}

KyTreeGroupPhotos& KyTreeGroupPhotos::faceGroupManager() {
  static auto* shared = new KyTreeGroupPhotos();
  return *shared;
}
std::int64_t KyTreeGroupPhotos::faceGroupItemCount() const {
  std::lock_guard lock(mu_);
  return count_;
}
void KyTreeGroupPhotos::setFaceGroupItemCount(std::int64_t count) {
  std::lock_guard lock(mu_);
  count_ = count;
}
