/*
 * Tests the people pages' models and commands without widgets: grid sections, drag and drop,
 * moving images between persons, menu states, status texts, navigation, near-duplicate removal and
 * the page of one person. Many tests are tables whose rows hold the inputs and the wanted answers,
 * run in one loop. The helpers build persons from files with face records; the move tests also
 * `store` those records and hand them to the client with `setResult` before moving anything. The
 * figure manager and the database are shared objects, so tests that depend on their content set it
 * up themselves and use their own file tags and labels.
 */
#include <gtest/gtest.h>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/People/KyFaceClusterStateDisplay.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"
#include "Lumarch/Components/People/KyPersonAlbumPass.h"
#include "Lumarch/Components/People/KyPersonPageModel.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include <ctime>
#include "platform/data/UserDefaults.h"
#include "Lumarch/Components/People/KyFigureSelectMove.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"
#include "Lumarch/Components/People/KyRelatedPersons.h"

using namespace facetest;

namespace {

// Persons with labels base, base+1, ...; person i has sizes[i] single-face images of their own files.
std::vector<KyPersonImages> persons(const std::string& tag, const std::vector<int>& sizes, std::int64_t base = 0) {
  // The file name joins tag, label and image number, so persons of one call never share a file,
  // while a second call with the same tag and base names the same files again. With tag "trash",
  // sizes {2, 2} and base 700, the result is persons 700 and 701 with two images each.
  std::vector<KyPersonImages> out;
  for (std::size_t p = 0; p < sizes.size(); ++p) {
    const std::int64_t label = base + static_cast<std::int64_t>(p);
    KyPersonImages list;
    for (int i = 0; i < sizes[p]; ++i)
      list.push_back(image(makeFile(tag + "-" + std::to_string(label) + "-" + std::to_string(i) + ".jpg"),
                           faces({label}, 1), label));
    out.push_back(std::move(list));
  }
  return out;
}

// Each person gets one image and the label base + position, so a label in a later check tells
// where the person stood: in `figures(31, 100)` item 5 has label 105.
KyFigureItems figures(std::size_t n, std::int64_t base) {
  KyFigureItems out;
  for (auto& images : persons("fig" + std::to_string(base), std::vector<int>(n, 1), base))
    out.push_back(std::make_shared<KyFigureItemModel>(images));
  return out;
}

std::vector<std::int32_t> labels(const KyFigureItems& items) {
  std::vector<std::int32_t> out;
  // A null person or one without a label becomes -1 instead of being skipped, so positions in the
  // answer still match positions in the list.
  for (const auto& f : items) out.push_back(f ? f->figureAvatarLabel().value_or(-1) : -1);
  return out;
}

// `store` and `stored` must build the same key. It comes from the file's inode number, so two
// records of one file share one database entry.
std::string infoKey(const std::shared_ptr<KyImageItemModel>& m) {
  return "f_info_v2_" + std::to_string(m->fileNode()->iNodeNumber());
}

// Writes each image's face record under its key, so a move test has something in the database to
// relabel.
void store(const std::vector<KyPersonImages>& result) {
  for (const auto& p : result)
    for (const auto& m : p)
      KyDatabaseManager::sharedDB().setObject(platform::Value(KyImageItemModelFace::faceInfo(*m)), infoKey(m));
}

std::shared_ptr<KyImageFaceInfo> stored(const std::shared_ptr<KyImageItemModel>& m) {
  // Writes are queued; without the wait, the read could still find the record as it was before the
  // move.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  return KyDatabaseManager::sharedDB().objectForKey(infoKey(m)).object<KyImageFaceInfo>();
}

}  // namespace

