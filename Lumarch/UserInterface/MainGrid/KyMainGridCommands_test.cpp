// Removing trashed items from the grid: the plan adds up whatever was really trashed.
#include <gtest/gtest.h>

#include "Lumarch/UserInterface/MainGrid/KyGridDeletePlan.h"

namespace {

using platform::IndexPath;

TEST(KyGridDeletePlanTest, Table) {
  struct Case {
    const char* what;
    std::vector<int> oldCounts;
    std::set<IndexPath> trashed;
    std::vector<std::optional<int>> newCounts;
    std::set<int> reload, remove;
    std::set<IndexPath> items;
  };
  const Case cases[] = {
      {"plain section loses two", {5, 3}, {{0, 1}, {0, 3}}, {3, 3}, {}, {}, {{0, 1}, {0, 3}}},
      {"whole section gone", {5, 3}, {{1, 0}, {1, 1}, {1, 2}}, {5, std::nullopt}, {}, {1}, {}},
      {"collapsed month of 45 keeps 30 shown", {30}, {{0, 2}}, {30}, {0}, {}, {}},
      {"month falls to 30", {32}, {{0, 4}}, {30}, {0}, {}, {}},
      {"one file could not move", {5}, {{0, 1}}, {5}, {0}, {}, {}},
      {"nothing trashed", {5}, {}, {5}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const KyGridDeletePlan plan = KyMakeGridDeletePlan(c.oldCounts, c.trashed, c.newCounts);
    EXPECT_EQ(plan.reloadSections, c.reload) << c.what;
    EXPECT_EQ(plan.removeSections, c.remove) << c.what;
    EXPECT_EQ(plan.deleteItems, c.items) << c.what;
  }
}

}  // namespace
