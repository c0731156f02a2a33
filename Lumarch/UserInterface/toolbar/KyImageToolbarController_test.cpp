// The main toolbar: sizes per page kind, sort choices, titles, the search suggestions' timing, the selection buttons
// and the new-version mark.
#include "Lumarch/UserInterface/toolbar/KyImageToolbarController.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <fstream>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "Lumarch/UserInterface/Shared/KyToolbarShareMenu.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Appearance.h"
#include "platform/ui/AppearanceFeed.h"
#include "platform/ui/Windows.h"

namespace {

using V = KyNewVersionVerdict;

// Stands in for the main window on the other side of the toolbar's delegate interface. Tests steer
// it through plain fields (searching decides whether a find page is open, selected is the
// selection handed over for sharing) and read back how often the toolbar asked for a deletion or
// passed on a user click.
class MainWindowFake : public KyImageToolbarDelegate {
 public:
  bool isMainWindowDelegate() const override { return true; }
  bool isFindDupsController() override { return findDups; }
  bool isSearchingImages() override { return searching; }
  bool deleteSelectedImages() override {
    ++deletes;
    return true;
  }
  bool onFindImagesSearchFieldClicked() override { return true; }
  void userButtonClicked() override { ++userClicks; }
  std::vector<std::shared_ptr<KyImageItemModel>> getCurrentSelectedModelArray() override { return selected; }
  std::vector<std::shared_ptr<KyImageItemModel>> selected;
  bool findDups = false, searching = false;
  int deletes = 0;
  int userClicks = 0;
};

// Plays the page that a title names as its delegate. It answers select-all questions with a real
// value, not an empty optional, and counts the steps back it is asked for.
class PageFake : public KyToolbarTitleDelegate {
 public:
  // The assignment is also the result, so the caller gets the state after the toggle: the first
  // call turns false into true and returns true.
  std::optional<bool> toggleSelectAll() override { return all = !all; }
  std::optional<bool> isSelectAll() override { return all; }
  bool onGoBack() override {
    ++backs;
    return true;
  }
  bool all = false;
  int backs = 0;
};

// Shared ground for the toolbar tests: a container widget, the fake main window and recorders for
// what the toolbar sends through its hooks. Each test builds its own toolbar with make(), after
// putting in place the settings it should start from.
class ToolbarTest : public ::testing::Test {
 protected:
  // The settings are process-wide, so values left by an earlier test would leak into the next one.
  // The keys live in two different stores and each is cleared in its own. Order type 5 is the day
  // view, which is why a new toolbar's sort button begins with 日视图.
  void SetUp() override {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.removeObjectForKey(KyImageToolbarController::kRowItemCountKindKey);
    KyUserDefaults::standardUserDefaults().removeObjectForKey(KyImageToolbarController::kClickNewVersionTimeKey);
    KyUserDefaults::standardUserDefaults().removeObjectForKey(KyImageToolbarController::kCloseCheckNewVersionKey);
    KySetting::sharedInstance().setImageSetOrderType(5);
  }
  // The hooks capture the fixture, so a toolbar must be gone before the fixture is; the unique_ptr
  // held in the test body sees to that. The version hook keeps the callback instead of answering,
  // which lets a test choose when a verdict arrives and send several in a row.
  std::unique_ptr<KyImageToolbarController> make() {
    KyImageToolbarController::Hooks hooks;
    hooks.report = [this](int key) { reports.push_back(key); };
    hooks.checkNewVersion = [this](std::function<void(V, bool)> answer) { versionAnswer = answer; };
    hooks.openUrl = [this](const std::string& url) { opened.push_back(url); };
    hooks.now = [this] { return now; };
    return std::make_unique<KyImageToolbarController>(&container, &window, hooks);
  }
  // The result is null when the named control is no QAbstractButton, so labels, boxes and the
  // search field are fetched with control() directly.
  QAbstractButton* button(KyImageToolbarController& t, const char* name) {
    return qobject_cast<QAbstractButton*>(t.control(name));
  }

