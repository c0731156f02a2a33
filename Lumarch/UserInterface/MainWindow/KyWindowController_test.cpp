// The main window's page switch: page, toolbar kind, usage event and strip height per sidebar node type; pages
// from the registry; the same page again.
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "Lumarch/Common/KyGlobalToast.h"
#include "Lumarch/UserInterface/Shared/KyPageSwitch.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyToastCustomView.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"
#include "Lumarch/Components/Launch/KyGuideUsersDefaultPeloraManager.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Windows.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QPushButton>

#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"

#include <algorithm>

namespace {

// Every row gets its own controller, so the collected events belong to one page switch alone. Row
// {106, true, 3, 553, 95} reads: type 106 has a page, sets toolbar kind 3, reports 553 and keeps
// the tall strip. Each row then goes back to the folder grid, which has to undo whatever that page
// set.
TEST(KyWindowControllerTest, PageSwitchTable) {
  // A `kind` of -1 means the toolbar kind is not checked. An empty `event` is a real expectation:
  // the switch must report nothing, because the event list is compared with an empty vector.
  struct Case {
    int type;
    bool page;
    int kind;
    std::optional<int> event;
    int strip;
  };
  const Case cases[] = {
      {4, true, 3, {}, 95},     {103, true, 2, {}, 95},   {105, true, 2, {}, 95},   {106, true, 3, 553, 95},
      {107, true, 4, 555, 95},  {108, true, 1, {}, 42},   {109, false, -1, {}, 95}, {110, true, 5, 557, 42},
      {111, true, 6, 562, 42},  {112, true, 7, 559, 42},  {113, true, 8, 556, 95},  {114, true, 10, 561, 42},
      {115, true, 9, 554, 95},  {116, true, 5, 558, 42},  {117, true, 5, 567, 42},  {118, true, 12, 560, 42},
      {999, false, -1, {}, 95},
  };
  for (const Case& c : cases) {
    std::vector<int> events;
    // The toolbar's thumbnail-size reports (500-503) come with its set-up and size changes, not with pages.
    KyWindowController controller([&](int key) {
      if (key < 500 || key > 503) events.push_back(key);
    });
    controller.showManagerViewWithType(c.type);
    // The requested type is recorded even when no page exists for it: 109 and 999 end with that
    // number as currentType() and a null page view.
    EXPECT_EQ(controller.currentType(), c.type);
    EXPECT_EQ(controller.currentPageView() != nullptr, c.page) << c.type;
    if (c.kind >= 0) {
      EXPECT_EQ(controller.toolbarKind(), c.kind) << c.type;
    }
    EXPECT_EQ(controller.stripHeight(), c.strip) << c.type;
    // A short strip has room for the toolbar's upper row only: the title row goes rather than being squeezed.
    auto* titleRow = controller.window()->findChild<QWidget*>("titleRow");
    ASSERT_NE(titleRow, nullptr);
    EXPECT_EQ(titleRow->isHidden(), c.strip < 95) << c.type;
    // The whole list is compared, so an event reported twice fails just as a missing one does.
    EXPECT_EQ(events, c.event ? std::vector<int>{*c.event} : std::vector<int>{}) << c.type;
    // For a row such as 110 the strip must grow from 42 back to 95 and the title row must
    // reappear. `titleRow` is the pointer found before, so the row has to be hidden and shown,
    // never rebuilt, on a switch.
    controller.showFolderView();
    EXPECT_EQ(controller.stripHeight(), 95);
    EXPECT_FALSE(titleRow->isHidden());
    EXPECT_EQ(controller.toolbarKind(), 0);
    EXPECT_EQ(controller.currentPageView(), nullptr);
  }
}

// The controller owns the page and the tests hold no pointer to it, so it records what happens to
// it in statics. They outlive each page and are never reset: the exact counts in the next test
// need it to be the first in the process that makes a CameraPage.
class CameraPage : public KyPageSwitch::Page {
 public:
  static inline std::vector<std::string> devices;
  static inline int made = 0;
  explicit CameraPage(QWidget* parent) : view_(new QLabel("camera", parent)) { ++made; }
  // Deleting a child widget detaches it from its Qt parent, so the parent does not delete it a
  // second time. This holds only while the page goes before the parent widget; the other way round
  // `view_` would already be gone here.
  ~CameraPage() override { delete view_; }
  QWidget* view() override { return view_; }
  // Receives the "camera" entry of the map passed to showManagerViewWithType, both for a new page
  // and for the page already showing.
  bool updateDevice(const std::string& camera) override {
    devices.push_back(camera);
    return true;
  }
  bool canSelectAll() const override { return true; }

