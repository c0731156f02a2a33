#include "Lumarch/UserInterface/People/KyFigureItemVC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFigureItemPopover.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/UserInterface/People/KyPersonImagesSectionHeader.h"
#include "platform/system/Appearance.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/testsupport/Hover.h"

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

using platform::testing::sendHover;
constexpr auto hover = sendHover;

// A press and release (or a double click's second press) where a user's pointer would be.
void click(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton, bool second = false) {
  QMouseEvent press(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(at),
                    w->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)), button, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// A file that decodes (so a face crop can be cut from it) with a node.
std::shared_ptr<KyFSImageItem> decodableFile(const std::string& name) {
  auto file = makeFile(name);
  QImage img(240, 180, QImage::Format_RGB32);
  img.fill(QColor(200, 120, 60));
  EXPECT_TRUE(img.save(QString::fromStdString(file->fullPath().string()), "JPEG", 90));
  return std::make_shared<KyFSImageItem>(file->fullPath());
}

bool framed(KyFigureItemVC& tile) {
  const QImage shot = tile.avatarView()->grab().toImage();
  return isSelectionBlue(shot.pixelColor(1, shot.height() / 2));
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

// The largest difference of one colour channel between two pictures of one size (256 for different sizes).
int largestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int most = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int col = 0; col < x.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return most;
}

// The tile paints its empty name field's placeholder and its avatar's shade from pictures made once per look:
// what shows must be what a plain field shows in every state, and never an earlier state's picture.
TEST(KyFigureItemVC, CachedPicturesLookLikeThePlainDrawing) {
  world().client->setState(4);
  platform::OperationQueue queue("figureProcessQueue");
  KyFigureItemVC tile;
  tile.resize(140, 190);
  tile.bind(person(705, ""), true, queue, {});
  tile.show();
  QLineEdit plain;
  plain.setFrame(false);
  plain.setAlignment(Qt::AlignCenter);
  plain.show();
  QPalette dark = plain.palette();
  dark.setColor(QPalette::PlaceholderText, QColor(200, 40, 40));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  struct Row {
    const char* what;
    std::function<void(QLineEdit&)> apply;
  } rows[] = {
      {"placeholder", [](QLineEdit&) {}},
      {"another placeholder", [](QLineEdit& f) { f.setPlaceholderText("另一个"); }},
      {"another palette", [&](QLineEdit& f) { f.setPalette(dark); }},
      {"wider", [](QLineEdit& f) { f.setFixedWidth(f.width() + 30); }},
      {"a name", [](QLineEdit& f) { f.setText("阿明"); }},
      {"emptied", [](QLineEdit& f) { f.clear(); }},
      {"no placeholder", [](QLineEdit& f) { f.setPlaceholderText(QString()); }},
  };
  QLineEdit* field = tile.nameLabel();
  plain.setPlaceholderText(field->placeholderText());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.apply(*field);
    row.apply(plain);
    settle();
    plain.resize(field->size());
    plain.setFont(field->font());
    settle();
    EXPECT_LE(largestDifference(field->grab().toImage(), plain.grab().toImage()), 2);
  }

  // The shade and the selection frame follow the avatar's size: a larger tile is framed along its own edge.
  for (const QSize size : {QSize(140, 190), QSize(200, 250), QSize(140, 190)}) {
    SCOPED_TRACE(size.width());
    tile.resize(size);
    for (const bool selected : {true, false}) {
      tile.setSelected(selected);
      settle();
      const QImage shot = tile.avatarView()->grab().toImage();
      EXPECT_EQ(isSelectionBlue(shot.pixelColor(shot.width() - 2, shot.height() / 2)), selected);
      EXPECT_EQ(isSelectionBlue(shot.pixelColor(shot.width() / 2, shot.height() - 2)), selected);
    }
  }
}

