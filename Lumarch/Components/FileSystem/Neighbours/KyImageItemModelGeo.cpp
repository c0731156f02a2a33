#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"

#include <mutex>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"

namespace {

std::mutex geocoderMu;  // guards `installedGeocoder`
std::shared_ptr<KyReverseGeocoder> installedGeocoder;

std::shared_ptr<KyReverseGeocoder> geocoder() {
  std::lock_guard lock(geocoderMu);
  return installedGeocoder;
}

}  // namespace

void KyImageItemModelGeo::setReverseGeocoder(std::shared_ptr<KyReverseGeocoder> g) {
  std::lock_guard lock(geocoderMu);
  installedGeocoder = std::move(g);
}

bool KyImageItemModelGeo::updateGeoInfomationWithCompleteHandler(const std::shared_ptr<KyImageItemModel>& record,
                                                                 Completion completion) {
  if (!record || record->placeMark()) return false;
  const auto position = record->imageLocation();
  if (!position) return false;
  auto finish = [record, completion = std::move(completion)](std::shared_ptr<platform::Coding> placemark) {
    if (placemark) record->setPlaceMark(std::move(placemark));
    if (completion) completion(record->placeMark());
  };
  if (const auto g = geocoder()) {
    g->reverseGeocodeLocation(*position, std::move(finish));
    return true;
  }
  // No geocoder: a failure, answered later like any other.
  KyDispatch::global().Default().async([finish = std::move(finish)] { finish(nullptr); });
  return true;
}
