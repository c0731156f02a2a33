#include "Lumarch/Components/FileSystem/KyFileItemSet.h"

#include <algorithm>
#include <unordered_map>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemMoreItem.h"
#include "Lumarch/Components/FileSystem/internal/KySetDates.h"

namespace {

struct ItemKey {
  std::optional<platform::Date> created;
  std::string title;
  std::size_t index = 0;
};

// Creation time in the given direction (undated last), equal times by title, ascending or descending.
std::vector<ItemKey> sortedKeys(const KyFileItemSet::Items& items, bool newestFirst, bool titlesAscending) {
  std::vector<ItemKey> keys(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys[i] = {items[i]->createdTime(), items[i]->localizedTitle(), i};
  std::stable_sort(keys.begin(), keys.end(), [=](const ItemKey& a, const ItemKey& b) {
    if (a.created.has_value() != b.created.has_value()) return a.created.has_value();
    if (a.created && *a.created != *b.created) return newestFirst ? *a.created > *b.created : *a.created < *b.created;
    return titlesAscending ? a.title < b.title : a.title > b.title;
  });
  return keys;
}

KyFileItemSet::Items applyOrder(const KyFileItemSet::Items& items, const std::vector<ItemKey>& keys) {
  KyFileItemSet::Items out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(items[k.index]);
  return out;
}

KyFileItemSet::Items nonNull(const KyFileItemSet::Items& items) {
  KyFileItemSet::Items out;
  out.reserve(items.size());
  for (const auto& i : items)
    if (i) out.push_back(i);
  return out;
}

}  // namespace

KyFileItemSet::KyFileItemSet(Sets sets, std::optional<platform::Date> dateTime)
    : dateTime_(dateTime), subImageSetArray_(std::move(sets)) {}

KyFileItemSet::KyFileItemSet(const Items& items, std::int64_t order, std::optional<platform::Date> dateTime)
    : dateTime_(dateTime) {
  if (order == 0 || order == 1) imageModelArray_ = orderedItems(items, order);
}

KyFileItemSet::KyFileItemSet(const Items& items, std::int64_t order) {
  if (order >= 0 && order <= 3) imageModelArray_ = orderedItems(items, order);
}

KyFileItemSet::~KyFileItemSet() = default;

KyFileItemSet::Items KyFileItemSet::orderedItems(const Items& items, std::int64_t order) {
  const Items present = nonNull(items);
  if (order != 0 && order != 1) return present;
  return applyOrder(present, sortedKeys(present, order == 0, true));
}

std::string KyFileItemSet::timeString() const { return ky::internal::formatSetDate(dateTime_, timeFormatString()); }

std::string KyFileItemSet::timeStringWithFormat(const std::string& pattern) const {
  return ky::internal::formatSetDate(dateTime_, pattern);
}

KyFileItemSet::Items KyFileItemSet::traverseImageSet(const std::shared_ptr<const KyFileItemSet>& set) {
  Items all;
  if (!set) return all;
  // Depth first without recursion, so a deep tree cannot exhaust the stack.
  std::vector<const KyFileItemSet*> pending{set.get()};
  while (!pending.empty()) {
    const KyFileItemSet* current = pending.back();
    pending.pop_back();
    all.insert(all.end(), current->items().begin(), current->items().end());
    const auto& children = current->childrenImageSets();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it && it->get() != current) pending.push_back(it->get());
  }
  return all;
}

void KyFileItemSet::addSubImageModels(const Items& items) {
  for (const auto& i : items)
    if (i) imageModelArray_.push_back(i);
}

void KyFileItemSet::removeImageModelsInArray(const Items& items) {
  // Equal nodes hash equally: look the doomed nodes up by hash, then compare.
  std::unordered_multimap<std::size_t, const KyFileSystemItem*> doomed;
  for (const auto& i : items)
    if (i) doomed.emplace(i->hash(), i.get());
  if (doomed.empty()) return;
  Items kept;
  kept.reserve(imageModelArray_.size());
  for (const auto& item : imageModelArray_) {
    bool match = false;
    const auto [first, last] = doomed.equal_range(item->hash());
    for (auto it = first; it != last && !match; ++it) match = item->isEqualToItem(*it->second);
    if (!match) kept.push_back(item);
  }
  if (kept.size() != imageModelArray_.size()) imageModelArray_ = std::move(kept);
}

void KyFileItemSet::removeImageModels(const Items& items) {
  for (const auto& child : subImageSetArray_)
    if (child) child->removeImageModelsInArray(items);
  std::erase_if(subImageSetArray_, [](const std::shared_ptr<KyFileItemSet>& c) { return !c || c->itemCount() == 0; });
}

// --- Month sections ---

KyFileItemMonthlySet::KyFileItemMonthlySet(const Items& items, std::optional<platform::Date> month)
    : KyFileItemSet(items, 0, month) {}

const KyFileItemSet::Items& KyFileItemMonthlySet::thirtyItems() const {
  if (thirtyItems_) return *thirtyItems_;
  const Items& all = items();
  if (all.size() <= kCellCount) {
    thirtyItems_ = all;
    return *thirtyItems_;
  }
  // Passes over the remaining items (newest first): each takes the first item of every creation day.
  struct Entry {
    Item item;
    std::int64_t day;
  };
  std::vector<Entry> remaining;
  remaining.reserve(all.size());
  for (const auto& item : all) remaining.push_back({item, ky::internal::dayNumberOfDate(item->createdTime())});
  Items picked;
  while (picked.size() < kChosenCount && !remaining.empty()) {
    std::vector<Entry> rest;
    std::optional<std::int64_t> lastDay;
    for (auto& e : remaining) {
      if (lastDay && *lastDay == e.day) {
        rest.push_back(std::move(e));
        continue;
      }
      lastDay = e.day;
      picked.push_back(std::move(e.item));
    }
    remaining = std::move(rest);
  }
  if (picked.size() > kChosenCount) picked.resize(kChosenCount);
  thirtyItems_ = applyOrder(picked, sortedKeys(picked, true, false));
  return *thirtyItems_;
}

KyFileItemSet::Items KyFileItemMonthlySet::visiableItems() const {
  Items cells = showAll() ? items() : thirtyItems();
  if (itemCount() > kCellCount) cells.push_back(std::make_shared<KyFileSystemMoreItem>());
  return cells;
}

std::string KyFileItemMonthlySet::monthTimeString() const { return ky::internal::formatSetDate(dateTime(), "yyyy年M月"); }
