/*
 * Drives a real, shown settings panel with synthetic mouse and key events and checks what the user
 * sees, what the editor hears and what reaches the people database. The fixture writes a
 * play-style list to disk, points the shared style source at it, and only then builds the panel
 * with a recording delegate. A typical test hands the panel a document and perhaps people, lets
 * queued events run with settle(), acts, settles again and compares cells, pixels, stored names
 * and recorded calls. The style source, the face world, the database and the application palette
 * are shared by the whole process, so each setup writes its style list and client state again, and
 * tests with people use label ranges of their own.
 */
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingViewController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/NotificationCenter.h"

namespace fs = std::filesystem;
using namespace facetest;

namespace {

// Runs several passes because handling one event may post others, such as a layout after a reload.
// It does not wait for worker threads, so a test must not depend on a background result having
// arrived.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Typing as the user does (any script): one key event per character.
void typeText(QWidget* field, const QString& text) {
  // The key code is 0, so the field can take the character only from the event's text, which is
  // what lets Chinese names be typed without a key for each sign. The loop walks UTF-16 units, so
  // a character outside the basic plane would arrive as two events.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
  }
}

struct Style {
  std::int64_t id;
  std::string title;
  QColor cover;
};

// A play-style list in its own resource folder: the plist and one folder per style with its cover picture.
class StyleList {
 public:
  explicit StyleList(const std::string& name) : root_(home().home() / "styles" / name) {}
  // Replaces the list on disk and redirects the shared style source to it, but posts no
  // notification: a panel that already exists must be told separately. The order of `styles`
  // becomes the order of the cells. Titles go into the XML unescaped, so they must not contain &
  // or <.
  void write(const std::vector<Style>& styles, std::int64_t defaultId) {
    fs::create_directories(root_);
    std::string content;
    for (const Style& s : styles) {
      const fs::path folder = root_ / ("style" + std::to_string(s.id));
      fs::create_directories(folder);
      QImage cover(120, 90, QImage::Format_RGB32);
      cover.fill(s.cover);
      cover.save(QString::fromStdString((folder / "cover_image.png").string()));
      content += "<dict><key>id</key><integer>" + std::to_string(s.id) + "</integer><key>title</key><string>" +
                 s.title + "</string><key>template_path</key><string>style" + std::to_string(s.id) +
                 "</string><key>music_path</key><string>music.m4a</string></dict>";
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the folder is handed over for reading.
    std::ofstream(root_ / "SlideShowEffect.plist", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>content</key><array>"
        << content << "</array><key>defaultSelected</key><integer>" << defaultId << "</integer></dict></plist>";
    KySlideShowEffectDefaultDatas::sharedInstance().setFoldersForTesting({}, root_);
  }

 private:
  fs::path root_;
};

// Each cover has a colour of its own, so a grabbed pixel tells which picture was drawn. Tests
// address cells by position in this list: cell 0 is style 1, cell 1 is 1401 and cell 2 is 1408.
const std::vector<Style> kThreeStyles = {
    {1, "原片", QColor(200, 40, 40)}, {1401, "温馨", QColor(40, 200, 40)}, {1408, "清新", QColor(40, 40, 200)}};

// Keeps one string per message in order of arrival, so comparing the whole vector also catches a
// message sent twice or one that should not have come.
struct RecordingEditor : KySlideEditSettingViewDelegate {
  std::vector<std::string> calls;
  void editViewChangeToNoneDesign() override { calls.push_back("none"); }
  void editViewChangeToFirstDesign() override { calls.push_back("first"); }
  void editViewChangeToAllDesign() override { calls.push_back("all"); }
  void editViewChangeToLastDesign() override { calls.push_back("last"); }
  void animateStyleChanged(std::int64_t id) override { calls.push_back("style " + std::to_string(id)); }
};

class SettingsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world();
    world().client->setState(4);
    // The list has to be in place before the panel is built; after that the panel picks up a new
    // one only through the notification.
    styles_.write(kThreeStyles, 1401);
    panel_ = std::make_shared<KySlideEditSettingViewController>();
    panel_->setDelegate(&editor_);
    panel_->view()->resize(KySlideEditSettingViewController::kPanelWidth, 700);
    panel_->view()->show();
    settle();
  }
  // The recorder is detached first, so nothing the panel does while it is being destroyed can
  // reach `editor_`.
  void TearDown() override {
    panel_->setDelegate(nullptr);
    panel_.reset();
  }