 private:
  QWidget* view_;
};

// The maker must run once for two switches to 108: the second switch reaches the existing page
// through updateDevice, so `made` stays 1 while `devices` grows to two entries. Only a switch to
// another type replaces the page.
TEST(KyWindowControllerTest, RegisteredPagesPlugInAndTheSamePageIsOnlyUpdated) {
  KyPageSwitch::registerPage(108, [](int, const KyPageSwitch::PageContext& context) {
    return std::make_unique<CameraPage>(context.parent);
  });
  std::vector<int> events;
  KyWindowController controller([&](int key) { events.push_back(key); });
  EXPECT_TRUE(controller.allowSelectAll() || !controller.window()->isVisible());
  controller.showManagerViewWithType(108, {{"camera", "cam-1"}});
  EXPECT_EQ(CameraPage::made, 1);
  EXPECT_TRUE(controller.allowSelectAll());
  EXPECT_FALSE(controller.treeNodeNotChanged());
  controller.showManagerViewWithType(108, {{"camera", "cam-2"}});
  EXPECT_EQ(CameraPage::made, 1);  // no second page
  // The flag goes by the node type and not by the details: the camera changed from cam-1 to cam-2,
  // yet the node counts as unchanged because both calls asked for 108.
  EXPECT_TRUE(controller.treeNodeNotChanged());
  EXPECT_EQ(CameraPage::devices, (std::vector<std::string>{"cam-1", "cam-2"}));
  controller.showManagerViewWithType(110);  // another page: the camera page is destroyed
  EXPECT_EQ(controller.currentType(), 110);
  EXPECT_EQ(controller.stripHeight(), 42);
  // allowSelectAll() was true only through the camera page's canSelectAll(), so the answer has to
  // change together with the page.
  EXPECT_FALSE(controller.allowSelectAll());
  // The registry is static and outlives the controller. Without this a later test that opens 108
  // would still get a CameraPage.
  KyPageSwitch::registerPage(108, nullptr);
}

TEST(KyWindowControllerTest, PageFollowsThePageAreaSize) {
  KyPageSwitch::registerPage(117, [](int, const KyPageSwitch::PageContext& context) {
    return std::make_unique<CameraPage>(context.parent);
  });
  KyWindowController controller;
  controller.window()->show();
  // Showing and resizing post further layout events, and handling those can post more, so a few
  // rounds are run before any geometry is read.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Made while the window still has its first size, then the window is resized under it.
  controller.showManagerViewWithType(117);
  QWidget* area = controller.pageArea();
  // One size grows the window and the next shrinks it, so a page that follows in one direction
  // only is caught.
  for (QSize size : {QSize(1300, 850), QSize(1100, 700)}) {
    controller.window()->resize(size);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_NE(controller.currentPageView(), nullptr);
    // A widget's geometry is in its parent's coordinates, so equality with the area's rect() means
    // that the page starts at 0,0 and fills the area.
    EXPECT_EQ(controller.currentPageView()->geometry(), area->rect()) << size.width();
    // Guards against an equality met by a collapsed area: with a sidebar of 230, the 1100 wide
    // window leaves about 870 for the page.
    EXPECT_GT(area->width(), 600);
  }
  KyPageSwitch::registerPage(117, nullptr);
}

// The title travels as a shared_ptr<void>, so the object posted under this name must really be a
// KyToolbarTitle for the receiver to cast it back. The labels are read straight after the post
// without running the event loop, so the toolbar has to be updated inside the post.
TEST(KyWindowControllerTest, PostedTitlesReachTheToolbar) {
  KyWindowController controller;
  auto title = std::make_shared<KyToolbarTitle>();
  title->firstTitle = "2026年12月17日";
  title->thirdTitle = "8 项";
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                     std::static_pointer_cast<void>(title));
  auto* first = controller.window()->findChild<QLabel*>("firstLabel");
  auto* third = controller.window()->findChild<QLabel*>("thirdLabel");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(first->text().toStdString(), "2026年12月17日");
  EXPECT_EQ(third->text().toStdString(), "8 项");
}