// A reused tile shows the pin state of each person it is bound to, whichever it showed before.
TEST(KyFigureItemVC, RebindingShowsEachPersonsPinState) {
  KyFigureItemVC tile;
  for (const bool top : {false, true, true, false, false, true}) {
    SCOPED_TRACE(top);
    tile.prepareForReuse();
    tile.bindPin(top, [] { return true; }, [](bool) {});
    EXPECT_EQ(tile.pinButton()->property("imageName").toString().toStdString(),
              top ? "face_top_person" : "face_add_to_top_person");
    EXPECT_FALSE(tile.pinButton()->icon().isNull());
    EXPECT_TRUE(tile.pinButton()->text().isEmpty());
    EXPECT_EQ(tile.pinButton()->toolTip().toStdString(), top ? "从常用人物移除" : "添加到常用人物");
  }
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
  EXPECT_EQ(tile()->nameLabel()->text().toStdString(), "阿明") << "the name shows while faces are analysed";
  // The service reports the end of the analysis without a new result: the tile bound before takes names now.
  world().client->setState(4);
  settle();
  EXPECT_FALSE(tile()->nameLabel()->isReadOnly());
  EXPECT_EQ(tile()->nameLabel()->text().toStdString(), "阿明");
  world().client->setState(2);
  settle();
  EXPECT_TRUE(tile()->nameLabel()->isReadOnly());
  EXPECT_EQ(tile()->nameLabel()->text().toStdString(), "阿明");
}

TEST(KyFigureItemVC, SingleImageAndNewForms) {
  world().client->setState(4);
  KyFaceClusterUtils::setFaceLabelDisplayName("阿华", 740);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  platform::OperationQueue queue("figureProcessQueue");
  queue.setSuspended(true);  // the texts are the point here, not the crops
  auto stray = image(makeFile("single-743.jpg"), faces({743}, 1), 743);
  stray->setUsingFaceIndex(4);  // beyond its one label
  struct Row {
    const char* what;
    std::shared_ptr<KyImageItemModel> model;
    std::int64_t total;
    std::string name;  // empty: the placeholder shows
    std::string count;
    std::optional<std::int32_t> label;
  } rows[] = {
      {"named person, second face", image(makeFile("single-740.jpg"), faces({741, 740}, 2), 740), 12, "阿华", "12张", 740},
      {"no stored name", image(makeFile("single-742.jpg"), faces({742}, 1), 742), 1, "", "1张", 742},
      {"face index outside the labels", stray, 3, "", "3张", std::nullopt},
  };
  KyFigureItemVC tile;
  tile.resize(140, 190);
  tile.show();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The tile showed a pinned person before: the single-image form has no pin, not even on hover.
    tile.bind(person(744, "旧人"), true, queue, [](std::int32_t, const std::string&) { ADD_FAILURE() << "renamed"; });
    tile.bindPin(true, [] { return true; }, [](bool) { ADD_FAILURE() << "pinned"; });
    ASSERT_TRUE(tile.pinButton()->isVisible());
    tile.setImageModel(row.model, row.total, queue);
    settle();
    EXPECT_EQ(tile.imageModel(), row.model);
    EXPECT_EQ(tile.figureLabel(), row.label);
    EXPECT_EQ(tile.nameLabel()->text().toStdString(), row.name);
    EXPECT_EQ(tile.nameLabel()->placeholderText().toStdString(), "添加昵称");
    EXPECT_TRUE(tile.nameLabel()->isReadOnly());
    EXPECT_EQ(tile.countLabel()->text().toStdString(), row.count);
    EXPECT_FALSE(tile.pinButton()->isVisible());
    hover(&tile, true);
    EXPECT_FALSE(tile.pinButton()->isVisible());
    hover(&tile, false);
  }

  // The "new" form: the "newphotos" picture, no count and nobody's name, wherever the tile was before.
  tile.updateNewFigureVC();
  settle();
  EXPECT_EQ(tile.imageModel(), nullptr);
  EXPECT_EQ(tile.figureLabel(), std::nullopt);
  EXPECT_TRUE(tile.countLabel()->text().isEmpty());
  EXPECT_TRUE(tile.nameLabel()->text().isEmpty());
  EXPECT_TRUE(tile.nameLabel()->placeholderText().isEmpty());
  EXPECT_FALSE(tile.pinButton()->isVisible());
  EXPECT_EQ(tile.avatarView()->pixmap().size(), KyMergeFaceItemVC::newPhotosImage().size());
  // Its picture in a grab of the tile: a drawn person (not an empty or flat avatar), its own in each appearance.
  std::vector<QImage> looks;
  for (const bool dark : {false, true}) {
    platform::Appearance::shared().setDark(dark);
    tile.updateNewFigureVC();
    settle();
    const QImage shot = tile.avatarView()->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2) {
      for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y) & 0xf0f0f0f0);
    }
    EXPECT_GT(colours.size(), 3u) << (dark ? "dark" : "light");
    looks.push_back(shot);
  }
  platform::Appearance::shared().setDark(false);
  EXPECT_NE(looks[0], looks[1]);
  // A person again brings the placeholder back.
  tile.setImageModel(rows[1].model, 1, queue);
  EXPECT_EQ(tile.nameLabel()->placeholderText().toStdString(), "添加昵称");
  queue.cancelAllOperations();
  queue.setSuspended(false);
  runUntil([&] { return queue.operationCount() == 0; });
}