  QWidget container;
  MainWindowFake window;
  std::vector<int> reports;
  std::vector<std::string> opened;
  // Empty until the toolbar runs its version check; calling it before that would throw
  // std::bad_function_call.
  std::function<void(V, bool)> versionAnswer;
  long long now = 1'700'000'000;  // 2023-11-14
};

TEST_F(ToolbarTest, StoredSizeOutOfRangeOpensWithTenPerRowAndReportsOnce) {
  // The value has to be stored before make(), because the checks below look at the state the
  // toolbar has right after construction. 7 is no valid size kind here, so the toolbar falls back
  // to segment 0, which is 10 per row.
  platform::UserDefaults::standardUserDefaults().setInteger(7, KyImageToolbarController::kRowItemCountKindKey);
  auto t = make();
  EXPECT_EQ(t->selectedSegment(), 0);
  // Counts one key instead of comparing the whole list, so other reports made during construction
  // do not matter.
  EXPECT_EQ(std::count(reports.begin(), reports.end(), 500), 1);
  EXPECT_EQ(KySetting::sharedInstance().imageRowCount(), 10);
}

TEST_F(ToolbarTest, PlacesPageKeepsItsOwnSizeAndOnlyTheLargeSizes) {
  auto t = make();
  t->setViewType(kToolbarPlaces);
  EXPECT_EQ(t->selectedSegment(), 2) << "6 per row the first time";
  EXPECT_FALSE(t->isSegmentEnabled(0));
  EXPECT_FALSE(t->isSegmentEnabled(1));
  EXPECT_EQ(KySetting::sharedInstance().locationRowItemCount(), 6);
  // Changes the size while the places page is showing. The checks that follow prove the choice
  // stays with that page: the folders page returns to segment 0 with 10 per row, and the stored
  // kind is still 0.
  t->onArrangeSegmentClicked(3);
  t->setViewType(kToolbarFolders);
  EXPECT_EQ(t->selectedSegment(), 0) << "the other pages' size comes back";
  EXPECT_TRUE(t->isSegmentEnabled(0));
  EXPECT_EQ(KySetting::sharedInstance().imageRowCount(), 10);
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey(
                KyImageToolbarController::kRowItemCountKindKey), 0);
}

TEST_F(ToolbarTest, SortChoicesWriteTheirOrderTypeAndTitle) {
  auto t = make();
  auto* sort = button(*t, "sortTypeButton");
  EXPECT_TRUE(sort->text().startsWith(QStringLiteral("日视图")));
  // Menu type 4 is the file name row of kSortRows, {4, "文件名", 6, 515, true}: the choice must store
  // order type 6 and report 515.
  t->onSortChoice(4, "文件名");
  EXPECT_EQ(KySetting::sharedInstance().imageSetOrderType(), 6u);
  EXPECT_EQ(t->sortMenuType(), 4);
  EXPECT_EQ(reports.back(), 515);

  t->setViewType(kToolbarDevice);  // file name on a device page: the device order type only
  // Starts the device setting at 5, so the 6 found after the choice can only come from that
  // choice.
  KySetting::sharedInstance().setDeviceImageSetOrderType(5);
  t->onSortChoice(4, "文件名");
  EXPECT_EQ(KySetting::sharedInstance().deviceImageSetOrderType(), 6u);
  EXPECT_EQ(KySetting::sharedInstance().imageSetOrderType(), 6u);

  KySetting::sharedInstance().setImageSetOrderType(1);  // outside the table: an empty title
  // Changing the setting alone does not touch the button here; the title is looked up again when
  // the page kind is set, so the order of these two lines matters.
  t->setViewType(kToolbarFolders);
  EXPECT_TRUE(sort->text().isEmpty());
}

