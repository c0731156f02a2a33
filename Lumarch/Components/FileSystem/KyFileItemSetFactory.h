#pragma once
// Builds the month tree of file nodes for the city page: a root KyFileItemSet whose children are
// KyFileItemMonthlySet sections, one per calendar month, newest month first. Class operations only, no state;
// safe from any thread.
#include <cstdint>
#include <memory>

#include "Lumarch/Components/FileSystem/KyFileItemSet.h"

class KyFileItemSetFactory {
 public:
  KyFileItemSetFactory() = delete;

  // buildFileSetWithItems() for the grouping types 2, 3 and 5; null for any other type or an empty list.
  static std::shared_ptr<KyFileItemSet> buildImageSetWithModels(const KyFileItemSet::Items& items, std::int64_t type);
  // The month tree: the nodes grouped by the month of their original date (the shot date when known, else the
  // creation time), newest month first, each section dated at its month's first instant and ordered by creation
  // time. A node whose shot date lies in another month than its creation stays in its shot month. Nodes without
  // any date form a last section without a date. Null for an empty list.
  static std::shared_ptr<KyFileItemSet> buildFileSetWithItems(const KyFileItemSet::Items& items);
};
