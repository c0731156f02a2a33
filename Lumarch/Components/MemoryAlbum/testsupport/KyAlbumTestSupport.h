#pragma once
// Test helpers of the memory albums: file nodes with a date and inode made in memory, located clusters named by a
// placemark, a time zone set for one test, and a festival table in place of the real one. Header-only.
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/system/Calendar.h"

namespace kyalbumtest {

// Sets TZ for the life of the object (C library and new calendars), then restores it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

// The moment of a local wall-clock time in `calendar`'s zone.
inline platform::Date at(const platform::Calendar& calendar, int y, int mo, int d, int h = 12, int mi = 0) {
  return *calendar.date(y, mo, d, h, mi);
}

// An image node that exists only in memory.
inline std::shared_ptr<KyFSImageItem> node(std::uint64_t inode, platform::Date created,
                                           const std::string& name = {}) {
  auto n = KyFSImageItem::createNewFileNodeWithURL("/nowhere/" + (name.empty() ? std::to_string(inode) + ".jpg" : name));
  n->setINodeNumber(inode);
  n->setCreatedTime(created);
  return n;
}

// A placemark in China whose city gives the cluster's place name.
inline std::shared_ptr<KyPlacemark> cityPlacemark(const std::string& city, double lat, double lon) {
  auto p = std::make_shared<KyPlacemark>();
  p->countryCode = "156";
  p->city = city;
  p->location = std::make_shared<KyLocation>(lat, lon);
  return p;
}

// A cluster at `city` holding `count` in-memory files from inode `firstInode` on.
inline std::shared_ptr<KyLocationCluster> cluster(const std::string& city, std::uint64_t firstInode, int count,
                                                  platform::Date day) {
  KyLocationCluster::Adapters adapters;
  for (int i = 0; i < count; ++i) {
    auto info = std::make_shared<KyExifInfoModel>();
    info->resolvedState = KyExifInfoModel::kResolved;
    info->location = std::make_shared<KyExifLocation>(30, 120);
    adapters.push_back(KyLocationClusterAdapter::createAdapter(node(firstInode + i, day), info));
  }
  auto c = std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(30, 120), adapters);
  if (!city.empty()) c->setPlaceMark(cityPlacemark(city, 30, 120));
  return c;
}

// Festivals by local month and day, standing in for the festival tables.
inline void installFestivals(std::map<std::pair<int, int>, std::string> table) {
  KyPickedLittleThing::setSpecialDayName([table](platform::Date date) -> std::optional<std::string> {
    const auto t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    auto it = table.find({tm.tm_mon + 1, tm.tm_mday});
    if (it == table.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace kyalbumtest