// The sort button shows only on the page kinds that sort (folders, devices), whoever posts a title that asks
// for it: the folder grid under a special page keeps posting its own.
TEST_F(ToolbarTest, SortButtonStaysHiddenOnPagesWithoutSorting) {
  auto t = make();
  auto* sort = button(*t, "sortTypeButton");
  struct Case {
    unsigned kind;
    bool shown;
  };
  for (const Case c : {Case{kToolbarFolders, true}, Case{kToolbarDevice, true}, Case{5, false}, Case{2, false},
                       Case{12, false}}) {
    // The page kind is set before the title arrives. Each title then asks for the sort button in
    // the same way, which leaves the kind as the one thing that decides whether it shows.
    t->setViewType(c.kind);
    KyToolbarTitle title;
    title.hasSortButton = true;
    title.fromUserEvent = true;
    t->onUpdateTitle(&title);
    EXPECT_EQ(!sort->isHidden(), c.shown) << c.kind;
  }
}

TEST_F(ToolbarTest, TitlesIgnoredWhileThePageDidNotChangeUnlessFromTheUser) {
  auto t = make();
  // From here the toolbar drops titles that do not come from the user. The same title object is
  // sent twice, first without and then with fromUserEvent, so that flag alone explains why the
  // second one gets through.
  t->setTreeNodeNotChanged(true);
  KyToolbarTitle title;
  title.firstTitle = "2023年5月";
  title.goodCount = 3;
  t->onUpdateTitle(&title);
  auto* first = t->control("firstLabel");
  EXPECT_TRUE(static_cast<QLabel*>(first)->text().isEmpty());
  title.fromUserEvent = true;
  t->onUpdateTitle(&title);
  EXPECT_EQ(static_cast<QLabel*>(first)->text(), QStringLiteral("2023年5月"));
  auto* good = static_cast<WkHoverButton*>(t->control("exportGoodButton"));
  EXPECT_FALSE(good->isHidden());
  // The count becomes part of the button's title: goodCount 3 gives "3张好图片".
  EXPECT_EQ(good->title(), "3张好图片");
}

TEST_F(ToolbarTest, GradeBadgePerGrade) {
  auto t = make();
  t->setViewType(kToolbarGrades);
  struct Case {
    unsigned type;
    long files;
    bool deleteAllShown, selectShown;
  };
  // One toolbar runs through all the cases, so each title must also undo the one before. 105 with
  // 5 files shows both buttons; 105 with 0 files must then hide both again, while the badge box
  // itself stays.
  for (const Case c : {Case{103, 5, false, true}, Case{104, 5, false, true}, Case{105, 5, true, true},
                       Case{105, 0, false, false}}) {
    KyToolbarTitle title;
    title.treeNodeType = c.type;
    title.fileCount = c.files;
    title.fromUserEvent = true;
    t->onUpdateTitle(&title);
    EXPECT_FALSE(t->control("labelTagBox")->isHidden());
    EXPECT_TRUE(t->control("normalFolerBox")->isHidden());
    EXPECT_EQ(!t->control("labelBoxDeleteAllButton")->isHidden(), c.deleteAllShown) << c.type << "/" << c.files;
    EXPECT_EQ(!t->control("labelBoxSelectedButton")->isHidden(), c.selectShown) << c.type << "/" << c.files;
  }
}

