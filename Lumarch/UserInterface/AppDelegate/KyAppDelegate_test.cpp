// The launch order, the services after it, files handed over, reopen and the shutdown, traced against a fake.
#include "Lumarch/UserInterface/AppDelegate/KyAppDelegate.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/UserInterface/AppDelegate/KyStandardLaunchEnvironment.h"

#include <algorithm>
#include <vector>

namespace {

// Records the steps as short names in calls. Some questions, such as debugEnabled?, are recorded
// too, so the trace also shows when the delegate asked. The two observer registrations, the window
// and task queries and reportEvent add nothing to calls, so moving them leaves the compared lists
// unchanged.
class FakeEnvironment : public KyLaunchEnvironment {
 public:
  std::vector<std::string> calls;
  // Answers the fake gives back. By default this is the only copy, face analysis and debug mode
  // are off, no viewer shows the file yet and a new viewer opens.
  bool second = false, debug = false, faces = false, viewerShows = false, viewerOpens = true, onlyBackup = false;
  // Kept instead of run, so a test decides when the delay after the launch is over.
  std::function<void()> scheduled;
  std::function<void()> mainWindowClosed, quitCheck;
  bool tasks = false, windowVisible = false;
  std::vector<int> events;

  void add(const char* c) { calls.emplace_back(c); }
  void updateAppVersionInfo() override { add("version"); }
  void requestFileURLAuth() override { add("folderAccess"); }
  void configLogger() override { add("logger"); }
  bool isSecondInstance() override { add("singleInstance"); return second; }
  // Only records: the launch stops after it because the delegate returns, and a test has to call
  // the shutdown itself.
  void terminate() override { add("terminate"); }
  void startStallMonitor() override { add("stallMonitor"); }
  void registerDefaults() override { add("defaults"); }
  void makeAppDataPath() override { add("appDataPath"); }
  void preloadFileSystem() override { add("preloadFileSystem"); }
  void startResourceLoading() override { add("resources"); }
  void startExifResolving() override { add("exif"); }
  void setupCrashReporter() override { add("crashReporter"); }
  void resetMainMenuTitle() override { add("menuTitle"); }
  void showMainWindow() override { add("showMainWindow"); }
  void createMainWindowClosed() override { add("createMainWindowClosed"); }
  bool debugModeEnabled() override { add("debugEnabled?"); return debug; }
  void enableDebugMode() override { add("enableDebug"); }
  void registerMenuStateObservers() override { add("menuObservers"); }
  void checkMenuState() override { add("menuState"); }
  void scheduleAfterLaunch(std::function<void()> block) override { add("schedule"); scheduled = std::move(block); }
  void reportLaunch() override { add("reportLaunch"); }
  bool faceClusterEnabled() override { add("faces?"); return faces; }
  void loadPreviousFaceClusterData() override { add("faceClusterLoad"); }
  void startPlaceServices() override { add("places"); }
  void startOrganisingServices() override { add("organising"); }
  void countLaunchForViewerGuide() override { add("guideCount"); }
  void startSceneLabels() override { add("sceneLabels"); }
  bool bringViewerShowing(const std::string&) override { add("viewerShowing?"); return viewerShows; }
  bool openInNewViewer(const std::string&) override { add("newViewer"); return viewerOpens; }
  bool onlyBackupPanelsVisible() override { return onlyBackup; }
  bool anyWindowVisible() override { return windowVisible; }
  void observeMainWindowClose(std::function<void()> closed) override { mainWindowClosed = std::move(closed); }
  void observeQuitConditions(std::function<void()> check) override { quitCheck = std::move(check); }
  bool userTasksRunning() override { return tasks; }
  void quit() override { add("quit"); }
  void reportEvent(int key) override { events.push_back(key); }
  void releaseMainWindow() override { add("releaseWindow"); }
  void releaseTree() override { add("releaseTree"); }
  void endHelperServices() override { add("endServices"); }
  void drainDatabaseWrites() override { add("drainWrites"); }
  void stopSSDBServer() override { add("stopSSDB"); }
  void saveUsageEvents() override { add("saveEvents"); }
};

using Calls = std::vector<std::string>;

TEST(KyAppDelegateTest, LaunchRunsEveryStepInOrderThenTheServices) {
  auto env = std::make_shared<FakeEnvironment>();
  KyAppDelegate delegate(env);
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  // The whole list is compared, so a recorded step added, dropped or moved in the launch fails
  // here. debugEnabled? without enableDebug after it shows that debug mode was asked for and found
  // off.
  EXPECT_EQ(env->calls, (Calls{"version", "folderAccess", "logger", "singleInstance", "stallMonitor", "defaults",
                               "appDataPath", "preloadFileSystem", "resources", "exif", "crashReporter", "menuTitle",
                               "showMainWindow", "debugEnabled?", "menuObservers", "menuState", "schedule",
                               "reportLaunch"}));
  EXPECT_TRUE(delegate.appLaunched());

  env->calls.clear();
  ASSERT_TRUE(env->scheduled);
  env->scheduled();  // face analysis off: nothing of the face service
  EXPECT_EQ(env->calls, (Calls{"faces?", "places", "organising", "guideCount", "sceneLabels"}));

  env->calls.clear();
  env->faces = true;
  env->debug = true;
  // Called directly this time. Only the face flag changes the list: faces? is now followed by
  // faceClusterLoad, while setupService does not look at debug.
  delegate.setupService();
  EXPECT_EQ(env->calls, (Calls{"faces?", "faceClusterLoad", "places", "organising", "guideCount", "sceneLabels"}));
}

TEST(KyAppDelegateTest, AFileBeforeLaunchEndsKeepsTheMainWindowClosed) {
  auto env = std::make_shared<FakeEnvironment>();
  env->debug = true;
  KyAppDelegate delegate(env);
  delegate.applicationWillFinishLaunching();
  // Has to come after applicationWillFinishLaunching, which clears launchWithoutController_, and
  // before applicationDidFinishLaunching, which reads it to choose between showing the main window
  // and making it closed.
  EXPECT_TRUE(delegate.applicationOpenFile("/p/a.jpg"));
  delegate.applicationDidFinishLaunching();
  EXPECT_NE(std::find(env->calls.begin(), env->calls.end(), "createMainWindowClosed"), env->calls.end());
  EXPECT_EQ(std::find(env->calls.begin(), env->calls.end(), "showMainWindow"), env->calls.end());
  EXPECT_NE(std::find(env->calls.begin(), env->calls.end(), "enableDebug"), env->calls.end());
}

TEST(KyAppDelegateTest, AFileThatOpensNothingLeavesTheMainWindowToShow) {
  auto env = std::make_shared<FakeEnvironment>();
  env->viewerOpens = false;
  KyAppDelegate delegate(env);
  delegate.applicationWillFinishLaunching();
  // The failed open shows nothing yet, because appLaunched_ is still false;
  // launchWithoutController_ stays false too, so the launch below shows the main window itself.
  EXPECT_FALSE(delegate.applicationOpenFile("/p/broken.jpg"));
  delegate.applicationDidFinishLaunching();
  EXPECT_NE(std::find(env->calls.begin(), env->calls.end(), "showMainWindow"), env->calls.end());
  env->calls.clear();
  EXPECT_FALSE(delegate.applicationOpenFile("/p/broken.jpg"));  // after launch: the main window comes forward
  EXPECT_EQ(env->calls, (Calls{"viewerShowing?", "newViewer", "showMainWindow"}));
}

TEST(KyAppDelegateTest, OpenFileAnswersWhetherSomethingOpenedAndAlwaysCounts) {
  struct Case {
    bool showing, opens;
    const char* path;
    bool answer;
    Calls calls;
  };
  // A viewer already showing the file ends the search after one call. The empty path is still
  // looked up among the viewers, then onOpenFile refuses it before asking for a new one. The
  // failures add no showMainWindow, since this delegate was never launched.
  const Case cases[] = {
      {true, true, "/p/a.jpg", true, {"viewerShowing?"}},
      {false, true, "/p/a.jpg", true, {"viewerShowing?", "newViewer"}},
      {false, false, "/p/a.jpg", false, {"viewerShowing?", "newViewer"}},
      {false, true, "", false, {"viewerShowing?"}},
  };
  for (const Case& c : cases) {
    auto env = std::make_shared<FakeEnvironment>();
    env->viewerShows = c.showing;
    env->viewerOpens = c.opens;
    KyAppDelegate delegate(env);
    EXPECT_EQ(delegate.applicationOpenFile(c.path), c.answer) << c.path;
    EXPECT_EQ(env->calls, c.calls);
    EXPECT_EQ(env->events, std::vector<int>{103});
  }
}

TEST(KyAppDelegateTest, ReopenShowsTheMainWindowOnlyWithoutOtherWindows) {
  struct Case {
    bool visible, onlyBackup, shows;
  };
  // With no window visible the main window is shown; visible windows that are all backup panels
  // count as none; one other visible window is enough to leave it alone.
  for (const Case& c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
    auto env = std::make_shared<FakeEnvironment>();
    env->onlyBackup = c.onlyBackup;
    KyAppDelegate delegate(env);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(c.visible));
    EXPECT_EQ(env->calls, c.shows ? (Calls{"showMainWindow", "guideCount"}) : (Calls{"guideCount"}));
    EXPECT_EQ(env->events, std::vector<int>{104});
  }
}

