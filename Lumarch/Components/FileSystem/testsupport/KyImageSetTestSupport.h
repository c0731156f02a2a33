#pragma once
// Test helpers of the image sets: records and nodes made in memory (no files), local dates, GPS headers, and a
// reverse geocoder whose answers the test releases. Header-only so the library's sources stay test-free.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyImageItemModelGeo.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyRecordPlacemark.h"
#include "platform/data/Value.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Calendar.h"

namespace kysettest {

using Record = std::shared_ptr<KyImageItemModel>;
using Records = std::vector<Record>;

// A moment in the local time zone (the zone the sets group in).
inline platform::Date local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  static const platform::Calendar calendar;
  return *calendar.date(year, month, day, hour, minute, second);
}

// An image node under /photos with the given facts; no file behind it.
inline std::shared_ptr<KyFSImageItem> imageNode(const std::string& name, std::optional<platform::Date> created,
                                                std::int64_t bytes = 1000, std::uint64_t inode = 0) {
  static std::atomic<std::uint64_t> nextInode{1000};
  auto node = std::make_shared<KyFSImageItem>();
  node->setFullPath("/photos/" + name);
  node->setFileURL("/photos/" + name);
  node->setCreatedTime(created);
  node->setFileSize(bytes);
  node->setINodeNumber(inode != 0 ? inode : nextInode++);
  return node;
}

// A record of an image node; its properties count as loaded (an empty dictionary: no position).
inline Record record(const std::string& name, std::optional<platform::Date> created, std::int64_t bytes = 1000) {
  auto r = std::make_shared<KyImageItemModel>(imageNode(name, created, bytes));
  r->setImageHeader(platform::Value(platform::Value::Dictionary{}));
  return r;
}

// Loaded properties with a GPS position (north and east).
inline platform::Value gpsHeader(double latitude, double longitude) {
  platform::Value::Dictionary gps{{"Latitude", platform::Value(latitude)},
                                  {"LatitudeRef", platform::Value("N")},
                                  {"Longitude", platform::Value(longitude)},
                                  {"LongitudeRef", platform::Value("E")}};
  return platform::Value(platform::Value::Dictionary{{"{GPS}", platform::Value(std::move(gps))}});
}

inline Record locatedRecord(const std::string& name, platform::Date created, double latitude, double longitude) {
  auto r = record(name, created);
  r->setImageHeader(gpsHeader(latitude, longitude));
  return r;
}

inline std::vector<std::string> names(const Records& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r ? r->fileName() : "<null>");
  return out;
}

// Answers only when the test releases them, in the order asked, on the releasing thread. The city of a position
// comes from a table keyed by whole degrees of latitude (none: a placemark without a city; absent: a failure).
class HeldGeocoder : public KyReverseGeocoder {
 public:
  std::map<int, std::optional<std::string>> cities;

  void reverseGeocodeLocation(const KyLocation& location, Answer answer) override {
    std::lock_guard lock(mu_);
    pending_.push_back({static_cast<int>(location.latitude()), std::move(answer)});
  }
  std::size_t pendingCount() const {
    std::lock_guard lock(mu_);
    return pending_.size();
  }
  // Answers the oldest request; false when none waits.
  bool releaseOne() {
    Pending p;
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) return false;
      p = std::move(pending_.front());
      pending_.pop_front();
    }
    const auto it = cities.find(p.latitude);
    p.answer(it == cities.end() ? nullptr : std::make_shared<KyRecordPlacemark>("place " + std::to_string(p.latitude), it->second));
    return true;
  }

 private:
  struct Pending {
    int latitude = 0;
    Answer answer;
  };
  mutable std::mutex mu_;  // guards pending_
  std::deque<Pending> pending_;
};

// Installs a geocoder for the test's life and removes it afterwards.
class ScopedGeocoder {
 public:
  explicit ScopedGeocoder(std::shared_ptr<KyReverseGeocoder> g) { KyImageItemModelGeo::setReverseGeocoder(std::move(g)); }
  ScopedGeocoder(const ScopedGeocoder&) = delete;
  ScopedGeocoder& operator=(const ScopedGeocoder&) = delete;
  ~ScopedGeocoder() { KyImageItemModelGeo::setReverseGeocoder(nullptr); }
};

// Counts the notifications of one name (any thread) for the recorder's life.
class NotificationRecorder {
 public:
  explicit NotificationRecorder(const std::string& name)
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const platform::Notification& n) {
              std::lock_guard lock(mu_);
              objects_.push_back(n.objectRef.get() != nullptr ? n.objectRef.get() : n.object);
            })) {}
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;
  ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

  std::size_t count() const {
    std::lock_guard lock(mu_);
    return objects_.size();
  }
  std::vector<const void*> objects() const {
    std::lock_guard lock(mu_);
    return objects_;
  }

 private:
  mutable std::mutex mu_;  // guards objects_
  std::vector<const void*> objects_;
  platform::NotificationCenter::Token token_;
};

}  // namespace kysettest