TEST_F(ToolbarTest, SuggestionsWaitForTypingToPauseAndReturnAlwaysPosts) {
  auto t = make();
  std::vector<std::string> suggested, results;
  auto& center = platform::NotificationCenter::defaultCenter();
  // The handlers write into local vectors by reference, and the default center outlives this test,
  // so the observers have to be removed before the test returns.
  center.addTargetObserver(this, Ky_FindImagesToolBarShowSearchFieldAssociateNotification, nullptr,
                           [&](const platform::Notification& n) { suggested.push_back(*n.objectAs<std::string>()); });
  center.addTargetObserver(this, Ky_FindImagesToolBarShowSearchFieldResultNotification, nullptr,
                           [&](const platform::Notification& n) { results.push_back(*n.objectAs<std::string>()); });
  auto* field = qobject_cast<QLineEdit*>(t->control("searchField"));
  field->setEnabled(true);
  // Three edits follow each other without the event loop running in between, so the pause can't
  // elapse. Only the last text, 海边日, may come out as a suggestion request.
  for (const char* text : {"海", "海边", "海边日"}) {
    field->setText(QString::fromUtf8(text));
    t->searchTextChanged(field->text());
  }
  EXPECT_FALSE(t->control("searchFieldDeleteButton")->isHidden());
  // Runs the event loop while it waits, which is what lets the suggestion timer fire at all.
  QTRY_COMPARE_WITH_TIMEOUT(suggested.size(), std::size_t{1}, 5000);
  EXPECT_EQ(suggested[0], "海边日");
  field->clear();
  t->searchTextChanged(QString());
  EXPECT_TRUE(t->control("searchFieldDeleteButton")->isHidden());
  // Return on an empty field still posts a result, carrying an empty string; the suggestions, by
  // contrast, got nothing new from clearing the field.
  t->searchReturnPressed();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "");
  // Enter right after typing: the waiting suggestion request is dropped, so the list never replaces the results.
  auto* wait = t->findChild<QTimer*>(QStringLiteral("suggestionTimer"));
  ASSERT_NE(wait, nullptr);
  field->setText(QStringLiteral("2019年5月"));
  t->searchTextChanged(field->text());
  // Shows that a request is really waiting, so the inactive timer after Return means it was
  // cancelled and not that it was never started.
  EXPECT_TRUE(wait->isActive());
  t->searchReturnPressed();
  EXPECT_FALSE(wait->isActive());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], "2019年5月");
  EXPECT_EQ(suggested.size(), 1u);
  // The field is the find field, and the toolbar is told of its focus.
  auto* findField = dynamic_cast<KyFindImagesSearchField*>(field);
  ASSERT_NE(findField, nullptr);
  EXPECT_EQ(findField->focusDelegate(), t.get());
  center.removeObserver(this);
}

TEST_F(ToolbarTest, SelectionDrivesButtonsAndDeleteAlwaysReports) {
  auto t = make();
  auto page = std::make_shared<PageFake>();
  KyToolbarTitle title;
  title.delegate = page;
  title.hasSelectButton = true;
  title.hasBackButton = true;
  t->onUpdateTitle(&title);
  // With nothing selected the delete button is disabled, even though the title has already brought
  // a page and a select button.
  EXPECT_FALSE(button(*t, "deleteButton")->isEnabled());
  t->updateToolbarState(true);
  EXPECT_TRUE(button(*t, "deleteButton")->isEnabled());
  EXPECT_TRUE(button(*t, "shareButton")->isEnabled());
  // Goes to the page through the title's delegate. PageFake turns its state to true, and the
  // button then offers the opposite action, 取消全选.
  t->onToggleSelect();
  EXPECT_EQ(static_cast<WkHoverButton*>(t->control("normalBoxSelectButton"))->title(), "取消全选");
  t->onDelete();
  EXPECT_EQ(window.deletes, 1);
  EXPECT_EQ(reports.back(), 504);
  t->onGoBack();
  EXPECT_EQ(page->backs, 1);
  // Once the step back has been passed to the page, the button is disabled.
  EXPECT_FALSE(button(*t, "goBackImageButton")->isEnabled());
}