TEST(KyPeoplePageModel, SectionsItemsAndKinds) {
  world();
  // Mode 0 is the person list and 2 the familiar page; state 4 means the analysis is done. The
  // length of `items` is also the wanted number of sections, so an empty list stands for a grid
  // without sections.
  struct Row {
    const char* what;
    std::int64_t mode, state;
    std::size_t others, top, familiar;
    std::int64_t groups;
    bool whole;
    std::vector<std::int64_t> items;  // per section
  } rows[] = {
      {"30 others: no cut", 0, 4, 30, 2, 2, 3, false, {3, 2, 30}},
      {"31 others: cut to 30", 0, 4, 31, 2, 2, 3, false, {3, 2, 30}},
      {"31 others shown whole", 0, 4, 31, 2, 2, 3, true, {3, 2, 31}},
      {"no others: two sections", 0, 4, 0, 2, 2, 1, false, {1, 2}},
      {"not done: no group row", 0, 2, 5, 2, 2, 3, false, {0, 2, 5}},
      {"done, nobody: no group row", 0, 4, 0, 0, 0, 3, false, {0, 0}},
      {"familiar, nobody", 2, 4, 3, 0, 0, 1, false, {}},
      {"familiar", 2, 4, 3, 2, 2, 1, false, {2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KyPeoplePageModel m;
    m.setDisplayMode(row.mode);
    m.setClientState(row.state);
    m.setFigureGroupCount(row.groups);
    m.setShowWholeList(row.whole);
    m.setLists(figures(row.others, 100), figures(row.top, 0), figures(row.familiar, 0));
    // Must hold before the loop, which visits only the sections the row names and would not notice
    // an extra one.
    ASSERT_EQ(m.numberOfSections(), static_cast<std::int64_t>(row.items.size()));
    for (std::size_t s = 0; s < row.items.size(); ++s) EXPECT_EQ(m.numberOfItems(s), row.items[s]) << s;
  }
  KyPeoplePageModel m;
  m.setClientState(4);
  m.setFigureGroupCount(3);
  // With 31 others the list is cut, so the checks below can walk over its edge: item 28 is the
  // last visible person, 29 the tile, and 30 nothing, although a 31st person exists.
  m.setLists(figures(31, 100), figures(2, 0), figures(2, 0));
  EXPECT_EQ(m.itemKind({0, 0}), KyPeopleItemKind::NewGroup);
  EXPECT_EQ(m.itemKind({0, 2}), KyPeopleItemKind::FigureGroup);
  EXPECT_EQ(m.itemKind({0, 3}), KyPeopleItemKind::None);
  EXPECT_EQ(m.itemKind({2, 28}), KyPeopleItemKind::Person);
  EXPECT_EQ(m.itemKind({2, 29}), KyPeopleItemKind::More);
  EXPECT_EQ(m.itemKind({2, 30}), KyPeopleItemKind::None);
  EXPECT_EQ(m.figureAt({1, 1})->figureAvatarLabel(), 1);
  EXPECT_EQ(m.figureAt({2, 5})->figureAvatarLabel(), 105);
  EXPECT_EQ(m.figureAt({1, 2}), nullptr);
  // The group row has an item at this path but no person list, so there is no person to return.
  EXPECT_EQ(m.figureAt({0, 1}), nullptr);
  // Nil lists count as empty; the empty box shows only for an existing empty list with analysis on.
  KyPeoplePageModel nil;
  // An empty top section still counts, which makes two sections even without a single list.
  EXPECT_EQ(nil.numberOfSections(), 2);
  EXPECT_EQ(nil.figureAt({2, 0}), nullptr);
  EXPECT_TRUE(nil.checkHaveFaces());
  // Now the list of other persons exists and is empty while the top list stays nil: the one
  // combination here that reports no faces.
  nil.setLists(KyFigureItems{}, std::nullopt, std::nullopt);
  EXPECT_FALSE(nil.checkHaveFaces());
  nil.setAnalysisEnabled(false);
  EXPECT_TRUE(nil.checkHaveFaces());
  // Every person pinned (one person found: it becomes the top person) still has faces.
  nil.setAnalysisEnabled(true);
  nil.setLists(KyFigureItems{}, figures(1, 0), figures(1, 0));
  EXPECT_TRUE(nil.checkHaveFaces());
}

TEST(KyPeoplePageModel, MoreTileAndPersonsForCommands) {
  world();
  KyPeoplePageModel m;
  m.setClientState(4);
  // The others carry labels 200 to 230, so {2,29} would yield 229 if the tile were not skipped.
  m.setLists(figures(31, 200), figures(1, 0), figures(1, 0));
  // The person hidden behind the "more" tile and the group row give nothing to a command.
  auto picked = m.figureItemsForPaths({{2, 3}, {0, 0}, {2, 29}, {1, 0}, {2, 99}});
  // Of the five paths, {0,0} lies in the group row, {2,29} is the tile and {2,99} is out of range.
  // What remains is 203 and then 0, in path order rather than sorted.
  EXPECT_EQ(labels(picked), (std::vector<std::int32_t>{203, 0}));
  EXPECT_NE(picked[0], m.figureAt({2, 3}));  // fresh persons, not the page's
  // A selection without the tile must not unfold the list.
  EXPECT_FALSE(m.selectItems({{2, 3}}));
  EXPECT_TRUE(m.selectItems({{2, 3}, {2, 29}}));
  EXPECT_TRUE(m.showWholeList());
  // Both checks follow from the changed flag: all 31 persons are counted, and item 29 turns from
  // the tile into an ordinary person without new lists being set.
  EXPECT_EQ(m.numberOfItems(2), 31);
  EXPECT_EQ(m.itemKind({2, 29}), KyPeopleItemKind::Person);
  // The list is whole by now, so selecting the same path again must not cause another reload.
  EXPECT_FALSE(m.selectItems({{2, 29}}));
}

TEST(KyPeoplePageModel, LayoutNumbers) {
  KyPeoplePageModel m;
  m.setLists(figures(3, 300), figures(1, 0), figures(1, 0));
  // `want` is filled by position: columns, line spacing, item spacing, extra height, then the
  // insets top, left, bottom and right, then header width and height.
  struct Row {
    std::int64_t mode, section;
    bool top;
    KyPeopleSectionLayout want;
  } rows[] = {
      {0, 0, true, {4, 18, 52, 49, 28, 45, 0, 45, 0, 0}},
      {0, 1, true, {6, 11, 17, 60, 0, 45, 0, 45, 10, 56}},
      {0, 2, true, {6, 11, 17, 60, 0, 45, 0, 45, 0, 0}},
      {0, 1, false, {6, 11, 17, 60, 0, 45, 0, 45, 0, 0}},
      {0, 2, false, {6, 11, 17, 60, 0, 45, 0, 45, 10, 56}},
      {2, 0, true, {4, 18, 52, 49, 12, 45, 0, 45, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.section) + (row.top ? " top" : ""));
    m.setDisplayMode(row.mode);
    // The lists are set anew for each row, because the header moves with the top persons: it sits
    // on section 1 when there are some and on section 2 when there are none.
    m.setLists(figures(3, 300), row.top ? figures(1, 0) : KyFigureItems{}, figures(1, 0));
    EXPECT_EQ(m.layout(row.section), row.want);
  }
  // (1000 - 90 - 5 x 17) / 6 = 137.5; height 137.5 x 1.0 + 60.
  const auto l = KyPeopleSectionLayout{6, 11, 17, 60, 0, 45, 0, 45, 0, 0};
  EXPECT_DOUBLE_EQ(KyPeoplePageModel::itemWidth(l, 1000), 137.5);
  EXPECT_DOUBLE_EQ(KyPeoplePageModel::itemHeight(l, 1000, 1.0), 197.5);
  // (50 - 90 - 5 x 17) / 6 is below zero, and the width is held at 0.
  EXPECT_DOUBLE_EQ(KyPeoplePageModel::itemWidth(l, 50), 0);  // narrower than the insets: no negative size
}

TEST(KyPeoplePageModel, DragStartAndDropDecisions) {
  world();
  using R = KyPeoplePageModel::DropRule;
  KyPeoplePageModel m;
  m.setLists(figures(5, 400), figures(2, 0), figures(2, 0));
  // A count of 2 leaves items 0 and 1 as drop targets in the group row; the joins at the end of
  // the test rely on that.
  m.setFigureGroupCount(2);
  // A drag starts only for one person, in the person list, once analysis is done.
  m.setClientState(2);
  EXPECT_FALSE(m.beginDrag({{2, 0}}));
  m.setClientState(4);
  EXPECT_FALSE(m.beginDrag({{2, 0}, {2, 1}}));
  m.setDisplayMode(2);
  EXPECT_FALSE(m.beginDrag({{2, 0}}));
  m.setDisplayMode(0);
  EXPECT_FALSE(m.validPersonDrop({2, 1}));  // no drag ever started here
  // This drag stays recorded for the four drop checks that follow.
  ASSERT_TRUE(m.beginDrag({{2, 0}}));
  EXPECT_TRUE(m.validPersonDrop({2, 4}));
  EXPECT_TRUE(m.validPersonDrop({1, 1}));
  // Five others fill items 0 to 4. Position 5 names no person, so it is refused here, although
  // `applyReorder` takes it as "after the last".
  EXPECT_FALSE(m.validPersonDrop({2, 5}));
  // The group row is never a person drop; it is handled by `dropRule` and `joinGroupIndex`.
  EXPECT_FALSE(m.validPersonDrop({0, 1}));
  // `own` says whether the drag session belongs to this page. The last row would be a plain
  // reorder, but the foreign session turns it into nothing.
  struct Row {
    KyIndexPath dragged, dropped;
    bool own;
    R want;
  } rows[] = {
      {{2, 0}, {2, 3}, true, R::ReorderOthers}, {{1, 0}, {1, 1}, true, R::ReorderTop},
      {{1, 0}, {2, 1}, true, R::MoveBetween},   {{2, 1}, {0, 1}, true, R::JoinGroup},
      {{2, 1}, {2, 3}, false, R::None},
  };
  for (const auto& row : rows) {
    // A new start replaces the recorded path, so the rows need no `endDrag` between them.
    ASSERT_TRUE(m.beginDrag({row.dragged}));
    EXPECT_EQ(m.dropRule(row.dropped, row.own), row.want);
  }
  // A drag that ended leaves nothing behind for a later drop.
  m.endDrag();
  EXPECT_EQ(m.dropRule({2, 3}, true), R::None);
  EXPECT_FALSE(m.validPersonDrop({2, 1}));
  // The same drop is accepted a few lines below; here it fails because there is no dragged person
  // to join.
  EXPECT_FALSE(m.joinGroupIndex({0, 1}));
  ASSERT_TRUE(m.beginDrag({{2, 1}}));
  // The answer is the dropped item itself: 0 asks for a new group, 1 for the existing group at
  // that index, and 2 lies past the count.
  EXPECT_EQ(m.joinGroupIndex({0, 0}), 0);
  EXPECT_EQ(m.joinGroupIndex({0, 1}), 1);
  EXPECT_FALSE(m.joinGroupIndex({0, 2}));
}

TEST(KyPeoplePageModel, ReorderAndMoveBetweenTopAndOthers) {
  world();
  // `others` and `top` are the wanted labels after the drop. `topChanged` is the wanted return
  // value, which tells the caller whether the pinned persons need saving.
  struct Row {
    KyIndexPath dragged, dropped;
    std::vector<std::int32_t> others, top;
    bool topChanged;
  } rows[] = {
      {{2, 0}, {2, 3}, {501, 502, 500, 503, 504}, {0, 1}, false},  // first of five to position 3: index 2
      {{2, 2}, {2, 2}, {500, 501, 502, 503, 504}, {0, 1}, false},  // onto itself
      {{2, 2}, {2, 3}, {500, 501, 502, 503, 504}, {0, 1}, false},  // right behind itself
      {{2, 1}, {2, 5}, {500, 502, 503, 504, 501}, {0, 1}, false},  // after the last: to the end
      {{1, 0}, {1, 2}, {500, 501, 502, 503, 504}, {1, 0}, true},
      {{1, 0}, {2, 1}, {500, 0, 501, 502, 503, 504}, {1}, true},  // unpinned
      {{2, 4}, {1, 0}, {500, 501, 502, 503}, {504, 0, 1}, true},  // pinned
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.dragged.section) + ":" + std::to_string(row.dragged.item) + " -> " +
                 std::to_string(row.dropped.section) + ":" + std::to_string(row.dropped.item));
    KyPeoplePageModel m;
    auto top = figures(2, 0);
    // The flag is set beforehand, so the loops at the end prove that a move between sections
    // switches it and a reorder leaves it alone.
    for (auto& p : top) p->setIsTopFigure(true);
    m.setLists(figures(5, 500), top, top);
    // For {1,0} to {1,2} the target shifts from 2 to 1 after the removal, so labels 0, 1 become 1,
    // 0. For {1,0} to {2,1} there is no shift, and person 0 lands between 500 and 501.
    EXPECT_EQ(m.applyReorder(row.dragged, row.dropped), row.topChanged);
    EXPECT_EQ(labels(m.otherPersons()), row.others);
    EXPECT_EQ(labels(m.topPersons()), row.top);
    // The familiar list must equal the top list after each drop, since both show the pinned
    // persons.
    EXPECT_EQ(labels(m.familiarPersons()), row.top);
    for (const auto& p : m.topPersons()) EXPECT_TRUE(p->isTopFigure());
    for (const auto& p : m.otherPersons()) EXPECT_FALSE(p->isTopFigure());
  }
}