  std::shared_ptr<KySlideShowData> document(std::int64_t style, std::int32_t signType) {
    auto doc = std::make_shared<KySlideShowData>();
    doc->setSlideAnimateType(style);
    doc->setSignType(signType);
    return doc;
  }

  // Null when the grid has no cell at that position or the cell is of another class, as the face
  // panel's is.
  KySlideEditSettingPlayStyleCollectionViewItem* styleCell(int item) {
    return dynamic_cast<KySlideEditSettingPlayStyleCollectionViewItem*>(
        panel_->collectionView()->itemAtIndexPath({0, item}));
  }

  // Sends the click to the viewport in viewport coordinates, so the grid's own hit testing and
  // selection rules run. The ASSERT leaves only this helper; the calling test goes on after a
  // failure.
  void clickCell(int section, int item) {
    auto* view = panel_->collectionView();
    const QRect r = view->viewportRectForItem({section, item});
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    settle();
  }

  // `n` people, each on a photo of their own (without a face picture the panel can cut).
  std::vector<KyFaceLabelItem> people(std::int32_t base, int n) {
    // Labels run upwards from `base` while the counts fall, so the list already has the order the
    // panel expects: people(4000, 3) gives labels 4000, 4001 and 4002 with counts 3, 2 and 1.
    // Choose a base that no other test uses, because names are stored by label in the shared
    // database.
    std::vector<KyFaceLabelItem> out;
    for (int i = 0; i < n; ++i) {
      KyFaceLabelItem item;
      item.faceLabel = base + i;
      item.imageModel = image(makeFile("person-" + std::to_string(base + i) + ".jpg"), faces({base + i}, 1), base + i);
      item.labelShowCount = n - i;
      out.push_back(item);
    }
    return out;
  }

  StyleList styles_{"three"};
  RecordingEditor editor_;
  std::shared_ptr<KySlideEditSettingViewController> panel_;
};