// Escape on a find page goes back one step, from the search field as from the page; without a find page, or in
// another text field, it does nothing of the kind.
TEST_F(ToolbarTest, EscapeOnTheFindPageGoesBackOneStep) {
  auto t = make();
  container.show();
  int backs = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  // The address of the counter serves as the observer's identity, and the same address removes it
  // at the end. The handler refers to that local, so the removal may not be skipped.
  center.addTargetObserver(&backs, Ky_FindImagesToolBarGoBackNotification, nullptr,
                           [&](const platform::Notification&) { ++backs; });
  auto* field = qobject_cast<QLineEdit*>(t->control("searchField"));
  auto* other = new QLineEdit(&container);
  auto* page = new QWidget(&container);
  page->setFocusPolicy(Qt::StrongFocus);
  // Children added after their parent is already shown stay hidden until they are shown
  // themselves, and a hidden widget can't take the focus.
  other->show();
  page->show();
  platform::Windows::makeKeyAndOrderFront(&container);
  // Keyboard focus needs an active window. Without this wait the Escape presses could reach no
  // widget, and the checks for zero or unchanged counts would pass for the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&container));
  auto press = [](QWidget* w) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
  };
  press(page);
  EXPECT_EQ(backs, 0) << "no find page";
  // The flag is set before the toolbar is told to show its back button, because the toolbar learns
  // from the delegate whether a find page is open.
  window.searching = true;
  t->hiddenGoBackButton(false);
  ASSERT_TRUE(button(*t, "goBackImageButton")->isEnabled());
  press(field);
  EXPECT_EQ(backs, 1) << "in the search field";
  press(page);
  EXPECT_EQ(backs, 2) << "on the page";
  press(other);
  EXPECT_EQ(backs, 2) << "another text field keeps its Escape";
  center.removeObserver(&backs);
}

TEST_F(ToolbarTest, ButtonsShowTheirPicturesWithTheirTitlesAsToolTips) {
  auto t = make();
  const std::pair<const char*, const char*> rows[] = {
      {"shareButton", "分享"}, {"deleteButton", "删除"}, {"loginButton", "账户"},
      {"feedbackButton", "反馈"}, {"helpButton", "帮助"}, {"versionButton", "版本"}};
  for (const auto& [name, tip] : rows) {
    SCOPED_TRACE(name);
    QAbstractButton* b = button(*t, name);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->text().isEmpty()) << b->text().toStdString();
    EXPECT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->toolTip().toStdString(), tip);
  }
  // The delete button's picture follows the selection.
  const QImage inactive = button(*t, "deleteButton")->icon().pixmap(QSize(18, 18), 2.0).toImage();
  t->updateToolbarState(true);
  const QImage enabled = button(*t, "deleteButton")->icon().pixmap(QSize(18, 18), 2.0).toImage();
  // A null image also differs from the inactive one, so without this check a missing picture would
  // pass the comparison below.
  ASSERT_FALSE(enabled.isNull());
  EXPECT_NE(inactive, enabled);
}

TEST_F(ToolbarTest, RedDotComesBackTheDayAfterTheButtonWasClicked) {
  auto t = make();
  // The page's appearance starts the version check, which fills versionAnswer through the hook.
  t->viewWillAppear();
  ASSERT_TRUE(versionAnswer);
  versionAnswer(V::kNewer, true);
  EXPECT_FALSE(t->control("redDot")->isHidden());
  t->onVersionButtonClick();
  EXPECT_TRUE(t->control("redDot")->isHidden());
  EXPECT_EQ(reports.back(), 510);
  // The clock has not moved since the click, so a newer version still updates the tooltip but
  // leaves the dot hidden.
  versionAnswer(V::kNewer, true);
  EXPECT_TRUE(t->control("redDot")->isHidden()) << "clicked today";
  EXPECT_EQ(button(*t, "versionButton")->toolTip(), QStringLiteral("有新版本可更新"));
  // Moves the clock one day on, from 1,700,000,000 to 1,700,086,400 seconds. The click then no
  // longer counts as today's and the same verdict brings the dot back.
  now += 24 * 3600;
  versionAnswer(V::kNewer, true);
  EXPECT_FALSE(t->control("redDot")->isHidden());
  // The verdict comes with false, meaning no data arrived. The dot shown by the previous answer
  // must stay, so a failed check can't pass for an up-to-date version.
  versionAnswer(V::kNoReply, false);
  EXPECT_FALSE(t->control("redDot")->isHidden()) << "no data changes nothing";
  versionAnswer(V::kNoVersion, true);
  EXPECT_TRUE(t->control("redDot")->isHidden());
  EXPECT_EQ(button(*t, "versionButton")->toolTip(), QStringLiteral("当前为最新版本"));
}

