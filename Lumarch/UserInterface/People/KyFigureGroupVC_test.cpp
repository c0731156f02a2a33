#include "Lumarch/UserInterface/People/KyFigureGroupVC.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <algorithm>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFaceClusterMoreItem.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFaceGroupQueryResultVC.h"
#include "Lumarch/UserInterface/People/KyFigureGroupItemVC.h"
#include "Lumarch/UserInterface/People/KyFigureItemNameBubble.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/UserInterface/People/KyMergeFaceVC.h"
#include "Lumarch/UserInterface/People/KyRemoveFigureGroupVC.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/data/UserDefaults.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/People/KyFigureGroupPageModel.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/testsupport/Hover.h"

using namespace facetest;

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A result of `n` persons (labels base...), each with one single-face image; person 0 and 1 share a group photo.
std::vector<KyPersonImages> groupResult(std::size_t n, std::int64_t base, const std::string& tag) {
  std::vector<KyPersonImages> out;
  const auto together = makeFile(tag + "-together.jpg");
  for (std::size_t i = 0; i < n; ++i) {
    const auto label = base + static_cast<std::int64_t>(i);
    KyPersonImages images{image(makeFile(tag + std::to_string(label) + ".jpg"), faces({label}, 1), label)};
    if (i < 2) images.push_back(image(together, faces({base, base + 1}, 2), label));
    out.push_back(std::move(images));
  }
  return out;
}

std::shared_ptr<KyFigureGroupModel> groupOf(const std::vector<KyPersonImages>& result, std::size_t members) {
  auto group = std::make_shared<KyFigureGroupModel>();
  for (std::size_t i = 0; i < members; ++i) group->addFigureItem(std::make_shared<KyFigureItemModel>(result[i]));
  return group;
}

// A group page shown in a window of the given width with its member row folded, as the page first shows a group.
struct FoldedGroupPage {
  FoldedGroupPage(const std::shared_ptr<KyFigureGroupModel>& group, int width) : page(world().client, &host) {
    host.resize(width, 700);
    host.show();
    page.pageModel().setShowAllFigures(false);
    page.updateGroupModel(group);
    settle();
  }
  QWidget host;
  KyFigureGroupVC page;
};

}  // namespace