// The toast view is one shared object, so its text alone would not show which window it is in. The
// check on the panel's parent ties it to this test's window.
TEST(KyWindowControllerTest, PostedToastShowsOverTheWindow) {
  KyWindowController controller;
  platform::NotificationCenter::defaultCenter().post(KyNGlobalToastNotification, nullptr,
                                                     {{"content", std::string("登录状态错误，请重新登录")}});
  QLabel* label = KyToastCustomView::kyToastView().toastTitleLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "登录状态错误，请重新登录");
  // The toast's panel sits in the main window.
  QWidget* panel = KyToastCustomView::kyToastView().view()->parentWidget();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), controller.window());
}

TEST(KyWindowControllerTest, GuideTipBarShowsCountsAndClosesForGood) {
  using G = KyGuideUsersDefaultPeloraManager;
  // The standard defaults are shared by the whole process, so all three values the tip depends on
  // are set here and not inherited from an earlier test.
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setInteger(0, G::kShownCountKey);
  defaults.setInteger(21, G::kOpenCountKey);
  defaults.setBool(false, G::kDoNotShowKey);
  KyWindowController controller;
  auto* bar = controller.window()->findChild<QWidget*>("GuideTipsView");
  ASSERT_NE(bar, nullptr);
  platform::NotificationCenter::defaultCenter().post(KyNotificationsShowGuideTips);
  EXPECT_EQ(defaults.integerForKey(G::kShownCountKey), 1) << "counted at once";
  EXPECT_GT(defaults.integerForKey(G::kLastShownKey), 0);
  // Two timings are told apart: the count and the time of showing are stored inside the post,
  // while the bar may take longer to appear and is waited for. Closing works the same way: the
  // stored values are checked right after the click, the hidden bar only after a wait.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return controller.isShowGuideTip(); }, 20.0));
  EXPECT_FALSE(bar->isHidden());

  bar->findChild<QPushButton*>("closeTipButton")->click();
  EXPECT_TRUE(defaults.boolForKey(G::kDoNotShowKey));
  EXPECT_EQ(defaults.integerForKey(G::kOpenCountKey), 0);
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !controller.isShowGuideTip(); }, 20.0));
  EXPECT_TRUE(bar->isHidden());
}

TEST(KyWindowControllerTest, FolderGridTakesTheCommandsAndTheToolbarFollowsTheSelection) {
  KyWindowController controller;
  int selectAll = 0, deletes = 0;
  // The fields are filled by position: selectAll, deleteSelected, quickLook, selectGoodImages,
  // toggleCycleShowImage, announceSelection. A field added in the middle of FolderGridActions
  // would shift these. An empty function means that the grid does not offer the command, and
  // calling that command must then be harmless.
  controller.setFolderGridActions({[&] { ++selectAll; }, [&] { ++deletes; }, nullptr, nullptr, nullptr, nullptr});
  controller.selectAllImages();
  controller.deleteImage();
  controller.showQuickLookView();  // not offered: nothing happens
  EXPECT_EQ(selectAll, 1);
  EXPECT_EQ(deletes, 1);

  auto* deleteButton = controller.window()->findChild<QAbstractButton*>("deleteButton");
  ASSERT_NE(deleteButton, nullptr);
  EXPECT_FALSE(deleteButton->isEnabled());
  std::map<std::string, std::any> info;
  // The delete button follows whether this list is empty, so a default-made record is enough to
  // enable it. The key has to be spelled exactly like this, since the map is searched by string.
  info["seleced_itemArray"] = std::vector<std::shared_ptr<KyImageItemModel>>{std::make_shared<KyImageItemModel>()};
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, info);
  EXPECT_TRUE(deleteButton->isEnabled());
  info["seleced_itemArray"] = std::vector<std::shared_ptr<KyImageItemModel>>{};
  platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, info);
  EXPECT_FALSE(deleteButton->isEnabled());
}