TEST(KyFigureSelectMove, MovesImagesAndRelabelsStoredRecords) {
  auto& w = world();
  w.client->setState(4);
  // A row moves the first `count` images of person `from` to the candidate at index `chosen`.
  // `groupsAfter` is the number of persons wanted in the result afterwards.
  struct Row {
    const char* what;
    std::vector<int> sizes;
    std::size_t from, count, chosen;
    bool moved;
    std::size_t groupsAfter;
  } rows[] = {
      {"two of three to person 1", {3, 2, 1}, 0, 2, 1, true, 3},
      {"every image of person 2 to person 0", {3, 2, 1}, 2, 1, 0, true, 2},
      {"own person chosen", {3, 2, 1}, 1, 1, 1, false, 3},
      {"beyond the new-person entry", {3, 2, 1}, 1, 1, 9, false, 3},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The running number gives every row its own files, so records stored for one row do not mix
    // with those of the next.
    auto result = persons("move" + std::to_string(n++), row.sizes, 10);
    store(result);
    setResult(result);
    // Taken out before the move, because the checks need the same records again after the client's
    // result has changed.
    KyPersonImages images(result[row.from].begin(), result[row.from].begin() + row.count);
    const auto r = KyFigureSelectMove::move(*w.client, images, row.chosen);
    EXPECT_EQ(r.outcome == KyFigureSelectMove::Outcome::Moved, row.moved);
    // Person 2 has a single image, so moving it away empties the group and three persons become
    // two; refused moves keep all three.
    ASSERT_EQ(w.client->clusterImages()->size(), row.groupsAfter);
    // Labels start at 10. The first row sends images from label 10 to 11; a refused move must
    // leave them at 10 + `from`.
    const std::int64_t want = row.moved ? 10 + static_cast<std::int64_t>(row.chosen) : 10 + row.from;
    for (const auto& m : images) {
      EXPECT_EQ(KyImageItemModelFace::personLabel(*m), want);
      // The record in memory and the one in the database are checked separately, as a move has to
      // update both.
      EXPECT_EQ((*stored(m)->faceIDs())[0], want);
    }
  }
}