TEST(KyFigureItemVC, LateAvatarOfAnEarlierImageNeverLands) {
  world().client->setState(4);
  platform::OperationQueue queue("figureProcessQueue");
  queue.setSuspended(true);  // every crop waits until the tiles have moved on
  static int run = 0;  // a file of its own each run: its crop is not cached yet
  auto face = image(decodableFile("late-750-" + std::to_string(++run) + ".jpg"), faces({750}, 1), 750);
  auto blank = image(makeFile("late-751.jpg"), faces({751}, 1), 751);  // does not decode: no crop of its own
  struct Row {
    const char* what;
    std::function<void(KyFigureItemVC&)> moveOn;
    bool avatarEmpty;  // else the "new" form's picture
  } rows[] = {
      {"another image", [&](KyFigureItemVC& t) { t.setImageModel(blank, 1, queue); }, true},
      {"reused", [](KyFigureItemVC& t) { t.prepareForReuse(); }, true},
      {"new form", [](KyFigureItemVC& t) { t.updateNewFigureVC(); }, false},
  };
  std::vector<std::unique_ptr<KyFigureItemVC>> tiles;
  std::vector<qint64> before;
  for (const auto& row : rows) {
    tiles.push_back(std::make_unique<KyFigureItemVC>());
    tiles.back()->setImageModel(face, 2, queue);
    ASSERT_TRUE(tiles.back()->avatarView()->pixmap().isNull());  // nothing cached yet: the crop is queued
    row.moveOn(*tiles.back());
    before.push_back(tiles.back()->avatarView()->pixmap().cacheKey());
  }
  KyFigureItemVC kept;  // keeps the image: its crop lands
  kept.setImageModel(face, 2, queue);
  queue.setSuspended(false);
  ASSERT_TRUE(runUntil([&] { return queue.operationCount() == 0 && !kept.avatarView()->pixmap().isNull(); }));
  settle();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(tiles[i]->avatarView()->pixmap().isNull(), rows[i].avatarEmpty);
    EXPECT_EQ(tiles[i]->avatarView()->pixmap().cacheKey(), before[i]);
  }
  // The crop is cached now: the next tile shows it at once, with nothing queued.
  queue.setSuspended(true);
  KyFigureItemVC next;
  next.setImageModel(face, 2, queue);
  EXPECT_FALSE(next.avatarView()->pixmap().isNull());
  EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(KyFigureItemVC, HighlightFramesLikeSelectionAndThePinPopsDown) {
  world().client->setState(4);
  platform::OperationQueue queue("figureProcessQueue");
  KyFigureItemVC tile;
  tile.resize(140, 190);
  tile.bind(person(760, "小光"), true, queue, {});
  tile.show();
  settle();
  EXPECT_GT(tile.avatarViewHeight(), 0);
  EXPECT_LT(tile.avatarViewHeight(), tile.height());
  struct Row {
    int state;
    bool selected, framed;
  } rows[] = {{KyFigureItemVC::kHighlightNone, false, false},          {KyFigureItemVC::kHighlightForSelection, false, true},
              {KyFigureItemVC::kHighlightForDeselection, false, false}, {KyFigureItemVC::kHighlightForDeselection, true, true},
              {KyFigureItemVC::kHighlightAsDropTarget, false, false},   {KyFigureItemVC::kHighlightNone, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "state " << row.state << " selected " << row.selected);
    tile.setSelected(row.selected);
    tile.setHighlightState(row.state);
    EXPECT_EQ(framed(tile), row.framed);
  }

  // The pop-down: from the pin button's height above the view's place down to it, 0.2 s, easing out.
  QWidget host;
  auto* view = new QWidget(&host);
  view->setGeometry(10, 40, 30, 30);
  const int lift = tile.pinButton()->height();
  ASSERT_GT(lift, 0);
  QPointer<QPropertyAnimation> first = tile.popDownAnimation(view);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->objectName().toStdString(), "scaleY");
  EXPECT_EQ(first->duration(), 200);
  EXPECT_EQ(first->startValue().toPoint(), QPoint(10, 40 - lift));
  EXPECT_EQ(first->endValue().toPoint(), QPoint(10, 40));
  EXPECT_GT(first->easingCurve().valueForProgress(0.5), 0.6);  // most of the way by half time
  first->setCurrentTime(0);
  EXPECT_EQ(view->pos(), QPoint(10, 40 - lift));
  // A second pop half-way through the first still ends at the view's place, not where the first had got to.
  first->setCurrentTime(100);
  QPointer<QPropertyAnimation> second = tile.popDownAnimation(view);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->endValue().toPoint(), QPoint(10, 40));
  EXPECT_EQ(second->startValue().toPoint(), QPoint(10, 40 - lift));
  second->setCurrentTime(200);
  EXPECT_EQ(view->pos(), QPoint(10, 40));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(tile.popDownAnimation(nullptr), nullptr);
}

