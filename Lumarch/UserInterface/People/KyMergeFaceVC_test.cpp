/*
 * Drives the tile, the merge sheet and the person selection sheet with real widgets and simulated
 * input, then checks both what they show and what reaches the client's result and the name and
 * group stores. The client, the database and the group manager are shared by the whole process, so
 * a test begins with fresh and uses its own range of labels. Names and groups are written through
 * a queue, which is why tests wait for queued writes before reading them back.
 */
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/People/KyFigureSelectVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"

using namespace facetest;

namespace {

// Handling an event can post further ones, such as layout or paint requests, hence several rounds.
// It does not wait for work on other threads, so an avatar cut may still be running afterwards.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// `n` persons with labels base.., each one single-face image.
std::vector<KyPersonImages> persons(const std::string& tag, std::int64_t base, std::size_t n) {
  std::vector<KyPersonImages> out;
  for (std::size_t p = 0; p < n; ++p) {
    // The label also goes into the file name: persons("merge", 2100, 5) makes merge-2100.jpg to
    // merge-2104.jpg, so different tags and bases do not collide.
    const auto label = base + static_cast<std::int64_t>(p);
    out.push_back({image(makeFile(tag + "-" + std::to_string(label) + ".jpg"), faces({label}, 1), label)});
  }
  return out;
}

// Clears what an earlier test may have left in the shared manager and client, then installs
// `result` as the persons the sheets will offer.
void fresh(const std::vector<KyPersonImages>& result) {
  KyFigureModelManager::figureModelManager().clearGroupModels();
  world().client->setState(4);
  world().client->setIsPending(false);
  setResult(result);
}

// Gives -1 for a person without a label, which matches none of the labels used here.
std::int32_t labelOf(const std::shared_ptr<KyFigureItemModel>& p) { return p->figureAvatarLabel().value_or(-1); }

// A left click in the middle of the tile, as the user makes it: the event goes to the tile, then on to the grid.
void clickTile(QWidget* tile, Qt::KeyboardModifiers mods = {}) {
  // A fatal assertion in a helper ends just the helper: the null tile is not clicked, but the
  // calling test goes on.
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile, Qt::LeftButton, mods, tile->rect().center());
  settle();
}

// Records the calls in order, so that a test can check that "merged" comes before "close" and that
// a cancel sends "close" alone.
struct SheetDelegate : KyMergeFaceVCDelegate {
  std::vector<std::string> calls;
  void onMergedFace() override { calls.push_back("merged"); }
  void onCloseMergeFaceVC(KyMergeFaceVC&) override { calls.push_back("close"); }
};

}  // namespace