TEST(KySlideShowEditSettingSectionControl, EachTypeAnswersItsGeometry) {
  struct Row {
    int type;
    int sectionType;
    platform::LayoutSize header, item;
    platform::EdgeInsets inset;
  };
  // Types 1 and 2 have one item even without a data source, since each is a single cell holding a
  // whole panel. The play-style insets leave 300 - 30 - 30 = 240 points, enough for two cells of
  // 110 and a gap of 20. An unknown type such as 9 still yields an object, with section type -1
  // and no size.
  const Row rows[] = {
      {0, 0, {300, 33}, {110, 110}, {0, 30, 24, 30}},
      {1, 1, {0, 0}, {300, 168}, {0, 0, 0, 0}},
      {2, 2, {0, 0}, {300, 305}, {0, 0, 10, 0}},
      {9, -1, {0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    auto section = KySlideShowEditSettingSectionControl::createSettingItemType(row.type);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->sectionType(), row.sectionType);
    EXPECT_EQ(section->referenceSizeForHeader(), row.header);
    EXPECT_EQ(section->sizeForItemAtIndexPath({0, 0}), row.item);
    const auto inset = section->inset();
    EXPECT_EQ(inset.top, row.inset.top);
    EXPECT_EQ(inset.left, row.inset.left);
    EXPECT_EQ(inset.bottom, row.inset.bottom);
    EXPECT_EQ(inset.right, row.inset.right);
    // Without a data source a section knows no styles and no panels.
    EXPECT_EQ(section->numberOfItems(), row.type == 1 || row.type == 2 ? 1 : 0);
    EXPECT_EQ(section->facePanelViewForDataSource(), nullptr);
    EXPECT_TRUE(section->playStyleDataForDataSource().empty());
  }
}

TEST_F(SettingsPanelTest, ThreeStylesWithoutPeopleMakeOneSectionWithTheDocumentsStyleMarked) {
  panel_->updateUserData(document(1408, 1));
  settle();
  ASSERT_EQ(panel_->itemTypeArray().size(), 1u);
  EXPECT_EQ(panel_->itemTypeArray()[0]->sectionType(), KySlideShowEditSettingSectionControl::kPlayStyle);
  auto* view = panel_->collectionView();
  ASSERT_EQ(view->numberOfSections(), 1);
  EXPECT_EQ(view->numberOfItemsInSection(0), 3);
  EXPECT_EQ(view->viewportRectForItem({0, 0}).size(), QSize(110, 110));
  EXPECT_EQ(view->viewportRectForItem({0, 0}).left(), 30);
  ASSERT_TRUE(view->supplementaryView(platform::kCollectionElementKindSectionHeader, {0, 0}));
  EXPECT_EQ(view->supplementaryView(platform::kCollectionElementKindSectionHeader, {0, 0})->height(), 33);
  EXPECT_EQ(panel_->sectionControlAtIndex(1), nullptr);

  for (int i = 0; i < 3; ++i) {
    auto* cell = styleCell(i);
    ASSERT_TRUE(cell) << i;
    ASSERT_TRUE(cell->effectData());
    EXPECT_EQ(cell->titleLabel()->text().toStdString(), kThreeStyles[static_cast<std::size_t>(i)].title);
    EXPECT_FALSE(cell->itemImageView()->image().isNull()) << "cover of style " << i;
    EXPECT_EQ(cell->itemImageView()->borderWidth(), i == 2 ? 2.0 : 0.0) << i;
  }

  // The marked picture's edge is the blue border, its middle the cover; the panel's ground is (26, 26, 27).
  const QImage shot = view->viewport()->grab().toImage();
  const QRect marked = view->viewportRectForItem({0, 2});
  const QRect plain = view->viewportRectForItem({0, 1});
  // Samples the leftmost column of the marked cell, where the border covers the picture. The cover
  // alone, (40, 40, 200), would fail all three bounds below, so passing them proves that the
  // border was drawn over it.
  const QColor border = shot.pixelColor(marked.left(), marked.top() + 20);
  EXPECT_LT(border.red(), 40);
  EXPECT_GT(border.blue(), 200);
  EXPECT_GT(border.green(), 110);
  // The same spot on an unmarked cell shows its cover right up to the edge.
  EXPECT_EQ(shot.pixelColor(plain.left(), plain.top() + 20), QColor(40, 200, 40));
  EXPECT_EQ(shot.pixelColor(marked.center().x(), marked.top() + 40), QColor(40, 40, 200));
  // Five points from the left lies within the section's inset of 30, so no cell can cover this
  // pixel.
  EXPECT_EQ(shot.pixelColor(5, view->viewport()->height() - 5), QColor(26, 26, 27));
}

// The style names and the "播放风格" header read light on the panel's dark ground as the grid draws them: a label in
// the grid takes the grid's text role, which the program's palette makes dark.
TEST_F(SettingsPanelTest, StyleNamesAndTheirHeaderReadLightInsideTheGrid) {
  // The palette belongs to the whole application, so the old one is kept here and put back at the
  // end for the tests that follow.
  const QPalette before = QApplication::palette();
  QPalette light = before;
  light.setColor(QPalette::Text, QColor(51, 51, 51));
  light.setColor(QPalette::WindowText, QColor(51, 51, 51));
  QApplication::setPalette(light);
  panel_->updateUserData(document(1408, 1));
  settle();
  auto* view = panel_->collectionView();
  const QImage shot = view->viewport()->grab().toImage();
  // Counts the light pixels within a widget's area of the grabbed picture. Only light text can
  // pass the limit of 170: the dark palette text has lightness 51, the ground about 26, and each
  // cover 120, as in (200 + 40) / 2.
  auto brightIn = [&](QWidget* w) {
    const QRect r(w->mapTo(view->viewport(), QPoint(0, 0)), w->size());
    int bright = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) bright += shot.pixelColor(x, y).lightness() > 170;
    return bright;
  };
  auto* header = view->supplementaryView(platform::kCollectionElementKindSectionHeader, {0, 0});
  ASSERT_TRUE(header);
  auto* title = header->findChild<QLabel*>("playStyleHeaderTitle");
  ASSERT_TRUE(title);
  EXPECT_GT(brightIn(title), 20);
  for (int i = 0; i < 3; ++i) EXPECT_GT(brightIn(styleCell(i)->titleLabel()), 20) << i;
  QApplication::setPalette(before);
}

