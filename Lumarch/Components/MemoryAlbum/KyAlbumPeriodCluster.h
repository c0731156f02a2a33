#pragma once
// One period of days spent at one place, during one pipeline run: Combine opens it for the first cluster of a
// place and offers it the later clusters of that place; Create marks the period at the user's most frequent place
// and asks it for its album. The album's identifier ("yyyyMMdd" of the start day, "_", the place) is stable across
// runs, so a place memory the user deleted never comes back and titles stored for it win over new proposals.
// Belongs to the operation that made it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/MemoryAlbum/KyAlbumConfig.h"
#include "platform/foundation/Date.h"

class KyFileSystemItem;
class KyLocationCluster;
class KyPickedLittleThing;

namespace platform {
class Calendar;
}

class KyAlbumPeriodCluster : public KyAlbumBase {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  // tryToCombine's answers.
  static constexpr int kJoined = 1;
  static constexpr int kOtherPlace = 2;
  static constexpr int kBeyondReach = 3;

  // `calendar`: the days and texts (must outlive the period); `random`: picks a title pattern.
  KyAlbumPeriodCluster(std::shared_ptr<KyAlbumConfig> config, std::shared_ptr<const platform::Calendar> calendar,
                       std::function<std::uint32_t()> random);
  // A period opened by the cluster on the day's date: its files, its place name, start and end that date.
  static std::shared_ptr<KyAlbumPeriodCluster> createByCluster(const KyLocationCluster& cluster, platform::Date day,
                                                               std::shared_ptr<KyAlbumConfig> config,
                                                               std::shared_ptr<const platform::Calendar> calendar,
                                                               std::function<std::uint32_t()> random);

  // 3 when the day lies more than periodThresold whole days after endDate (or before it); 2 for another place within
  // reach; else the cluster's files join, endDate becomes the day, and 1.
  int tryToCombine(const KyLocationCluster& cluster, platform::Date day);
  // Days from start to end, both counted (1 at least).
  std::uint64_t periodOfTheCluster() const;
  std::uint64_t countOfTheCluster() const { return clusterData_.size(); }

  // At the permanent location the date title; elsewhere one of nine place patterns.
  std::string suggestTitle() const;
  // At the permanent location the place; elsewhere the day, or "first-last" of two days ("yyyy年M月d日").
  std::string suggestSubTitle() const;
  // The year and name of the first festival or solar term in the period (a one-day period looks from
  // "Album_DayMargin_Start" days before to "Album_DayMargin_End" days after), else the start day as "yyyy年M月d日".
  // Days are the calendar days of the dates themselves.
  std::string meaningDateString() const;
  // "yyyyMMdd_<place>" of the start day.
  std::string albumIdentifier() const;
  // The place memory, or null when the user deleted it (the hidden marker is stored for its identifier).
  std::shared_ptr<KyPickedLittleThing> createLittleThing() const;

  std::uint64_t periodThresold() const { return periodThresold_; }
  void setPeriodThresold(std::uint64_t v) { periodThresold_ = v; }
  const Files& clusterData() const { return clusterData_; }
  void setClusterData(Files v) { clusterData_ = std::move(v); }
  const std::string& suggestPlaceMark() const { return suggestPlaceMark_; }
  void setSuggestPlaceMark(std::string v) { suggestPlaceMark_ = std::move(v); }
  platform::Date startDate() const { return startDate_; }
  void setStartDate(platform::Date v) { startDate_ = v; }
  platform::Date endDate() const { return endDate_; }
  void setEndDate(platform::Date v) { endDate_ = v; }
  bool permanentLocation() const { return permanentLocation_; }
  void setPermanentLocation(bool v) { permanentLocation_ = v; }

  // "yyyy年M月d日" of the date's day in the calendar.
  static std::string dayText(platform::Date date, const platform::Calendar& calendar);

 private:
  std::shared_ptr<const platform::Calendar> calendar_;
  std::function<std::uint32_t()> random_;
  std::uint64_t periodThresold_ = 15;
  Files clusterData_;
  std::string suggestPlaceMark_;
  platform::Date startDate_;
  platform::Date endDate_;
  bool permanentLocation_ = false;
};