// The cycle-show command flips the stored choice every time, and the folder grid's own mode only while the folder
// grid is shown.
TEST(KyWindowControllerTest, CycleShowFlipsTheStoredChoiceAndTheShownFolderGrid) {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  // Starts from a known value, so the two flips can be read as false, true, false. The grid's
  // counter moves on the first flip only, when no special page is up.
  defaults.setBool(false, "KyIMAGE_LOOK_SYCLE");
  KyPageSwitch::registerPage(108, [](int, const KyPageSwitch::PageContext& context) {
    return std::make_unique<CameraPage>(context.parent);
  });
  KyWindowController controller;
  int flips = 0;
  KyWindowController::FolderGridActions actions;
  actions.toggleCycleShowImage = [&] { ++flips; };
  controller.setFolderGridActions(actions);
  controller.cycleShowImage();
  EXPECT_TRUE(defaults.boolForKey("KyIMAGE_LOOK_SYCLE"));
  EXPECT_EQ(flips, 1);
  controller.showManagerViewWithType(108, {{"camera", "cam-cycle"}});
  controller.cycleShowImage();
  EXPECT_FALSE(defaults.boolForKey("KyIMAGE_LOOK_SYCLE"));
  EXPECT_EQ(flips, 1);  // another page shows: the grid keeps its mode
  KyPageSwitch::registerPage(108, nullptr);
}

// A page that hides the toolbar's thumbnail-size control while it shows a list, as the people pages do.
class SizeControlPage : public KyPageSwitch::Page {
 public:
  // Points to the living page, so the test can drive an object the controller owns, and null again
  // shows that it was destroyed. This works with one page at a time, because the destructor clears
  // it without looking at whose pointer it is.
  static inline SizeControlPage* last = nullptr;
  explicit SizeControlPage(const KyPageSwitch::PageContext& context)
      : view_(new QLabel("list", context.parent)), setHidden_(context.setSizeControlHidden) {
    last = this;
    // Runs while the page switch is still under way. The switch must therefore not apply its own
    // setting for the control after making the page, or this choice would be lost.
    setHidden_(true);
  }
  ~SizeControlPage() override {
    last = nullptr;
    // Runs while the page is being replaced, so the switch has to apply the next page's setting
    // after this. For 114 and 118 the control must end hidden although this line has just shown
    // it.
    setHidden_(false);  // the next page finds it shown
    delete view_;
  }
  QWidget* view() override { return view_; }
  void showImages(bool images) { setHidden_(!images); }

 private:
  QWidget* view_;
  std::function<void(bool)> setHidden_;
};

TEST(KyWindowControllerTest, PagesHideAndShowTheSizeControl) {
  KyPageSwitch::registerPage(113, [](int, const KyPageSwitch::PageContext& context) {
    return std::make_unique<SizeControlPage>(context);
  });
  KyWindowController controller;
  auto* sizeControl = controller.window()->findChild<QWidget*>("arrangeSegment");
  ASSERT_NE(sizeControl, nullptr);
  EXPECT_FALSE(sizeControl->isHidden());
  controller.showManagerViewWithType(113);
  ASSERT_NE(SizeControlPage::last, nullptr);
  EXPECT_TRUE(sizeControl->isHidden()) << "hidden by the page as it was made";
  SizeControlPage::last->showImages(true);
  EXPECT_FALSE(sizeControl->isHidden());
  SizeControlPage::last->showImages(false);
  EXPECT_TRUE(sizeControl->isHidden());
  // The next page's own setting wins over what the page left: shown on the videos page, hidden on duplicates.
  struct Next {
    int type;
    bool hidden;
  } next[] = {{107, false}, {114, true}, {118, true}, {-1, false}};
  for (const Next& n : next) {
    // On the first round 113 is already the page, so it is kept and the control stays hidden from
    // before. On later rounds a new page is made and hides the control again in its constructor.
    controller.showManagerViewWithType(113);
    EXPECT_TRUE(sizeControl->isHidden());
    if (n.type < 0)
      controller.showFolderView();
    else
      controller.showManagerViewWithType(n.type);
    EXPECT_EQ(sizeControl->isHidden(), n.hidden) << n.type;
    EXPECT_EQ(SizeControlPage::last, nullptr);
  }
  KyPageSwitch::registerPage(113, nullptr);
}