// The search field's clear button belongs to the find page: typed text keeps it shown there, and leaving the page
// takes it away with the field and its text instead of leaving a stray "×" or an old search in the toolbar.
TEST_F(ToolbarTest, LeavingTheFindPageTakesTheClearButtonAlong) {
  auto t = make();
  window.searching = true;
  t->hiddenGoBackButton(false);
  auto* field = qobject_cast<QLineEdit*>(t->control("searchField"));
  ASSERT_FALSE(field->isHidden());
  // Sends real key events, so the field's own signals must reach the toolbar; the suggestions test
  // calls searchTextChanged itself instead.
  QTest::keyClicks(field, QStringLiteral("sea"));
  EXPECT_FALSE(t->control("searchFieldDeleteButton")->isHidden());
  // The delegate has to report the page as gone before recorverSearchBar runs, since the toolbar
  // asks it which state to restore.
  window.searching = false;  // the main window took the find page off
  t->recorverSearchBar();
  EXPECT_TRUE(t->control("searchFieldDeleteButton")->isHidden());
  EXPECT_TRUE(field->isHidden());
  EXPECT_FALSE(t->control("goBackButton")->isHidden());
  // Back on the find page the field starts empty, without a clear button; typing brings the button back.
  window.searching = true;
  t->hiddenGoBackButton(false);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(t->control("searchFieldDeleteButton")->isHidden());
  QTest::keyClicks(field, QStringLiteral("s"));
  EXPECT_FALSE(t->control("searchFieldDeleteButton")->isHidden());
}

