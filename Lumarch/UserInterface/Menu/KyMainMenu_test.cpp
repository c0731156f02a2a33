// Menu validation by tag, and shortcuts that do nothing while their item would be greyed; the edit menu's grade
// row and share submenu.
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <unistd.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Menu/KyLabelMenuView.h"
#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/KyCollectionView.h"
#include "platform/ui/Windows.h"
#include "platform/ui/testsupport/TestGrid.h"

namespace {

namespace fs = std::filesystem;
using Models = std::vector<std::shared_ptr<KyImageItemModel>>;

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

// A folder of small files, removed afterwards.
class MenuFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ky_main_menu_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override {
    if (!savedPath_.empty()) setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::shared_ptr<KyImageItemModel> record(const std::string& name) {
    std::ofstream(dir_ / name) << "x";
    return KyImageItemModel::withFilePath(dir_ / name);
  }
  // A recording xdg-email first on PATH: it writes its arguments, one a line, into the returned file. The file
  // appears whole (written aside, then renamed), so a reader never sees only its first lines.
  fs::path recordingMailer() {
    const fs::path log = dir_ / "xdg-email.log";
    {
      std::ofstream script(dir_ / "bin" / "xdg-email");
      script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << log.string() << ".part' && mv '"
             << log.string() << ".part' '" << log.string() << "'\n";
    }
    fs::permissions(dir_ / "bin" / "xdg-email", fs::perms::owner_all);
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    return log;
  }
  // Opens the menu holding `item` as the user would (it validates and fills itself) and returns it.
  static QMenu* open(QAction* item) {
    auto* menu = qobject_cast<QMenu*>(item->parent());
    menu->popup(QPoint(10, 10));
    return menu;
  }

  fs::path dir_;
  std::string savedPath_;
};

TEST(KyMenuValidationTest, ItemsAreEnabledByTag) {
  using namespace KyMenuTag;
  KyMenuState none;
  KyMenuState viewer;
  viewer.viewerIsKey = true;
  viewer.viewerHasImagePath = true;
  KyMenuState selection;
  selection.mainControllerExists = true;
  selection.hasSelectedImages = true;
  selection.singleSelectedImage = true;
  KyMenuState noController = selection;
  noController.mainControllerExists = false;
  struct Case {
    int tag;
    bool none, viewer, selection, noController;
  };
  const Case cases[] = {
      {kPreviousImage, false, true, false, false}, {kZoomIn, false, true, false, false},
      {kDelete, false, false, true, false},        {kShare, false, false, true, false},
      {kOneImage, false, true, true, true},        {kOneImageViewerFirst, false, true, true, true},
      {kSelectAll, false, false, false, false},    {kGrade, true, true, true, true},
      {0, true, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KyValidateMenuItem(c.tag, none), c.none) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, viewer), c.viewer) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, selection), c.selection) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, noController), c.noController) << c.tag;
  }
  KyMenuState one;
  one.oneViewerWindow = true;
  bool checked = false;
  EXPECT_TRUE(KyValidateMenuItem(kOneViewerWindow, one, &checked));
  EXPECT_TRUE(checked);
}

TEST(KyMainMenuTest, ShortcutsAreValidatedBeforeTheyAct) {
  KyMenuState state;
  int deletes = 0, selects = 0;
  KyMainMenu menu([&] { return state; },
                  {{"onDeleteImage:", [&] { ++deletes; }}, {"selecteAll:", [&] { ++selects; }}});
  QMainWindow a, b;
  a.setMenuBar(menu.attachTo(&a));
  b.setMenuBar(menu.attachTo(&b));  // one set of actions in both windows
  EXPECT_EQ(a.menuBar()->actions().size(), 1);  // only the menu with handled actions
  EXPECT_EQ(menu.action("onAboutApp:"), nullptr);
  QAction* del = menu.action("onDeleteImage:");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->data().toInt(), KyMenuTag::kDelete);
  del->trigger();  // nothing selected: the shortcut does nothing
  EXPECT_EQ(deletes, 0);
  state.mainControllerExists = state.hasSelectedImages = true;
  del->trigger();
  EXPECT_EQ(deletes, 1);
  menu.validate();
  EXPECT_TRUE(del->isEnabled());
  EXPECT_FALSE(menu.action("selecteAll:")->isEnabled());
}