// The question hook keeps the answer callback instead of calling it, so each row decides whether
// and when the answer comes. The row {true, true, {615}, 1} asks once, answers yes, and expects
// event 615 and one start of the analysis. The last row never answers and expects neither.
TEST(KyWindowControllerTest, ReclusterQuestionRecordsTheAnswerAndStartsTheAnalysis) {
  struct Row {
    bool installed;
    std::optional<bool> answer;  // none: the question is still open
    std::vector<int> events;
    int cleans;
  } rows[] = {
      {false, std::nullopt, {}, 0},
      {true, true, {615}, 1},
      {true, false, {616}, 0},
      {true, std::nullopt, {}, 0},
  };
  for (const Row& row : rows) {
    int asked = 0, cleans = 0;
    QWidget* owner = nullptr;
    std::function<void(bool)> answer;
    if (row.installed)
      KyWindowController::setReclusterHooks({[&](QWidget* o, std::function<void(bool)> a) {
                                               ++asked;
                                               owner = o;
                                               answer = std::move(a);
                                             },
                                             [&] { ++cleans; }});
    std::vector<int> events;
    KyWindowController controller([&](int key) {
      if (key < 500 || key > 503) events.push_back(key);
    });
    controller.showManagerViewWithType(110);  // asked from any page
    // Opening 110 reports its own event 557; it is dropped so that only the answer's event is
    // compared.
    events.clear();
    controller.showReclusterFaceAlert();
    EXPECT_EQ(asked, row.installed ? 1 : 0);
    if (row.installed) {
      ASSERT_NE(owner, nullptr);
      EXPECT_EQ(owner->window(), controller.window());
    }
    if (row.answer) answer(*row.answer);
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(cleans, row.cleans);
    // The hooks are static and capture this round's locals by reference, so they must be taken out
    // before those locals go. It also gives the next row a clean start.
    KyWindowController::setReclusterHooks({});
  }
  // An answer that comes after the window went records and starts nothing.
  std::function<void(bool)> late;
  int cleans = 0;
  KyWindowController::setReclusterHooks(
      {[&](QWidget*, std::function<void(bool)> a) { late = std::move(a); }, [&] { ++cleans; }});
  std::vector<int> events;
  {
    KyWindowController controller([&](int key) { events.push_back(key); });
    events.clear();
    controller.showReclusterFaceAlert();
  }
  // Calling an empty std::function throws, so the test stops here if the question was never asked.
  ASSERT_TRUE(late);
  // The callback outlives the controller it came from, so it has to find out that the window is
  // gone before it touches anything of it. Even a yes must then have no effect.
  late(true);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(cleans, 0);
  KyWindowController::setReclusterHooks({});
}

}  // namespace

namespace {

// Without a registered find-images page the search field opens nothing: the field stays narrow and disabled, and
// a back call without a page does nothing.
TEST(KyWindowControllerTest, SearchFieldWithoutAFindPage) {
  KyWindowController::setFindImagesPageMaker({});
  KyWindowController controller;
  auto* standIn = controller.window()->findChild<QAbstractButton*>("goBackButton");
  auto* field = controller.window()->findChild<QWidget*>("searchField");
  ASSERT_TRUE(standIn && field);
  const int width = field->width();
  standIn->click();
  EXPECT_EQ(controller.findImagesController(), nullptr);
  EXPECT_FALSE(controller.isSearchingImages());
  EXPECT_FALSE(field->isEnabled());
  EXPECT_EQ(field->width(), width);
  controller.findImagesGoBack(nullptr);
  // The overlay layer is made only when something needs it, and neither the click nor the back
  // call may create it.
  EXPECT_EQ(controller.customContainerView(), nullptr);
}

// Entering and leaving full screen on the main window run its handlers: event 226 with 1, then with 0.
TEST(KyWindowControllerTest, FullScreenIsRecordedBothWays) {
  std::vector<std::pair<int, std::int64_t>> events;
  KyWindowController controller;
  controller.setUsageValueReporter([&](int key, std::int64_t value) { events.emplace_back(key, value); });
  platform::Windows::makeKeyAndOrderFront(controller.window());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  platform::Windows::toggleFullScreen(controller.window());
  // The window system changes the state in its own time. The second toggle must wait until the
  // first has taken effect, or it could act on the old state; the exact list then shows one report
  // for each direction.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller.window()->isFullScreen(); }, 5000));
  platform::Windows::toggleFullScreen(controller.window());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.window()->isFullScreen(); }, 5000));
  EXPECT_EQ(events, (std::vector<std::pair<int, std::int64_t>>{{226, 1}, {226, 0}}));
}

