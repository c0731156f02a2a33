// The program's menus as the launch environment builds them: the viewer items' usage events, the items that
// exist, and the menu-state observers (text-field focus, the find-images page).
#include "Lumarch/UserInterface/AppDelegate/KyStandardLaunchEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserTaskTracker.h"
#include "Lumarch/Components/Cloud/Resource/HoxResourceHost.h"
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/UserInterface/AppDelegate/KyAppDelegate.h"
#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageHomePageViewController.h"
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewLoadingTask.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewScrollView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewInput.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "Lumarch/ui/KyString.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

platform::testing::TempHome& home() {
  static auto* h = new platform::testing::TempHome();  // the shared stores open once per process
  return *h;
}

bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

fs::path jpeg(const std::string& name, QColor colour) {
  const fs::path p = home().home() / name;
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(colour);
  EXPECT_TRUE(img.save(QString::fromStdString(p.string()), "JPEG"));
  return p;
}

std::vector<std::int64_t> keysOf(const std::vector<KyReportEvent>& events) {
  std::vector<std::int64_t> keys;
  for (const auto& e : events)
    if (e.protocol == 9200 && e.key >= 200 && e.key < 300) keys.push_back(e.key);
  return keys;
}

}  // namespace

// Each viewer item records its usage event as it acts on the active viewer; the one-window item records its new
// value with it.
TEST(KyStandardLaunchEnvironmentTest, ViewerItemsReportTheirUsageEvents) {
  home();
  double now = 1000;
  KyPreviewNavigationThrottle::setClockForTesting([&] { return now; });
  // One image: nothing is preloaded beside it, so no decode is left running when the test ends.
  KyImagePreviewLoadingTask::setDisplaySizeForTesting({1280, 800});
  const auto a = jpeg("menu-a.jpg", Qt::red);
  auto& manager = KyPreviewWindowManager::sharedManager();
  std::vector<std::shared_ptr<KyImageItemModel>> list = {KyPreviewWindowManager::imageModelForURL(a)};
  manager.popupNewWindowWithImageModel(list[0], false, &list);
  ASSERT_EQ(manager.windowsControllersArray().size(), 1u);
  auto* viewer = manager.windowsControllersArray().back()->controller();
  QWidget* window = manager.windowsControllersArray().back()->window();
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(waitUntil([&] {
    return viewer->isMainWindow() && viewer->imageSet() != nullptr && viewer->scrollView()->previewImage() != nullptr;
  }));

  platform::UserDefaults::standardUserDefaults().setInteger(0, "KyPreviewWindowCount");
  KyStandardLaunchEnvironment env;
  KyMainMenu* menu = env.mainMenu();
  KyReportManager::reportManager().clearPendingEventsForTesting();
  const std::vector<std::pair<const char*, std::int64_t>> items = {
      {"onZoomToActualSize:", 216}, {"onZoomToFitWindow:", 217}, {"onZoomOutImage:", 218},
      {"onZoomInImage:", 219},      {"onRotate:", 221},          {"onRotateToLeft:", 222},
      {"onShowNextImage:", 208},    {"onShowPreviousImage:", 207}, {"onOreViewManyWindows:", 220},
  };
  std::vector<std::int64_t> want;
  for (const auto& [name, key] : items) {
    QAction* action = menu->action(name);
    ASSERT_NE(action, nullptr) << name;
    now += 0.3;  // past the viewers' paging throttle
    action->trigger();
    want.push_back(key);
  }
  const auto events = KyReportManager::reportManager().pendingEvents();
  EXPECT_EQ(keysOf(events), want);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().key, 220);
  EXPECT_EQ(events.back().numbers[0], 1);  // the new value
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("KyPreviewWindowCount"), 1);
  EXPECT_EQ(viewer->filePath(), a);

  // The items of the cycling display, of the named screenshot application and of printing are there.
  for (const char* name : {"onCycleShowImage:", "onOpenInPindle:", "onPrintImage:"})
    EXPECT_NE(menu->action(name), nullptr) << name;

  platform::UserDefaults::standardUserDefaults().setInteger(0, "KyPreviewWindowCount");
  manager.closeAll();
  waitUntil([&] { return manager.windowsControllersArray().empty(); });
  KyPreviewNavigationThrottle::setClockForTesting(nullptr);
}

