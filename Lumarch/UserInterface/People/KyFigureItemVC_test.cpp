#include "Lumarch/UserInterface/People/KyFigureItemVC.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFigureItemPopover.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/KyCollectionView.h"

using namespace facetest;

namespace {

std::shared_ptr<KyFigureItemModel> person(std::int64_t label, const std::string& name) {
  auto model = std::make_shared<KyFigureItemModel>(
      KyPersonImages{image(makeFile("tile-" + std::to_string(label) + ".jpg"), faces({label}, 1), label)});
  KyFaceClusterUtils::setFaceLabelDisplayName(name, static_cast<std::int32_t>(label));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  return model;
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool isSelectionBlue(QColor c) { return c.blue() > 200 && c.red() < 80 && c.green() > 100 && c.green() < 190; }

void hover(QWidget* w, bool in) {
  if (in) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
  }
}

// A press and release (or a double click's second press) where a user's pointer would be.
void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool second = false) {
  QMouseEvent press(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(at),
                    w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

}  // namespace

TEST(KyFigureItemVC, CheckBoxAndSelectionFrame) {
  world().client->setState(4);
  platform::OperationQueue queue("figureProcessQueue");
  KyFigureItemVC tile;
  tile.resize(140, 190);
  tile.bind(person(700, "小红"), true, queue, {});
  tile.show();
  settle();
  struct Row {
    const char* what;
    bool checkBox, selected;
  } rows[] = {{"plain", false, false}, {"selected", false, true}, {"choosing", true, false},
              {"chosen", true, true},  {"plain again", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    tile.setShowCheckBox(row.checkBox);
    tile.setSelected(row.selected);
    settle();
    EXPECT_EQ(tile.checkBox()->isVisible(), row.checkBox);
    // Name and count give way to the check box, and come back when choosing ends.
    EXPECT_EQ(tile.nameLabel()->isVisible(), !row.checkBox);
    EXPECT_EQ(tile.countLabel()->isVisible(), !row.checkBox);
    EXPECT_EQ(tile.nameLabel()->text().toStdString(), "小红");
    auto* avatar = tile.checkBox()->parentWidget();
    const QImage shot = avatar->grab().toImage();
    EXPECT_EQ(isSelectionBlue(shot.pixelColor(1, shot.height() / 2)), row.selected);
    if (row.checkBox) {
      // Inside the box, clear of the tick: blue when checked, white when not.
      const QPoint inBox = tile.checkBox()->geometry().topLeft() + QPoint(5, 15);
      const QColor c = shot.pixelColor(inBox);
      if (row.selected) {
        EXPECT_TRUE(isSelectionBlue(c)) << c.name().toStdString();
      } else {
        EXPECT_GT(c.lightness(), 220) << c.name().toStdString();
      }
    }
  }
  // A reused tile keeps no frame and no person.
  tile.setSelected(true);
  tile.prepareForReuse();
  const QImage shot = tile.checkBox()->parentWidget()->grab().toImage();
  EXPECT_FALSE(isSelectionBlue(shot.pixelColor(1, shot.height() / 2)));
  EXPECT_TRUE(tile.nameLabel()->text().isEmpty());
}

TEST(KyFigureItemVC, NamePopoverShowsWhatTheTileHides) {
  world().client->setState(4);
  platform::OperationQueue queue("figureProcessQueue");
  const std::string longName = "Alexandra Konstantinopoulou-Villanueva de la Fuente";
  struct Row {
    const char* what;
    std::string name;
    bool checkBox;
    std::string shown;  // empty: no bubble
  } rows[] = {
      {"short name shown whole", "Li", false, ""},
      {"name cut by its field", longName, false, longName},
      {"choosing hides the name", "Li", true, "Li"},
      {"no name: nothing to show", "", true, ""},
  };
  std::int64_t label = 710;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    KyFigureItemVC tile;
    tile.resize(140, 190);
    tile.bind(person(label++, row.name), true, queue, {});
    tile.setShowCheckBox(row.checkBox);
    tile.show();
    settle();
    // Shown alone, the tile's window gives its field the focus: the bubble waits while a name may be typed,
    // and comes once Return ends the edit.
    tile.nameLabel()->setFocus();
    hover(&tile, true);
    if (!row.checkBox) {
      EXPECT_EQ(tile.popover(), nullptr);
    }
    hover(&tile, false);
    QKeyEvent enterKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(tile.nameLabel(), &enterKey);
    EXPECT_FALSE(tile.nameLabel()->hasFocus());
    hover(&tile, true);
    if (row.shown.empty()) {
      EXPECT_EQ(tile.popover(), nullptr);
      continue;
    }
    ASSERT_NE(tile.popover(), nullptr);
    EXPECT_EQ(tile.popover()->nameLabel()->text().toStdString().substr(0, 5), row.shown.substr(0, 5));
    // Under the avatar, on the system blue.
    EXPECT_GE(tile.popover()->geometry().top(), tile.mapToGlobal(QPoint(0, 0)).y());
    const QImage bubble = tile.popover()->grab().toImage();
    EXPECT_EQ(bubble.pixelColor(bubble.width() / 2, 2), QColor(0, 122, 255));
    hover(&tile, false);
    EXPECT_EQ(tile.popover(), nullptr);
    // Leaving choosing closes it too.
    hover(&tile, true);
    tile.setShowCheckBox(!row.checkBox);
    EXPECT_EQ(tile.popover(), nullptr);
  }
}

TEST(KyFaceClusterViewController, ChoosingPersonsWithCheckBoxes) {
  auto& manager = KyFigureModelManager::figureModelManager();
  manager.clearGroupModels();
  platform::UserDefaults::standardUserDefaults().setBool(false, Ky_Preference_NeedCalculateFirstFigureCircle);
  world().client->setState(4);
  world().client->setIsPending(false);
  std::vector<KyPersonImages> result;
  for (std::int64_t l = 0; l < 12; ++l)
    result.push_back({image(makeFile("choose-" + std::to_string(l) + ".jpg"), faces({l}, 1), l)});
  setResult(result);
  KyFaceClusterViewController page(world().client, false);
  int opened = 0;
  KyFaceClusterViewController::Seams seams;
  seams.openPersonImages = [&](const KyPersonImages&) { ++opened; };
  page.setSeams(seams);
  page.resize(1100, 1200);
  page.show();
  settle();
  auto& grid = page.collectionView();
  ASSERT_EQ(grid.numberOfSections(), 3);
  ASSERT_GT(grid.numberOfItemsInSection(2), 2);
  auto tile = [&](platform::IndexPath p) { return dynamic_cast<KyFigureItemVC*>(grid.itemAtIndexPath(p)); };
  auto at = [&](platform::IndexPath p) { return grid.viewportRectForItem(p).center(); };
  auto* viewport = grid.viewport();

  // Enter through the choose button: every person tile shows an empty check box.
  ASSERT_TRUE(page.chooseButton().isVisible());
  EXPECT_EQ(page.chooseButton().text().toStdString(), "选择");
  page.chooseButton().click();
  settle();
  ASSERT_TRUE(page.checkBoxMode());
  EXPECT_EQ(page.chooseButton().text().toStdString(), "完成");
  EXPECT_EQ(page.chooseLabel().text().toStdString(), "已选择 0 人");
  for (platform::IndexPath p : {platform::IndexPath{1, 0}, platform::IndexPath{2, 1}}) {
    ASSERT_NE(tile(p), nullptr);
    EXPECT_TRUE(tile(p)->checkBox()->isVisible());
    EXPECT_FALSE(tile(p)->nameLabel()->isVisible());
  }

  // A click checks one person without unchecking the others; a second click unchecks it.
  click(viewport, at({2, 0}));
  click(viewport, at({1, 0}));
  click(viewport, at({2, 1}));
  click(viewport, at({2, 1}));
  using Set = std::set<platform::IndexPath>;
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{1, 0}, {2, 0}}));
  EXPECT_EQ(page.chooseLabel().text().toStdString(), "已选择 2 人");
  // A double click is two clicks: it opens nobody.
  click(viewport, at({2, 2}));
  click(viewport, at({2, 2}), Qt::LeftButton, true);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{1, 0}, {2, 0}}));
  // The new-group tile is not chosen (and opens no sheet); a click beside the tiles keeps the checks.
  click(viewport, at({0, 0}));
  EXPECT_FALSE(page.sheetShown());
  click(viewport, QPoint(viewport->width() - 3, viewport->height() - 3));
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{1, 0}, {2, 0}}));
  settle();
  const QImage shot = page.grab().toImage();
  shot.save(QString::fromStdString((home().home() / "people-choosing.png").string()));
  const QPoint box = tile({2, 0})->checkBox()->mapTo(&page, QPoint(5, 15));
  EXPECT_TRUE(isSelectionBlue(shot.pixelColor(box))) << shot.pixelColor(box).name().toStdString();

  // The checks feed the tile menu: two persons offer a new figure group.
  auto* menu = grid.delegate()->menuForItem(grid, {2, 0});
  ASSERT_NE(menu, nullptr);
  bool offersGroup = false;
  for (auto* a : menu->actions()) offersGroup |= a->text().toStdString() == "创建人物分组";
  EXPECT_TRUE(offersGroup);

  // A rebuild of the lists (a new result from the service) keeps the checked persons checked.
  const auto checkedLabel = *page.pageModel().figureAt({2, 0})->figureAvatarLabel();
  page.configFaceClusterImageModels();
  settle();
  ASSERT_TRUE(page.checkBoxMode());
  bool stillChecked = false;
  for (auto p : grid.selectionIndexPaths())
    stillChecked |= page.pageModel().figureAt({p.section, p.item})->figureAvatarLabel() == checkedLabel;
  EXPECT_TRUE(stillChecked);
  EXPECT_EQ(grid.selectionIndexPaths().size(), 2u);

  // Escape leaves: names come back, the chosen persons stay selected.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&grid, &escape);
  settle();
  EXPECT_FALSE(page.checkBoxMode());
  EXPECT_EQ(page.chooseButton().text().toStdString(), "选择");
  EXPECT_FALSE(page.chooseLabel().isVisible());
  EXPECT_FALSE(tile({2, 0})->checkBox()->isVisible());
  EXPECT_TRUE(tile({2, 0})->nameLabel()->isVisible());
  EXPECT_EQ(grid.selectionIndexPaths().size(), 2u);
  // Out of choosing a click selects one person again, and a double click opens it.
  click(viewport, at({2, 3}));
  EXPECT_EQ(grid.selectionIndexPaths(), (Set{{2, 3}}));
  click(viewport, at({2, 3}), Qt::LeftButton, true);
  settle();
  EXPECT_EQ(opened, 1);
  page.gobackToList();

  // Opening a person ends choosing, and the choose button waits for the return; so does a change of mode.
  ASSERT_TRUE(page.setCheckBoxMode(true));
  grid.delegate()->didDoubleClickItem(grid, {2, 4});
  EXPECT_EQ(opened, 2);
  EXPECT_FALSE(page.checkBoxMode());
  EXPECT_FALSE(page.chooseButton().isVisible());
  EXPECT_FALSE(page.setCheckBoxMode(true));
  page.gobackToList();
  EXPECT_TRUE(page.chooseButton().isVisible());
  ASSERT_TRUE(page.setCheckBoxMode(true));
  page.updateDisplayMode(KyPeoplePageModel::kPersonListMode);
  EXPECT_FALSE(page.checkBoxMode());
}

