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

TEST(KyFigureCheckMode, FocusFrameMovesOverPersonsOnly) {
  world();
  auto page = listPage(31, 8);  // pinned 0..7 in rows of six; others 100..128 and the "more" tile at item 29
  KyFigureCheckMode mode;
  using M = KyFigureCheckMode::Move;
  EXPECT_FALSE(mode.moveFocus(page, M::Right, {}));  // off: no frame
  ASSERT_TRUE(mode.enter(page, false));
  // The first key shows the frame on the first checked person (a group tile is none), else on the first person.
  EXPECT_EQ(mode.moveFocus(page, M::Down, {{0, 1}, {2, 4}, {1, 3}}), (KyIndexPath{2, 4}));
  mode.setFocus(std::nullopt);
  EXPECT_EQ(mode.moveFocus(page, M::Right, {}), (KyIndexPath{1, 0}));
  struct Row {
    const char* what;
    KyIndexPath from;
    M move;
    KyIndexPath to;
  } rows[] = {
      {"first person: nothing before it", {1, 0}, M::Left, {1, 0}},
      {"the group row above holds no person", {1, 2}, M::Up, {1, 2}},
      {"along a row", {1, 5}, M::Right, {1, 6}},
      {"back along a row", {1, 6}, M::Left, {1, 5}},
      {"from the pinned persons to the others", {1, 7}, M::Right, {2, 0}},
      {"and back", {2, 0}, M::Left, {1, 7}},
      {"down a column", {1, 0}, M::Down, {1, 6}},
      {"down onto a shorter row: its last person", {1, 3}, M::Down, {1, 7}},
      {"down out of a section: the next one's first row", {1, 7}, M::Down, {2, 1}},
      {"up into a section: its last row, clamped", {2, 2}, M::Up, {1, 7}},
      {"up into a section, same column", {2, 0}, M::Up, {1, 6}},
      {"the more tile is never framed", {2, 28}, M::Right, {2, 28}},
      {"down beside the more tile", {2, 23}, M::Down, {2, 28}},
      {"last row of the last section", {2, 27}, M::Down, {2, 27}},
  };
  for (const auto& row : rows) {
    mode.setFocus(row.from);
    EXPECT_EQ(mode.moveFocus(page, row.move, {}), row.to) << row.what;
  }
  // Shown whole, item 29 is a person like the others.
  page.setShowWholeList(true);
  mode.setFocus(KyIndexPath{2, 28});
  EXPECT_EQ(mode.moveFocus(page, M::Right, {}), (KyIndexPath{2, 29}));

  // Familiar mode: one section, four columns.
  page.setDisplayMode(KyPeoplePageModel::kFamiliarMode);
  mode.setFocus(KyIndexPath{0, 1});
  EXPECT_EQ(mode.moveFocus(page, M::Down, {}), (KyIndexPath{0, 5}));
}

TEST(KyFigureCheckMode, FocusFollowsItsPersonThroughARebuild) {
  world();
  auto page = listPage(4, 2);  // pinned 0, 1; others 100..103
  KyFigureCheckMode mode;
  ASSERT_TRUE(mode.enter(page, false));
  mode.setFocus(KyIndexPath{2, 2});  // person 102
  mode.remember(page, {});
  auto others = page.otherPersons();
  page.setLists(KyFigureItems{others[2], others[3]}, page.topPersons(), page.topPersons());
  mode.restoreFocus(page);
  EXPECT_EQ(mode.focus(), (KyIndexPath{2, 0}));
  // Its person gone, the frame goes too.
  mode.remember(page, {});
  page.setLists(KyFigureItems{others[3]}, page.topPersons(), page.topPersons());
  mode.restoreFocus(page);
  EXPECT_FALSE(mode.focus());
  // Leaving forgets the frame.
  mode.setFocus(KyIndexPath{2, 0});
  mode.leave();
  EXPECT_FALSE(mode.focus());
}