TEST(KyAppDelegateTest, ShutdownRunsOnceInOrder) {
  auto env = std::make_shared<FakeEnvironment>();
  KyAppDelegate delegate(env);
  delegate.applicationDidFinishLaunching();
  env->calls.clear();
  delegate.applicationWillTerminate();
  // terminated_ is set before the first step, so this second call returns at once and the list
  // below holds each step once.
  delegate.applicationWillTerminate();
  // The window goes before the tree it borrows, and the SSDB server stops only after the queued
  // writes are drained.
  EXPECT_EQ(env->calls, (Calls{"releaseWindow", "releaseTree", "endServices", "drainWrites", "stopSSDB", "saveEvents"}));
  env->calls.clear();
  // The block was stored at launch and outlives the shutdown; it checks terminated_ when it runs,
  // not when it was scheduled.
  env->scheduled();  // the services never start after the shutdown
  EXPECT_TRUE(env->calls.empty());
}

TEST(KyAppDelegateTest, ASecondCopyEndsBeforeTheFileSystemAndLeavesTheServerAlone) {
  auto env = std::make_shared<FakeEnvironment>();
  env->second = true;
  KyAppDelegate delegate(env);
  delegate.applicationDidFinishLaunching();
  delegate.applicationWillTerminate();
  // Nothing of the launch follows terminate, and endServices and stopSSDB are absent from the
  // shutdown because ending_ was set.
  EXPECT_EQ(env->calls, (Calls{"version", "folderAccess", "logger", "singleInstance", "terminate", "releaseWindow",
                               "releaseTree", "drainWrites", "saveEvents"}));
}