namespace {

// Finds an entry by its exact visible title. Returns null when the sidebar has no such list or no
// such entry, and the first one when several share the title.
QListWidgetItem* sidebarItem(KyWindowController& c, const char* title) {
  auto* list = c.window()->findChild<QListWidget*>("KySidebar");
  if (!list) return nullptr;
  const auto found = list->findItems(QString::fromUtf8(title), Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.front();
}

void clickSidebar(KyWindowController& c, const char* title) {
  auto* list = c.window()->findChild<QListWidget*>("KySidebar");
  QListWidgetItem* item = sidebarItem(c, title);
  // ASSERT leaves only this helper, not the test that called it. It also covers a missing list,
  // since sidebarItem returns null then and `list` is not used.
  ASSERT_NE(item, nullptr) << title;
  // The item must be inside the visible part before its rectangle is taken: the click goes to a
  // point of the viewport, and an entry scrolled out of view would not be hit.
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

}  // namespace

// A folder's duplicates lie over the page area until the user goes elsewhere: a click on another page in the
// sidebar or the guide tip going away (any left click in the sidebar) closes them (the owner is told once) and
// the new page is on top. The folder grid shown again (its folder posted again after the menu that opened the
// duplicates) leaves them.
TEST(KyWindowControllerTest, AFoldersDuplicatesCloseWhenTheUserGoesElsewhere) {
  KyWindowController controller;
  controller.window()->resize(1200, 800);
  controller.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  int closed = 0;
  auto open = [&] {
    QWidget* overlay = controller.showCustomPageOverlay([&] { ++closed; });
    auto* page = new QLabel("duplicates", overlay);
    // The overlay is already showing, and a child added to a visible widget stays hidden until it
    // is shown itself. The layout call comes last so that it finds the page on the layer.
    page->show();
    controller.layoutCustomPageOverlay();
    return overlay;
  };
  QWidget* overlay = open();
  clickSidebar(controller, "视频");
  QApplication::processEvents();
  EXPECT_EQ(controller.currentType(), 107);
  EXPECT_FALSE(overlay->isVisible()) << "the page switch closes the duplicates";
  EXPECT_EQ(closed, 1);

  // The returned layer is ignored and the checks below go on using `overlay`, so a second opening
  // has to reuse the same widget instead of making a new one.
  open();
  clickSidebar(controller, "文件夹");
  QApplication::processEvents();
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(closed, 1);

  platform::NotificationCenter::defaultCenter().post(KyNotificationsHideGuideTips);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_EQ(closed, 2);
  controller.closeCustomPageOverlay();
  EXPECT_EQ(closed, 2) << "told once";
}

// A page that goes over the folder grid (a special page, the find page, a folder's duplicates) starts without the
// grid's title (its month, places and count, its sort choice) and without the grid's selection in the bottom bar;
// what the grid posts meanwhile is not its to show. Closing a page laid over the grid brings both back.
TEST(KyWindowControllerTest, APageOverTheGridStartsWithoutTheGridsTitleAndSelection) {
  KyWindowController controller;
  controller.window()->resize(1200, 800);
  controller.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  int cleared = 0, announced = 0;
  auto* bar = new QLabel("选中了 1 张图片");
  controller.setBottomBar(bar, [&] {
    ++cleared;
    bar->clear();
  });
  KyWindowController::FolderGridActions actions;
  actions.announceSelection = [&] { ++announced; };
  controller.setFolderGridActions(actions);
  auto* first = controller.window()->findChild<QLabel*>("firstLabel");
  auto* third = controller.window()->findChild<QLabel*>("thirdLabel");
  auto* sort = controller.window()->findChild<QWidget*>("sortTypeButton");
  auto* deleteButton = controller.window()->findChild<QAbstractButton*>("deleteButton");
  ASSERT_TRUE(first && third && sort && deleteButton);
  // Posts what the grid would post for one selected picture: title, selection and bar text. It is
  // called again before the overlay part, because the page switch before it has emptied these.
  auto gridPosts = [&] {
    auto title = std::make_shared<KyToolbarTitle>();
    title->firstTitle = "2026年12月";
    title->secondTitle = "巴黎";
    title->thirdTitle = "5 项";
    title->hasSortButton = true;
    title->fromUserEvent = true;
    platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                       std::static_pointer_cast<void>(title));
    std::map<std::string, std::any> info;
    // std::any gives a value back only as the exact type it was stored with, so the count goes in
    // as std::int64_t and the size as std::string, not as an int or a char pointer.
    info["selected_images_count"] = std::int64_t{1};
    info["images_memory"] = std::string("2 MB");
    info["seleced_itemArray"] = std::vector<std::shared_ptr<KyImageItemModel>>{std::make_shared<KyImageItemModel>()};
    platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, info);
    bar->setText("选中了 1 张图片");
  };
  gridPosts();
  ASSERT_EQ(first->text().toStdString(), "2026年12月");
  ASSERT_TRUE(sort->isVisible());
  ASSERT_TRUE(deleteButton->isEnabled());
  EXPECT_FALSE(controller.coversFolderGrid());