TEST(KyPersonImagesSectionHeader, TitleAndCountOnTheirOwnAndOnThePersonPage) {
  KyPersonImagesSectionHeader header;
  header.resize(600, 44);
  struct Row {
    std::string title;
    unsigned count;
    const char* countText;
  } rows[] = {{"2024年05月", 12, "12项"}, {"单人照", 1, "1项"}, {"", 0, "0项"}};  // the last: a reused header
  for (const auto& row : rows) {
    SCOPED_TRACE(row.countText);
    header.updateHeaderTitle(row.title, row.count);
    EXPECT_EQ(header.titleLabel()->text().toStdString(), row.title);
    EXPECT_EQ(header.countLabel()->text().toStdString(), row.countText);
    if (!row.title.empty()) {
      EXPECT_GT(header.countLabel()->x(), header.titleLabel()->geometry().right());
    }
  }

  // The person page heads each image section with its title and image count.
  KyPersonImages images;
  for (int i = 0; i < 3; ++i)
    images.push_back(image(makeFile("hdr-" + std::to_string(i) + ".jpg"), faces(i == 2 ? std::vector<std::int64_t>{770, 1, 2}
                                                                                            : std::vector<std::int64_t>{770},
                                                                                  i == 2 ? 3 : 1),
                           770));
  KyFaceClusterPersonImagesVC page(world().client, nullptr);
  page.view()->resize(900, 600);
  page.view()->show();
  page.updatePersonImages(images);
  page.selectSortType(KyPersonPageModel::kByPersonCount);
  settle();
  auto* grid = page.collectionView();
  ASSERT_GE(grid->numberOfSections(), 2);  // the related persons may follow
  const std::pair<const char*, const char*> expected[] = {{"单人照", "2项"}, {"2~5人", "1项"}};
  for (int s = 0; s < 2; ++s) {
    auto* h = dynamic_cast<KyPersonImagesSectionHeader*>(
        grid->supplementaryView(platform::kCollectionElementKindSectionHeader, {s, 0}));
    ASSERT_NE(h, nullptr) << s;
    EXPECT_EQ(h->titleLabel()->text().toStdString(), expected[s].first);
    EXPECT_EQ(h->countLabel()->text().toStdString(), expected[s].second);
  }
}