TEST(KyFigureGroupVC, ShowsMembersPoolAndRelatedSections) {
  world().client->setState(4);
  const auto result = groupResult(3, 1000, "gvc");
  setResult(result);
  auto group = groupOf(result, 2);
  group->setGroupName("家人");
  QWidget host;
  host.resize(1000, 700);
  host.show();
  KyFigureGroupVC page(world().client, &host);
  std::shared_ptr<KyToolbarTitle> posted;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_ToolbarTitleUpdateNotification, nullptr,
      [&](const platform::Notification& n) { posted = std::static_pointer_cast<KyToolbarTitle>(n.objectRef); });
  page.updateGroupModel(group);
  settle();
  auto& grid = *page.collectionView();
  ASSERT_EQ(grid.numberOfSections(), 3);  // members, images, related group photos
  EXPECT_EQ(grid.numberOfItemsInSection(0), 3);  // add item and two members
  EXPECT_EQ(grid.numberOfItemsInSection(1), 3);  // the shared photo once
  EXPECT_EQ(page.figureCountLabel().text().toStdString(), "2名成员");
  EXPECT_EQ(page.imageCountLabel().text().toStdString(), "共3张照片");
  EXPECT_FALSE(page.noFiguresBox().isVisible());
  EXPECT_EQ(page.groupNameTextField().text().toStdString(), "家人");
  ASSERT_TRUE(posted);
  EXPECT_TRUE(posted->hasBackButton);
  const QImage shot = page.view()->grab().toImage();
  EXPECT_FALSE(shot.isNull());

  // Related persons show once the query answered (or as set), only with a pool.
  page.setRelatePeopleForTesting({std::make_shared<KyFigureItemModel>(result[2])});
  EXPECT_EQ(grid.numberOfSections(), 4);

  // Selecting one image reports it alone; a member item does not select.
  platform::NotificationCenter::UserInfo info;
  const auto selToken = platform::NotificationCenter::defaultCenter().addObserver(
      "Ky_UpdateImagesSelectedNotification", nullptr, [&](const platform::Notification& n) { info = n.userInfo; });
  grid.selectItems({{1, 0}}, platform::CollectionScrollPosition::None);
  page.collectionViewSelectionChanged();
  EXPECT_EQ(std::any_cast<std::int64_t>(info["selected_images_count"]), 1);
  EXPECT_TRUE(info.count("selected_image_model"));
  EXPECT_TRUE(grid.delegate()->shouldSelectItems(grid, {{0, 1}}).empty());
  platform::NotificationCenter::defaultCenter().removeObserver(selToken);

  // The related group photos open a result page over the page; its back gives the grid its keys again.
  page.onMouseClicked({2, 0});
  ASSERT_NE(page.groupImagesVC(), nullptr);
  EXPECT_TRUE(page.childShown());
  EXPECT_FALSE(grid.keyEventEnabled());
  page.groupImagesVC()->onGoBackButtonClicked();
  EXPECT_FALSE(page.childShown());
  EXPECT_TRUE(grid.keyEventEnabled());

  // Back: the selection is cleared and the opener hears it.
  bool disappeared = false;
  page.onGroupVCDisappear = [&] { disappeared = true; };
  page.onGoBack();
  EXPECT_TRUE(disappeared);
  EXPECT_TRUE(grid.selectionIndexPaths().empty());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(KyFigureGroupVC, RenameExpandPersonPageAndMemberCommands) {
  world().client->setState(4);
  const auto result = groupResult(17, 1100, "gvc2");
  setResult(result);
  auto group = groupOf(result, 16);
  FoldedGroupPage shown(group, 1000);
  auto& page = shown.page;
  auto& grid = *page.collectionView();
  EXPECT_EQ(grid.numberOfItemsInSection(0), 16);
  page.onMouseClicked({0, 15});  // "全部"
  EXPECT_EQ(grid.numberOfItemsInSection(0), 18);
  page.onMouseClicked({0, 17});  // "收起"
  EXPECT_EQ(grid.numberOfItemsInSection(0), 16);

  // Select-all takes the pooled images only (no member items).
  page.selectAllImages();
  EXPECT_EQ(grid.selectionIndexPaths().size(), page.pageModel().imageList().size());
  for (auto p : grid.selectionIndexPaths()) EXPECT_EQ(p.section, 1);
  grid.deselectAll();

  // Without a name the field is wide enough for its whole placeholder.
  auto& field = page.groupNameTextField();
  ASSERT_TRUE(field.text().isEmpty());
  EXPECT_GE(field.width(), 121);
  EXPECT_GE(field.width(), field.fontMetrics().horizontalAdvance(field.placeholderText()));
  // The name is trimmed of spaces and tabs and kept in the group.
  page.groupNameTextField().setText("  朋友\t");
  emit page.groupNameTextField().editingFinished();
  EXPECT_EQ(group->groupName(), "朋友");
  EXPECT_EQ(page.groupNameTextField().text().toStdString(), "朋友");

  // A member's person page opens over the page and takes the keys; its return gives them back.
  page.onMouseDoubleClicked({0, 1});
  ASSERT_NE(page.personImagesVC(), nullptr);
  EXPECT_TRUE(page.childShown());
  EXPECT_TRUE(page.personImagesVC()->forbidenChangeFace());
  EXPECT_FALSE(grid.keyEventEnabled());
  page.personImagesVC()->onGoBack();
  EXPECT_FALSE(page.childShown());
  EXPECT_TRUE(grid.keyEventEnabled());

  // Removing a member; item 0 is not a member.
  page.onRemoveFigureItem({0, 0});
  EXPECT_EQ(group->figureItems().size(), 16u);
  page.onRemoveFigureItem({0, 1});
  EXPECT_EQ(group->figureItems().size(), 15u);
  EXPECT_EQ(grid.numberOfItemsInSection(0), 16);  // fifteen members: all shown, no more item

  // The add-member sheet lists the result with the members chosen; "完成" keeps the choice.
  page.onMouseClicked({0, 0});
  ASSERT_NE(page.addMemberVC(), nullptr);
  auto* sheet = page.addMemberVC();
  EXPECT_EQ(sheet->collectionView().numberOfItemsInSection(0), 17);
  const auto& chosen = sheet->selectedIndexPaths();
  EXPECT_EQ(chosen.size(), 15u);
  EXPECT_EQ(std::count(chosen.begin(), chosen.end(), 0), 0);  // the removed person
  settle();
  auto* tile = sheet->tileAt(0);
  ASSERT_NE(tile, nullptr);
  QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
  page.addMemberVC()->okButton().click();
  settle();
  ASSERT_EQ(group->figureItems().size(), 16u);
  EXPECT_EQ(group->figureItems().back()->figureAvatarLabel(), 1100);  // chosen last, so last
  EXPECT_EQ(page.figureCountLabel().text().toStdString(), "16名成员");
}

