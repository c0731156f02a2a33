#include "Lumarch/UserInterface/AppDelegate/KyStandardLaunchEnvironment.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyPerformanceMonitor.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"
#include "Lumarch/Components/Launch/KyAppVersion.h"
#include "Lumarch/Components/Launch/KyCrashSetup.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"
#include "platform/data/UserDefaults.h"
#ifdef HALCYRA_PEOPLE_PAGES
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"
#endif

namespace {
void notBuiltYet(const char* what) { KyLogDebug("launch: %s is not part of this build", what); }
}  // namespace

KyStandardLaunchEnvironment::KyStandardLaunchEnvironment(bool secondInstance) : secondInstance_(secondInstance) {}
KyStandardLaunchEnvironment::~KyStandardLaunchEnvironment() = default;

KyWindowController* KyStandardLaunchEnvironment::windowController() {
  if (!windowController_) {
#ifdef HALCYRA_PEOPLE_PAGES
    KyPeoplePagesRegister();
    KyFaceGroupPhotoPageRegister();
#endif
    windowController_ = std::make_unique<KyWindowController>([this](int key) { reportEvent(key); });
    if (auto* window = qobject_cast<QMainWindow*>(windowController_->window()))
      window->setMenuBar(mainMenu()->attachTo(window));
  }
  return windowController_.get();
}

KyMainMenu* KyStandardLaunchEnvironment::mainMenu() {
  if (mainMenu_) return mainMenu_.get();
  auto state = [this] {
    KyMenuState s;
    s.mainControllerExists = windowController_ != nullptr;
    s.allowSelectAll = windowController_ && windowController_->allowSelectAll();
    s.oneViewerWindow = platform::UserDefaults::standardUserDefaults().integerForKey("KyPreviewWindowCount") != 0;
    return s;
  };
  std::map<std::string, KyMainMenu::Handler> handlers = {
      {"selecteAll:", [this] { reportEvent(209); windowController()->selectAllImages(); }},
      {"onDeleteImage:", [this] { reportEvent(211); windowController()->deleteImage(); }},
      {"onTogglePreview:", [this] { reportEvent(210); windowController()->showQuickLookView(); }},
      {"makeDefaultClicked:", [this] { reportEvent(202); toggleDefaultViewer(); }},
      {"onOreViewManyWindows:",
       [this] {
         auto& defaults = platform::UserDefaults::standardUserDefaults();
         const int value = defaults.integerForKey("KyPreviewWindowCount") != 0 ? 0 : 1;
         defaults.setInteger(value, "KyPreviewWindowCount");
         reportEvent(220);
       }},
      {"onClickResttingMenuItem:",
       [] { platform::UserDefaults::standardUserDefaults().setBool(false, "Preference_DeleteImagesNotPrompt"); }},
      {"closeWindow:",
       [] {
         if (QWidget* w = QApplication::activeWindow()) w->close();
       }},
      {"quit:", [] { QCoreApplication::quit(); }},
  };
  mainMenu_ = std::make_unique<KyMainMenu>(state, std::move(handlers));
  return mainMenu_.get();
}

void KyStandardLaunchEnvironment::toggleDefaultViewer() {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  if (KyDefaultViewerRole::isDefaultRoleHandler())
    KyDefaultViewerRole::giveBackRole(defaults);
  else
    KyDefaultViewerRole::takeRole(defaults, std::filesystem::read_symlink("/proc/self/exe"));
  checkMenuState();  // the tick follows the role as read back
}

