#pragma once
// The model of the photo-library split sheet: a library's files grouped into years (newest first) with counts,
// sizes and their share of the library, the ticked years, and the texts the sheet shows. The split itself ends in
// an import by the platform's photo application, which this system does not have, so only the model exists and no
// sheet offers it (the library row has no "拆分图库" item). Main thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyBackupDataItem.h"

struct KySplitDataYearPacket {
  platform::Date date;  // of its first (newest) item
  std::vector<std::shared_ptr<KySplitDataItem>> items;  // newest first
  std::uint64_t totalSize = 0;
  std::int64_t percent = 0;  // whole per cent of the library, 0 below 1
  std::string yearString() const;
  std::string countString() const { return std::to_string(items.size()) + "项"; }
  std::string sizeString() const;
};

class KyPhotosLibrarySplitModel {
 public:
  // Items without a date are left out.
  explicit KyPhotosLibrarySplitModel(const std::vector<std::shared_ptr<KySplitDataItem>>& items);
  const std::vector<KySplitDataYearPacket>& items() const { return years_; }
  std::size_t totalYearCount() const { return years_.size(); }

  void setSelected(std::size_t year, bool selected);
  bool isSelected(std::size_t year) const { return selected_.count(year) != 0; }
  // Ticks every year, or unticks all when all are ticked.
  void toggleSelectAll();
  std::string selectAllTitle() const;  // "取消全选" when every year is ticked, else "全选"
  bool canConfirm() const { return !selected_.empty(); }
  std::string selectedYearsString() const;
  std::string describeText() const;
  // The files of the ticked years, year by year, newest first.
  std::vector<std::shared_ptr<KySplitDataItem>> selectedItems() const;

 private:
  std::vector<KySplitDataYearPacket> years_;
  std::set<std::size_t> selected_;
};
