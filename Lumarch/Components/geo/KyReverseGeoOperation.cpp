#include "Lumarch/Components/geo/KyReverseGeoOperation.h"

#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/Value.h"

// --- KyDummyLocationPlacemarkCache ---

KyDummyLocationPlacemarkCache& KyDummyLocationPlacemarkCache::sharedCache() {
  static auto* cache = new KyDummyLocationPlacemarkCache();
  return *cache;
}

KyDummyLocationPlacemarkCache::KyDummyLocationPlacemarkCache() { load(); }

bool KyDummyLocationPlacemarkCache::hasContent(const KyPlacemark& p) {
  for (const auto* f : {&p.address, &p.countryCode, &p.adcode, &p.cityCode, &p.name, &p.recommend, &p.rough,
                        &p.nation, &p.province, &p.city, &p.district, &p.street, &p.streetNumber, &p.ad_level_1,
                        &p.ad_level_2, &p.ad_level_3, &p.locality})
    if (*f && !(*f)->empty()) return true;
  return false;
}

void KyDummyLocationPlacemarkCache::load() {
  KyPlacemark::registerClass();
  const platform::Value stored = KyDatabaseManager::sharedDB().objectForKey(kStoreKey);
  std::vector<std::shared_ptr<const KyPlacemark>> list;
  if (const auto* array = stored.asArray()) {
    for (const auto& v : *array) {
      auto p = v.object<KyPlacemark>();
      if (p && p->location && hasContent(*p)) list.push_back(std::move(p));
    }
  }
  std::lock_guard lock(mu_);
  placemarks_ = std::move(list);
}

void KyDummyLocationPlacemarkCache::reloadForTesting() { load(); }

std::shared_ptr<const KyPlacemark> KyDummyLocationPlacemarkCache::avaliableDummyPlacemarkNearLocation(
    const KyLocation& location, double radius) {
  std::lock_guard lock(mu_);
  for (const auto& p : placemarks_) {
    const double dLat = p->location->latitude() - location.latitude();
    const double dLon = p->location->longitude() - location.longitude();
    if (std::sqrt(dLat * dLat + dLon * dLon) < radius) return p;
  }
  return nullptr;
}

void KyDummyLocationPlacemarkCache::addDummyPlacemark(std::shared_ptr<const KyPlacemark> placemark, bool write) {
  if (!placemark || !placemark->location || !hasContent(*placemark)) return;
  std::lock_guard lock(mu_);
  placemarks_.push_back(std::move(placemark));
  if (write) {
    writeLocked();
  } else {
    unwritten_ = true;
  }
}

void KyDummyLocationPlacemarkCache::flush() {
  std::lock_guard lock(mu_);
  if (unwritten_) writeLocked();
}

void KyDummyLocationPlacemarkCache::writeLocked() {
  unwritten_ = false;
  platform::Value::Array array;
  array.reserve(placemarks_.size());
  for (const auto& p : placemarks_) array.emplace_back(std::const_pointer_cast<KyPlacemark>(p));
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(std::move(array)), kStoreKey);
}

std::vector<std::shared_ptr<const KyPlacemark>> KyDummyLocationPlacemarkCache::dummyPlacemarks() const {
  std::lock_guard lock(mu_);
  return placemarks_;
}

// --- KyReverseGeoOperation ---

std::shared_ptr<KyReverseGeoOperation> KyReverseGeoOperation::operationWithClusters(Clusters clusters,
                                                                                   Completion completion,
                                                                                   Geocode geocode,
                                                                                   KyDummyLocationPlacemarkCache* cache) {
  auto op = std::make_shared<KyReverseGeoOperation>();
  op->clusters_ = std::move(clusters);
  op->completion_ = std::move(completion);
  op->geocode_ = geocode ? std::move(geocode) : Geocode([](const std::shared_ptr<KyLocation>& location, auto answer) {
    KyGeocoder().reverseGeocodeLocation(location, std::move(answer));
  });
  op->cache_ = cache;
  return op;
}

void KyReverseGeoOperation::start() {
  if (isCancelled()) {
    {
      std::lock_guard lock(mu_);
      completion_ = nullptr;
    }
    setFinished();
    return;
  }
  setExecuting(true);
  auto& cache = cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache();
  // The count starts full, so no answer can finish the operation before every cluster has been asked about.
  taskCount_ = static_cast<std::int64_t>(clusters_.size());
  const auto self = std::static_pointer_cast<KyReverseGeoOperation>(shared_from_this());
  for (const auto& cluster : clusters_) {
    const auto hit = cluster && cluster->location()
                         ? cache.avaliableDummyPlacemarkNearLocation(*cluster->location(),
                                                                     KyDummyLocationPlacemarkCache::kRadiusDegrees)
                         : nullptr;
    if (hit || !cluster || !cluster->location()) {
      if (hit) {
        std::lock_guard lock(mu_);
        cluster->setPlaceMark(hit);
      }
      --taskCount_;
    } else {
      geocode_(cluster->location(), [self, cluster](std::shared_ptr<KyPlacemark> placemark,
                                                    std::optional<platform::Error> error) {
        self->answered(cluster, std::move(placemark), std::move(error));
      });
    }
    checkAllReverseTaskDone();
  }
  if (clusters_.empty()) checkAllReverseTaskDone();
}

void KyReverseGeoOperation::answered(const std::shared_ptr<KyLocationCluster>& cluster,
                                     std::shared_ptr<KyPlacemark> placemark, std::optional<platform::Error> error) {
  {
    std::lock_guard lock(mu_);
    if (error) {
      KyLogDebug("Geocode failed with error: %s", error->description().c_str());
      error_ = std::move(error);
    } else if (placemark) {
      cluster->setPlaceMark(placemark);
    }
  }
  // Answers still fill the cache after a cancel. Empty placemarks are never kept.
  if (placemark && (cache_ ? cache_ : &KyDummyLocationPlacemarkCache::sharedCache())) {
    auto& cache = cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache();
    cache.addDummyPlacemark(placemark, /*write=*/false);
  }
  --taskCount_;
  checkAllReverseTaskDone();
}

void KyReverseGeoOperation::checkAllReverseTaskDone() {
  if (taskCount_.load() != 0) return;
  if (finishing_.exchange(true)) return;  // another caller saw zero first
  (cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache()).flush();
  Completion completion;
  std::optional<platform::Error> error;
  {
    std::lock_guard lock(mu_);
    completion = std::move(completion_);
    completion_ = nullptr;
    error = error_;
  }
  if (completion && !isCancelled()) completion(clusters_, error);
  setFinished();
}
