#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"

#include <algorithm>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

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

void KyPickedCollectMemoryDataManager::addLittleThing(const std::shared_ptr<KyPickedLittleThing>& album) {
  if (!album) return;
  {
    std::lock_guard lock(mu_);
    album->setUserAddingTime(platform::Date::now().timeIntervalSince1970());
    auto same = std::find_if(albums_.begin(), albums_.end(),
                             [&](const auto& a) { return a->albumUUID() == album->albumUUID(); });
    if (same != albums_.end()) {
      *same = album;
    } else {
      albums_.insert(albums_.begin(), album);
      ++count_;
    }
  }
  platform::DispatchQueue::main().async([] {
    platform::NotificationCenter::defaultCenter().post(KyPickedCollectDataChanged);
    platform::NotificationCenter::defaultCenter().post(Ky_OnPickedAlbumCountChangeNotification);
  });
}

std::vector<std::shared_ptr<KyPickedLittleThing>> KyPickedCollectMemoryDataManager::albums() const {
  std::lock_guard lock(mu_);
  return albums_;
}