// Grabs of the toolbar, light and dark: every picture button shows ink that stands out from the bar, its picture
// changes with the appearance, the delete button's picture changes with the selection, and the grade pages' badge
// is drawn again when the appearance changes (it is set once, when the title arrives).
TEST_F(ToolbarTest, GrabsShowEachButtonsPictureAndFollowTheAppearance) {
  auto t = make();
  QWidget* bar = t->view();
  bar->resize(1000, 52);
  // Counts the pixels that stand out from the background, which is taken from the rectangle's
  // top-left corner. A pixel counts when its lightness differs by more than 25: against a
  // background of 240, one of 210 counts and one of 220 does not.
  const auto inkIn = [](const QImage& shot, const QRect& r) {
    const qreal dpr = shot.devicePixelRatio();
    const QColor back = shot.pixelColor(int(r.left() * dpr), int(r.top() * dpr));
    int n = 0;
    for (int y = int(r.top() * dpr); y < int((r.bottom() + 1) * dpr); ++y) {
      for (int x = int(r.left() * dpr); x < int((r.right() + 1) * dpr); ++x) {
        const QColor c = shot.pixelColor(x, y);
        n += std::abs(c.lightness() - back.lightness()) > 25;
      }
    }
    return n;
  };
  // Cuts one control out of a grab. Widget positions are in logical units and the image is in
  // device pixels, so both corner and size are scaled: at a ratio of 2, a 20×20 button at (10, 8)
  // becomes a 40×40 piece at (20, 16).
  const auto region = [&](QImage shot, const char* name) {
    const QWidget* w = t->control(name);
    const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
    const qreal dpr = shot.devicePixelRatio();
    return shot.copy(QRect((r.topLeft() * dpr), r.size() * dpr));
  };
  // The bar is drawn over the main window's background: the appearance's window colour.
  const auto grabOverWindow = [&](bool dark) {
    const qreal dpr = KyImages::screenScale();
    QImage shot(bar->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(dpr);
    const QPalette palette = dark ? platform::AppearanceFeed::darkPalette() : platform::AppearanceFeed::lightPalette();
    shot.fill(palette.color(QPalette::Window));
    // DrawChildren without DrawWindowBackground leaves the bar's own background out, so the colour
    // filled in above stays behind the buttons.
    bar->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    return shot;
  };
  const char* buttons[] = {"shareButton", "deleteButton", "loginButton", "feedbackButton", "helpButton",
                           "versionButton"};
  std::map<std::string, QImage> lightShots;
  // Light has to come first: that pass fills lightShots, which the dark pass compares against.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    platform::Appearance::shared().setDark(dark);
    t->themeChanged(dark);
    const QImage shot = grabOverWindow(dark);
    // An aid for looking at the result by eye: the grabs are saved when TOOLBAR_GRAB_DIR is set,
    // and the directory must exist already.
    if (const char* out = std::getenv("TOOLBAR_GRAB_DIR")) shot.save(QString(out) + (dark ? "/dark.png" : "/light.png"));
    for (const char* name : buttons) {
      SCOPED_TRACE(name);
      const QWidget* w = t->control(name);
      ASSERT_NE(w, nullptr);
      ASSERT_FALSE(w->isHidden());
      const QImage picture = region(shot, name);
      EXPECT_GT(inkIn(picture, picture.rect()), 8) << "the picture stands out from the bar";
      const QImage icon = button(*t, name)->icon().pixmap(QSize(18, 18), 2.0).toImage();
      ASSERT_FALSE(icon.isNull());
      if (dark) EXPECT_NE(icon, lightShots[name]) << "the picture follows the appearance";
      else lightShots[name] = icon;
    }
    auto* glass = t->control("searchField")->findChild<QAction*>("searchIcon");
    ASSERT_NE(glass, nullptr) << "the search field shows its magnifier";
    EXPECT_FALSE(glass->icon().isNull());
    const QImage inactive = region(shot, "deleteButton");
    t->updateToolbarState(true);
    EXPECT_NE(region(grabOverWindow(dark), "deleteButton"), inactive) << "the delete button shows the selection";
    // Takes the selection back, so the dark pass also begins with the inactive delete picture.
    t->updateToolbarState(false);
  }

  // A grade page's badge, set in the light appearance, is drawn again in the dark one.
  platform::Appearance::shared().setDark(false);
  t->themeChanged(false);
  t->setViewType(kToolbarGrades);
  KyToolbarTitle title;
  title.treeNodeType = 103;
  title.fileCount = 2;
  title.fromUserEvent = true;
  t->onUpdateTitle(&title);
  auto* badge = qobject_cast<QLabel*>(t->control("labelBoxImge"));
  ASSERT_NE(badge, nullptr);
  const QImage light = badge->pixmap().toImage();
  ASSERT_FALSE(light.isNull());
  EXPECT_DOUBLE_EQ(light.devicePixelRatio(), KyImages::screenScale()) << "drawn for the screens, not at 1x";
  platform::Appearance::shared().setDark(true);
  t->themeChanged(true);
  // No second title is sent after the change, so the new picture can only come from themeChanged
  // drawing the badge again.
  EXPECT_NE(badge->pixmap().toImage(), light);
  // The appearance is shared by the whole process; it is put back to light so that later tests do
  // not start dark.
  platform::Appearance::shared().setDark(false);
  t->themeChanged(false);
}

}  // namespace