TEST(KyFigureSelectMove, NewPersonsNeverShareALabel) {
  auto& w = world();
  w.client->setState(4);
  // Persons 20 and 21, with three and two images; the shared image added below becomes the fourth
  // of person 20.
  auto result = persons("newlabel", {3, 2}, 20);
  // A face of someone else on an image of person 20 carries the highest label of the result.
  auto shared = image(makeFile("newlabel-shared.jpg"), faces({20, 57}, 2), 20);
  // Added before `store` and `setResult`, so the database and the client's result both know the
  // face with label 57.
  result[0].push_back(shared);
  store(result);
  setResult(result);
  // A next label taken from this count alone would be 22, well below the 57 already in use.
  w.client->setMaxPeopelNumber(22);  // the service's count lags behind
  const auto candidates = KyFigureSelectMove::candidates(*w.client);
  // Two persons and one entry for a new person. That last entry has no label yet, which the next
  // check confirms.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_FALSE(candidates.back()->figureAvatarLabel());
  // Index 2 is the new-person entry behind persons 0 and 1.
  const auto first = KyFigureSelectMove::move(*w.client, {result[0][0]}, 2);
  ASSERT_EQ(first.outcome, KyFigureSelectMove::Outcome::Moved);
  // One above 57, the highest label found on any face, even though no person of the result carries
  // 57.
  EXPECT_GE(first.targetLabel, 58);
  // The service has not caught up: a second move still gets its own label.
  const auto second = KyFigureSelectMove::move(*w.client, {result[1][0]}, 3);
  ASSERT_EQ(second.outcome, KyFigureSelectMove::Outcome::Moved);
  // The client's count is still 22, so the label given by the first move has to be taken into
  // account from the result.
  EXPECT_GT(second.targetLabel, first.targetLabel);
  // Persons 20 and 21 still have images left, and two new persons were added.
  EXPECT_EQ(w.client->clusterImages()->size(), 4u);
  // Read from the database, so the new label is shown to have been saved and not just returned.
  EXPECT_EQ((*stored(result[1][0])->faceIDs())[0], second.targetLabel);
  // The other face on the shared image keeps its label.
  EXPECT_EQ((*stored(shared)->faceIDs())[1], 57);
  // The service holds labels beyond the result's (persons it keeps elsewhere): its next free label is used.
  w.client->setMaxPeopelNumber(second.targetLabel + 100);
  // The number of persons in the result is also the index of the new-person entry. The client's
  // count now exceeds the labels in the result, so it is the count that decides the new label.
  const auto third = KyFigureSelectMove::move(*w.client, {result[1][1]}, w.client->clusterImages()->size());
  ASSERT_EQ(third.outcome, KyFigureSelectMove::Outcome::Moved);
  EXPECT_EQ(third.targetLabel, second.targetLabel + 100);
  EXPECT_EQ((*stored(result[1][1])->faceIDs())[0], third.targetLabel);
}

TEST(KyRelatedPersons, FromAnswer) {
  auto item = [](std::int32_t label) {
    KyFaceLabelItem i;
    i.faceLabel = label;
    return i;
  };
  // `want` tells two cases apart: no value when the answer holds only the person itself, and an
  // empty list when the answer is empty.
  struct Row {
    std::vector<std::int32_t> answer;
    std::int64_t own;
    std::optional<std::vector<std::int32_t>> want;
  } rows[] = {
      {{5}, 5, std::nullopt},          // nobody else
      {{5, 7}, 5, std::vector<std::int32_t>{7}},
      {{9, 5, 7}, 5, std::vector<std::int32_t>{9, 7}},  // answer order kept
      {{5, -100, -1, 8}, 5, std::vector<std::int32_t>{8}},  // faces that are not a person are left out
      {{}, 5, std::vector<std::int32_t>{}},
  };
  for (const auto& row : rows) {
    std::vector<KyFaceLabelItem> answer;
    for (auto l : row.answer) answer.push_back(item(l));
    const auto got = KyRelatedPersons::fromAnswer(answer, row.own);
    ASSERT_EQ(got.has_value(), row.want.has_value());
    // Rows that want no value end here; reading the list would not be allowed for them.
    if (!got) continue;
    std::vector<std::int32_t> gotLabels;
    for (const auto& e : *got) gotLabels.push_back(e.faceLabel);
    EXPECT_EQ(gotLabels, *row.want);
  }
}