// Another window of the program (the upload manager, a login window) is key: quitting and closing that window
// work from it as from the main window, while the items that act on the main window's content keep their keys
// to the main window.
TEST(KyMainMenuKeysTest, QuitAndCloseWindowWorkFromEveryWindow) {
  KyMenuState state;
  state.mainControllerExists = state.hasSelectedImages = state.allowSelectAll = true;
  std::map<std::string, int> ran;
  std::map<std::string, KyMainMenu::Handler> handlers;
  for (const char* name : {"quit:", "selecteAll:", "onCopyMenuClicked:"})
    handlers[name] = [&ran, name] { ++ran[name]; };
  handlers["closeWindow:"] = [&ran] {
    ++ran["closeWindow:"];
    if (QWidget* w = QApplication::activeWindow()) w->close();
  };
  KyMainMenu menu([&] { return state; }, handlers);
  QMainWindow main;
  main.setMenuBar(menu.attachTo(&main));
  main.resize(400, 300);
  platform::Windows::makeKeyAndOrderFront(&main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));

  struct Case {
    Qt::Key key;
    const char* name;
    bool actsFromOtherWindow;
  };
  for (const Case& c : {Case{Qt::Key_Q, "quit:", true}, Case{Qt::Key_W, "closeWindow:", true},
                        Case{Qt::Key_A, "selecteAll:", false}, Case{Qt::Key_C, "onCopyMenuClicked:", false}}) {
    QWidget other;
    auto* field = new QWidget(&other);
    field->setFocusPolicy(Qt::StrongFocus);
    other.resize(200, 100);
    platform::Windows::makeKeyAndOrderFront(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << c.name;
    field->setFocus();
    const int before = ran[c.name];
    QTest::keyClick(field, c.key, Qt::ControlModifier);
    EXPECT_EQ(ran[c.name], before + (c.actsFromOtherWindow ? 1 : 0)) << c.name;
    if (std::string_view(c.name) == "closeWindow:") EXPECT_FALSE(other.isVisible());
    other.close();
    platform::Windows::makeKeyAndOrderFront(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main)) << c.name;
    // From the main window every one of them acts.
    QTest::keyClick(&main, c.key, Qt::ControlModifier);
    EXPECT_EQ(ran[c.name], before + (c.actsFromOtherWindow ? 2 : 1)) << c.name << " from the main window";
    if (std::string_view(c.name) == "closeWindow:") {
      EXPECT_FALSE(main.isVisible());
      platform::Windows::makeKeyAndOrderFront(&main);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    }
  }
}

