#pragma once
// How a grid animates the removal of trashed items: which sections go, which are made again and which single items
// are deleted, from the counts before and after the data source dropped the records that were really trashed.
//
// A section is reloaded whole when what it now shows is not what it showed minus the items removed from it: a
// collapsed month refills its covers (a month of 45 still shows 29 covers and its "more" tile after losing one), a
// month falls to 30 and loses its tile, or some selected files could not be moved and stay. A section that is gone
// from the data source is deleted. Everything else loses exactly its trashed items. So the batch always adds up.
// No Qt; the grid applies the plan in one batch update.
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/ui/CollectionLayout.h"

struct KyGridDeletePlan {
  std::set<int> reloadSections;
  std::set<int> removeSections;
  std::set<platform::IndexPath> deleteItems;
};

// `oldCounts`: the shown counts before; `trashed`: the index paths (before) of the records that were trashed;
// `newCounts`: per old section the shown count now, nothing when the section is gone.
KyGridDeletePlan KyMakeGridDeletePlan(const std::vector<int>& oldCounts, const std::set<platform::IndexPath>& trashed,
                                      const std::vector<std::optional<int>>& newCounts);
