#include "Lumarch/UserInterface/MainGrid/KyGridDeletePlan.h"

KyGridDeletePlan KyMakeGridDeletePlan(const std::vector<int>& oldCounts, const std::set<platform::IndexPath>& trashed,
                                      const std::vector<std::optional<int>>& newCounts) {
  KyGridDeletePlan plan;
  std::map<int, int> removedPerSection;
  for (const auto& p : trashed)
    if (p.section >= 0 && p.section < int(oldCounts.size()) && p.item >= 0 && p.item < oldCounts[p.section])
      ++removedPerSection[p.section];
  for (int s = 0; s < int(oldCounts.size()); ++s) {
    const std::optional<int> now = s < int(newCounts.size()) ? newCounts[s] : std::nullopt;
    if (!now) {
      plan.removeSections.insert(s);
      continue;
    }
    const auto it = removedPerSection.find(s);
    const int removed = it == removedPerSection.end() ? 0 : it->second;
    // A month left with exactly 30 shows every record and no tile: its covers are made again.
    if (*now != oldCounts[s] - removed || (removed > 0 && *now == 30)) plan.reloadSections.insert(s);
  }
  for (const auto& p : trashed) {
    if (plan.reloadSections.count(p.section) || plan.removeSections.count(p.section)) continue;
    if (p.section >= 0 && p.section < int(oldCounts.size()) && p.item >= 0 && p.item < oldCounts[p.section])
      plan.deleteItems.insert(p);
  }
  return plan;
}
