#include "Lumarch/Components/People/KyFigureCheckMode.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"

using namespace facetest;

namespace {

// n one-image persons labelled base, base+1, ...
KyFigureItems people(std::size_t n, std::int64_t base) {
  KyFigureItems out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t label = base + static_cast<std::int64_t>(i);
    auto file = makeFile("check-" + std::to_string(label) + ".jpg");
    out.push_back(std::make_shared<KyFigureItemModel>(KyPersonImages{image(file, faces({label}, 1), label)}));
  }
  return out;
}

KyPeoplePageModel listPage(std::size_t others, std::size_t top) {
  KyPeoplePageModel m;
  m.setClientState(4);
  m.setFigureGroupCount(2);
  m.setLists(people(others, 100), people(top, 0), people(top, 0));
  return m;
}

}  // namespace

TEST(KyFigureCheckMode, EntersOnlyWithPersonsAndNoChildPage) {
  world();
  struct Row {
    const char* what;
    std::int64_t mode;
    std::size_t others, top;
    bool childShown, enters;
  } rows[] = {
      {"person list", 0, 3, 1, false, true},
      {"only pinned persons", 0, 0, 2, false, true},
      {"nobody", 0, 0, 0, false, false},
      {"a child page covers the grid", 0, 3, 1, true, false},
      {"familiar page with persons", 2, 3, 2, false, true},
      {"familiar page, nobody pinned", 2, 3, 0, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto page = listPage(row.others, row.top);
    page.setDisplayMode(row.mode);
    KyFigureCheckMode mode;
    EXPECT_EQ(mode.enter(page, row.childShown), row.enters);
    EXPECT_EQ(mode.isOn(), row.enters);
    mode.leave();
    EXPECT_FALSE(mode.isOn());
  }
}

TEST(KyFigureCheckMode, WhatAClickDoes) {
  world();
  auto page = listPage(31, 2);  // folded: item 29 of section 2 is the "more" tile
  using C = KyFigureCheckMode::Click;
  KyFigureCheckMode mode;
  EXPECT_EQ(mode.click(page, {2, 0}), C::Ignore);  // off: the grid's own click
  ASSERT_TRUE(mode.enter(page, false));
  struct Row {
    const char* what;
    KyIndexPath at;
    C does;
  } rows[] = {
      {"new-group tile", {0, 0}, C::Ignore},       {"figure group", {0, 1}, C::Ignore},
      {"pinned person", {1, 1}, C::Toggle},        {"other person", {2, 28}, C::Toggle},
      {"more tile", {2, 29}, C::UnfoldMore},       {"past the end", {2, 30}, C::Ignore},
      {"no such section", {5, 0}, C::Ignore},
  };
  for (const auto& row : rows) EXPECT_EQ(mode.click(page, row.at), row.does) << row.what;
  page.setShowWholeList(true);
  EXPECT_EQ(mode.click(page, {2, 29}), C::Toggle);  // unfolded, item 29 is a person like the others
  // A select-all or rubber band checks persons only, never the group row or the "more" tile.
  page.setShowWholeList(false);
  const auto kept = KyFigureCheckMode::checkable(page, {{0, 0}, {0, 1}, {1, 0}, {2, 3}, {2, 29}, {2, 40}});
  EXPECT_EQ(kept, (std::vector<KyIndexPath>{{1, 0}, {2, 3}}));
  EXPECT_EQ(KyFigureCheckMode::summary(kept.size()), "已选择 2 人");
}

TEST(KyFigureCheckMode, ChecksFollowTheirPersonsThroughARebuild) {
  world();
  auto page = listPage(4, 2);  // pinned 0, 1; others 100..103
  KyFigureCheckMode mode;
  ASSERT_TRUE(mode.enter(page, false));
  mode.remember(page, {{1, 1}, {2, 2}, {0, 1}});  // persons 1 and 102; the group tile is no person
  // Person 1 is unpinned (now first of the others), person 100 went away in a merge.
  auto lists = page.otherPersons();
  auto top = page.topPersons();
  KyFigureItems others{top[1], lists[1], lists[2], lists[3]};
  page.setLists(others, KyFigureItems{top[0]}, KyFigureItems{top[0]});
  EXPECT_EQ(mode.restore(page), (std::vector<KyIndexPath>{{2, 0}, {2, 2}}));
  // Leaving forgets them: a later choosing starts empty.
  mode.leave();
  ASSERT_TRUE(mode.enter(page, false));
  EXPECT_TRUE(mode.restore(page).empty());
}