namespace {

// The logout row of an open login bubble, if one is shown.
QWidget* shownLogoutRow() {
  // The bubble is a window of its own and not a child of the toolbar, so the search goes over the
  // top-level widgets. Invisible ones are skipped, since a closed bubble may still exist for a
  // while.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible())
      if (auto* row = w->findChild<QWidget*>(QStringLiteral("logoutMenu"))) return row;
  return nullptr;
}

TEST_F(ToolbarTest, UserButtonAsksTheMainWindowWhenLoggedOutAndOpensTheLogoutBubbleWhenLoggedIn) {
  KyLoginWindowsRegisterOpeners();  // the bubble comes from the login windows' folder, as at launch
  auto& login = KyLoginManager::sharedManager();
  // The login manager is a singleton. The test sets the logged-out state itself and restores it at
  // the end, so neither this test nor the next depends on which ran before.
  login.setAccountForTesting(KyLoginManager::kLoginStateNone, {});
  container.show();
  auto t = make();
  button(*t, "loginButton")->click();
  EXPECT_EQ(window.userClicks, 1);
  EXPECT_EQ(shownLogoutRow(), nullptr);

  login.setAccountForTesting(KyLoginManager::kLoginStateTillo, "小林");
  button(*t, "loginButton")->click();
  EXPECT_EQ(window.userClicks, 1) << "the bubble, not the main window";
  EXPECT_NE(shownLogoutRow(), nullptr);
  button(*t, "loginButton")->click();  // a second click closes it
  QApplication::processEvents();
  login.setAccountForTesting(KyLoginManager::kLoginStateNone, {});
}

// The saved login is read once the first window is painted: a toolbar made before that shows the placeholder and
// asks for the avatar only when the login is announced; one made after it asks at once. Either way one download.
TEST_F(ToolbarTest, AvatarFollowsTheSavedLoginAnnouncedAfterTheToolbarIsMade) {
  const std::string url = "https://avatars.example/face.png";
  auto& login = KyLoginManager::sharedManager();
  login.setAccountForTesting(KyLoginManager::kLoginStateTillo, "小林", url);
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "login known when the toolbar is made" : "login announced after");
    // The download hook runs on another thread while the test reads the list, so both sides take
    // this lock; askedNow hands out a copy made under it.
    std::mutex mu;
    std::vector<std::string> asked;  // appended on a global queue
    auto askedNow = [&] {
      std::lock_guard lock(mu);
      return asked;
    };
    KyImageToolbarController::Hooks hooks;
    hooks.loginStateKnown = [known] { return known; };
    hooks.downloadAvatar = [&](const std::string& address) {
      std::lock_guard lock(mu);
      asked.push_back(address);
      return picture;
    };
    QWidget box;  // a toolbar fills its container with a layout of its own: one container each
    auto t = std::make_unique<KyImageToolbarController>(&box, &window, hooks);
    auto* avatarButton = button(*t, "loginButton");
    // An icon's cache key changes when another icon is set, so comparing keys shows that the
    // avatar has replaced the placeholder without comparing pixels.
    const qint64 placeholder = avatarButton->icon().cacheKey();
    if (!known) {
      EXPECT_TRUE(askedNow().empty());
      platform::NotificationCenter::defaultCenter().post(KyNLoginSuccess);
    }
    QTRY_VERIFY_WITH_TIMEOUT(avatarButton->icon().cacheKey() != placeholder, 5000);
    // Compares the full list and not just its first entry, so a second request for the same
    // address would fail the test.
    EXPECT_EQ(askedNow(), std::vector<std::string>{url});
  }
  login.setAccountForTesting(KyLoginManager::kLoginStateNone, {});
}

}  // namespace

TEST_F(ToolbarTest, ShareButtonOpensTheShareBubbleThatSharesTheSelection) {
  auto t = make();
  container.resize(1000, 90);
  container.show();
  const auto file = std::filesystem::temp_directory_path() / "toolbar-share.jpg";
  std::ofstream(file) << "x";
  // The selection has to be filled before the toolbar state is updated: the click further down
  // needs an enabled share button and something to share.
  window.selected = {std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(file))};
  t->updateToolbarState(true);
  QTest::mouseClick(button(*t, "shareButton"), Qt::LeftButton);
  KyToolbarShareMenu* menu = t->shareMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->bubbleWindow()->isVisible());
  // Under the button, not over it.
  const QPoint below = button(*t, "shareButton")->mapToGlobal(QPoint(0, button(*t, "shareButton")->height()));
  EXPECT_GE(menu->bubbleWindow()->frameGeometry().top(), below.y());
  std::vector<std::filesystem::path> mailed;
  // Replaces the mail action with a recorder that reports success, so no mail program is involved.
  // The second sink is left empty because this test does not use it.
  menu->setSinksForTesting({[&](const std::vector<std::filesystem::path>& items) {
                              mailed = items;
                              return true;
                            },
                            {}});
  QTest::mouseClick(menu->mailMenu()->menuButton(), Qt::LeftButton);
  EXPECT_EQ(mailed, std::vector<std::filesystem::path>{file});
  // Choosing a row closes the bubble (it fades out).
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->bubbleWindow() || !menu->bubbleWindow()->isVisible(); }, 5000));
  std::filesystem::remove(file);
}