TEST_F(MenuFiles, GradeRowIsOneRowOfThreeButtonsEnabledForImagesAndVideosOfThisComputer) {
  Models selection;
  std::vector<std::string> grades;
  KyMenuState state;
  KyMainMenu menu([&] { return state; },
                  {{"onGoodImageClicked:", [&] { grades.push_back("good"); }},
                   {"onMediumImageClicked:", [&] { grades.push_back("medium"); }},
                   {"onPoorImageClicked:", [&] { grades.push_back("poor"); }}},
                  [&] { return selection; });
  QAction* row = menu.action("gradeMenu:");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->data().toInt(), KyMenuTag::kGrade);
  EXPECT_EQ(menu.action("onGoodImageClicked:"), nullptr);  // not three items: one row
  KyLabelMenuView* view = menu.labelMenuView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->goodButton()->text(), QStringLiteral("好"));
  EXPECT_EQ(view->mediumButton()->text(), QStringLiteral("中"));
  EXPECT_EQ(view->poorButton()->text(), QStringLiteral("差"));

  auto image = record("a.jpg");
  auto video = record("b.mov");
  video->setNodeType(KyImageItemModel::kNodeTypeVideo);
  auto device = record("c.jpg");
  device->setIsExternalDeviceFile(true);
  auto more = std::make_shared<KyImageItemModel>();
  more->setNodeType(KyImageItemModel::kNodeTypePlaceholder);
  struct Case {
    const char* what;
    Models selection;
    bool enabled;
  };
  const Case cases[] = {
      {"nothing selected", {}, false},
      {"an image", {image}, true},
      {"a video", {video}, true},
      {"a device file first", {device, image}, false},
      {"a more tile", {more}, false},
  };
  for (const Case& c : cases) {
    selection = c.selection;
    QMenu* edit = open(row);
    EXPECT_EQ(row->isEnabled(), c.enabled) << c.what;
    EXPECT_EQ(view->isEnabled(), c.enabled) << c.what;
    edit->hide();
  }

  // The row shows the first record's grade; a press runs that grade's handler once and closes the menu.
  image->setGrade(2000);
  selection = {image};
  QMenu* edit = open(row);
  EXPECT_FALSE(view->goodButton()->isChecked());
  EXPECT_TRUE(view->mediumButton()->isChecked());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
  QTest::mouseClick(view->poorButton(), Qt::LeftButton);
  EXPECT_EQ(grades, (std::vector<std::string>{"poor"}));
  EXPECT_TRUE(spinUntil([&] { return !edit->isVisible(); }));

  // The keys 1, 2, 3 grade through the same handlers with the menu closed.
  for (long code : {18L, 19L, 20L, 21L})
    platform::NotificationCenter::defaultCenter().post("key_press",
                                                       std::static_pointer_cast<void>(std::make_shared<long>(code)));
  EXPECT_EQ(grades, (std::vector<std::string>{"poor", "good", "medium", "poor"}));
}

TEST_F(MenuFiles, GradeKeysFollowTheSelectionOfTheMomentWithoutTheMenuEverOpened) {
  Models selection;
  std::vector<std::string> grades;
  KyMenuState state;
  KyMainMenu menu([&] { return state; },
                  {{"onGoodImageClicked:", [&] { grades.push_back("good"); }},
                   {"onMediumImageClicked:", [&] { grades.push_back("medium"); }},
                   {"onPoorImageClicked:", [&] { grades.push_back("poor"); }}},
                  [&] { return selection; });
  auto press = [](long code) {
    platform::NotificationCenter::defaultCenter().post("key_press",
                                                       std::static_pointer_cast<void>(std::make_shared<long>(code)));
  };
  auto device = record("c.jpg");
  device->setIsExternalDeviceFile(true);
  struct Case {
    const char* what;
    Models selection;
    long key;
    std::vector<std::string> grades;
  } cases[] = {{"nothing selected", {}, 18, {}},
               {"a device file", {device}, 19, {}},
               {"an image, menu never opened", {record("a.jpg")}, 20, {"poor"}}};
  for (const auto& c : cases) {
    grades.clear();
    selection = c.selection;
    press(c.key);
    EXPECT_EQ(grades, c.grades) << c.what;
  }
  // The row shows the pointer's button: its hover image and text.
  KyLabelMenuView* view = menu.labelMenuView();
  auto good = record("g.jpg");
  good->setGrade(1000);
  view->setItemModel(good);
  EXPECT_EQ(view->buttonImageName(0), "image_menu_good");
  view->hoverButton(0, true);
  EXPECT_EQ(view->buttonImageName(0), "menu_remove_hover");
  EXPECT_EQ(view->hoverButonInfo()->text().toStdString(), "移除标记\"好\"(1)");
  view->hoverButton(1, true);
  EXPECT_EQ(view->buttonImageName(1), "menu_normaled");
  EXPECT_EQ(view->hoverButonInfo()->text().toStdString(), "添加标记\"中\"(2)");
  EXPECT_EQ(view->size(), QSize(211, 70));
}

