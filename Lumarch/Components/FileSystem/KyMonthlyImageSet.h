#pragma once
// One month of the month view: its records newest first, the thirty cells a collapsed section shows (twenty-nine
// records spread over the month's days and a "more" placeholder record of node type 3), and the places of the
// month (up to five, from grouping the records' GPS positions within 8000 m), shown as the header's place text.
// The header starts the place finding with updateImageGeoInfo(); when the places are known,
// KyNMonthlyPhotoSetLocationsUpdate (object: the set) is posted on the main thread and the header reads locations().
//
// Threads: safe from any thread. Place finding runs once per set on the default-priority global queue, with the
// geocoder's answers on its own threads; the places are replaced under the set's place lock. Make sets with
// std::make_shared (the factory does); work posted by a set holds it weakly. The search stops between two records
// once the set is gone, and it is background work of the model (KyFSBackgroundWork): the program's end stops it
// the same way and waits for the record being read.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageSet.h"

inline constexpr const char* KyNMonthlyPhotoSetLocationsUpdate = "KyNMonthlyPhotoSetLocationsUpdate";

class KyMonthlyImageSet : public KyImageSet {
 public:
  // Cells of a collapsed section: covers, then the placeholder when the month has more records.
  static constexpr std::size_t kCellCount = 30;
  static constexpr std::size_t kCoverCount = 29;

  // The factory's constructor: records newest first (equal times by file name) and the month (the first day at
  // 00:00 local). A month of undated records has no month date.
  KyMonthlyImageSet(const Records& records, std::optional<platform::Date> month);
  // The same for records already newest first, equal times by file name (kept as given).
  KyMonthlyImageSet(Records records, NewestFirstOrder, std::optional<platform::Date> month);
  // A month made of child sets (no user at present).
  KyMonthlyImageSet(Sets sets, std::optional<platform::Date> month);

  std::optional<platform::Date> month() const { return month_; }
  // The month written "yyyy年M月"; the empty string without a month.
  std::string monthString() const;
  std::string timeFormatString() const override { return "yyyy年M月"; }
  // timeString(): a month section is titled like 2024年3月.
  std::string titleString() const override { return timeString(); }

  // Collapsed: the covers. Expanded (showAll): every record, then a new placeholder record.
  Records modelImages() const override;
  std::uint64_t modelImagesCount() const override;
  // The covers, recomputed first when there are 29 or fewer: every record of a month of at most 30; otherwise 29
  // records spread over the month's days (at most 31 of a day take part), newest first, and the placeholder.
  Records coverImages() const;
  std::uint64_t coverImagesCount() const { return coverImages().size(); }
  void remakeCoverImages() const;
  // More than 30 records.
  bool expandable() const { return imageCount() > kCellCount; }
  // The places found, in the order found; empty until the place finding has finished.
  std::vector<std::shared_ptr<platform::Coding>> placemarkArray() const;
  // The distinct cities of the places, in first-seen order, joined with " · "; nothing while no place with a city
  // is known.
  std::optional<std::string> locations() const override;

  // The base removal, then the covers become evenly spread remaining records (30 of a month of up to 30, else 29).
  void removeImageModelsInArray(const Records& records) override;
  // Starts the month's place finding; only the first call in the set's life does anything.
  void updateImageGeoInfo() override;
  // Posts KyNMonthlyPhotoSetLocationsUpdate on the main thread (at once there, otherwise waiting for the main
  // thread to deliver it).
  void notifyLocationsFetchComplete();

 protected:
  std::size_t replaceInOwnLists(const Replacements& replacements) override;

 private:
  static void findPlaces(const std::weak_ptr<KyImageSet>& weak);

  const std::optional<platform::Date> month_;
  std::atomic<bool> placesStarted_{false};  // the run-once token of the place finding
  mutable std::mutex coverMu_;              // guards coverImages_
  mutable std::optional<Records> coverImages_;
  mutable std::mutex lock_;  // guards placemarkArray_
  std::vector<std::shared_ptr<platform::Coding>> placemarkArray_;
};
