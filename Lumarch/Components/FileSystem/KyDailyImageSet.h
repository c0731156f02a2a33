#pragma once
// One day of the day view: its records newest first, the cover records a collapsed section shows, and the place
// where the day's pictures were taken (the section header's place text). The header starts the cover and place
// finding with updateImageGeoInfo() when it is given the set; the place comes from grouping the records' GPS
// positions (1000 m) and reverse-geocoding the best group's first record, and is announced with
// KyNDailyPhotoSetLocationsUpdate (object: the set) each time it is set.
//
// Threads: safe from any thread. updateImageGeoInfo() does its first part on the calling thread and may continue on
// the default-priority global queue; updateImageSetLocation() works on the high-priority global queue. Work posted
// by a set holds it weakly and stops when it is gone. Make sets with std::make_shared (the factory does).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lumarch/Components/FileSystem/KyImageSet.h"

class KyLocation;

inline constexpr const char* KyNDailyPhotoSetLocationsUpdate = "KyNDailyPhotoSetLocationsUpdate";

class KyDailyImageSet : public KyImageSet {
 public:
  // The factory's constructor: records newest first (equal times by file name), the day (00:00 local), no cover
  // list yet. A day of undated records has no day.
  KyDailyImageSet(const Records& records, std::optional<platform::Date> day);
  // The same for records already newest first, equal times by file name (kept as given).
  KyDailyImageSet(Records records, NewestFirstOrder, std::optional<platform::Date> day);
  // Records in the dated order `order`, the day, and an empty cover list (the best place group's records then
  // become the first covers).
  KyDailyImageSet(const Records& records, std::int64_t order, std::optional<platform::Date> day);

  std::optional<platform::Date> day() const { return day_; }
  std::optional<platform::Date> dateTime() const override { return day_; }
  std::string timeFormatString() const override { return "yyyy年M月d日"; }
  // The day written "yyyy年M月d日"; the empty string without a day.
  std::string dayString() const;
  // The cover records; empty until chosen.
  Records coverImages() const;
  // The day's place (a placemark of the places subsystem); null until found.
  std::shared_ptr<platform::Coding> placemark() const;
  void setPlacemark(std::shared_ptr<platform::Coding> placemark);
  // The placemark's name and city; nothing without a placemark.
  std::optional<std::string> location() const;
  std::optional<std::string> city() const;
  // The last record; null for an empty set.
  Record dailyImage() const;

  // Chooses six covers (the best place group first when the set has a cover list, then evenly spread records;
  // a day of fewer than six records gets none) and finds the day's place. Done once: a set that has covers returns
  // at once. Records whose properties are not loaded yet go to the EXIF resolver; when no located record was found
  // among the loaded ones, they are loaded on the default-priority global queue and the place is looked for again
  // among them (covers are not chosen there).
  void updateImageGeoInfo() override;
  // Finds the day's place from one record, on the high-priority global queue: the first record that has a
  // placemark, else the first located one, which is reverse-geocoded. `completion` runs on the main queue (or on
  // the geocoder's thread after geocoding); it does not run when no record has a position.
  void updateImageSetLocation(std::function<void()> completion);

 protected:
  std::size_t replaceInOwnLists(const Replacements& replacements) override;

 private:
  void notifyLocationUpdate();
  // Sets the placemark of the best group's first record as the day's place: at once when that record has one,
  // otherwise by reverse geocoding (then the record is stored with it).
  void takePlaceOfRecords(const Records& records, const std::shared_ptr<KyLocation>& bestLocation);

  const std::optional<platform::Date> day_;
  // Guarded by mu_:
  std::optional<Records> coverImages_;  // absent until chosen for sets made by the factory
  std::shared_ptr<platform::Coding> placemark_;
};

// The local calendar day of a date as the number yyyyMMdd.
std::int64_t KyDayNumberOfDate(const platform::Date& date);
// The index of the first record whose creation day number is smaller than that of `date`; -1 when there is none.
std::int64_t KyIndexOfFirstModelBeforeDay(const KyImageSet::Records& records, const platform::Date& date);
