#pragma once
// Month sections of file nodes (image and video nodes, not image records), as the city page of the places
// subsystem shows the files of one city: a root KyFileItemSet whose children are KyFileItemMonthlySet sections,
// newest month first (KyFileItemSetFactory builds it). A collapsed month shows thirty cells: twenty-nine nodes
// spread over the month's days and a "more" placeholder node.
//
// Threads: confined to the thread that uses them (the city page's main thread); no locks. The date formatters are
// shared and safe from any thread.
//
// Item orders (the `order` argument): 0 newest first, 1 oldest first, by creation time, equal times by display
// name ascending (plain byte order; nodes without a creation time last); 2 and 3 keep the input order (undated
// constructor only). Any other order leaves the set without items.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class KyFileSystemItem;

class KyFileItemSet {
 public:
  using Item = std::shared_ptr<KyFileSystemItem>;
  using Items = std::vector<Item>;
  using Sets = std::vector<std::shared_ptr<KyFileItemSet>>;

  // A set of sections: the children as given, no items.
  explicit KyFileItemSet(Sets sets, std::optional<platform::Date> dateTime = std::nullopt);
  // Items in order 0 or 1, with the date.
  KyFileItemSet(const Items& items, std::int64_t order, std::optional<platform::Date> dateTime);
  // Items in order 0 to 3, without a date.
  KyFileItemSet(const Items& items, std::int64_t order);
  KyFileItemSet(const KyFileItemSet&) = delete;
  KyFileItemSet& operator=(const KyFileItemSet&) = delete;
  virtual ~KyFileItemSet();

  // --- Queries ---
  const Items& items() const { return imageModelArray_; }
  std::uint64_t itemCount() const { return imageModelArray_.size(); }
  const Sets& childrenImageSets() const { return subImageSetArray_; }
  std::uint64_t childrenCount() const { return subImageSetArray_.size(); }
  // More than 30 items.
  bool isNeedDotMore() const { return itemCount() > 30; }
  virtual std::string timeFormatString() const { return "yyyy年M月d日"; }
  // dateTime() written with timeFormatString() / `pattern`; the empty string without a date.
  std::string timeString() const;
  std::string timeStringWithFormat(const std::string& pattern) const;
  // The set's own items, then those of each child, depth first. Empty for a null set.
  static Items traverseImageSet(const std::shared_ptr<const KyFileItemSet>& set);
  // Never set: nothing.
  std::optional<std::string> locations() const { return std::nullopt; }
  std::optional<std::string> titleString() const { return std::nullopt; }

  // --- Fields ---
  // The section shows all its items; false after construction.
  bool showAll() const { return showAll_; }
  void setShowAll(bool v) { showAll_ = v; }
  const std::optional<platform::Date>& dateTime() const { return dateTime_; }
  void setDateTime(std::optional<platform::Date> date) { dateTime_ = date; }
  const Items& imageModelArray() const { return imageModelArray_; }
  void setImageModelArray(Items items) { imageModelArray_ = std::move(items); }
  const Sets& subImageSetArray() const { return subImageSetArray_; }
  void setSubImageSetArray(Sets sets) { subImageSetArray_ = std::move(sets); }

  // --- Changes ---
  // Replaces the items with a copy of `items`.
  void updateImages(const Items& items) { imageModelArray_ = items; }
  void addSubImageModels(const Items& items);
  // Removes every item equal (node equality) to one of `items`; the list is untouched when nothing matches.
  void removeImageModelsInArray(const Items& items);
  // Removes the items from every child, then drops the children left empty; the set's own items stay.
  void removeImageModels(const Items& items);

 protected:
  static Items orderedItems(const Items& items, std::int64_t order);

 private:
  bool showAll_ = false;
  std::optional<platform::Date> dateTime_;
  Items imageModelArray_;
  Sets subImageSetArray_;
};

// One month: its items newest first by creation time, and the cells a collapsed section shows.
class KyFileItemMonthlySet : public KyFileItemSet {
 public:
  static constexpr std::size_t kCellCount = 30;
  static constexpr std::size_t kChosenCount = 29;

  // Order 0 (newest first) with the month's first instant as the date.
  KyFileItemMonthlySet(const Items& items, std::optional<platform::Date> month);

  // The cells of the collapsed section, chosen on first use and then kept (later changes of the items do not
  // renew them): all items of a month of at most 30; otherwise 29 items, taking the first item of each creation
  // day, newest day first, then the second of each day, and so on, shown newest first (equal times by display name
  // descending).
  const Items& thirtyItems() const;
  void setThirtyItems(Items items) { thirtyItems_ = std::move(items); }
  // The cells to show: every item when showAll() is set, otherwise thirtyItems(); then, for a month of more than
  // 30 items, a new "more" placeholder (also when expanded: selecting it folds the section again).
  Items visiableItems() const;
  // The month written "yyyy年M月"; the empty string without a date.
  std::string monthTimeString() const;

 private:
  mutable std::optional<Items> thirtyItems_;
};
