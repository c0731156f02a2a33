#include "Lumarch/Components/geo/KyPlaceServices.h"

#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyIPLocateService.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyLocationExifDataSourceManager.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace {

std::shared_ptr<platform::Coding> recordPlacemark(const std::shared_ptr<const KyPlacemark>& p) {
  if (!p) return nullptr;
  KyLocationCluster named;
  named.setPlaceMark(p);
  std::optional<std::string> name = p->recommend && !p->recommend->empty() ? p->recommend : p->address;
  return std::make_shared<KyRecordPlacemark>(std::move(name), named.localityOrCity());
}

class ItemGeocoder : public KyReverseGeocoder {
 public:
  void reverseGeocodeLocation(const KyLocation& location, Answer answer) override {
    auto& cache = KyDummyLocationPlacemarkCache::sharedCache();
    auto position = std::make_shared<KyLocation>(location.latitude(), location.longitude());
    if (const auto hit = cache.avaliableDummyPlacemarkNearLocation(*position, KyDummyLocationPlacemarkCache::kRadiusDegrees)) {
      // Answer later, never inside the call, as the geocoder does.
      platform::DispatchQueue::global().async([hit, answer] { answer(recordPlacemark(hit)); });
      return;
    }
    KyGeocoder().reverseGeocodeLocation(position, [answer](std::shared_ptr<KyPlacemark> p, std::optional<platform::Error>) {
      if (p) KyDummyLocationPlacemarkCache::sharedCache().addDummyPlacemark(p);
      answer(recordPlacemark(p));
    });
  }
};

}  // namespace

namespace KyPlaceServices {

std::shared_ptr<KyReverseGeocoder> makeItemGeocoder() { return std::make_shared<ItemGeocoder>(); }

void start() {
  KyPlacemark::registerClass();
  KyImageItemModelGeo::setReverseGeocoder(makeItemGeocoder());
  auto& source = KyLocationExifDataSourceManager::sharedManager();
  source.addObserveFileChangeNotification();
  auto& index = KyGeoIndexService::defaultService();
  index.startService();
  // A small library can finish loading before the services start: its notification is then already gone.
  if (KyFSManager::sharedManager().totalImages()) source.fileSystemChanged();
  platform::net::Reachability::shared().start();
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::net::kReachabilityChangedNotification, nullptr,
      [](const platform::Notification&) { KyGeoIndexService::defaultService().networkStateChanged(); });
  KyIPLocateService::defaultService().updateLocationWithCompleteHandler(nullptr);
}

}  // namespace KyPlaceServices