// Runs one tile through its four types, then through rounding, selection, a change of person and
// reuse. Using the same tile throughout also shows that nothing from the previous state stays
// visible.
TEST(KyMergeFaceItemVC, ItemTypesChooseWhatTheTileShows) {
  fresh(persons("tile", 2000, 1));
  KyFaceClusterUtils::setFaceLabelDisplayName("阿强", 2000);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // names are read back from the store
  auto person = std::make_shared<KyFigureItemModel>((*world().client->clusterImages())[0]);
  // One line of the table: the type, the five parts that may be visible, and the corner radius
  // expected of the avatar view.
  struct Row {
    unsigned type;
    bool avatar, name, mark, add, more;
    double corner;
  };
  const Row rows[] = {
      {KyMergeFaceItemVC::kPersonTile, true, true, true, false, false, 6},
      {KyMergeFaceItemVC::kAvatarTile, true, false, false, false, false, 6},
      {KyMergeFaceItemVC::kAddMemberBox, false, false, false, true, false, 2},
      {KyMergeFaceItemVC::kMoreBox, false, false, false, false, true, 2},
  };
  KyMergeFaceItemVC tile;
  tile.resize(KyMergeFaceVC::kTileWidth, KyMergeFaceVC::kTileHeight);
  tile.setFigureItemModel(person);
  tile.resetMoreLabel("全部");
  tile.resetMoreLabel("");  // an empty text leaves the box as it is
  // The types follow one another on the same tile, so a row also checks that the parts shown for
  // the row before are hidden again.
  for (const auto& r : rows) {
    tile.resetItemType(r.type);
    EXPECT_EQ(tile.avatarShown(), r.avatar) << r.type;
    EXPECT_EQ(tile.nameShown(), r.name) << r.type;
    EXPECT_EQ(tile.markShown(), r.mark) << r.type;
    EXPECT_EQ(tile.addMemberBoxShown(), r.add) << r.type;
    EXPECT_EQ(tile.moreBoxShown(), r.more) << r.type;
    EXPECT_EQ(tile.avatarImageView().cornerRadius(), r.corner) << r.type;
  }
  // The text set before the loop has survived the type changes and the empty text.
  EXPECT_EQ(tile.moreText().toStdString(), "全部");
  tile.resetItemType(KyMergeFaceItemVC::kPersonTile);
  EXPECT_EQ(tile.nameText().toStdString(), "阿强");
  {
    KyMergeFaceItemVC round;
    round.resize(KyMergeFaceVC::kTileWidth, KyMergeFaceVC::kTileHeight);
    round.show();
    // From here on the radius follows the width, in place of the fixed 6 of a person tile.
    round.updateCellCornerUI();
    const int small = round.avatarImageView().width();
    EXPECT_EQ(round.avatarImageView().cornerRadius(), small / 2.0);
    round.resize(KyMergeFaceVC::kTileWidth * 2, KyMergeFaceVC::kTileHeight * 2);  // stays round when resized
    settle();
    // Shows that the avatar really grew; if it had kept its width, the next check would also pass
    // with the old radius.
    EXPECT_GT(round.avatarImageView().width(), small);
    EXPECT_EQ(round.avatarImageView().cornerRadius(), round.avatarImageView().width() / 2.0);
  }

  // A chosen tile has a 2-point (0, 144, 255) border along the avatar's edge and the chosen mark.
  tile.setSelected(true);
  // The border and the mark name are the stored state; the pixel test below shows that the border
  // is also painted.
  EXPECT_EQ(tile.avatarImageView().border(), 2.0);
  EXPECT_EQ(tile.markImageName().toStdString(), "face_item_selected");
  const QImage on = tile.grab().toImage();
  const QRect avatar = tile.itemFrameInWindow();
  // One pixel in from the left edge lies within the 2-point border, and half way down it is clear
  // of the rounded corners.
  const QColor edge = on.pixelColor(avatar.left() + 1, avatar.center().y());
  EXPECT_LT(edge.red(), 40);
  // Accepts green from 114 to 174, which leaves room for the edge being blended with the picture
  // or the background.
  EXPECT_NEAR(edge.green(), 144, 30);
  EXPECT_GT(edge.blue(), 220);
  tile.setSelected(false);
  EXPECT_EQ(tile.avatarImageView().border(), 0.0);
  EXPECT_EQ(tile.markImageName().toStdString(), "face_item_select");
  // Samples the same spot again, so the colour seen before must have come from the selection.
  EXPECT_NE(tile.grab().toImage().pixelColor(avatar.left() + 1, avatar.center().y()), edge);

  // An unnamed person shows no name; the new-person entry (no avatar image) shows a picture at once.
  tile.setFigureItemModel(std::make_shared<KyFigureItemModel>(persons("tile-b", 2001, 1)[0]));
  // Label 2001 belongs to a person built on the spot, for whom no name was ever stored.
  EXPECT_FALSE(tile.nameShown());
  tile.setFigureItemModel(std::make_shared<KyFigureItemModel>());
  EXPECT_FALSE(tile.nameShown());
  // No cut may be queued for a person without an avatar image, since there is nothing to cut from.
  EXPECT_FALSE(tile.avatarPending());
  // Reuse leaves nothing of the person behind.
  tile.setSelected(true);
  // The tile is first given a selection and another type, so that the checks after the reuse
  // cannot pass on default values.
  tile.resetItemType(KyMergeFaceItemVC::kMoreBox);
  tile.prepareForReuse();
  EXPECT_EQ(tile.model(), nullptr);
  EXPECT_EQ(tile.itemType(), KyMergeFaceItemVC::kPersonTile);
  EXPECT_FALSE(tile.isSelected());
  EXPECT_EQ(tile.avatarImageView().border(), 0.0);
}