TEST_F(MenuFiles, ShareSubmenuIsBuiltOnceAndSharesTheSelectionOfTheMoment) {
  const fs::path log = recordingMailer();
  Models selection;
  KyMenuState state;
  KyMainMenu menu([&] { return state; }, {{"onCopyMenuClicked:", [] {}}}, [&] { return selection; });
  QAction* share = menu.action("sharingImage:");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->data().toInt(), KyMenuTag::kShare);

  QMenu* edit = open(share);  // nothing selected: greyed, but the submenu is built now
  EXPECT_FALSE(share->isEnabled());
  edit->hide();
  ASSERT_NE(share->menu(), nullptr);
  QMenu* services = share->menu();
  ASSERT_EQ(services->actions().size(), 1);
  EXPECT_EQ(services->actions().first()->text(), QStringLiteral("邮件"));

  // Not rebuilt later, even once the mailer is gone.
  setenv("PATH", savedPath_.c_str(), 1);
  open(share)->hide();
  EXPECT_EQ(share->menu(), services);

  // The chosen service gets every selected file (a record without a file is skipped), one argument each.
  auto first = record("first photo.jpg");
  auto second = record("second.png");
  selection = {first, std::make_shared<KyImageItemModel>(), second};
  state.mainControllerExists = state.hasSelectedImages = true;
  services->actions().first()->trigger();
  ASSERT_TRUE(spinUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
  std::ifstream in(log);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_EQ(args, (std::vector<std::string>{"--attach", (dir_ / "first photo.jpg").string(), "--attach",
                                            (dir_ / "second.png").string()}));

  // With the selection gone the item acts on nothing, as its greyed state says.
  fs::remove(log);
  selection.clear();
  state.hasSelectedImages = false;
  services->actions().first()->trigger();
  QTest::qWait(50);
  EXPECT_FALSE(fs::exists(log));
}


// A grid of 12 items that records what reaches it.
class KeyGrid : public platform::testing::BasicTestGrid<KyCollectionViewDelegate>, public KyQuickLookPresenter {
 public:
  using BasicTestGrid::BasicTestGrid;
  int copies = 0;
  std::vector<platform::IndexPath> opened;
  int previews = 0;
  bool canItemViewSelectedInIndexPath(platform::IndexPath) override { return true; }
  void copySelectionIndexPathsItems() override { ++copies; }
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath) override { return "/photos/a.jpg"; }
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath) override {
    return KyCollectionItemInfo{1, "/photos/a.jpg"};
  }
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath ip) override { opened.push_back(ip); }
  bool isImageFile(const std::string&) const override { return true; }
  void openViewer(KyCollectionView&, const std::vector<platform::IndexPath>&) override { ++previews; }
  void showPanel(KyCollectionView&) override { ++previews; }
};