// The program's environment makes one folder tree when first asked (the main window's making asks) and lets it go
// at shutdown; the window and its pages only borrow it.
TEST(KyStandardLaunchEnvironmentTest, OneTreeControllerUntilShutdown) {
  kytest::TempHome home;
  KyStandardLaunchEnvironment env;
  auto tree = env.treeController();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(env.treeController(), tree);
  std::weak_ptr<KyTreeController> kept = tree;
  // The local reference has to go, otherwise it would keep the tree alive and the check after
  // releaseTree would fail.
  tree.reset();
  EXPECT_FALSE(kept.expired()) << "the environment holds it";
  env.releaseTree();
  EXPECT_TRUE(kept.expired());
}

}  // namespace

// Closing the main window quits at once with nothing running; with a backup, upload or export running the program
// waits for it and for every window to go, and a reopen meanwhile cancels the wait.
TEST(KyAppDelegateTest, ClosingTheMainWindowQuitsOnceTheUsersTasksEnd) {
  auto quits = [](FakeEnvironment& env) { return std::count(env.calls.begin(), env.calls.end(), "quit"); };
  auto env = std::make_shared<FakeEnvironment>();
  KyAppDelegate delegate(env);
  delegate.applicationWillFinishLaunching();
  delegate.applicationDidFinishLaunching();
  // The delegate hands over both callbacks during the launch; from here on the test calls them as
  // the environment would.
  ASSERT_TRUE(env->mainWindowClosed && env->quitCheck);

  env->quitCheck();  // a window hidden with no close pending does nothing
  EXPECT_EQ(quits(*env), 0);
  // The fake's quit only records, so the delegate is not terminated and can go through the next
  // scenarios.
  env->mainWindowClosed();
  EXPECT_EQ(quits(*env), 1) << "nothing running: the close quits";

  env->calls.clear();
  env->tasks = true;
  env->mainWindowClosed();
  EXPECT_EQ(quits(*env), 0) << "a backup runs: its panel stays";
  EXPECT_TRUE(delegate.quitsWhenDone());
  env->windowVisible = true;  // the task ended; its result panel shows a failure
  env->tasks = false;
  // The visible window makes quitIfDone return before it clears quitWhenDone_, so the wait is
  // still on for the next check.
  env->quitCheck();
  EXPECT_EQ(quits(*env), 0);
  env->windowVisible = false;  // the result panel closed
  env->quitCheck();
  EXPECT_EQ(quits(*env), 1);
  // The wait was cleared just before the quit, so a further check finds nothing pending.
  env->quitCheck();
  EXPECT_EQ(quits(*env), 1) << "once";

  env->calls.clear();
  env->tasks = true;
  env->mainWindowClosed();
  // Clears quitWhenDone_. windowVisible stays false here, so it is the cleared flag and not a
  // visible window that keeps the program running below.
  EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));  // started again while the task runs
  env->tasks = false;
  env->quitCheck();
  EXPECT_EQ(quits(*env), 0) << "the main window came back: the program stays";

  env->calls.clear();
  delegate.applicationWillTerminate();
  // No task runs now, so without the look at terminated_ this close would quit.
  env->mainWindowClosed();
  EXPECT_EQ(quits(*env), 0) << "no second quit during the shutdown";
}