TEST_F(SettingsPanelTest, ChoosingAStyleTellsTheEditorOnceAndMovesTheMark) {
  panel_->updateUserData(document(1401, 1));
  settle();
  // Cell 2 holds style 1408 while the document uses 1401, so this is a real change and must be
  // reported by style id, not by cell number.
  clickCell(0, 2);
  EXPECT_EQ(editor_.calls, std::vector<std::string>{"style 1408"});
  EXPECT_EQ(styleCell(2)->itemImageView()->borderWidth(), 2.0);
  EXPECT_EQ(styleCell(1)->itemImageView()->borderWidth(), 0.0);
  clickCell(0, 2);  // the chosen cell again
  EXPECT_EQ(editor_.calls.size(), 1u);
  // The panel changes nothing of the document itself.
  EXPECT_EQ(panel_->userData()->slideAnimateType(), 1401);
  // The style already in use is no choice either.
  editor_.calls.clear();
  // The new document uses style 1, which is cell 0. The last click chose cell 2, so the silence
  // after the next click shows that the document's style has replaced that earlier choice.
  panel_->updateUserData(document(1, 1));
  clickCell(0, 0);
  EXPECT_TRUE(editor_.calls.empty());
}

TEST_F(SettingsPanelTest, PlacementFollowsTheDocumentSilentlyAndClicksTellTheEditor) {
  // Sign type 3 stands for the last button. Showing it goes through the same highlighting as a
  // click but counts as the panel's own update, so the editor must hear nothing.
  panel_->updateUserData(document(1401, 3));
  const auto width = [&](QPushButton* b) { return b->property("borderWidth").toDouble(); };
  const auto colour = [&](QPushButton* b) { return b->property("borderColor").value<QColor>(); };
  EXPECT_EQ(width(panel_->designLastButton()), 2.0);
  EXPECT_EQ(colour(panel_->designLastButton()), QColor(0, 0x90, 0xFF));
  // An unchosen button is checked by its transparent border colour here; that its border width
  // also drops to 0 is checked after the click below.
  EXPECT_EQ(colour(panel_->designAllImageButton()).alpha(), 0);
  EXPECT_TRUE(editor_.calls.empty());

  panel_->designAllImageButton()->click();
  EXPECT_EQ(editor_.calls, std::vector<std::string>{"all"});
  EXPECT_EQ(width(panel_->designAllImageButton()), 2.0);
  EXPECT_EQ(width(panel_->designLastButton()), 0.0);
  // The click moved the highlight and told the editor, yet the document keeps its old value:
  // writing the choice into it is left to the editor.
  EXPECT_EQ(panel_->userData()->signType(), 3);

  struct Row {
    QPushButton* button;
    const char* call;
  };
  for (const Row& row : {Row{panel_->designNoneButton(), "none"}, Row{panel_->designFirstImageButton(), "first"},
                         Row{panel_->designLastButton(), "last"}}) {
    editor_.calls.clear();
    row.button->click();
    EXPECT_EQ(editor_.calls, std::vector<std::string>{row.call});
    EXPECT_EQ(colour(row.button), QColor(0, 0x90, 0xFF));
  }
  // The placement panel is never one of the sections.
  EXPECT_EQ(panel_->itemTypeArray().size(), 1u);
}

TEST_F(SettingsPanelTest, PeopleAddTheFacePanelAfterTheStylesWithAtMostFiveFaces) {
  panel_->updateUserData(document(1401, 1));
  struct Row {
    int people;
    int shown;
  };
  // The longer list comes first on purpose. Going from five shown faces to two proves that fields
  // 2 to 4 are hidden again and not left over from the previous people.
  for (const Row& row : {Row{7, 5}, Row{2, 2}}) {
    SCOPED_TRACE(std::to_string(row.people) + " people");
    panel_->setupPeopleFaceButtonsWithLabelsArray(people(3000 + row.people * 10, row.people));
    settle();
    ASSERT_EQ(panel_->itemTypeArray().size(), 2u);
    EXPECT_EQ(panel_->itemTypeArray()[1]->sectionType(), KySlideShowEditSettingSectionControl::kFace);
    EXPECT_EQ(panel_->collectionView()->viewportRectForItem({1, 0}).size(), QSize(300, 305));
    for (int i = 0; i < KySlideEditSettingViewController::kFaceCount; ++i) {
      // isHidden() reports the widget's own flag, whereas isVisible() would also depend on whether
      // its ancestors are shown.
      EXPECT_EQ(!panel_->peopleButton(i)->isHidden(), i < row.shown) << i;
      EXPECT_EQ(!panel_->nameTextField(i)->isHidden(), i < row.shown) << i;
    }
    // Nobody is named yet: the prompt, dimmed; no face could be cut from these photos: the image "user".
    EXPECT_EQ(panel_->nameTextField(0)->text().toStdString(), KySlideEditSettingViewController::kNamePrompt);
    // 102 is 40 percent of the full alpha of 255.
    EXPECT_EQ(panel_->nameTextField(0)->palette().color(QPalette::Text).alpha(), 102);
    EXPECT_FALSE(panel_->peopleButtonImage(0).isNull());
  }
  // The face panel is the cell of the last section.
  EXPECT_EQ(panel_->facePanel()->parentWidget(), panel_->collectionView()->itemAtIndexPath({1, 0}));
  // A click on the panel's ground does not take the selection away from the chosen style.
  clickCell(0, 2);
  EXPECT_EQ(editor_.calls, std::vector<std::string>{"style 1408"});
  const QRect face = panel_->collectionView()->viewportRectForItem({1, 0});
  // The spot is five points inside the corner of the face cell, so the grid does see a click on an
  // item of section 1. The selection must stay {0, 2}, neither moving to the face cell nor
  // becoming empty.
  QTest::mouseClick(panel_->collectionView()->viewport(), Qt::LeftButton, {}, face.bottomRight() - QPoint(5, 5));
  settle();
  EXPECT_EQ(panel_->collectionView()->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 2}}));
}