TEST(KyFaceClusterViewController, NamesBecomeEditableWhenTheAnalysisEnds) {
  KyFigureModelManager::figureModelManager().clearGroupModels();
  world().client->setState(4);
  auto named = person(730, "阿明");
  world().client->setState(2);
  world().client->setIsPending(false);
  setResult(std::vector<KyPersonImages>{named->imageModelList()});
  KyFaceClusterViewController page(world().client, false);
  page.resize(900, 700);
  page.show();
  settle();
  auto& grid = page.collectionView();
  auto tile = [&] {
    for (auto* item : grid.visibleItems())
      if (auto* t = dynamic_cast<KyFigureItemVC*>(item)) return t;
    return static_cast<KyFigureItemVC*>(nullptr);
  };
  ASSERT_NE(tile(), nullptr);
  EXPECT_TRUE(tile()->nameLabel()->isReadOnly());
  // The service reports the end of the analysis without a new result: the tile bound before takes names now.
  world().client->setState(4);
  settle();
  EXPECT_FALSE(tile()->nameLabel()->isReadOnly());
  EXPECT_EQ(tile()->nameLabel()->text().toStdString(), "阿明");
  world().client->setState(2);
  settle();
  EXPECT_TRUE(tile()->nameLabel()->isReadOnly());
}