// While a text field has the keys, the previous and next items give up the arrows, and take them back when it
// lets go; while the find-images page is open, select-all is hidden and disabled.
TEST(KyStandardLaunchEnvironmentTest, MenuStateObserversMoveKeysOutOfTheWay) {
  home();
  KyStandardLaunchEnvironment env;
  KyMainMenu* menu = env.mainMenu();
  env.registerMenuStateObservers();
  QAction* previous = menu->action("onShowPreviousImage:");
  QAction* next = menu->action("onShowNextImage:");
  QAction* selectAll = menu->action("selecteAll:");
  ASSERT_TRUE(previous && next && selectAll);
  ASSERT_EQ(previous->shortcut(), QKeySequence(Qt::Key_Left));

  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* field = new KyTextField(&window);
  auto* other = new QLineEdit(&window);
  column->addWidget(field);
  column->addWidget(other);
  window.show();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  EXPECT_TRUE(previous->shortcut().isEmpty());
  EXPECT_TRUE(next->shortcut().isEmpty());
  other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
  EXPECT_EQ(previous->shortcut(), QKeySequence(Qt::Key_Left));
  EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_Right));

  platform::NotificationCenter::defaultCenter().post(KySearchComeIn);
  EXPECT_FALSE(selectAll->isVisible());
  EXPECT_FALSE(selectAll->isEnabled());
  platform::NotificationCenter::defaultCenter().post(KySearchComeOut);
  EXPECT_TRUE(selectAll->isVisible());
  EXPECT_TRUE(selectAll->isEnabled());
}

// The shell drives the usage reporter: the launch queues the events saved at the last shutdown (and empties their
// file) before its own launch event; the shutdown saves what is unsent, its own event last. With no report host
// configured (the installed default) nothing is sent.
TEST(KyStandardLaunchEnvironmentTest, LaunchAndShutdownCarryUsageEventsAcross) {
  home();
  const auto file = KySetting::reportTmpFilePath();
  ASSERT_TRUE(file);
  fs::create_directories(fs::path(*file).parent_path());
  {
    std::ofstream out(*file, std::ios::trunc);
    out << R"([{"iProtocol":9200,"iKey":510,"iValueI":0,"iValueII":0,"iValueIII":0,"sValueI":""}])";
  }
  auto& reporter = KyReportManager::reportManager();
  reporter.clearPendingEventsForTesting();
  KyStandardLaunchEnvironment env;
  env.reportLaunch();
  auto events = reporter.pendingEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, 510);
  EXPECT_EQ(events[1].key, 101);
  EXPECT_EQ(fs::file_size(*file), 0u);

  env.saveUsageEvents();
  EXPECT_FALSE(reporter.isSending());
  std::ifstream in(*file);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"iKey\":510"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"iKey\":102"), std::string::npos) << saved;
  reporter.clearPendingEventsForTesting();
}