TEST_F(SettingsPanelTest, ATypedNameIsTrimmedAtItsEndsOnlyAndStored) {
  panel_->updateUserData(document(1401, 1));
  panel_->setupPeopleFaceButtonsWithLabelsArray(people(4000, 3));
  settle();
  KyTextField* field = panel_->nameTextField(0);
  // Removes the prompt that stands in the field as ordinary text, so that it cannot become part of
  // the typed name.
  field->clear();
  typeText(field, QStringLiteral("  张 三 "));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  // Names are written through a queue, so reading before it has drained could miss the new one.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(4000), std::optional<std::string>("张 三"));
  EXPECT_EQ(field->text().toStdString(), "张 三");
  EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::white));
  // The field fits its text.
  EXPECT_NEAR(field->width(), KySlideEditSettingViewController::getStringSizeWithString("张 三") + 7, 1.0);

  // Texts that are no name store nothing.
  struct Row {
    const char* what;
    int index;
    QString typed;
    std::optional<std::string> stored;
    std::string shown;
  };
  // The order matters for the last row only: person 0 was named above, and clearing that field
  // must bring the stored name back instead of erasing it. Persons 1 and 2 have no name, so they
  // fall back to the prompt.
  const Row rows[] = {
      {"spaces only", 1, QStringLiteral("   "), std::nullopt, KySlideEditSettingViewController::kNamePrompt},
      {"the prompt left as it is", 2, QString::fromUtf8(KySlideEditSettingViewController::kNamePrompt), std::nullopt,
       KySlideEditSettingViewController::kNamePrompt},
      {"a cleared named person", 0, QString(), std::string("张 三"), "张 三"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    KyTextField* f = panel_->nameTextField(row.index);
    f->clear();
    // Typing an empty text would send no key at all, so that row presses Backspace in the empty
    // field to act as a user who wiped the name.
    if (!row.typed.isEmpty()) typeText(f, row.typed);
    else QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClick(f, Qt::Key_Return);
    settle();
    // Waiting matters here too, although nothing should be stored: a wrong write still in the
    // queue would otherwise go unnoticed.
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(4000 + row.index), row.stored);
    EXPECT_EQ(f->text().toStdString(), row.shown);
  }
  // The leading space and the trailing tab go, while both spaces between the letters stay.
  EXPECT_EQ(KySlideEditSettingViewController::nameFromTypedText(" a  b\t"), "a  b");
}

// A name typed while the face analysis still runs is kept, as in any other state.
TEST_F(SettingsPanelTest, ANameTypedWhileTheFaceAnalysisRunsIsStored) {
  panel_->updateUserData(document(1401, 1));
  panel_->setupPeopleFaceButtonsWithLabelsArray(people(5000, 1));
  settle();
  world().client->setState(2);  // still analysing
  KyTextField* field = panel_->nameTextField(0);
  field->clear();
  typeText(field, QStringLiteral("李四"));
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  // Switched back only after settle() has handled Return, so the whole edit ran in the analysing
  // state.
  world().client->setState(4);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(5000), std::optional<std::string>("李四"));
  EXPECT_EQ(field->text().toStdString(), "李四");
}