  // The screenshots page.
  controller.showManagerViewWithType(115);
  EXPECT_TRUE(controller.coversFolderGrid());
  // A page switch may empty the bar more than once, so only a minimum is asked for. The overlay
  // below is held to exactly one call, after the counter is set back to 0.
  EXPECT_GE(cleared, 1);
  EXPECT_TRUE(bar->text().isEmpty());
  EXPECT_FALSE(deleteButton->isEnabled());
  EXPECT_TRUE(controller.getCurrentSelectedModelArray().empty());

  // A folder's duplicates laid over the grid.
  controller.showFolderView();
  EXPECT_FALSE(controller.coversFolderGrid());
  gridPosts();
  cleared = 0;
  controller.showCustomPageOverlay();
  EXPECT_TRUE(controller.coversFolderGrid());
  EXPECT_TRUE(first->text().isEmpty());
  EXPECT_TRUE(third->text().isEmpty());
  EXPECT_FALSE(sort->isVisible()) << "the grid's sort choice is not the page's";
  EXPECT_EQ(cleared, 1);
  EXPECT_TRUE(bar->text().isEmpty());
  EXPECT_FALSE(deleteButton->isEnabled());
  controller.closeCustomPageOverlay();
  EXPECT_FALSE(controller.coversFolderGrid());
  // Nothing was posted since the overlay opened, so the controller must have kept the grid's title
  // while it was covered. The selection is not kept but asked for again through announceSelection.
  // The count of 1 covers the whole test, so the earlier showFolderView() did not ask for it.
  EXPECT_EQ(first->text().toStdString(), "2026年12月") << "the grid's title comes back";
  EXPECT_EQ(announced, 1) << "and its selection";
}

// Filling the screen gives the sidebar its widest; back to the normal size it has its width again. An ordinary
// resize leaves it alone.
TEST(KyWindowControllerTest, TheSidebarWidensWhenTheWindowFillsTheScreen) {
  KyWindowController controller;
  controller.window()->resize(1200, 800);
  controller.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  auto* sidebar = controller.window()->findChild<QWidget*>("KySidebar");
  ASSERT_NE(sidebar, nullptr);
  ASSERT_EQ(sidebar->width(), 230);
  controller.window()->resize(1300, 800);
  QApplication::processEvents();
  EXPECT_EQ(sidebar->width(), 230);
  controller.window()->setWindowState(Qt::WindowMaximized);
  // The expected path is 230, still 230 after the plain resize, 280 when maximised, then 230
  // again. The window state arrives with a delay, so both changes are waited for.
  EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->width() == 280; }, 5000)) << sidebar->width();
  controller.window()->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sidebar->width() == 230; }, 5000)) << sidebar->width();
}