// The member row is made of the person tiles: the add box, avatar-only members and the more (collapse) box. The
// tiles report clicks, double clicks, hovers and their menu to the page, each once.
TEST(KyFigureGroupVC, MemberRowIsMadeOfPersonTiles) {
  world().client->setState(4);
  const auto result = groupResult(16, 1400, "row");
  setResult(result);
  KyFaceClusterUtils::setFaceLabelDisplayName("小李", 1401);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // names are read back from the store
  auto group = groupOf(result, 16);
  FoldedGroupPage shown(group, 1200);
  auto& page = shown.page;
  auto& grid = *page.collectionView();
  auto tile = [&](int item) { return dynamic_cast<KyMergeFaceItemVC*>(grid.itemAtIndexPath({0, item})); };
  struct Row {
    int item;
    unsigned type;
    std::optional<std::int32_t> label;
  };
  for (const auto& r : {Row{0, KyMergeFaceItemVC::kAddMemberBox, std::nullopt},
                        Row{1, KyMergeFaceItemVC::kAvatarTile, 1400}, Row{14, KyMergeFaceItemVC::kAvatarTile, 1413},
                        Row{15, KyMergeFaceItemVC::kMoreBox, std::nullopt}}) {
    auto* t = tile(r.item);
    ASSERT_NE(t, nullptr) << r.item;
    EXPECT_EQ(t->itemType(), r.type) << r.item;
    ASSERT_NE(t->model(), nullptr) << r.item;
    EXPECT_EQ(t->model()->figureAvatarLabel(), r.label) << r.item;
    EXPECT_FALSE(t->nameShown()) << r.item;  // names show in the bubble, not under the avatars
  }
  EXPECT_TRUE(tile(0)->addMemberBoxShown());
  EXPECT_EQ(tile(15)->moreText().toStdString(), "全部");
  // Without a name line the avatar fills the square cell less its margins.
  EXPECT_GE(tile(1)->avatarImageView().height(), tile(1)->height() - 2 * KyMergeFaceItemVC::kMargin - 1);

  // A real click on "全部" expands the row once; one on "收起" collapses it.
  QTest::mouseClick(tile(15), Qt::LeftButton, {}, tile(15)->rect().center());
  settle();
  ASSERT_EQ(grid.numberOfItemsInSection(0), 18);
  ASSERT_NE(tile(17), nullptr);
  EXPECT_EQ(tile(17)->moreText().toStdString(), "收起");
  QTest::mouseClick(tile(17), Qt::LeftButton, {}, tile(17)->rect().center());
  settle();
  EXPECT_EQ(grid.numberOfItemsInSection(0), 16);
  EXPECT_TRUE(grid.selectionIndexPaths().empty());  // member tiles never select

  // Hovering a named member shows its name in the bubble; leaving closes it. A nameless member shows none.
  const auto hover = platform::testing::sendHover;
  hover(tile(2), true);
  ASSERT_NE(page.nameBubble(), nullptr);
  hover(tile(2), false);
  EXPECT_EQ(page.nameBubble(), nullptr);
  hover(tile(3), true);
  EXPECT_EQ(page.nameBubble(), nullptr);
  hover(tile(3), false);

  // A double click on a member opens its person page over the group page.
  QTest::mouseDClick(tile(1), Qt::LeftButton, {}, tile(1)->rect().center());
  settle();
  ASSERT_NE(page.personImagesVC(), nullptr);
  EXPECT_TRUE(page.childShown());
  page.personImagesVC()->onGoBack();
  EXPECT_FALSE(page.childShown());

  // A member's menu removes it from the group; the add and more boxes have no menu.
  EXPECT_EQ(grid.delegate()->menuForItem(grid, {0, 0}), nullptr);
  EXPECT_EQ(grid.delegate()->menuForItem(grid, {0, 15}), nullptr);
  auto* menu = grid.delegate()->menuForItem(grid, {0, 1});
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  menu->actions()[1]->trigger();
  settle();
  ASSERT_EQ(group->figureItems().size(), 15u);
  EXPECT_EQ(group->figureItems().front()->figureAvatarLabel(), 1401);
  EXPECT_EQ(page.figureCountLabel().text().toStdString(), "15名成员");
}

