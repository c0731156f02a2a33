/*
 * Works out what the day page shows and announces, without touching any widget: titles, the
 * selection's summary and the records left after a trash. Texts come back empty when there is no
 * date or record to build them from. Lookups by item accept positions outside the page and answer
 * with null or leave them out.
 */
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/LunarCalendar/LunarCalendar.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/Calendar.h"

namespace {

// Anything but a string under the key, or a value that is no dictionary, reads as empty text.
std::string textOf(const platform::Value& record, const char* key) {
  const auto* dict = record.asDictionary();
  if (!dict) return {};
  auto it = dict->find(key);
  if (it == dict->end()) return {};
  const auto* s = it->second.asString();
  return s ? *s : std::string();
}

}  // namespace

// Other kinds, such as placeholders, count as neither, so a selection without images is "video"
// even when it is empty.
std::string KyDaySelectedType(const KyDayRecords& selected) {
  bool anyImage = false, anyVideo = false;
  for (const auto& m : selected) {
    if (!m) continue;
    anyImage |= m->nodeType() == KyImageItemModel::kNodeTypeImage;
    anyVideo |= m->nodeType() == KyImageItemModel::kNodeTypeVideo;
  }
  if (!anyImage) return "video";
  if (!anyVideo) return "image";
  return "file";
}

// Numbers are not padded: 6 February gives "2月6日".
std::string KyDayDateText(const std::optional<platform::Date>& date) {
  if (!date) return {};
  static const platform::Calendar calendar;
  const auto c = calendar.components(*date);
  return std::to_string(c.month) + "月" + std::to_string(c.day) + "日";
}

std::string KyDayLunarText(const std::optional<platform::Date>& date) {
  if (!date) return {};
  static const platform::Calendar calendar;
  const auto c = calendar.components(*date);
  const platform::Value info = lunarCalendarDayInfo(c.year, c.month, c.day);
  const std::string month = textOf(info, "lunarMonthName"), day = textOf(info, "lunarDayName");
  if (month.empty() || day.empty()) return {};
  std::string text = "农历" + month + day;
  // At most one extra is added; the order of the keys decides which wins.
  for (const char* key : {"lunarFestival", "solarFestival", "term"})
    if (std::string extra = textOf(info, key); !extra.empty()) return text + " " + extra;
  return text;
}

std::string KyDayCountText(std::int64_t count) { return std::to_string(count) + " 项"; }

std::map<std::string, std::any> KyDaySelectionInfo(const KyDayRecords& selected) {
  std::int64_t total = 0;
  for (const auto& m : selected)
    if (m) total += m->size().value_or(0);
  std::map<std::string, std::any> info;
  // Stored as std::int64_t because std::any_cast needs the exact type. Null records count here but
  // add nothing to the size.
  info["selected_images_count"] = std::int64_t(selected.size());
  info["images_memory"] = platform::formatByteCount(total);
  info["selected_type"] = KyDaySelectedType(selected);
  info["seleced_itemArray"] = selected;
  if (selected.size() == 1 && selected.front()) info["selected_image_model"] = selected.front();
  return info;
}

// Matches by pointer or by record equality, so a different object for the same record is removed
// too. Null entries match nothing and stay; the order is kept.
KyDayRecords KyDayWithoutTrashed(const KyDayRecords& models, const KyDayRecords& trashed) {
  KyDayRecords out;
  for (const auto& m : models) {
    bool gone = false;
    for (const auto& t : trashed)
      if (m && t && (m == t || m->isEqualToRecord(*t))) gone = true;
    if (!gone) out.push_back(m);
  }
  return out;
}

std::shared_ptr<KyImageItemModel> KyImageDayInfoModel::at(std::int64_t item) const {
  if (item < 0 || item >= std::int64_t(models_.size())) return nullptr;
  return models_[std::size_t(item)];
}

bool KyImageDayInfoModel::canSelect(std::int64_t item) const {
  const auto m = at(item);
  return m && m->nodeType() != KyImageItemModel::kNodeTypePlaceholder;
}

// The set is sorted, so records come in page order, not in the order they were selected.
KyDayRecords KyImageDayInfoModel::recordsAt(const std::set<std::int64_t>& items) const {
  KyDayRecords out;
  for (auto i : items)
    if (auto m = at(i)) out.push_back(m);
  return out;
}

// The first record's date stands for the whole day.
std::string KyImageDayInfoModel::firstTitle() const {
  return models_.empty() ? std::string() : KyDayDateText(models_.front()->originalDate());
}

std::string KyImageDayInfoModel::lunarTitle() const {
  return models_.empty() ? std::string() : KyDayLunarText(models_.front()->originalDate());
}

std::string KyImageDayInfoModel::selectAllTitle(std::size_t selectedCount) const {
  return isSelectAll(selectedCount) ? "取消全选" : "选择全部";
}