TEST_F(SettingsPanelTest, FocusingANameScrollsToThePeopleAndLeavingThePromptStoresNothing) {
  // A row holds two of the three style cells, so the styles need at least 33 + 110 + 110 = 253
  // points, more than the 200 given here.
  panel_->view()->resize(KySlideEditSettingViewController::kPanelWidth, 200);  // the faces are below the fold
  panel_->updateUserData(document(1401, 1));
  panel_->setupPeopleFaceButtonsWithLabelsArray(people(6000, 2));
  settle();
  // The argument counts from 0, so 1 means the second person, whose label is 6001.
  panel_->facePanelTextFieldBecomeFirstResponderForNumber(1);
  settle();
  EXPECT_TRUE(panel_->collectionView()->itemAtIndexPath({1, 0}));
  EXPECT_GT(panel_->collectionView()->visibleRect().y, 0);
  KyTextField* field = panel_->nameTextField(1);
  // The whole prompt is selected, so the first typed character would replace it.
  EXPECT_EQ(field->selectedText().toStdString(), KySlideEditSettingViewController::kNamePrompt);
  QTest::keyClick(field, Qt::Key_Return);
  settle();
  EXPECT_EQ(KyFaceClusterUtils::faceLabelDispalyNameForLabel(6001), std::nullopt);
  EXPECT_EQ(field->text().toStdString(), KySlideEditSettingViewController::kNamePrompt);
}

TEST_F(SettingsPanelTest, ANewStyleListRebuildsTheCellsAndKeepsTheDocumentsStyleMarked) {
  panel_->updateUserData(document(1408, 1));
  settle();
  StyleList other("four");
  // Style 1408 moves from cell 2 to cell 0, and the list's default is now style 1 in cell 3. The
  // mark must therefore follow the document's style id, not the old position and not the new
  // default.
  other.write({{1408, "清新", QColor(40, 40, 200)}, {1405, "复古", QColor(90, 60, 20)}, {1404, "活力", QColor(250, 120, 0)},
               {1, "原片", QColor(200, 40, 40)}},
              1);
  platform::NotificationCenter::defaultCenter().post(KySlideStoryStyleCMSDataDidChanged);
  settle();
  ASSERT_EQ(panel_->allDatas().size(), 4u);
  EXPECT_EQ(panel_->collectionView()->numberOfItemsInSection(0), 4);
  EXPECT_EQ(styleCell(1)->titleLabel()->text().toStdString(), "复古");
  EXPECT_EQ(panel_->selectedStyleId(), std::optional<std::int64_t>(1408));
  EXPECT_EQ(styleCell(0)->itemImageView()->borderWidth(), 2.0);
  EXPECT_EQ(styleCell(3)->itemImageView()->borderWidth(), 0.0);
  // Marking a cell again after a rebuild is not a choice by the user, so the editor hears nothing.
  EXPECT_TRUE(editor_.calls.empty());

  // An empty list leaves no play-style section.
  StyleList none("none");
  // No people were set in this test, so without styles the grid has no section at all.
  none.write({}, 0);
  platform::NotificationCenter::defaultCenter().post(KySlideStoryStyleCMSDataDidChanged);
  settle();
  EXPECT_TRUE(panel_->itemTypeArray().empty());
  EXPECT_EQ(panel_->collectionView()->numberOfSections(), 0);
}

}  // namespace

namespace {

TEST_F(SettingsPanelTest, APanelWhoseViewWentFirstStaysQuiet) {
  panel_->updateUserData(document(1401, 1));
  panel_->setupPeopleFaceButtonsWithLabelsArray(people(7000, 2));
  // The editor's window may take the panel's view with it before it lets the panel go.
  delete panel_->view();
  // The buttons and fields died with the view. The accessors must answer null instead of handing
  // out their old pointers.
  EXPECT_EQ(panel_->nameTextField(0), nullptr);
  EXPECT_EQ(panel_->designLastButton(), nullptr);
  // Every call from here on works on a panel without views: its data must still be updated, and
  // nothing may touch a deleted widget or reach the editor.
  panel_->updateUserData(document(1408, 3));
  panel_->setupPeopleFaceButtonsWithLabelsArray(people(7100, 3));
  panel_->facePanelTextFieldBecomeFirstResponderForNumber(0);
  platform::NotificationCenter::defaultCenter().post(KySlideStoryStyleCMSDataDidChanged);
  settle();
  // The second list of people was taken over even though there was no view to show it in.
  EXPECT_EQ(panel_->labelArray().size(), 3u);
  EXPECT_TRUE(editor_.calls.empty());
}

}  // namespace
