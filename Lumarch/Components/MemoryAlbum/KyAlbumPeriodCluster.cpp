#include "Lumarch/Components/MemoryAlbum/KyAlbumPeriodCluster.h"

#include <cstdio>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "platform/system/Calendar.h"

namespace {
constexpr double kDaySeconds = 86400.0;

// Whole 24-hour spans from `first` to `second`, truncated toward zero.
std::int64_t wholeDays(platform::Date first, platform::Date second) {
  return static_cast<std::int64_t>((second.timeIntervalSince1970() - first.timeIntervalSince1970()) / kDaySeconds);
}

std::string replacePlace(const char* pattern, const std::string& place) {
  std::string out(pattern);
  if (auto at = out.find("%@"); at != std::string::npos) out.replace(at, 2, place);
  return out;
}

platform::Date addSeconds(platform::Date d, double s) {
  return platform::Date::fromTimeIntervalSince1970(d.timeIntervalSince1970() + s);
}
}  // namespace

KyAlbumPeriodCluster::KyAlbumPeriodCluster(std::shared_ptr<KyAlbumConfig> config,
                                           std::shared_ptr<const platform::Calendar> calendar,
                                           std::function<std::uint32_t()> random)
    : KyAlbumBase(std::move(config)), calendar_(std::move(calendar)), random_(std::move(random)) {}

std::shared_ptr<KyAlbumPeriodCluster> KyAlbumPeriodCluster::createByCluster(
    const KyLocationCluster& cluster, platform::Date day, std::shared_ptr<KyAlbumConfig> config,
    std::shared_ptr<const platform::Calendar> calendar, std::function<std::uint32_t()> random) {
  auto period = std::make_shared<KyAlbumPeriodCluster>(std::move(config), std::move(calendar), std::move(random));
  const auto threshold = period->readConfig("Album_PeriodThresold", platform::Value(std::int64_t{15})).int64Value();
  period->periodThresold_ = static_cast<std::uint64_t>(threshold);
  period->startDate_ = period->endDate_ = day;
  for (const auto& a : cluster.adapters())
    if (a && a->fileItem()) period->clusterData_.push_back(a->fileItem());
  period->suggestPlaceMark_ = cluster.locationDescribe();
  return period;
}

int KyAlbumPeriodCluster::tryToCombine(const KyLocationCluster& cluster, platform::Date day) {
  // Compared as unsigned: a day before endDate counts as beyond reach.
  const auto gap = static_cast<std::uint64_t>(wholeDays(endDate_, day));
  if (gap > periodThresold_) return kBeyondReach;
  if (cluster.locationDescribe() != suggestPlaceMark_) return kOtherPlace;
  for (const auto& a : cluster.adapters())
    if (a && a->fileItem()) clusterData_.push_back(a->fileItem());
  endDate_ = day;
  return kJoined;
}

std::uint64_t KyAlbumPeriodCluster::periodOfTheCluster() const {
  const auto d = wholeDays(startDate_, endDate_);
  return d < 0 ? 1 : static_cast<std::uint64_t>(d) + 1;
}

std::string KyAlbumPeriodCluster::dayText(platform::Date date, const platform::Calendar& calendar) {
  const auto c = calendar.components(date);
  return std::to_string(c.year) + "年" + std::to_string(c.month) + "月" + std::to_string(c.day) + "日";
}

std::string KyAlbumPeriodCluster::suggestTitle() const {
  if (permanentLocation_) return meaningDateString();
  static constexpr const char* kPatterns[9] = {"行走%@", "%@印象",    "%@之行",     "%@之旅",    "%@回忆",
                                               "在%@的旅行", "在%@的足迹", "%@漫步", "镜头里的%@"};
  const std::uint32_t n = random_ ? random_() : 0;
  return replacePlace(kPatterns[n % 9], suggestPlaceMark_);
}

std::string KyAlbumPeriodCluster::suggestSubTitle() const {
  if (permanentLocation_) return suggestPlaceMark_;
  if (calendar_->isSameDay(startDate_, endDate_)) return dayText(startDate_, *calendar_);
  return dayText(startDate_, *calendar_) + "-" + dayText(endDate_, *calendar_);
}

std::string KyAlbumPeriodCluster::meaningDateString() const {
  // The days are the calendar days of the period's own dates in the device's zone (no fixed shift toward one zone).
  const platform::Date s = startDate_, e = endDate_;
  platform::Date cur = s, last = e;
  if (calendar_->isSameDay(s, e)) {
    const auto before = readConfig("Album_DayMargin_Start", platform::Value(std::int64_t{-1})).int64Value();
    const auto after = readConfig("Album_DayMargin_End", platform::Value(std::int64_t{3})).int64Value();
    cur = addSeconds(s, static_cast<double>(before) * kDaySeconds);
    last = addSeconds(e, static_cast<double>(after) * kDaySeconds);
  }
  std::vector<platform::Date> candidates{s};
  // Bounded: a period longer than a few years has a festival in its first year anyway.
  for (platform::Date d = cur; d.timeIntervalSince1970() <= last.timeIntervalSince1970() && candidates.size() < 4000;
       d = addSeconds(d, kDaySeconds)) {
    if (!calendar_->isSameDay(d, s)) candidates.push_back(d);
  }
  for (const auto& d : candidates) {
    if (auto caption = KyPickedLittleThing::festivalCaption(d); !caption.empty()) return caption;
  }
  return dayText(s, *calendar_);
}

std::string KyAlbumPeriodCluster::albumIdentifier() const {
  const auto c = calendar_->components(startDate_);
  char day[16];
  std::snprintf(day, sizeof day, "%04d%02d%02d", c.year, c.month, c.day);
  return std::string(day) + "_" + suggestPlaceMark_;
}

std::shared_ptr<KyPickedLittleThing> KyAlbumPeriodCluster::createLittleThing() const {
  const auto uuid = albumIdentifier();
  auto stored = KyModifiedLittleThingCache::sharedCache().getLittleThingInfo(uuid, KyPickedLittleThing::kTypePlace);
  KyPickedLittleThing::Info info = stored.value_or(KyPickedLittleThing::Info{});
  if (auto h = info.find("hidden"); h != info.end() && h->second.int64Value() != 0) return nullptr;
  info["place"] = suggestPlaceMark_;
  info["date"] = startDate_;
  auto emptyText = [&](const char* key) {
    auto it = info.find(key);
    return it == info.end() || !it->second.asString() || it->second.asString()->empty();
  };
  if (emptyText("title"))
    if (auto t = suggestTitle(); !t.empty()) info["title"] = t;
  if (emptyText("subTitle"))
    if (auto t = suggestSubTitle(); !t.empty()) info["subTitle"] = t;
  auto items = KyPickedLittleThing::convertImageFileNodes2Models(clusterData_);
  return std::make_shared<KyPickedLittleThing>(std::move(items), uuid, KyPickedLittleThing::kTypePlace, info);
}