TEST(KyFigureGroupItemVC, BoxesOverlayAndMenu) {
  world().client->setState(4);
  const auto result = groupResult(12, 1200, "tile");
  setResult(result);
  struct Del : KyFigureGroupItemVCDelegate {
    bool invalid = false;
    std::shared_ptr<KyFigureGroupModel> opened, removed;
    void onOpenGroupModel(const std::shared_ptr<KyFigureGroupModel>& g) override { opened = g; }
    void onNeedAddFigureItem(const std::shared_ptr<KyFigureGroupModel>&) override {}
    void onRemoveGroupModel(const std::shared_ptr<KyFigureGroupModel>& g) override { removed = g; }
    void onShowSmartCircleBubble(const std::shared_ptr<KyFigureGroupModel>&, const QRect&) override {}
    bool invalidMenuItem() override { return invalid; }
  } del;
  KyFigureGroupItemVC tile;
  tile.resize(120, 140);
  tile.configDelegate(&del);
  struct Row {
    std::size_t persons;
    bool nine;
    bool overlay;
  };
  for (const auto& r : {Row{3, false, false}, Row{5, true, false}, Row{12, true, true}}) {
    tile.updateFigureGroupModel(groupOf(result, r.persons), {0, 2});
    EXPECT_EQ(tile.nineBoxShown(), r.nine) << r.persons;
    EXPECT_EQ(tile.avatarViews().size(), r.nine ? 9u : 4u);
    EXPECT_EQ(!tile.moreBox().isHidden(), r.overlay) << r.persons;
  }
  EXPECT_EQ(tile.figureCountLabel().text().toStdString(), "3");
  // The name is kept exactly as typed in the tile.
  tile.nameTextField().setText("同学 ");
  emit tile.nameTextField().editingFinished();
  EXPECT_EQ(tile.groupModel()->groupName(), "同学 ");
  // Menu: all entries disabled while the page shows a sheet; otherwise they reach the delegate.
  del.invalid = true;
  for (auto* a : tile.menu()->actions()) EXPECT_FALSE(a->isEnabled());
  del.invalid = false;
  auto actions = tile.menu()->actions();
  ASSERT_EQ(actions.size(), 3);
  actions[0]->trigger();
  EXPECT_EQ(del.opened, tile.groupModel());
  actions[2]->trigger();
  EXPECT_EQ(del.removed, tile.groupModel());
  tile.prepareForReuse();
  EXPECT_FALSE(tile.nineBoxShown());
  EXPECT_EQ(tile.pendingOperations(), 0u);
}

// The smart-circle hint points at the second group tile where the grid shows it: the grid places a tile only
// after it was handed out, so the tile's frame is read once it stands there.
TEST(KyFigureGroupItemVC, SmartCircleHintFollowsTheTilesPlace) {
  world().client->setState(4);
  const auto result = groupResult(4, 1250, "hint");
  setResult(result);
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setBool(true, Ky_Preference_NeedCalculateFirstFigureCircle);
  KyFigureModelManager::figureModelManager().configModels();  // a first circle is formed for the user
  defaults.setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  KyDatabaseManager::sharedDB().setObject(0, KyFigureGroupTile::kShownKey);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();  // the tile reads the mark from the store
  struct Del : KyFigureGroupItemVCDelegate {
    std::vector<QRect> hints;
    void onOpenGroupModel(const std::shared_ptr<KyFigureGroupModel>&) override {}
    void onNeedAddFigureItem(const std::shared_ptr<KyFigureGroupModel>&) override {}
    void onRemoveGroupModel(const std::shared_ptr<KyFigureGroupModel>&) override {}
    void onShowSmartCircleBubble(const std::shared_ptr<KyFigureGroupModel>&, const QRect& at) override {
      hints.push_back(at);
    }
    bool invalidMenuItem() override { return false; }
  } del;
  QWidget viewport;
  viewport.resize(900, 400);
  auto* tile = new KyFigureGroupItemVC();
  tile->setParent(&viewport);
  tile->configDelegate(&del);
  tile->updateFigureGroupModel(groupOf(result, 4), {0, 1});  // handed out first ...
  tile->setGeometry(300, 40, 120, 140);                      // ... then placed
  platform::RunLoop::main().runUntil([&] { return !del.hints.empty(); }, 20);
  ASSERT_EQ(del.hints.size(), 1u);
  EXPECT_GE(del.hints[0].left(), 300);
  EXPECT_GE(del.hints[0].top(), 40);
  // Once ever: the next binding shows nothing.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  tile->updateFigureGroupModel(groupOf(result, 4), {0, 1});
  platform::RunLoop::main().runUntil([] { return false; }, 0.2);
  EXPECT_EQ(del.hints.size(), 1u);
}

