#include "Lumarch/Components/DeviceManager/KyPhotosLibrarySplitModel.h"

#include <algorithm>
#include <cmath>

#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DateFormatter.h"

std::string KySplitDataYearPacket::yearString() const {
  static thread_local platform::DateFormatter f("yyyy");
  return f.string(date);
}

std::string KySplitDataYearPacket::sizeString() const {
  return platform::formatByteCount(static_cast<std::int64_t>(totalSize));
}

KyPhotosLibrarySplitModel::KyPhotosLibrarySplitModel(const std::vector<std::shared_ptr<KySplitDataItem>>& input) {
  std::vector<std::shared_ptr<KySplitDataItem>> items;
  for (const auto& i : input)
    if (i && i->date()) items.push_back(i);
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a->date() > *b->date(); });
  std::uint64_t grand = 0;
  std::string key;
  for (const auto& i : items) {
    const std::uint64_t size = i->fileSize() > 0 ? static_cast<std::uint64_t>(i->fileSize()) : 0;
    grand += size;
    if (years_.empty() || i->year() != key) {
      key = i->year();
      years_.push_back({*i->date(), {}, 0, 0});
    }
    years_.back().items.push_back(i);
    years_.back().totalSize += size;
  }
  for (auto& y : years_) {
    const float x = grand == 0 ? 0.0f : static_cast<float>(y.totalSize) / static_cast<float>(grand) * 100.0f;
    y.percent = x >= 1.0f ? static_cast<std::int64_t>(std::floor(x)) : 0;
  }
}

void KyPhotosLibrarySplitModel::setSelected(std::size_t year, bool selected) {
  if (year >= years_.size()) return;
  if (selected) selected_.insert(year);
  else selected_.erase(year);
}

void KyPhotosLibrarySplitModel::toggleSelectAll() {
  if (selected_.size() == years_.size()) {
    selected_.clear();
    return;
  }
  for (std::size_t i = 0; i < years_.size(); ++i) selected_.insert(i);
}

std::string KyPhotosLibrarySplitModel::selectAllTitle() const {
  return !years_.empty() && selected_.size() == years_.size() ? "取消全选" : "全选";
}

std::string KyPhotosLibrarySplitModel::selectedYearsString() const {
  std::vector<std::string> years;
  for (auto i : selected_) years.push_back(years_[i].yearString());
  std::sort(years.begin(), years.end());
  if (years.empty()) return {};
  if (years.size() == 1) return years[0] + "年";
  if (years.size() == 2) return years[0] + "年和" + years[1] + "年";
  return years[0] + "年等" + std::to_string(years.size()) + "年";
}

std::string KyPhotosLibrarySplitModel::describeText() const {
  if (selected_.empty()) return "请选择要切分的年份";
  std::size_t count = 0;
  std::int64_t percent = 0;
  std::uint64_t bytes = 0;
  for (auto i : selected_) {
    count += years_[i].items.size();
    percent += years_[i].percent;
    bytes += years_[i].totalSize;
  }
  const std::string share = selected_.size() == years_.size() ? "100%"
                            : percent != 0                    ? std::to_string(percent) + "%"
                                                              : "不到1%";
  return "新切分图库: " + selectedYearsString() + "，" + std::to_string(count) + "项，" +
         platform::formatByteCount(static_cast<std::int64_t>(bytes)) + "，占原图库" + share;
}

std::vector<std::shared_ptr<KySplitDataItem>> KyPhotosLibrarySplitModel::selectedItems() const {
  std::vector<std::shared_ptr<KySplitDataItem>> out;
  for (auto i : selected_) out.insert(out.end(), years_[i].items.begin(), years_[i].items.end());
  return out;
}
