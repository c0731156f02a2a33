#include "Lumarch/UserInterface/AppDelegate/KyAppDelegate.h"

#include "Lumarch/Common/KyLog.h"

KyAppDelegate::KyAppDelegate(std::shared_ptr<KyLaunchEnvironment> environment) : env_(std::move(environment)) {}

void KyAppDelegate::applicationWillFinishLaunching() {
  KyLogVerbose("applicationWillFinishLaunching");
  appLaunched_ = false;
  launchWithoutController_ = false;
}

void KyAppDelegate::applicationDidFinishLaunching() {
  KyLogVerbose("applicationDidFinishLaunching begin");
  env_->updateAppVersionInfo();
  env_->requestFileURLAuth();
  env_->configLogger();
  if (env_->isSecondInstance()) {
    // Another copy took our files: end here, before anything of the file-system model is loaded.
    KyLogVerbose("find multi Pelora process, terminate!");
    ending_ = true;
    env_->terminate();
    return;
  }
  env_->startStallMonitor();
  env_->registerDefaults();
  env_->makeAppDataPath();
  env_->preloadFileSystem();
  env_->startResourceLoading();
  env_->startExifResolving();
  env_->setupCrashReporter();
  env_->resetMainMenuTitle();
  env_->observeMainWindowClose([this] { mainWindowDidClose(); });
  env_->observeQuitConditions([this] { quitIfDone(); });
  if (launchWithoutController_)
    env_->createMainWindowClosed();
  else
    env_->showMainWindow();
  appLaunched_ = true;
  if (env_->debugModeEnabled()) env_->enableDebugMode();
  env_->registerMenuStateObservers();
  env_->checkMenuState();
  env_->scheduleAfterLaunch([this] {
    if (!terminated_) setupService();
  });
  env_->reportLaunch();
}

void KyAppDelegate::setupService() {
  // With face analysis off nothing of the face service is touched at launch.
  if (env_->faceClusterEnabled()) env_->loadPreviousFaceClusterData();
  env_->startPlaceServices();
  env_->startOrganisingServices();
  env_->countLaunchForViewerGuide();
  env_->startSceneLabels();
}

bool KyAppDelegate::applicationOpenFile(const std::string& path) {
  KyLogVerbose("application:openFile:");
  bool opened = env_->bringViewerShowing(path);
  if (!opened) opened = onOpenFile(path);
  // A file that opened nothing must not leave the user without any window.
  if (opened)
    launchWithoutController_ = true;
  else if (appLaunched_)
    env_->showMainWindow();
  env_->reportEvent(103);
  return opened;
}

bool KyAppDelegate::onOpenFile(const std::string& path) {
  KyLogVerbose("onOpenFile: %s", path.c_str());
  if (path.empty()) return false;
  return env_->openInNewViewer(path);
}

bool KyAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows || env_->onlyBackupPanelsVisible()) {
    quitWhenDone_ = false;  // the user wants the program again
    env_->showMainWindow();
  }
  env_->countLaunchForViewerGuide();
  env_->reportEvent(104);
  return true;
}

void KyAppDelegate::mainWindowDidClose() {
  if (terminated_) return;
  if (env_->userTasksRunning()) {
    quitWhenDone_ = true;  // the task's panel stays; the program ends after it
    return;
  }
  env_->quit();
}

void KyAppDelegate::quitIfDone() {
  if (!quitWhenDone_ || terminated_) return;
  // A failed backup's result panel, or a main window brought back, keeps the program until it goes.
  if (env_->userTasksRunning() || env_->anyWindowVisible()) return;
  quitWhenDone_ = false;
  env_->quit();
}

void KyAppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  env_->releaseMainWindow();
  env_->releaseTree();
  // A second copy never started the servers and services for itself, and must leave the first one's alone. The
  // services end before the writes drain, so no face record arrives after that.
  if (!ending_) env_->endHelperServices();
  env_->drainDatabaseWrites();
  if (!ending_) env_->stopSSDBServer();
  env_->saveUsageEvents();
}