// Sends the same hover, click, double click and menu actions to a tile of each type and compares
// the whole list of reports, so an extra, missing or misplaced call fails as well.
TEST(KyMergeFaceItemVC, ReportsClicksToEveryTypeAndTheRestOnlyForAvatarTiles) {
  struct Del : KyMergeFaceItemVCDelegate {
    std::vector<std::string> calls;
    void onMouseClicked(platform::IndexPath p) override { calls.push_back("click " + std::to_string(p.item)); }
    void onMouseDoubleClicked(platform::IndexPath) override { calls.push_back("double"); }
    void onMouseHover(bool entered, platform::IndexPath, const QRect& frame) override {
      calls.push_back(entered ? "enter" : "leave");
      // None of the expected lists contains this entry, so a hover reported with an empty
      // rectangle breaks the comparison.
      if (frame.isEmpty()) calls.push_back("empty frame");
    }
    void onShowFigureDetails(platform::IndexPath) override { calls.push_back("details"); }
    void onRemoveFigureItem(platform::IndexPath) override { calls.push_back("remove"); }
  };
  using Calls = std::vector<std::string>;
  // `menu` tells whether the type has a context menu at all.
  struct Row {
    unsigned type;
    Calls expected;
    bool menu;
  };
  // For the avatar tile the list follows the order of the input: enter, one click, the double
  // click, leave, and then the two menu actions. "click 7" appears once, so the double click must
  // not report a second click.
  const Row rows[] = {
      {KyMergeFaceItemVC::kPersonTile, {"click 7"}, false},
      {KyMergeFaceItemVC::kAvatarTile, {"enter", "click 7", "double", "leave", "details", "remove"}, true},
      {KyMergeFaceItemVC::kAddMemberBox, {"click 7"}, false},
      {KyMergeFaceItemVC::kMoreBox, {"click 7"}, false},
  };
  for (const auto& r : rows) {
    // Declared before the tile, which only borrows the delegate, so that it is destroyed after it.
    Del del;
    KyMergeFaceItemVC tile;
    tile.resize(KyMergeFaceVC::kTileWidth, KyMergeFaceVC::kTileHeight);
    tile.resetItemType(r.type);
    tile.setIndexPath({0, 7});
    tile.setDelegate(&del);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&tile, &enter);
    // The hover state is kept for all four types, although just the avatar tile passes it on to
    // the delegate.
    EXPECT_TRUE(tile.hovered());
    QTest::mouseClick(&tile, Qt::LeftButton, {}, tile.rect().center());
    QTest::mouseDClick(&tile, Qt::LeftButton, {}, tile.rect().center());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.hovered());
    // The tile owns the menu, so nothing is deleted here. Null is the right answer for the other
    // three types.
    QMenu* menu = tile.menu();
    EXPECT_EQ(menu != nullptr, r.menu) << r.type;
    if (menu)
      for (auto* a : menu->actions()) a->trigger();
    EXPECT_EQ(del.calls, r.expected) << r.type;
  }
}

