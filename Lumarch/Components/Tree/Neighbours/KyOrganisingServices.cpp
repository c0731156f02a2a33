#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"

KyScreenShotDataManager& KyScreenShotDataManager::sharedManager() {
  static auto* shared = new KyScreenShotDataManager();
  return *shared;
}
bool KyScreenShotDataManager::isLoading() const {
  std::lock_guard lock(mu_);
  return loading_;
}
bool KyScreenShotDataManager::isPrepareLoading() const {
  std::lock_guard lock(mu_);
  return prepareLoading_;
}
std::int64_t KyScreenShotDataManager::screenShotItemCount() const {
  std::lock_guard lock(mu_);
  return count_;
}
void KyScreenShotDataManager::setState(bool prepareLoading, bool loading, std::int64_t count) {
  std::lock_guard lock(mu_);
  prepareLoading_ = prepareLoading;
  loading_ = loading;
  count_ = count;
}

KyPickedCollectMemoryDataManager& KyPickedCollectMemoryDataManager::sharedManager() {
  static auto* shared = new KyPickedCollectMemoryDataManager();
  return *shared;
}
std::int64_t KyPickedCollectMemoryDataManager::albumCount() const {
  std::lock_guard lock(mu_);
  return count_;
}
void KyPickedCollectMemoryDataManager::setAlbumCount(std::int64_t count) {
  std::lock_guard lock(mu_);
  count_ = count;
}