TEST(KyFaceClusterStateDisplay, BoxesTextsAndOffsets) {
  // `in` is filled by position: state, preparing, loading, number of persons, number of images,
  // images done, familiar page. Fields that a row leaves out keep their defaults.
  struct Row {
    const char* what;
    KyFaceClusterStateInput in;
    bool progressHidden, doneHidden;
    std::optional<double> offset;
    // A missing text and an empty text are different answers: plain analysing wants no description
    // at all, while preparing wants an empty one.
    std::optional<std::string> desc, progress, title;
  } rows[] = {
      {"never ran", {0}, true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"analysing", {2, false, false, 0, 100, 10}, false, true, 80, std::nullopt, std::nullopt, "暂停"},
      {"analysing, preparing", {2, true}, false, true, 80, "", "正在准备数据…", "暂停"},
      {"paused", {3, false, false, 0, 100, 40}, false, true, 80, "人物检索已暂停", "40 / 100", "继续"},
      {"paused, no images", {3, false, false, 0, 0, 0}, true, true, 80, "人物检索已暂停", "0 / 0", "继续"},
      {"done", {4, false, false, 3, 100, 100}, true, false, 50, std::nullopt, std::nullopt, std::nullopt},
      {"done, still loading", {4, false, true, 0, 100, 100}, false, true, 80,
       "正在智能检索人物，计算量较大，请耐心等待..", std::nullopt, std::nullopt},
      {"familiar", {2, false, false, 0, 100, 10, true}, true, true, 80, std::nullopt, std::nullopt, "暂停"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto d = KyFaceClusterStateDisplay::compute(row.in);
    EXPECT_EQ(d.progressBoxHidden, row.progressHidden);
    EXPECT_EQ(d.doneBoxHidden, row.doneHidden);
    // The offset is compared as an optional too, so the row that never ran checks that none is
    // given, not that it is 0.
    EXPECT_EQ(d.gridTopOffset, row.offset);
    EXPECT_EQ(d.descLabel, row.desc);
    EXPECT_EQ(d.progressLabel, row.progress);
    EXPECT_EQ(d.pauseResumeTitle, row.title);
  }
  // 3 persons in 100 images: both numbers must appear in the text, and the box for an empty result
  // stays hidden.
  const auto done = KyFaceClusterStateDisplay::compute({4, false, false, 3, 100, 100});
  EXPECT_EQ(done.doneDescLabel, "经过计算，在你的 100 张照片中识别出 3 个人物");
  EXPECT_EQ(done.emptyBoxHidden, true);
  // The same input with 0 persons brings that box up.
  EXPECT_EQ(KyFaceClusterStateDisplay::compute({4, false, false, 0, 100, 100}).emptyBoxHidden, false);
  EXPECT_TRUE(KyFaceClusterStateDisplay::compute({1}).leaveAsIs);
  // Analysing must also ask for the tick to start, which the table above does not cover.
  EXPECT_TRUE(KyFaceClusterStateDisplay::compute({2, false, false, 0, 100, 10}).startTick);
}

TEST(KyFaceClusterTick, ChunkTextsAndPercents) {
  // The images are counted in chunks of 25. 90 lies in 75-100 and is 15 of 25, so 60 percent; 110
  // lies in the chunk from 100, whose end is cut to the total of 112, and is 10 of 25, so 40
  // percent.
  struct Row {
    std::int64_t tick, a, b;
    std::string desc;
    float group;
    // Wanted at ticks 10 and 20 but not at 1 or 3, and also not at tick 10 when the total is 0.
    std::optional<std::string> progress;
  } rows[] = {
      {1, 0, 100, "正在本地处理第 0-25 张", 0, std::nullopt},
      {10, 90, 100, "正在本地处理第 75-100 张", 60, "90 / 100张"},
      {3, 110, 112, "正在本地处理第 100-112 张", 40, std::nullopt},
      {20, 100, 100, "正在计算人物分组", 0, "100 / 100张"},
      {10, 0, 0, "正在计算人物分组", 0, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.desc);
    const auto t = KyFaceClusterTick::compute(row.tick, row.a, row.b);
    EXPECT_EQ(t.descLabel, row.desc);
    EXPECT_FLOAT_EQ(t.groupPercent, row.group);
    EXPECT_EQ(t.progressLabel, row.progress);
    // Equal numbers mean that no images are left to process, as in the last two rows, where the
    // text changes to grouping and the pause button has to go.
    EXPECT_EQ(t.hidePauseResume, row.a == row.b);
  }
}

TEST(KyPersonMenuState, Matrix) {
  // The rows vary one input at a time. State 2 and an open sheet each disable the commands without
  // changing which entries show, and a selection of 0 behaves like a selection of 1.
  struct Row {
    bool pinned;
    std::size_t selected;
    std::int64_t state;
    bool sheet;
    KyPersonMenuState want;  // add, remove, album, circle, enabled
  } rows[] = {
      {false, 1, 4, false, {true, false, true, false, true}},
      {true, 1, 4, false, {false, true, true, false, true}},
      {false, 2, 4, false, {true, false, false, true, true}},
      {false, 0, 4, false, {true, false, true, false, true}},
      {false, 3, 2, false, {true, false, false, true, false}},
      {true, 2, 4, true, {false, true, false, true, false}},
  };
  for (const auto& row : rows) {
    const auto got = KyPersonMenuState::compute(row.pinned, row.selected, row.state, row.sheet);
    EXPECT_EQ(got.addFamiliarShown, row.want.addFamiliarShown);
    EXPECT_EQ(got.removeFamiliarShown, row.want.removeFamiliarShown);
    EXPECT_EQ(got.createAlbumShown, row.want.createAlbumShown);
    EXPECT_EQ(got.createCircleShown, row.want.createCircleShown);
    EXPECT_EQ(got.commandsEnabled, row.want.commandsEnabled);
  }
}

TEST(KyPeopleCommands, PinUnpinAndNewGroupsSkipTheMoreTile) {
  auto& w = world();
  auto& manager = KyFigureModelManager::figureModelManager();
  // The manager is shared by the tests, so groups left by another one would change the numbers
  // below.
  manager.clearGroupModels();
  platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  w.client->setState(4);
  // Forty persons with one image each, labelled 600 to 639.
  setResult(persons("pin", std::vector<int>(40, 1), 600));
  manager.configModels();
  KyPeoplePageModel page;
  page.setClientState(4);
  page.configFromManager(manager);
  // The manager splits the 40 into 5 top and 35 other persons. 35 is above the limit of 30, so the
  // list has the "more" tile that this test needs.
  ASSERT_EQ(page.topPersons().size(), 5u);
  ASSERT_EQ(page.otherPersons().size(), 35u);
  // Noted now, because pinning changes the list and a different person then sits behind the tile.
  // `figureAt` still gives the hidden person here.
  const auto moreLabel = *page.figureAt({2, 29})->figureAvatarLabel();
  // Pinning with the more tile selected pins only the real persons.
  ASSERT_TRUE(KyPeopleCommands::togglePinned(page, {{2, 29}, {2, 0}}, {2, 1}, true));
  // Three paths went in but the tile counts for nobody: 5 + 2 = 7.
  EXPECT_EQ(page.topPersons().size(), 7u);
  for (const auto& p : page.topPersons()) EXPECT_NE(*p->figureAvatarLabel(), moreLabel);
  // Pinning an already pinned person keeps it once; unpinning takes them out.
  ASSERT_TRUE(KyPeopleCommands::togglePinned(page, {{1, 0}}, {1, 1}, true));
  EXPECT_EQ(page.topPersons().size(), 7u);
  // The paths refer to the page as the previous call rebuilt it, so these are the first two of the
  // seven pinned persons.
  ASSERT_TRUE(KyPeopleCommands::togglePinned(page, {{1, 0}}, {1, 1}, false));
  EXPECT_EQ(page.topPersons().size(), 5u);
  // A new group never takes in the person behind the more tile.
  auto group = KyPeopleCommands::createFigureGroup(page, {{2, 29}, {2, 3}}, {2, 4});
  ASSERT_TRUE(group);
  // The selected {2,3} and the clicked {2,4}; the tile adds nobody.
  EXPECT_EQ(group->figureItems().size(), 2u);
  for (const auto& p : group->figureItems()) EXPECT_NE(*p->figureAvatarLabel(), moreLabel);
  // The clicked tile is the only path, so no person remains and no group is made. The list is
  // still cut at this point, with 35 others.
  EXPECT_FALSE(KyPeopleCommands::createFigureGroup(page, {}, {2, 29}));
  // Outside the done state nothing changes.
  w.client->setState(2);
  // The page itself still holds state 4, so the refusal has to come from the manager, which
  // follows the client.
  EXPECT_FALSE(KyPeopleCommands::togglePinned(page, {}, {2, 0}, true));
  w.client->setState(4);
  // The merge sheet lists the other selected persons, marked selected.
  auto merge = KyPeopleCommands::mergeList(page, {{2, 0}, {2, 1}, {2, 2}}, {2, 1});
  // Three are selected, and the clicked one among them is left out.
  ASSERT_EQ(merge.size(), 2u);
  EXPECT_TRUE(merge[0]->selected());
}

TEST(KyPeopleCommands, CopyTrashAndExistingImages) {
  world();
  // Persons 700 and 701 with two images each; the shared file becomes the third image of both.
  auto result = persons("trash", {2, 2}, 700);
  // One file shows both persons.
  auto both = makeFile("trash-both.jpg");
  auto info = faces({700, 701}, 2);
  // Two separate records of one path, each under its own person. Comparing pointers would
  // therefore miss the second one when the file goes to the trash.
  result[0].push_back(image(both, info, 700));
  result[1].push_back(image(both, info, 701));
  // Copy with nothing that names an image leaves the clipboard alone.
  EXPECT_FALSE(KyPeopleCommands::copyFiles(result[0], {}));
  // Item 9 is past the three images, so the selection is not empty and still names nothing.
  EXPECT_FALSE(KyPeopleCommands::copyFiles(result[0], {{0, 9}}));
  EXPECT_EQ(KyPeopleCommands::copyFiles(result[0], {{0, 1}})->front(), result[0][1]->filePath());
  // Only what the trash moved leaves the result; a shared file leaves both persons; emptied groups go.
  auto after = KyPeopleCommands::resultAfterTrash(result, {result[0][2]});
  ASSERT_EQ(after.size(), 2u);
  // Both lists had three images. Just one record was reported as moved, yet the file is gone from
  // both.
  EXPECT_EQ(after[0].size(), 2u);
  EXPECT_EQ(after[1].size(), 2u);
  // This starts again from the full `result`, which the first call did not change. Person 701
  // loses all three images and disappears; person 700 loses the shared one and keeps two.
  after = KyPeopleCommands::resultAfterTrash(result, {result[1][0], result[1][1], result[1][2]});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].size(), 2u);
  // Only the file is deleted here. The record stays in the list, so the drop from 3 to 2 comes
  // from looking at the disk.
  std::filesystem::remove(result[0][0]->filePath());
  EXPECT_EQ(KyPeopleCommands::existingImages(result[0]).size(), 2u);
}

