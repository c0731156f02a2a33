#include "Lumarch/Components/FileSystem/KyFileItemSetFactory.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Lumarch/Common/KyDate.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"

std::shared_ptr<KyFileItemSet> KyFileItemSetFactory::buildImageSetWithModels(const KyFileItemSet::Items& items,
                                                                             std::int64_t type) {
  if (items.empty() || (type != 2 && type != 3 && type != 5)) return nullptr;
  return buildFileSetWithItems(items);
}

std::shared_ptr<KyFileItemSet> KyFileItemSetFactory::buildFileSetWithItems(const KyFileItemSet::Items& items) {
  std::vector<std::pair<KyFileItemSet::Item, std::optional<platform::Date>>> dated;
  dated.reserve(items.size());
  for (const auto& item : items)
    if (item) dated.emplace_back(item, item->originalDate());
  if (dated.empty()) return nullptr;
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    if (a.second.has_value() != b.second.has_value()) return a.second.has_value();
    return a.second && *a.second > *b.second;
  });

  KyFileItemSet::Sets sections;
  KyFileItemSet::Items group;
  std::optional<platform::Date> monthStart;
  bool groupDated = false;
  auto close = [&] {
    if (!group.empty()) sections.push_back(std::make_shared<KyFileItemMonthlySet>(group, monthStart));
    group.clear();
  };
  for (const auto& [item, date] : dated) {
    const bool joins = !group.empty() && (date && groupDated ? KyDate::isSameMonth(*monthStart, *date)
                                                              : !date && !groupDated);
    if (!joins) {
      close();
      groupDated = date.has_value();
      monthStart = date ? std::optional<platform::Date>(ky::internal::startOfMonthOfDate(*date).value_or(*date))
                        : std::nullopt;
    }
    group.push_back(item);
  }
  close();
  return std::make_shared<KyFileItemSet>(std::move(sections));
}