TEST(KyFigureGroupVC, NameBubbleSizesAndRemovalSheet) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  KyFigureItemNameBubble name(&window, KyFigureItemNameBubble::kNameBubble);
  EXPECT_EQ(name.bubbleWindow()->size(), QSize(74, 29));
  EXPECT_FALSE(name.nameBox().isHidden());
  EXPECT_TRUE(name.smartCircleBox().isHidden());
  KyFigureItemNameBubble hint(&window, KyFigureItemNameBubble::kSmartCircleBubble);
  EXPECT_EQ(hint.bubbleWindow()->size(), QSize(159, 50));
  EXPECT_TRUE(hint.nameBox().isHidden());
  EXPECT_FALSE(hint.smartCircleBox().isHidden());

  world().client->setState(4);
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.clearGroupModels();
  auto group = std::make_shared<KyFigureGroupModel>();
  manager.addGroupModel(group);
  int reloaded = 0;
  KyRemoveFigureGroupVC sheet([&] { ++reloaded; }, &window);
  sheet.updateGroupModel(group);
  sheet.cancelButton().click();
  EXPECT_EQ(manager.groupModels().size(), 1u);
  EXPECT_EQ(reloaded, 0);
  sheet.updateGroupModel(group);
  sheet.removeButton().click();
  EXPECT_TRUE(manager.groupModels().empty());
  EXPECT_EQ(reloaded, 1);
}

TEST(KyFaceClusterViewController, NewGroupTileMakesAGroupOfTheChosenPersons) {
  world().client->setState(4);
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.clearGroupModels();
  setResult(groupResult(4, 1300, "newgroup"));
  KyFaceClusterViewController page(world().client, false);
  page.resize(900, 600);
  page.show();
  settle();
  const auto before = manager.groupModels().size();
  // Nothing chosen: nothing to create.
  auto* sheet = page.openNewGroup();
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(sheet->okButton().isEnabled());
  sheet->okButton().click();
  settle();
  EXPECT_EQ(manager.groupModels().size(), before);
  sheet->reject();
  sheet = page.openNewGroup();
  ASSERT_NE(sheet, nullptr);
  settle();
  for (int item : {2, 0}) QTest::mouseClick(sheet->tileAt(item), Qt::LeftButton, {}, sheet->tileAt(item)->rect().center());
  sheet->okButton().click();
  settle();
  ASSERT_EQ(manager.groupModels().size(), before + 1);
  const auto& members = manager.groupModels().back()->figureItems();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->figureAvatarLabel(), 1302);  // in the order chosen
  EXPECT_EQ(members[1]->figureAvatarLabel(), 1300);

  // The smart-circle hint is one type-1 bubble, kept by the page.
  page.showSmartCircleBubble(QRect(10, 10, 80, 80));
  ASSERT_NE(page.firstCircleBubble(), nullptr);
  EXPECT_EQ(page.firstCircleBubble()->bubbleType(), KyFigureItemNameBubble::kSmartCircleBubble);
  EXPECT_EQ(page.firstCircleBubble()->bubbleWindow()->size(), QSize(159, 50));
  EXPECT_FALSE(page.firstCircleBubble()->smartCircleLabel().isHidden());
  page.firstCircleBubble()->close();
}

TEST(KyFaceClusterMoreItem, ZoomLevelsAndTheme) {
  KyFaceClusterMoreItem item;
  const int before = item.noteLabel().font().pointSize();
  item.setZoomLevel(5);
  EXPECT_EQ(item.noteLabel().font().pointSize(), before);
  struct Row {
    int level, points;
  };
  for (const auto& r : {Row{4, 24}, Row{6, 18}, Row{8, 14}, Row{10, 12}}) {
    item.setZoomLevel(r.level);
    EXPECT_EQ(item.noteLabel().font().pointSize(), r.points) << r.level;
  }
  item.setHiddenCount(11);
  EXPECT_EQ(item.noteLabel().text().toStdString(), "查看全部\n+11");
  item.themeChanged(true);
  EXPECT_NE(item.styleSheet().indexOf("rgb(17,17,17)"), -1);
  item.themeChanged(false);
  EXPECT_NE(item.styleSheet().indexOf("rgb(153,153,153)"), -1);
}