TEST(KyPeoplePageNavigation, KeysAndTitleComeBackOnEveryReturn) {
  using C = KyPeoplePageNavigation::Child;
  for (bool familiar : {false, true}) {
    for (auto child : {C::Person, C::FigureGroup, C::Query}) {
      // A new object for each pair, so no state carries over from one child to the next.
      KyPeoplePageNavigation nav(familiar);
      // The mode a return must answer: 2 for the familiar page, 0 for the person list.
      const std::int64_t mode = familiar ? 2 : 0;
      ASSERT_TRUE(nav.open(child));
      EXPECT_FALSE(nav.keyEventEnabled());
      EXPECT_FALSE(nav.acceptsDoubleClick());
      // The refusal must leave the open child alone; the title check and the return below still
      // work on that first child.
      EXPECT_FALSE(nav.open(C::Person));  // one child at a time
      EXPECT_FALSE(nav.postsToolbarTitle(mode));  // the child's title (and back button) stays on the toolbar
      EXPECT_EQ(nav.returnToList(), mode);
      EXPECT_TRUE(nav.keyEventEnabled());
      EXPECT_TRUE(nav.gridShown());
      EXPECT_TRUE(nav.postsToolbarTitle(mode));
    }
  }
}

TEST(KyPeoplePageNavigation, SizeControlShowsOnlyOverImages) {
  using C = KyPeoplePageNavigation::Child;
  // Each step's hidden state of the toolbar's thumbnail-size control, from the list and back.
  enum class Step { Open, ResultShown, ResultGone, Back };
  struct Row {
    C child;
    // Each step is paired with the hidden state wanted right after it, so a wrong state shows up
    // at the step that caused it.
    std::vector<std::pair<Step, bool>> steps;
  } rows[] = {
      {C::Person, {{Step::Open, false}, {Step::Back, true}}},
      {C::FigureGroup, {{Step::Open, false}, {Step::Back, true}}},
      // The query's choice of persons keeps it hidden; a result shows it; a new query from there hides it.
      {C::Query,
       {{Step::Open, true}, {Step::ResultShown, false}, {Step::ResultGone, true}, {Step::ResultShown, false},
        {Step::Back, true}}},
      // A result flag left from a closed query does not carry into the next child.
      {C::Person, {{Step::ResultShown, true}, {Step::Open, false}, {Step::ResultGone, false}, {Step::Back, true}}},
  };
  for (const auto& row : rows) {
    KyPeoplePageNavigation nav(false);
    // With no child open, persons fill the page and the control is hidden from the start.
    EXPECT_TRUE(nav.sizeControlHidden());
    for (const auto& [step, hidden] : row.steps) {
      switch (step) {
        case Step::Open: ASSERT_TRUE(nav.open(row.child)); break;
        // Takes effect only while the query is open. In the last row it comes before any child and
        // must be ignored.
        case Step::ResultShown: nav.setResultShown(true); break;
        case Step::ResultGone: nav.setResultShown(false); break;
        case Step::Back: nav.returnToList(); break;
      }
      EXPECT_EQ(nav.sizeControlHidden(), hidden) << static_cast<int>(row.child) << " step " << static_cast<int>(step);
    }
  }
  // After a query with a result, the next query starts without one.
  KyPeoplePageNavigation nav(true);
  ASSERT_TRUE(nav.open(C::Query));
  // Left set on purpose: the return below has to clear it, or the second query would start with
  // the control shown.
  nav.setResultShown(true);
  nav.returnToList();
  ASSERT_TRUE(nav.open(C::Query));
  EXPECT_TRUE(nav.sizeControlHidden());
}