// The main window's own events: minimise (223) and zoom (224), becoming key (announced), closing (viewer positions
// may be forgotten); the toast of a refused photo-library deletion; the single selected record.
TEST(KyWindowControllerTest, WindowEventsToastAndTheSingleSelectedRecord) {
  std::vector<int> events;
  KyWindowController controller([&](int key) { events.push_back(key); });
  EXPECT_FALSE(KyPreferedPositionManager::sharedManager().applicationWindowClosed());
  int becameKey = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_ControllerWindowDidBecomeKeyNotification, nullptr, [&](const platform::Notification&) { ++becameKey; });
  platform::Windows::makeKeyAndOrderFront(controller.window());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return becameKey > 0; }, 5000));
  // The observer captures the local `becameKey` by reference and must be removed before that
  // variable goes.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  events.clear();
  controller.window()->setWindowState(Qt::WindowMaximized);
  controller.window()->setWindowState(Qt::WindowMinimized);
  // Read without running the event loop, so each state change has to be reported at once and in
  // the order of the calls: 224 for the zoom, then 223 for the minimise.
  EXPECT_EQ(events, (std::vector<int>{224, 223}));

  platform::NotificationCenter::defaultCenter().post(Ky_DeleteLibraryImageNotification);
  // The toast may take its text some time after the post, and its label can still be null, so both
  // are polled for up to five seconds.
  ASSERT_TRUE(platform::RunLoop::main().runUntil(
      [] {
        QLabel* label = KyToastCustomView::kyToastView().toastTitleLabel();
        return label && label->text() == QString::fromUtf8("因系统“照片”未授权，无法删除");
      },
      5.0));

  auto one = std::make_shared<KyImageItemModel>(), other = std::make_shared<KyImageItemModel>();
  // The single record and the listed ones are merged without repeats: `one` with an empty list
  // gives 1, `one` with a list holding `one` still gives 1, and `one` with a list holding `other`
  // gives 2.
  struct Row {
    const char* what;
    std::vector<std::shared_ptr<KyImageItemModel>> listed;
    std::size_t expected;
  } rows[] = {{"the record alone", {}, 1}, {"also listed", {one}, 1}, {"with another listed", {other}, 2}};
  for (const auto& r : rows) {
    std::map<std::string, std::any> info{{"selected_images_count", std::int64_t{1}},
                                         {"selected_image_model", one},
                                         {"seleced_itemArray", r.listed}};
    platform::NotificationCenter::defaultCenter().post("Ky_UpdateImagesSelectedNotification", nullptr, info);
    const auto selected = controller.getCurrentSelectedModelArray();
    EXPECT_EQ(selected.size(), r.expected) << r.what;
    EXPECT_EQ(std::count(selected.begin(), selected.end(), one), 1) << r.what;
  }

  controller.window()->setWindowState(Qt::WindowNoState);
  controller.window()->close();
  // Going back to the normal state may add reports of its own, so only the last event is looked
  // at: the close must come after everything else.
  EXPECT_EQ(events.back(), 225);
  EXPECT_TRUE(KyPreferedPositionManager::sharedManager().applicationWindowClosed());
}

}  // namespace

TEST(KyWindowControllerTest, NoticeWindowShowsCentredAndAClickInTheWindowClosesIt) {
  KyWindowController wc;
  wc.becomeActive();
  ASSERT_NE(wc.alertWindowController(), nullptr);  // made with the window
  QWidget* notice = wc.alertWindowController()->window();
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisible());

  wc.showAlertWindow("正在导入");
  ASSERT_TRUE(notice->isVisible());
  EXPECT_EQ(wc.alertWindowController()->text(), "正在导入");
  const auto kids = platform::Windows::childWindows(wc.window());
  EXPECT_NE(std::find(kids.begin(), kids.end(), notice), kids.end());
  // The tolerance of 2 pixels allows for the rounding when odd sizes are halved.
  EXPECT_NEAR(notice->frameGeometry().center().x(), wc.window()->frameGeometry().center().x(), 2);
  EXPECT_NEAR(notice->frameGeometry().center().y(), wc.window()->frameGeometry().center().y(), 2);

  // Both clicks are sent to a window handle and not to a chosen widget, so Qt finds the target as
  // for a real click. The point in the page is therefore converted to window coordinates first.
  QTest::mouseClick(notice->windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));  // a click in the notice keeps it
  EXPECT_TRUE(notice->isVisible());
  const QPoint inPage = wc.pageArea()->mapTo(wc.window(), QPoint(20, 20));
  QTest::mouseClick(wc.window()->windowHandle(), Qt::LeftButton, {}, inPage);
  EXPECT_FALSE(notice->isVisible());
}
