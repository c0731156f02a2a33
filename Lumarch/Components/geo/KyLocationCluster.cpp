#include "Lumarch/Components/geo/KyLocationCluster.h"

#include <algorithm>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyPlacemark.h"

namespace {

const std::string kCitySuffix = "\xE5\xB8\x82";  // 市

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

KyBoundingBox KyBoundingBoxUnion(const KyBoundingBox& a, const KyBoundingBox& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.xf, b.xf), std::max(a.yf, b.yf)};
}

// --- KyLocationClusterAdapter ---

std::shared_ptr<KyLocationClusterAdapter> KyLocationClusterAdapter::createAdapter(
    std::shared_ptr<KyFileSystemItem> fileItem, std::shared_ptr<KyExifInfoModel> exifInfo) {
  auto a = std::make_shared<KyLocationClusterAdapter>();
  if (exifInfo && exifInfo->location)
    a->coordinate_ = {exifInfo->location->latitude(), exifInfo->location->longitude()};
  a->fileItem_ = std::move(fileItem);
  a->exifInfo_ = std::move(exifInfo);
  return a;
}

std::uint64_t KyLocationClusterAdapter::equalityKey() const {
  return fileItem_ ? static_cast<std::uint64_t>(fileItem_->iNodeNumber()) : 0;
}

// --- KyLocationCluster ---

void KyLocationCluster::addAdapters(const Adapters& adapters) {
  adapters_.insert(adapters_.end(), adapters.begin(), adapters.end());
}

void KyLocationCluster::addAnnotations(const Files& files) {
  annotations_.insert(annotations_.end(), files.begin(), files.end());
}

void KyLocationCluster::removeAnnotations(const Files& files) {
  if (files.empty()) return;
  std::erase_if(annotations_, [&](const std::shared_ptr<KyFileSystemItem>& member) {
    return std::any_of(files.begin(), files.end(), [&](const std::shared_ptr<KyFileSystemItem>& f) {
      return member == f || (member && f && member->isEqualToItem(*f));
    });
  });
}

const std::string* KyLocationCluster::localityOrCityField() const {
  if (!placeMark_) return nullptr;
  for (const auto* field : {&placeMark_->locality, &placeMark_->city, &placeMark_->province, &placeMark_->ad_level_3})
    if (present(*field)) return &**field;
  return nullptr;
}

std::optional<std::string> KyLocationCluster::localityOrCity() const {
  if (const auto* name = localityOrCityField()) return *name;
  return std::nullopt;
}

std::string KyLocationCluster::recommendOrStreet() const {
  if (!placeMark_) return {};
  if (placeMark_->recommend) return *placeMark_->recommend;
  if (placeMark_->street) return *placeMark_->street;
  return {};
}

bool KyLocationCluster::isChina() const { return placeMark_ && placeMark_->isChina(); }

std::string KyLocationCluster::chinaName() const {
  if (!placeMark_) return {};
  if (present(placeMark_->city)) {
    std::string city = *placeMark_->city;
    if (city.size() >= kCitySuffix.size() && city.compare(city.size() - kCitySuffix.size(), kCitySuffix.size(), kCitySuffix) == 0)
      city.erase(city.size() - kCitySuffix.size());
    return city;
  }
  for (const auto* field : {&placeMark_->province, &placeMark_->address, &placeMark_->recommend})
    if (present(*field)) return **field;
  return {};
}

std::string KyLocationCluster::foreignName() const {
  if (!placeMark_) return {};
  for (const auto* field : {&placeMark_->ad_level_1, &placeMark_->ad_level_2, &placeMark_->locality,
                            &placeMark_->nation, &placeMark_->address})
    if (present(*field)) return **field;
  return {};
}

bool KyLocationCluster::isEqual(const KyLocationCluster& other) const {
  if (this == &other) return true;
  if (!location_ || !other.location_) return location_ == other.location_;
  return location_->latitude() == other.location_->latitude() &&
         location_->longitude() == other.location_->longitude();
}

// --- KyCountryCluster ---

std::shared_ptr<KyCountryCluster> KyCountryCluster::countryClusterWithCityList(Cities cities, std::string countryName,
                                                                               std::string countryCode) {
  auto c = std::make_shared<KyCountryCluster>();
  c->cities_ = std::move(cities);
  c->countryName_ = std::move(countryName);
  c->countryCode_ = std::move(countryCode);
  if (!c->cities_.empty() && c->cities_.front()) c->boundingBox_ = c->cities_.front()->boundingBox();
  c->updateBoundingBox();
  return c;
}

void KyCountryCluster::addCityCluster(std::shared_ptr<KyLocationCluster> city) {
  if (!city) return;
  cities_.push_back(std::move(city));
  updateBoundingBox();
}

void KyCountryCluster::sortCities() {
  std::stable_sort(cities_.begin(), cities_.end(), [](const auto& a, const auto& b) {
    return a->memberCount() > b->memberCount();
  });
}

void KyCountryCluster::updateBoundingBox() {
  for (const auto& city : cities_)
    if (city) boundingBox_ = KyBoundingBoxUnion(boundingBox_, city->boundingBox());
}

std::int64_t KyCountryCluster::totalImageCount() const {
  std::int64_t n = 0;
  for (const auto& city : cities_)
    if (city) n += static_cast<std::int64_t>(city->memberCount());
  return n;
}

bool KyCountryCluster::isChina() const { return KyPlacemarkIntegerValue(countryCode_) == 156; }