TEST(KyPersonAlbumPass, NearDuplicatesWithinTheWindowAndCancel) {
  // Paths "g<group>-<n>": similar exactly when the groups match.
  auto group = [](const std::string& p) { return p.substr(0, p.find('-')); };
  // The comparison function counts its own calls, so the test can also check how much work a pass
  // does.
  int comparisons = 0;
  KyPersonAlbumPass::Similar similar = [&](const std::string& a, const std::string& b) {
    ++comparisons;
    return group(a) == group(b);
  };
  std::atomic<bool> cancelled{false};
  struct Row {
    std::vector<std::string> in, want;
  } rows[] = {
      {{}, {}},
      {{"g1-0", "g2-0", "g1-1", "g3-0", "g2-1"}, {"g1-0", "g2-0", "g3-0"}},
      {{"g1-0", "g1-1", "g1-2"}, {"g1-0"}},
  };
  // The first image of each group stays and later ones go: in the second row g1-1 falls to g1-0
  // and g2-1 to g2-0, and the order is kept.
  for (const auto& row : rows) EXPECT_EQ(*KyPersonAlbumPass::dropNearDuplicates(row.in, similar, cancelled), row.want);
  // Two near-duplicates with more than 32 candidates between them both stay.
  std::vector<std::string> far = {"g0-0"};
  // 33 images, each in a group of its own, so none is dropped and the two g0 images end up just
  // outside each other's window.
  for (int i = 0; i < 33; ++i) far.push_back("u" + std::to_string(i) + "-0");
  far.push_back("g0-1");
  auto kept = *KyPersonAlbumPass::dropNearDuplicates(far, similar, cancelled);
  // All 35 stay, including both g0 images, although the function would call those two similar.
  EXPECT_EQ(kept.size(), far.size());
  // Every kept image is compared with at most 32 others; progress ends at 100.
  comparisons = 0;
  double last = -1;
  KyPersonAlbumPass::dropNearDuplicates(far, similar, cancelled, [&](double p) {
    // Progress may repeat a value but must not fall, and it starts from anything above -1.
    EXPECT_GE(p, last);
    EXPECT_LE(p, 100);
    last = p;
  });
  // For 35 images the limit is 32 x 35 = 1120 calls; the counter was reset so that earlier passes
  // are not included.
  EXPECT_LE(comparisons, static_cast<int>(32 * far.size()));
  EXPECT_EQ(last, 100);
  // Cancelled during the pass: nothing comes back.
  KyPersonAlbumPass::Similar cancelling = [&](const std::string&, const std::string&) {
    // The first comparison raises the flag in the middle of the pass. It stays raised afterwards,
    // so this case has to come last.
    cancelled = true;
    return false;
  };
  // No value, as opposed to an empty list: the caller can tell a cancelled pass from one that had
  // no images.
  EXPECT_FALSE(KyPersonAlbumPass::dropNearDuplicates(far, cancelling, cancelled));
}

