#pragma once
// The day page's data without the widgets: the day's records in display order, the texts of its header and toolbar
// title (with the lunar date), the selection information it broadcasts, and the list that is left after a trash.
// Main thread only.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class KyImageItemModel;

using KyDayRecords = std::vector<std::shared_ptr<KyImageItemModel>>;

// "video" when no item is an image, "image" when no item is a video, "file" for a mix; "video" for nothing.
std::string KyDaySelectedType(const KyDayRecords& selected);

// "M月d日" of a date in the current calendar; empty for none.
std::string KyDayDateText(const std::optional<platform::Date>& date);
// The lunar date of a day, e.g. "农历正月初一" followed by the festival or solar term when there is one
// ("农历正月初一 春节"); empty for none or a day outside the lunar table.
std::string KyDayLunarText(const std::optional<platform::Date>& date);
// "%ld 项".
std::string KyDayCountText(std::int64_t count);

// The selection broadcast of the page ("Ky_UpdateImagesSelectedNotification"): count, size text, type, the
// selected records and, for exactly one, that record.
std::map<std::string, std::any> KyDaySelectionInfo(const KyDayRecords& selected);

// `models` without those in `trashed` (the same record, or one of the same file: inode and path), order kept.
KyDayRecords KyDayWithoutTrashed(const KyDayRecords& models, const KyDayRecords& trashed);

// The day's records as the page holds them: a copy that is replaced as a whole.
class KyImageDayInfoModel {
 public:
  explicit KyImageDayInfoModel(KyDayRecords models = {}) : models_(std::move(models)) {}
  const KyDayRecords& models() const { return models_; }
  void setModels(KyDayRecords models) { models_ = std::move(models); }
  std::size_t count() const { return models_.size(); }
  // The record at a position, or null outside the list.
  std::shared_ptr<KyImageItemModel> at(std::int64_t item) const;
  // The selectable positions: inside the list and not a "more" placeholder.
  bool canSelect(std::int64_t item) const;
  // Records of the given positions (missing ones skipped), in the set's order.
  KyDayRecords recordsAt(const std::set<std::int64_t>& items) const;
  // Toolbar first title: the first record's "M月d日" (empty with no records); second: the count.
  std::string firstTitle() const;
  std::string secondTitle() const { return KyDayCountText(std::int64_t(models_.size())); }
  std::string lunarTitle() const;
  // "取消全选" when every record is selected (also with none), else "选择全部".
  std::string selectAllTitle(std::size_t selectedCount) const;
  bool isSelectAll(std::size_t selectedCount) const { return selectedCount == models_.size(); }

 private:
  KyDayRecords models_;
};