// Follows a merge from the first click to the stored name. Label 2100 is the target, so grid items
// 0 to 3 stand for labels 2101 to 2104.
TEST(KyMergeFaceVC, MergeModeChoosesByClickingTilesAndMerges) {
  fresh(persons("merge", 2100, 5));
  const auto result = *world().client->clusterImages();
  auto target = std::make_shared<KyFigureItemModel>(result[0]);
  KyFaceClusterUtils::setFaceLabelDisplayName("老王", 2100);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // names are read back from the store
  // Must outlive the sheet, which keeps a plain pointer to it; the order of declaration sees to
  // that.
  SheetDelegate del;
  KyMergeFaceVC sheet(*world().client, {}, target);
  sheet.setDelegate(&del);
  sheet.show();
  settle();
  // Every other person, none chosen; the target's stored name fills the empty name field.
  ASSERT_EQ(sheet.collectionView().numberOfItemsInSection(0), 4);
  // Offering the target would let it be merged into itself.
  for (const auto& p : sheet.figureList()) EXPECT_NE(labelOf(p), 2100);
  EXPECT_TRUE(sheet.selectedIndexPaths().empty());
  EXPECT_FALSE(sheet.okButton().isEnabled());
  EXPECT_EQ(sheet.okButton().text().toStdString(), "确定合并");
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 0 人");
  EXPECT_EQ(sheet.nameField().text().toStdString(), "老王");
  EXPECT_TRUE(sheet.mergeHeaderBox().isVisible());
  EXPECT_FALSE(sheet.groupHeaderBox().isVisible());

  // A click on a tile chooses its person; a second click lets it go.
  clickTile(sheet.tileAt(1));
  EXPECT_EQ(sheet.selectedIndexPaths(), std::vector<int>{1});
  EXPECT_TRUE(sheet.okButton().isEnabled());
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 1 人");
  EXPECT_TRUE(sheet.tileAt(1)->isSelected());
  EXPECT_EQ(sheet.tileAt(1)->avatarImageView().border(), 2.0);
  // The chosen list goes from {1} to {1, 3} and, after the second click on item 1, to {3}.
  clickTile(sheet.tileAt(3));
  clickTile(sheet.tileAt(1));
  EXPECT_EQ(sheet.selectedIndexPaths(), std::vector<int>{3});
  EXPECT_FALSE(sheet.tileAt(1)->isSelected());
  // The grid's own selection has to agree with the chosen list after every toggle.
  EXPECT_EQ(sheet.collectionView().selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 3}}));
  // A click beside the tiles changes nothing; select-all adds every person to the chosen one.
  QTest::mouseClick(sheet.collectionView().viewport(), Qt::LeftButton, {},
                    QPoint(sheet.collectionView().viewport()->width() - 5, sheet.collectionView().viewport()->height() - 5));
  EXPECT_EQ(sheet.selectedIndexPaths(), std::vector<int>{3});
  sheet.collectionView().selectAll();
  // Item 3 keeps its first place and the others are appended in index order.
  EXPECT_EQ(sheet.selectedIndexPaths(), (std::vector<int>{3, 0, 1, 2}));
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 4 人");
  const QImage shot = sheet.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // Keeps a picture in the test's home directory for a person to look at; whether the save works
  // is not checked.
  shot.save(QString::fromStdString((home().home() / "merge-sheet.png").string()));
  // Lets items 0 and 2 go again, which leaves 3 and 1, that is labels 2104 and 2102.
  clickTile(sheet.tileAt(0));
  clickTile(sheet.tileAt(2));

  // Persons 1 and 3 merge into the target, named as typed less the spaces and tabs around it.
  sheet.nameField().setText("  王大明\t");
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(del.calls, (std::vector<std::string>{"merged", "close"}));
  // Five persons less the two merged ones: 2100, 2101 and 2103 remain.
  EXPECT_EQ(world().client->clusterImages()->size(), 3u);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(2100), "王大明");
}