TEST(KyPersonPageModel, SectionsTitlesAndItems) {
  world();
  // Local noon in mid-month, so the month does not depend on the time zone.
  auto at = [](int y, int mo) {
    std::tm t{};
    // `tm` counts years from 1900 and months from 0, and -1 lets `mktime` work out daylight saving
    // time itself.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return platform::Date::fromTimeIntervalSince1970(static_cast<double>(std::mktime(&t)));
  };
  struct Img {
    std::vector<std::int64_t> faceLabels;  // empty: no face record
    int year, month;
  };
  // Face counts 1, 2, 7, none and 31, spread over three months, so one set of images serves both
  // the month sections and the person-count sections.
  const std::vector<Img> spec = {{{800}, 2024, 3},
                                 {{800, 801}, 2025, 1},
                                 {{800, 801, 802, 803, 804, 805, 806}, 2024, 3},
                                 {{}, 2023, 12},
                                 {std::vector<std::int64_t>(31, 800), 2025, 1}};
  KyPersonImages images;
  for (std::size_t i = 0; i < spec.size(); ++i) {
    auto file = makeFile("person-page-" + std::to_string(i) + ".jpg");
    // Without labels a plain model is made, so the image has no face record at all rather than an
    // empty one.
    auto m = spec[i].faceLabels.empty() ? std::make_shared<KyImageItemModel>(file)
                                         : image(file, faces(spec[i].faceLabels, spec[i].faceLabels.size()), 800);
    m->setCreatedDateTime(at(spec[i].year, spec[i].month));
    images.push_back(m);
  }
  KyPersonPageModel page;
  EXPECT_EQ(page.sortType(), KyPersonPageModel::kByShot);
  page.updatePersonImages(images);
  // The count covers the image without a face record as well.
  EXPECT_EQ(page.countText(), "5张");

  struct Case {
    const char* sort;
    std::vector<std::string> titles;
    std::vector<std::size_t> counts;
  };
  // By month, images 1 and 4 fall in January 2025, 0 and 2 in March 2024, and 3 in December 2023,
  // newest first. By person count, 1, 2, 7 and 31 faces give four sections of one image; bands
  // without an image get no section.
  const std::vector<Case> cases = {
      {KyPersonPageModel::kByShot, {"2025年01月", "2024年03月", "2023年12月"}, {2, 2, 1}},
      {KyPersonPageModel::kByCreated, {"2025年01月", "2024年03月", "2023年12月"}, {2, 2, 1}},
      // The image without a face record is in no count section: it is not a crowd of 30 or more.
      {KyPersonPageModel::kByPersonCount, {"单人照", "2~5人", "6~10人", "30人及以上"}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sort);
    ASSERT_TRUE(page.setSortType(c.sort));
    // Checked with a stop, because the loop reads `sections()` by index.
    ASSERT_EQ(page.sections().size(), c.titles.size());
    for (std::size_t s = 0; s < c.titles.size(); ++s) {
      EXPECT_EQ(page.sections()[s].DisplayTitle, c.titles[s]);
      EXPECT_EQ(page.numberOfItems(s), c.counts[s]);
    }
  }
  for (const auto& s : page.sections()) {
    if (s.DisplayTitle != "30人及以上") continue;
    for (const auto& m : s.ImageList) EXPECT_NE(m, images[3]);
  }
  // An unknown grouping leaves the sections alone.
  EXPECT_FALSE(page.setSortType("按名称"));
  // The refused name must not replace the grouping that the last case of the loop had set.
  EXPECT_EQ(page.sortType(), KyPersonPageModel::kByPersonCount);

  // Items; within a section the input order holds; related persons only after image sections.
  ASSERT_TRUE(page.setSortType(KyPersonPageModel::kByShot));
  // Section 0 is January 2025, where image 1 comes before image 4 as in the input.
  EXPECT_EQ(page.itemModelAt({0, 0}), images[1]);
  EXPECT_EQ(page.itemModelAt({0, 1}), images[4]);
  EXPECT_EQ(page.itemModelAt({1, 0}), images[0]);
  EXPECT_EQ(page.itemModelAt({0, 2}), nullptr);
  EXPECT_EQ(page.itemModelAt({3, 0}), nullptr);
  EXPECT_EQ(page.numberOfSections(), 3u);
  // Adds one section behind the three months, at index 3, with two items.
  page.setRelatedCount(2);
  EXPECT_EQ(page.numberOfSections(), 4u);
  EXPECT_TRUE(page.isRelatedSection(3));
  EXPECT_EQ(page.numberOfItems(3), 2u);
  // The item exists, but it stands for a related person and so has no image.
  EXPECT_EQ(page.itemModelAt({3, 0}), nullptr);
  // The related path {3,1} is skipped and the others keep the order of the selection: {1,1} is
  // image 2 and {0,0} is image 1.
  EXPECT_EQ(page.selectedImages({{3, 1}, {1, 1}, {0, 0}}), (KyPersonImages{images[2], images[1]}));

  // Images leaving the page; the last one closes it, and no related section stays without images.
  EXPECT_FALSE(page.removeImages({images[1], images[4]}));
  // January 2025 lost both its images and is gone, so March 2024 moves to the front. The call
  // answered false because images remain on the page.
  EXPECT_EQ(page.sections().front().DisplayTitle, "2024年03月");
  EXPECT_TRUE(page.removeImages({images[0], images[2], images[3]}));
  // The related count is still 2, so without the rule this would be one section.
  EXPECT_EQ(page.numberOfSections(), 0u);

  // The image section takes its column count from the argument, while the related section has 10
  // columns for the same argument.
  const auto image = KyPersonPageModel::layout(false, 6), related = KyPersonPageModel::layout(true, 6);
  EXPECT_EQ(image.columns, 6);
  EXPECT_EQ(related.columns, 10);
  EXPECT_EQ(image.extraItemHeight, 17);
  EXPECT_EQ(related.extraItemHeight, 10);
}

TEST(KyPersonPageModel, NameFieldWidth) {
  struct Width {
    bool empty;
    double measured, width;
  };
  // An empty name gives 121 whatever was measured. Otherwise 3 is added to the measured width: 40
  // gives 43, 700 is held at 486, and -5 counts as 0 and gives 3.
  for (const auto& w : {Width{true, 300, 121}, Width{false, 40, 43}, Width{false, 483, 486}, Width{false, 700, 486},
                        Width{false, -5, 3}})
    EXPECT_EQ(KyPersonPageModel::nameFieldWidth(w.empty, w.measured), w.width) << w.measured;
  // Each width loses its fraction before the subtraction.
  EXPECT_EQ(KyPersonPageModel::nameMeasureWidth(900.9, 40.8, 60.5), 900 - 140 - 40 - 60);
}