// The downloaded resources start loading before the main window exists: every host (the play-style store) is
// registered by then, so no item the loading hands over finds no host. Run in a fresh process, where nothing made
// the main window before. With no resource service configured the loading sends nothing.
TEST(KyStandardLaunchEnvironmentTest, ResourceHostsAreKnownWhenTheLoadingStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        home();
        const bool before = HoxResourceHostFactory::resourceHostWithType(
                                HoxResourceHostFactory::kSlideStoryStyleType,
                                HoxResourceHostFactory::kSlideStoryStyleName) != nullptr;
        KyStandardLaunchEnvironment env;
        env.startResourceLoading();
        const bool registered = HoxResourceHostFactory::resourceHostWithType(
                                    HoxResourceHostFactory::kSlideStoryStyleType,
                                    HoxResourceHostFactory::kSlideStoryStyleName) != nullptr;
        KyResourceService::sharedInstance().waitUntilIdle(10);
        std::exit(!before && registered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Leaving the active state sends the queued usage events to the configured report service at once.
TEST(KyStandardLaunchEnvironmentTest, LeavingTheActiveStateSendsQueuedUsageEvents) {
  home();
  platform::testing::TempDir dir;
  platform::net::testing::HttpsTestServer server(dir.path());
  server.setHandler([](const platform::net::testing::TestRequest&) {
    platform::net::testing::TestReply reply;
    reply.body = R"({"result":true})";
    return reply;
  });
  const auto settings = dir.path() / "services.conf";
  std::ofstream(settings) << "reportHost\t" << server.host() << "\ntrustAnchorsFile\t" << server.caFile() << "\n";
  KyServiceSettings::setFilesForTesting(settings, dir.path() / "user.conf");
  auto& reporter = KyReportManager::reportManager();
  reporter.clearPendingEventsForTesting();
  for (int key : {600, 601, 602}) reporter.reportWithProtocol(9200, key);

  KyStandardLaunchEnvironment::reportActiveStateChange(false, true);
  KyStandardLaunchEnvironment::reportActiveStateChange(true, true);
  EXPECT_TRUE(server.received().empty()) << "becoming or staying active sends nothing";
  KyStandardLaunchEnvironment::reportActiveStateChange(true, false);
  ASSERT_TRUE(server.waitForRequests(1));
  ASSERT_TRUE(reporter.waitUntilIdle(std::chrono::seconds(60)));
  EXPECT_TRUE(reporter.pendingEvents().empty());
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/kyweb/report");
  EXPECT_NE(received[0].body.find("\"iKey\":602"), std::string::npos);
  KyReportManager::reportManager().appEnterActive();
  KyServiceSettings::setFilesForTesting({}, {});
}

// A reopen looks past backup progress panels: with only such a panel on screen the main window comes back; any
// other visible window (a viewer) keeps it away.
TEST(KyStandardLaunchEnvironmentTest, ReopenLooksPastBackupPanels) {
  home();
  KyStandardLaunchEnvironment env;
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  KyBackupProgressPanel panel("备份盘", 3, 0, false, [] {});
  panel.window()->show();
  QApplication::processEvents();
  EXPECT_TRUE(env.onlyBackupPanelsVisible());
  QWidget viewer;
  viewer.show();
  QApplication::processEvents();
  EXPECT_FALSE(env.onlyBackupPanelsVisible());
  viewer.hide();
  panel.close();
  EXPECT_TRUE(env.onlyBackupPanelsVisible());
}

// Closing the main window (its ✕) ends the program through the quit path when nothing runs; with a backup, upload
// or export running the program stays until that ends, then quits.
TEST(KyStandardLaunchEnvironmentTest, ClosingTheMainWindowQuitsAfterTheRunningTasks) {
  home();
  // As in the program: Qt itself ends nothing when the last window closes.
  const bool quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false);
  struct Restore {
    bool value;
    ~Restore() { QApplication::setQuitOnLastWindowClosed(value); }
  } restore{quitOnLastWindowClosed};
  auto env = std::make_shared<KyStandardLaunchEnvironment>();
  KyAppDelegate delegate(env);
  env->observeMainWindowClose([&delegate] { delegate.mainWindowDidClose(); });
  env->observeQuitConditions([&delegate] { delegate.quitIfDone(); });
  env->showMainWindow();
  QWidget* window = env->windowController()->window();
  ASSERT_NE(window, nullptr);
  auto runUntilQuit = [] {
    QTimer bound;  // only a bound for a broken build: the loop normally ends long before
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    bound.start(60000);
    return QApplication::exec();
  };

  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != window) w->hide();
  QTimer::singleShot(0, window, [window] { window->close(); });
  EXPECT_EQ(runUntilQuit(), 0) << "nothing running: the close quits";

  env->showMainWindow();
  KyUserTaskTracker::Token task = KyUserTaskTracker::shared().begin();
  bool endedBeforeQuit = false;
  QTimer::singleShot(0, window, [window] { window->close(); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The close was handled and the program waits: the task ends now.
    if (!delegate.quitsWhenDone() || !task) return;
    EXPECT_FALSE(window->isVisible());
    endedBeforeQuit = true;
    task.reset();
  });
  poll.start(5);
  EXPECT_EQ(runUntilQuit(), 0) << "the program ends after the task";
  EXPECT_TRUE(endedBeforeQuit) << "it waited for the task";
  EXPECT_FALSE(task);
}