// Checks the two places that clean the name: updateDisplayName for what the field shows, and
// onMergeFace for what is stored.
TEST(KyMergeFaceVC, TheNameFieldAtMergeTime) {
  // Typed text → what the field shows after the clean-up and the name the target has after the merge.
  struct Row {
    std::string typed, field, stored;
  };
  const Row rows[] = {
      {"\t小红 ", "小红", "小红"},
      {"", "旧名", "旧名"},    // empty: the stored name comes back and stays
      {"   ", "   ", "旧名"},  // only spaces: left as typed, and no blank name is stored
  };
  // Grows by 10 per row, so the rows use labels 2200 and 2201, 2210 and 2211, then 2220 and 2221,
  // and no name or merge carries over from one to the next.
  std::int64_t base = 2200;
  for (const auto& r : rows) {
    fresh(persons("name", base, 2));
    const auto result = *world().client->clusterImages();
    KyFaceClusterUtils::setFaceLabelDisplayName("旧名", static_cast<std::int32_t>(base));
    KyDatabaseManager::sharedDB().waitForQueuedWrites();  // names are read back from the store
    KyMergeFaceVC sheet(*world().client, {std::make_shared<KyFigureItemModel>(result[1])},
                        std::make_shared<KyFigureItemModel>(result[0]));
    EXPECT_EQ(sheet.selectedIndexPaths(), std::vector<int>{0});  // a single given person is chosen
    // The constructor has already filled the field with "旧名". Setting the typed text replaces
    // that, so the empty row really starts from an empty field.
    sheet.nameField().setText(QString::fromStdString(r.typed));
    sheet.updateDisplayName();
    EXPECT_EQ(sheet.nameField().text().toStdString(), r.field) << r.typed;
    // Calls the merge directly instead of through the button, so the dialog is not closed and just
    // its return value and the stored name count.
    ASSERT_TRUE(sheet.onMergeFace()) << r.typed;
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(static_cast<std::int32_t>(base)), r.stored) << r.typed;
    base += 10;
  }
}