void KyStandardLaunchEnvironment::updateAppVersionInfo() {
  KyAppVersion::update(platform::UserDefaults::standardUserDefaults(), KySetting::sharedInstance().peloraVersion());
}
void KyStandardLaunchEnvironment::requestFileURLAuth() { KySetting::sharedInstance().requestFileURLAuth(); }
void KyStandardLaunchEnvironment::configLogger() { KyLogger::config(); }
void KyStandardLaunchEnvironment::terminate() {
  // Queued, so that it also ends a loop that has not started yet.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}
void KyStandardLaunchEnvironment::startStallMonitor() { KyPerformanceMonitor::sharedInstance().startMonitor(); }
void KyStandardLaunchEnvironment::registerDefaults() {
  platform::UserDefaults::standardUserDefaults().registerDefaults(
      {{"NSApplicationCrashOnExceptions", platform::Value(true)},
       {"KyFDSearchHistory", platform::Value(platform::Value::Array{})}});
}
void KyStandardLaunchEnvironment::makeAppDataPath() { KySetting::makeAppDataPath(); }
void KyStandardLaunchEnvironment::preloadFileSystem() { KyFSManager::sharedManager().preloadFileSystem(); }
void KyStandardLaunchEnvironment::startResourceLoading() { notBuiltYet("the resource service"); }
void KyStandardLaunchEnvironment::startExifResolving() { (void)KyImageExifDataResolveService::defaultService(); }
void KyStandardLaunchEnvironment::setupCrashReporter() { KySetupCrashReporter(); }
void KyStandardLaunchEnvironment::resetMainMenuTitle() {}
void KyStandardLaunchEnvironment::showMainWindow() { windowController()->becomeActive(); }
void KyStandardLaunchEnvironment::createMainWindowClosed() { windowController()->closeWindow(); }
bool KyStandardLaunchEnvironment::debugModeEnabled() {
  return platform::UserDefaults::standardUserDefaults().boolForKey("KyDebugMode");
}
void KyStandardLaunchEnvironment::enableDebugMode() { notBuiltYet("the debug menu"); }
void KyStandardLaunchEnvironment::registerMenuStateObservers() {}
void KyStandardLaunchEnvironment::checkMenuState() {
  mainMenu()->setChecked("makeDefaultClicked:", KyDefaultViewerRole::isDefaultRoleHandler());
  mainMenu()->setChecked("onCheckNewVersion:",
                         !KyUserDefaults::standardUserDefaults().boolForKey("KyCloseCheckNewVersionKey"));
}
void KyStandardLaunchEnvironment::scheduleAfterLaunch(std::function<void()> block) {
  QTimer::singleShot(200, qApp, std::move(block));
}
void KyStandardLaunchEnvironment::reportLaunch() { reportEvent(101); }
bool KyStandardLaunchEnvironment::faceClusterEnabled() { return KySetting::sharedInstance().faceClusterEnabled(); }
void KyStandardLaunchEnvironment::loadPreviousFaceClusterData() {
  // The first use builds the client and its connection; the face service starts on this first message.
  if (auto client = KyXPCConnectionFaceCluster::sharedConnection()) client->loadPreviousFaceClusterData();
}
void KyStandardLaunchEnvironment::startPlaceServices() { notBuiltYet("the place services"); }
void KyStandardLaunchEnvironment::startOrganisingServices() { notBuiltYet("the screenshot and memory services"); }
void KyStandardLaunchEnvironment::countLaunchForViewerGuide() { notBuiltYet("the default-viewer guide"); }
void KyStandardLaunchEnvironment::startSceneLabels() { notBuiltYet("the scene-label manager"); }
bool KyStandardLaunchEnvironment::bringViewerShowing(const std::string&) { return false; }
bool KyStandardLaunchEnvironment::openInNewViewer(const std::string& path) {
  KyLogInfo("open %s: no viewer window in this build", path.c_str());
  return false;
}
bool KyStandardLaunchEnvironment::onlyBackupPanelsVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow()) return false;
  return true;
}
void KyStandardLaunchEnvironment::reportEvent(int key) { KyLogDebug("usage event 9200/%d", key); }
void KyStandardLaunchEnvironment::releaseMainWindow() {
  windowController_.reset();
  mainMenu_.reset();
}
void KyStandardLaunchEnvironment::releaseTree() {}
void KyStandardLaunchEnvironment::drainDatabaseWrites() {
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  platform::UserDefaults::standardUserDefaults().synchronize();
  KyUserDefaults::standardUserDefaults().synchronize();
}
void KyStandardLaunchEnvironment::stopSSDBServer() { SSDBManager::sharedInstance().stop(); }
void KyStandardLaunchEnvironment::saveUsageEvents() { reportEvent(102); }