// The main window's grid gets its keys (arrows, Space, Return, Ctrl+C, Ctrl+A) whenever the menu item with that
// shortcut would not act: a greyed item never takes a key. An item that acts keeps its key (Space previews,
// Delete asks to trash through the menu), and F11 enters and leaves full screen.
TEST(KyMainMenuKeysTest, TheGridGetsEveryKeyWhoseItemWouldNotAct) {
  KeyGrid grid({12});
  auto& services = KyCollectionView::services();
  services.imageRowCount = [] { return 4; };
  services.quickLook = &grid;
  KyMenuState state;
  std::map<std::string, int> ran;
  std::map<std::string, KyMainMenu::Handler> handlers;
  for (const char* name : {"onShowPreviousImage:", "onShowNextImage:", "onTogglePreview:", "selecteAll:",
                           "onCopyMenuClicked:", "onDeleteImage:"})
    handlers[name] = [&ran, name] { ++ran[name]; };
  handlers["toggleFullScreen:"] = [] { KyWindowUtils::toggleFullScreenOfKeyWindow(); };
  KyMainMenu menu([&] { return state; }, handlers);
  QMainWindow window;
  window.setMenuBar(menu.attachTo(&window));
  auto* view = new KyCollectionView;
  grid.install(*view);
  view->setAllowsMultipleSelection(true);
  window.setCentralWidget(view);
  window.resize(400, 400);
  platform::Windows::makeKeyAndOrderFront(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->reloadData();
  view->setFocus();
  view->setSelectedIndexPath({0, 0});

  // No viewer is key and the main window's items have nothing to act on: every key is the grid's.
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(view->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 1}})) << "right arrow";
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(view->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 5}})) << "down arrow";
  QTest::keyClick(view, Qt::Key_Left);
  EXPECT_EQ(view->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 4}})) << "left arrow";
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(grid.previews, 1) << "space";
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(grid.opened, (std::vector<platform::IndexPath>{{0, 4}})) << "return";
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(grid.copies, 1) << "ctrl+c";
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->selectionIndexPaths().size(), 12u) << "ctrl+a";
  EXPECT_TRUE(ran.empty());

  // With a selection the main window's items act and keep their keys; the viewer's arrows still do not.
  state.mainControllerExists = state.hasSelectedImages = state.allowSelectAll = true;
  view->setSelectedIndexPath({0, 2});
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(view->selectionIndexPaths(), (std::set<platform::IndexPath>{{0, 3}}));
  for (auto [key, modifiers, name] : {std::tuple{Qt::Key_Space, Qt::NoModifier, "onTogglePreview:"},
                                      {Qt::Key_Delete, Qt::NoModifier, "onDeleteImage:"},
                                      {Qt::Key_Backspace, Qt::ControlModifier, "onDeleteImage:"},
                                      {Qt::Key_C, Qt::ControlModifier, "onCopyMenuClicked:"},
                                      {Qt::Key_A, Qt::ControlModifier, "selecteAll:"}}) {
    const int before = ran[name];
    QTest::keyClick(view, key, modifiers);
    EXPECT_EQ(ran[name], before + 1) << name;
  }
  EXPECT_EQ(ran["onShowNextImage:"], 0);
  state.viewerIsKey = true;  // a viewer's keys act in its own window
  QTest::keyClick(view, Qt::Key_Right);
  EXPECT_EQ(ran["onShowNextImage:"], 1);

  QTest::keyClick(view, Qt::Key_F11);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.isFullScreen(); }, 5000));
  QTest::keyClick(view, Qt::Key_F11);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isFullScreen(); }, 5000));
  services = {};
}

// The viewer's zoom items take the keys a desktop user types: Ctrl with "+" (Ctrl+Shift+= or the keypad's "+")
// enlarges as Ctrl+= does, and the keypad's "-" shrinks as Ctrl+- does.
TEST(KyMainMenuKeysTest, CtrlPlusAndTheKeypadZoomLikeTheMenuKeys) {
  KyMenuState state;
  state.viewerIsKey = true;
  std::map<std::string, int> ran;
  std::map<std::string, KyMainMenu::Handler> handlers;
  for (const char* name : {"onZoomInImage:", "onZoomOutImage:"}) handlers[name] = [&ran, name] { ++ran[name]; };
  KyMainMenu menu([&] { return state; }, handlers);
  QMainWindow window;
  window.setMenuBar(menu.attachTo(&window));
  auto* focus = new QLabel("viewer");
  focus->setFocusPolicy(Qt::StrongFocus);
  window.setCentralWidget(focus);
  platform::Windows::makeKeyAndOrderFront(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  focus->setFocus();
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* item;
  } cases[] = {
      {"ctrl =", Qt::Key_Equal, Qt::ControlModifier, "onZoomOutImage:"},
      {"ctrl shift = (plus)", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "onZoomOutImage:"},
      {"ctrl keypad plus", Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, "onZoomOutImage:"},
      {"ctrl -", Qt::Key_Minus, Qt::ControlModifier, "onZoomInImage:"},
      {"ctrl keypad minus", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, "onZoomInImage:"},
  };
  for (const auto& c : cases) {
    ran.clear();
    QTest::keyClick(focus, c.key, c.modifiers);
    EXPECT_EQ(ran, (std::map<std::string, int>{{c.item, 1}})) << c.name;
  }
}

}  // namespace