// Covers the merge sheet with a list handed in, then a cancel, and then the same sheet reset to
// the client's full result.
TEST(KyMergeFaceVC, GivenPersonsAreAllChosenAndCancelChangesNothing) {
  fresh(persons("given", 2300, 4));
  const auto result = *world().client->clusterImages();
  SheetDelegate del;
  KyMergeFaceVC sheet(*world().client, {std::make_shared<KyFigureItemModel>(result[1]), std::make_shared<KyFigureItemModel>(result[2])},
                      std::make_shared<KyFigureItemModel>(result[0]));
  sheet.setDelegate(&del);
  sheet.show();
  settle();
  // Only the two given persons are offered; the fourth person of the result does not appear.
  EXPECT_EQ(sheet.collectionView().numberOfItemsInSection(0), 2);
  EXPECT_EQ(sheet.selectedIndexPaths(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(sheet.okButton().isEnabled());
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 2 人");
  EXPECT_TRUE(sheet.tileAt(0)->isSelected() && sheet.tileAt(1)->isSelected());
  QTest::mouseClick(&sheet.cancelButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_EQ(del.calls, std::vector<std::string>{"close"});
  // All four persons are still there, although two were chosen when the sheet was cancelled.
  EXPECT_EQ(world().client->clusterImages()->size(), 4u);

  // Persons flagged as selected by the page are chosen on request.
  sheet.resetFigureList({}, std::make_shared<KyFigureItemModel>(result[0]));
  // An empty list switches the sheet to everybody but the target, and the two earlier choices are
  // gone with the old list.
  EXPECT_TRUE(sheet.selectedIndexPaths().empty());
  // The sheet shares its models, so a flag set here is the one that configSelectedState reads.
  // Item 2 is label 2303.
  sheet.figureList()[2]->setSelected(true);
  sheet.configSelectedState();
  EXPECT_EQ(sheet.selectedIndexPaths(), std::vector<int>{2});
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 1 人");
}

// Takes one sheet through a new group, an edit of that group, a reload from the store and a member
// that has left the result. Items 0 to 4 stand for labels 2400 to 2404.
TEST(KyMergeFaceVC, GroupModeCreatesAndEditsFigureGroups) {
  fresh(persons("grp", 2400, 5));
  auto& manager = KyFigureModelManager::figureModelManager();
  // The checks compare with this count rather than with a fixed number of groups.
  const auto before = manager.groupModels().size();
  SheetDelegate del;
  KyMergeFaceVC sheet(*world().client);
  sheet.setDelegate(&del);
  sheet.configGroupType();
  sheet.show();
  settle();
  // A new group: every person offered, none chosen, nothing to create yet.
  EXPECT_EQ(sheet.vcType(), KyMergeFaceVC::kGroupType);
  EXPECT_EQ(sheet.okButton().text().toStdString(), "创建");
  EXPECT_EQ(sheet.collectionView().numberOfItemsInSection(0), 5);
  EXPECT_TRUE(sheet.selectedIndexPaths().empty());
  EXPECT_FALSE(sheet.okButton().isEnabled());
  EXPECT_FALSE(sheet.mergeHeaderBox().isVisible());
  EXPECT_TRUE(sheet.groupHeaderBox().isVisible());
  clickTile(sheet.tileAt(3));
  clickTile(sheet.tileAt(1));
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(manager.groupModels().size(), before + 1);
  auto group = manager.groupModels().back();
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(group->figureItems().size(), 2u);
  EXPECT_EQ(labelOf(group->figureItems()[0]), 2403);  // in the order chosen
  EXPECT_EQ(labelOf(group->figureItems()[1]), 2401);
  EXPECT_EQ(del.calls, (std::vector<std::string>{"merged", "close"}));

  // Editing it: the members are chosen; with none left the sheet cannot finish; one left is the whole group.
  del.calls.clear();
  // The same sheet is used again after it was closed, so the earlier choice and the "创建" text must
  // be replaced completely.
  sheet.configGroupModel(group);
  sheet.show();
  settle();
  EXPECT_EQ(sheet.okButton().text().toStdString(), "完成");
  // Follows the member order 2403, 2401 and not the order of the grid.
  EXPECT_EQ(sheet.selectedIndexPaths(), (std::vector<int>{3, 1}));
  EXPECT_EQ(sheet.countLabel().text().toStdString(), "已选择 2 人");
  clickTile(sheet.tileAt(3));
  clickTile(sheet.tileAt(1));
  EXPECT_FALSE(sheet.okButton().isEnabled());
  // A disabled button ignores the click, so the delegate hears nothing and the group keeps its two
  // members.
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  EXPECT_TRUE(del.calls.empty());
  clickTile(sheet.tileAt(4));
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(group->figureItems().size(), 1u);
  // The edit shows through the pointer fetched before it, because the group is changed in place.
  EXPECT_EQ(labelOf(group->figureItems()[0]), 2404);
  EXPECT_EQ(manager.groupModels().size(), before + 1);  // edited, not added again
  EXPECT_EQ(sheet.groupModel(), nullptr);                // and forgotten by the sheet
  // The edit is in the store.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  // Makes the manager read the groups again, so the checks below see what was saved and not what
  // was still in memory.
  manager.reloadForTesting();
  ASSERT_EQ(manager.groupModels().size(), before + 1);
  ASSERT_EQ(manager.groupModels().back()->figureItems().size(), 1u);
  EXPECT_EQ(labelOf(manager.groupModels().back()->figureItems()[0]), 2404);

  // A member the result no longer holds stays offered and chosen.
  auto gone = std::make_shared<KyFigureItemModel>(persons("grp-gone", 2499, 1)[0]);
  // Fetched anew after the reload, so that the added member belongs to the group the manager now
  // holds.
  group = manager.groupModels().back();
  group->addFigureItem(gone);
  sheet.configGroupModel(group);
  // Five persons from the result plus the missing member, which is appended last and therefore
  // gets index 5.
  ASSERT_EQ(sheet.figureList().size(), 6u);
  EXPECT_EQ(labelOf(sheet.figureList().back()), 2499);
  // Item 4 is label 2404, the member left from the edit, and item 5 is the missing one; both are
  // chosen.
  EXPECT_EQ(sheet.selectedIndexPaths(), (std::vector<int>{4, 5}));
}

// Moves one image of person 2501 to another person. This sheet lets the grid's own selection
// decide, so clicks act differently here than in the merge sheet.
TEST(KyFigureSelectVC, TilesChooseTheTargetPerson) {
  fresh(persons("sel", 2500, 3));
  const auto result = *world().client->clusterImages();
  // 99 is no valid index among three persons, so an unchanged value proves that the callback has
  // not run.
  std::size_t movedTo = 99;
  KyFigureSelectVC sheet(world().client, {result[1][0]}, [&](const KyPersonImages&, std::size_t i) { movedTo = i; });
  sheet.show();
  settle();
  ASSERT_EQ(sheet.collectionView().numberOfItemsInSection(0), 4);  // three persons and a new person
  EXPECT_EQ(sheet.figureList().back()->figureAvatarLabel(), std::nullopt);
  EXPECT_FALSE(sheet.okButton().isEnabled());
  // Choosing and un-choosing through the grid: OK follows the selection.
  clickTile(sheet.tileAt(0));
  EXPECT_TRUE(sheet.okButton().isEnabled());
  EXPECT_TRUE(sheet.tileAt(0)->isSelected());
  auto* viewport = sheet.collectionView().viewport();
  // A click beside the tiles clears the choice here, whereas the merge sheet keeps it.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, viewport->height() - 5));
  EXPECT_FALSE(sheet.okButton().isEnabled());
  // The images' own person: nothing happens and the sheet stays.
  clickTile(sheet.tileAt(1));
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(movedTo, 99u);
  EXPECT_EQ(world().client->clusterImages()->size(), 3u);
  // Another person takes the image; its person, emptied, leaves the result.
  clickTile(sheet.tileAt(2));
  EXPECT_EQ(sheet.collectionView().selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 2}}));
  QTest::mouseClick(&sheet.okButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(sheet.isVisible());
  // The index refers to the result as it was before the move, where label 2502 stood at place 2.
  EXPECT_EQ(movedTo, 2u);
  const auto after = *world().client->clusterImages();
  ASSERT_EQ(after.size(), 2u);
  // After the emptied person has gone, 2502 has moved up to place 1 and holds its own image and
  // the moved one.
  EXPECT_EQ(after[1].size(), 2u);
}

// Hands the theme to the sheet directly, so the test does not depend on the system's setting.
TEST(KyFigureSelectVC, ThemeColours) {
  fresh(persons("theme", 2600, 1));
  // The callback can be empty because nothing is confirmed in this test.
  KyFigureSelectVC sheet(world().client, {(*world().client->clusterImages())[0][0]}, {});
  sheet.resize(600, 400);
  struct Row {
    bool dark;
    QColor sheet, grid;
  };
  // Dark comes first and light second, so the second round also shows that the dark colours are
  // taken back.
  for (const auto& r : {Row{true, QColor(40, 40, 40), QColor(28, 28, 28)}, Row{false, Qt::white, Qt::white}}) {
    sheet.themeChanged(r.dark);
    EXPECT_EQ(sheet.palette().color(QPalette::Window), r.sheet) << r.dark;
    auto* viewport = sheet.collectionView().viewport();
    const QImage grid = viewport->grab().toImage();
    // Reads a painted pixel near the bottom right corner, away from the two tiles, since a palette
    // entry alone would not show what the grid draws.
    EXPECT_EQ(grid.pixelColor(grid.width() - 3, grid.height() - 3), r.grid) << r.dark;
  }
}
