#include "Lumarch/UserInterface/AppDelegate/KyStandardLaunchEnvironment.h"

#include "Lumarch/UserInterface/Devices/KyBackupFlows.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QUrl>
#include <QMainWindow>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <string>

#include "Lumarch/Common/KyDataFolders.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyPerformanceMonitor.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Common/KyUserTaskTracker.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyLocationExifDataSourceManager.h"
#include "Lumarch/Components/geo/KyPlaceServices.h"
#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/Launch/KyNewVersionCheck.h"
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/MemoryAlbum/KyFestivalDates.h"
#include "Lumarch/UserInterface/CalendarPopUp/JNPopViewController.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesEngineSource.h"
#include "Lumarch/UserInterface/location/KyImageMapKitViewController.h"
#include "Lumarch/UserInterface/location/KyImageMapViewController.h"
#include "Lumarch/UserInterface/location/KyLocationViewController.h"
#include "Lumarch/UserInterface/toolbar/KyImageToolbarController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/XPCConnections/KyXPCKit.h"
#include "Lumarch/Components/Tree/KyTreeController.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"
#include "Lumarch/Components/FileSystem/KyFSBackgroundWork.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Launch/KyAppVersion.h"
#include "Lumarch/UserInterface/Metadata/KyMetadataWindowController.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerReveal.h"
#include "Lumarch/Components/Launch/KyCrashSetup.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"
#include "Lumarch/Components/Launch/KyGuideUsersDefaultPeloraManager.h"
#include "Lumarch/Components/Launch/KyRelaunch.h"
#include "Lumarch/UserInterface/About/KyAboutWindows.h"
#include "Lumarch/UserInterface/Debug/KyDebugHelper.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageHomePageViewController.h"
#include "Lumarch/UserInterface/GridPages/KyGridPages.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingPages.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Login/KyLoginRefresh.h"
#include "Lumarch/UserInterface/MainWindow/KyFirstPaintReport.h"
#include "Lumarch/UserInterface/MainWindow/KyWindowController.h"
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"
#include "Lumarch/UserInterface/Organising/KyOrganisingPages.h"
#include "Lumarch/UserInterface/AppDelegate/KySlideShowsInstall.h"
#include "Lumarch/UserInterface/Sidebar/KySidebarInstaller.h"
#include "Lumarch/UserInterface/Story/KyStoryToolWindow.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"
#include "Lumarch/UserInterface/Upload/Manager/KyUploadWindowManager.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadController.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/UserInterface/Devices/KyDeviceImageController.h"
#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"
#include "platform/ui/Windows.h"
#include "platform/data/UserDefaults.h"
#include "Lumarch/ui/KyString.h"
#ifdef HALCYRA_FIND_DUPLICATES
#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsPage.h"
#endif
#ifdef HALCYRA_PEOPLE_PAGES
#include "Lumarch/UserInterface/People/KyCreateAlbumHInt.h"
#include "Lumarch/UserInterface/People/KyFaceClusterPersonImagesVC.h"
#include "Lumarch/UserInterface/People/KyFaceClusterViewController.h"
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoVC.h"
#include "Lumarch/UserInterface/People/KyReclusterFaceAlert.h"
#endif

namespace {

// The find page's map: the places map over the page; picked files go back to the page.
QWidget* openPlacesMap(QWidget* parent, KyMainWindowHost* window,
                       std::function<void(const std::vector<std::shared_ptr<KyFileSystemItem>>&)> picked) {
  class Opener : public KyImageMapKitViewControllerDelegate {
   public:
    explicit Opener(std::function<void(const Files&)> picked) : picked_(std::move(picked)) {}
    void viewController_onAnnotationClicked(KyImageMapKitViewController&, const Files& files) override {
      if (picked_) picked_(files);
    }

   private:
    std::function<void(const Files&)> picked_;
  };
  auto* map = new KyImageMapKitViewController(parent, [window](bool hidden) {
    if (window) window->setSizeControlHidden(hidden);
  });
  auto opener = std::make_shared<Opener>(std::move(picked));
  map->setDelegate(opener);
  // The map holds its delegate weakly; the opener lives as long as the map.
  QObject::connect(map, &QObject::destroyed, [opener] {});
  map->viewDidLoad();
  return map;
}

// Tells after a window of the program was hidden or closed (on a later turn: the window is gone from the screen
// by then).
class WindowHideWatcher : public QObject {
 public:
  explicit WindowHideWatcher(std::function<void()> hidden) : hidden_(std::move(hidden)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
      platform::DispatchQueue::main().async(hidden_);
    return false;
  }

 private:
  std::function<void()> hidden_;
};

}  // namespace

KyStandardLaunchEnvironment::KyStandardLaunchEnvironment(bool secondInstance) : secondInstance_(secondInstance) {
  // Stored face records are read by the grids and pages before the face client exists.
  KyFaceClusterRegisterClasses();
  // Album captions name festivals and solar terms.
  KyPickedLittleThing::setSpecialDayName(&KySpecialDateManager::specialDayName);
}
KyStandardLaunchEnvironment::~KyStandardLaunchEnvironment() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  KyUserTaskTracker::shared().setIdleHandler({});
  *alive_ = false;
}

KyWindowController* KyStandardLaunchEnvironment::windowController() {
  if (!windowController_) {
    // Cameras through libgphoto2 and volumes through the mount table, before the sidebar starts both monitors.
    KyDeviceManagerUseDefaultBackend();
    KyDiskMonitor::sharedInstance().setWatchesMountTable(true);
    KyDevicePagesInstall();
    KySidebarInstaller::install();
    KyFindImageHomePageViewController::registerWithMainWindow(KyFolderGridDayPageHooks());
    KyFindImageHomePageViewController::setMapOpener(openPlacesMap);
    KyFindImageHomePageViewController::setHomeSource(KyFindImagesEngineHomeSource());
    KyLoginWindowsRegisterOpeners();
    KySlideShowWindowManager::registerOpeners();
    KyUploadWindowManager::registerOpeners();
    KyImageUploadController::registerOpeners();
    KyMetadataWindowController::registerOpeners();
    KyPreviewWindowManager::registerOpeners();
    JNPopViewController::setDefaultDateSearch(
        [](const std::string& month, std::function<void(std::vector<std::string>)> done) {
          KyFindImageSearchEngine::sharedSearchEngine().searchDatePickerIfExistDataByDate(month, std::move(done));
        });
    KyOrganisingPagesRegister();
    KyLittleThingPagesRegister();
    KySlideShowsInstall();
#ifdef HALCYRA_PEOPLE_PAGES
    KyPeoplePagesRegister();
    KyFaceClusterPersonImagesVC::registerOpeners();
    // The good page's album of chosen images is the people pages' album sheet.
    KySetGoodImagesAlbumMaker([](QWidget* host, const std::vector<std::shared_ptr<KyImageItemModel>>& records) {
      auto* sheet = new KyCreateAlbumHInt(host);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->setImageModels(records);
      sheet->open();
    });
    KyFaceGroupPhotoPageRegister();
    KyReclusterFaceAlertInstall();
#endif
    windowController_ = std::make_unique<KyWindowController>([this](int key) { reportEvent(key); }, treeController());
    windowController_->setCloseHandler([this] {
      // After the close: a quit asked from inside it would close the window a second time.
      std::weak_ptr<bool> alive = alive_;
      platform::DispatchQueue::main().async([this, alive] {
        if (alive.lock() && mainWindowClosed_) mainWindowClosed_();
      });
    });
    windowController_->setUsageValueReporter([](int key, std::int64_t value) {
      KyReportManager::reportManager().reportWithProtocol(9200, key, value);
    });
    KyInstallGridPages(*windowController_);
#ifdef HALCYRA_FIND_DUPLICATES
    KyFindDuplicationsInstall();
#endif
    KyInstallPlacesPage();
    KyReportFirstPaint(windowController_->window());  // the launch ends with the main window's first paint
    if (auto* window = qobject_cast<QMainWindow*>(windowController_->window())) {
      window->setMenuBar(mainMenu()->attachTo(window));
      // The debug switch: Ctrl+Shift+D on the main window.
      auto* debugSwitch = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), window);
      QObject::connect(debugSwitch, &QShortcut::activated, window, [this] { toggleDebugMode(); });
    }
    windowController_->setMakeDefaultViewer([this] {
      if (!KyDefaultViewerRole::isDefaultRoleHandler())
        KyDefaultViewerRole::takeRole(platform::UserDefaults::standardUserDefaults(),
                                      std::filesystem::read_symlink("/proc/self/exe"));
      checkMenuState();
    });
  }
  return windowController_.get();
}

std::shared_ptr<KyTreeController> KyStandardLaunchEnvironment::treeController() {
  if (!treeController_) treeController_ = KyTreeController::create();
  return treeController_;
}

KyMainMenu* KyStandardLaunchEnvironment::mainMenu() {
  if (mainMenu_) return mainMenu_.get();
  auto state = [this] {
    KyMenuState s;
    s.mainControllerExists = windowController_ != nullptr;
    s.allowSelectAll = !searchingImages_ && windowController_ && windowController_->allowSelectAll();
    s.oneViewerWindow = platform::UserDefaults::standardUserDefaults().integerForKey("KyPreviewWindowCount") != 0;
    const auto* viewer = KyPreviewWindowManager::sharedManager().activeController();
    s.viewerIsKey = viewer && viewer->isMainWindow();
    s.viewerHasImagePath = viewer && viewer->currentImagePath().has_value();
    s.keyWindowFullScreen = KyWindowUtils::mn_isFullScreen(platform::Windows::keyWindow());
    s.hasSelectedImages = !selectedModels_.empty();
    s.singleSelectedImage = selectedModels_.size() == 1 && selectedModels_.front() &&
                            selectedModels_.front()->nodeType() == KyImageItemModel::kNodeTypeImage;
    return s;
  };
  std::map<std::string, KyMainMenu::Handler> handlers = {
      {"selecteAll:", [this] { reportEvent(209); windowController()->selectAllImages(); }},
      {"onDeleteImage:", [this] { reportEvent(211); windowController()->deleteImage(); }},
      {"onTogglePreview:", [this] { reportEvent(210); windowController()->showQuickLookView(); }},
      {"makeDefaultClicked:", [this] { reportEvent(202); toggleDefaultViewer(); }},
      {"onOreViewManyWindows:",
       [] {
         auto& defaults = platform::UserDefaults::standardUserDefaults();
         const int value = defaults.integerForKey("KyPreviewWindowCount") != 0 ? 0 : 1;
         defaults.setInteger(value, "KyPreviewWindowCount");
         KyReportManager::reportManager().reportWithProtocol(9200, 220, value);
       }},
      {"onCycleShowImage:", [this] { windowController()->cycleShowImage(); }},
      {"onClickResttingMenuItem:",
       [] { platform::UserDefaults::standardUserDefaults().setBool(false, "Preference_DeleteImagesNotPrompt"); }},
      {"closeWindow:",
       [] {
         if (QWidget* w = QApplication::activeWindow()) w->close();
       }},
      {"quit:", [this] { quit(); }},
      {"toggleFullScreen:", [] { KyWindowUtils::toggleFullScreenOfKeyWindow(); }},
      {"onAboutApp:",
       [this] {
         reportEvent(200);
         aboutController_ = std::make_unique<KyLumarchAboutController>();
         aboutController_->showWindow();
       }},
      {"onTechSupport:",
       [this] {
         reportEvent(201);
         supportController_ = std::make_unique<KyTechSupportViewController>();
         supportController_->showWindow();
       }},
      {"onCheckNewVersion:",
       [this] {
         reportEvent(203);
         auto& group = KyUserDefaults::standardUserDefaults();
         const bool wasClosed = group.boolForKey(KyImageToolbarController::kCloseCheckNewVersionKey);
         group.setBool(!wasClosed, KyImageToolbarController::kCloseCheckNewVersionKey);
         mainMenu()->setChecked("onCheckNewVersion:", wasClosed);
         platform::NotificationCenter::defaultCenter().post(KyCheckNewVersionOptionChange);
       }},
      {"mouseScrollZoomClicked:",
       [this] {
         if (KyUtils::mouseScrollZoom())
           KyUtils::disableMouseScrollZoom();
         else
           KyUtils::enableMouseScrollZoom();
         mainMenu()->setChecked("mouseScrollZoomClicked:", KyUtils::mouseScrollZoom());
       }},
      {"showFAQ:",
       [this] {
         reportEvent(228);
         QDesktopServices::openUrl(QUrl(QString::fromStdString(KyNewVersionCheck::productWebSite() + "/faq")));
       }},
      {"onOpenPreference:",
       [this] {
         KyLogVerbose("onOpenPreference:");
         if (!preferenceWC_) preferenceWC_ = std::make_unique<KyPreferenceWindowController>();
         preferenceWC_->showWindow();
       }},
  };
  auto viewer = [](void (KyImagePreviewController::*command)()) {
    return [command] {
      if (auto* c = KyPreviewWindowManager::sharedManager().activeController()) (c->*command)();
    };
  };
  // A viewer item: its usage event, then the command on the active viewer (nothing without one).
  auto viewerItem = [this, viewer](void (KyImagePreviewController::*command)(), int key) -> KyMainMenu::Handler {
    return [this, run = viewer(command), key] {
      reportEvent(key);
      run();
    };
  };
  handlers.insert({{"onShowPreviousImage:", viewerItem(&KyImagePreviewController::showPreviousFile, 207)},
                   {"onShowNextImage:", viewerItem(&KyImagePreviewController::showNextFile, 208)},
                   {"onZoomToActualSize:", viewerItem(&KyImagePreviewController::oneToOne, 216)},
                   {"onZoomToFitWindow:", viewerItem(&KyImagePreviewController::fitToWindow, 217)},
                   {"onZoomInImage:", viewerItem(&KyImagePreviewController::zoomIn, 219)},
                   {"onZoomOutImage:", viewerItem(&KyImagePreviewController::zoomOut, 218)},
                   {"onRotate:", viewerItem(&KyImagePreviewController::rotateToLeft, 221)},
                   {"onRotateToLeft:", viewerItem(&KyImagePreviewController::rotateToRight, 222)},
                   {"onPrintImage:",
                    [this, viewer] {
                      reportEvent(213);
                      if (KyPreviewWindowManager::sharedManager().activeController())
                        viewer(&KyImagePreviewController::printImage)();
                      else if (const auto path = firstSelectedPath())
                        KyImageUtilUI::printImageWithFile(*path);
                    }},
                   {"onOpenInPindle:", [this] { openInPindle(); }},
                   {"onShowMetadata:",
                    [this, viewer] {
                      reportEvent(212);
                      if (KyPreviewWindowManager::sharedManager().activeController()) {
                        viewer(&KyImagePreviewController::showMetadata)();
                      } else if (const auto path = firstSelectedPath()) {
                        if (auto metadata = KyMetadataWindowController::sharedInstanceFileName(nullptr, path->string()))
                          metadata->showWindow();
                      }
                    }},
                   {"onOpenInPreview:",
                    [this, viewer] {
                      reportEvent(214);
                      // With a selection: the first selected file in the desktop's default application, unless
                      // that is this program; otherwise the active viewer's image.
                      if (const auto path = firstSelectedPath()) {
                        KyDesktopOpenEnvironment desktop;
                        const auto app = desktop.defaultApplicationForFile(*path);
                        if (app && app->bundleFileName != "Halcyra.app") desktop.openFile(*path, app->bundleIdentifier);
                        return;
                      }
                      viewer(&KyImagePreviewController::openInPreview)();
                    }},
                   {"onGoodImageClicked:", [this] { updateImageGrade(1000); }},
                   {"onMediumImageClicked:", [this] { updateImageGrade(2000); }},
                   {"onPoorImageClicked:", [this] { updateImageGrade(3000); }},
                   {"showInFinder:",
                    [this] {
                      if (const auto path = firstSelectedPath()) KyFileManagerReveal::showItems({*path});
                    }},
                   {"onCopyMenuClicked:",
                    [this] {
                      if (!selectedModels_.empty() && selectedModels_.front()) selectedModels_.front()->copyImage();
                    }}});
#ifdef HALCYRA_PEOPLE_PAGES
  handlers["reclusterFaceMenuClicked:"] = [this] { windowController()->showReclusterFaceAlert(); };
#endif
  mainMenu_ = std::make_unique<KyMainMenu>(state, std::move(handlers), [this] { return selectedModels_; });
  applyMenuStates();
  // The pages' selection, as they announce it: what the selection items of the menus act on.
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "Ky_UpdateImagesSelectedNotification", nullptr, [this](const platform::Notification& n) {
        selectedModels_.clear();
        auto it = n.userInfo.find("seleced_itemArray");
        if (it == n.userInfo.end()) return;
        if (const auto* models = std::any_cast<std::vector<std::shared_ptr<KyImageItemModel>>>(&it->second))
          selectedModels_ = *models;
      });
  return mainMenu_.get();
}

void KyStandardLaunchEnvironment::openInPindle() {
  // The maker's screenshot and markup application, when an installed desktop entry stands for it: the first
  // selected file, else the active viewer's image, opens in it. Otherwise its page opens in the browser.
  KyDesktopOpenEnvironment desktop;
  if (!KyDesktopOpenEnvironment::desktopIdForBundleIdentifier(kPindleBundleIdentifier).empty()) {
    std::optional<std::filesystem::path> file = firstSelectedPath();
    if (!file)
      if (const auto* c = KyPreviewWindowManager::sharedManager().activeController())
        if (const auto shown = c->currentImagePath()) file = std::filesystem::path(*shown);
    // A refusal of the desktop is not reported (the file stays where it is).
    if (file) (void)desktop.openFile(*file, kPindleBundleIdentifier);
  } else {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(KyNewVersionCheck::productWebSite() + "/pindle")));
  }
  reportEvent(215);
}

void KyStandardLaunchEnvironment::addViewerShortcuts(QWidget* window) {
  for (const char* name : {"onShowPreviousImage:", "onShowNextImage:", "onZoomToActualSize:", "onZoomToFitWindow:",
                           "onZoomInImage:", "onZoomOutImage:", "onRotate:", "onRotateToLeft:", "onShowMetadata:",
                           "onOpenInPreview:", "toggleFullScreen:", "closeWindow:", "quit:"})
    if (QAction* action = mainMenu()->action(name)) window->addAction(action);
}

std::optional<std::filesystem::path> KyStandardLaunchEnvironment::firstSelectedPath() const {
  if (selectedModels_.empty() || !selectedModels_.front()) return std::nullopt;
  auto path = selectedModels_.front()->filePath();
  if (path.empty()) return std::nullopt;
  return path;
}

void KyStandardLaunchEnvironment::updateImageGrade(std::int64_t grade) {
  // Only for the main window's selection: the first selected record, through its page; the same grade again
  // removes it. Files of external devices keep theirs.
  if (!windowController_ || !windowController_->window() || !windowController_->window()->isActiveWindow()) return;
  if (selectedModels_.empty() || !selectedModels_.front()) return;
  const auto& model = selectedModels_.front();
  if (!model->delegate() || model->isExternalDeviceFile()) return;
  model->updateGrade(model->grade() == grade ? 0 : grade);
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
void KyStandardLaunchEnvironment::makeAppDataPath() {
  // Folders an earlier version left readable by everyone become owner-only before anything is added to them.
  KyDataFolders::tightenPermissions();
  KySetting::makeAppDataPath();
}
void KyStandardLaunchEnvironment::preloadFileSystem() { KyFSManager::sharedManager().preloadFileSystem(); }
void KyStandardLaunchEnvironment::startResourceLoading() {
  // Every host is known before the loading may hand one of its items over (the main window comes later).
  KySlideShowEffectDefaultDatas::registerAsResourceHost();
  KyResourceService::sharedInstance().startLoading();
}
void KyStandardLaunchEnvironment::startExifResolving() { (void)KyImageExifDataResolveService::defaultService(); }
void KyStandardLaunchEnvironment::setupCrashReporter() { KySetupCrashReporter(); }
void KyStandardLaunchEnvironment::resetMainMenuTitle() {}
void KyStandardLaunchEnvironment::showMainWindow() { windowController()->becomeActive(); }
void KyStandardLaunchEnvironment::createMainWindowClosed() {
  windowController()->closeWindow();
  // Launched with files: the launch ends with the first paint of their viewers instead, and what waits for its
  // end (services, the camera look) starts then.
  bool watching = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    KyReportFirstPaint(w);
    watching = true;
  }
  if (!watching) KyStartupTimeMonitor::sharedMonitor().appDidFinishLoading();  // no window to wait for
}
bool KyStandardLaunchEnvironment::debugModeEnabled() {
  return platform::UserDefaults::standardUserDefaults().boolForKey("KyDebugMode");
}
void KyStandardLaunchEnvironment::enableDebugMode() {
  KyDebugHelper::Hooks hooks;
  hooks.mainMenu = mainMenu();
  hooks.mainWindow = [this] { return windowController_ ? windowController_->window() : nullptr; };
  hooks.report = [this](int key) { reportEvent(key); };
  hooks.relaunch = [this] { relaunch(); };
  hooks.showMap = [] {
    // One map window of every located file; closing it frees it (and its server).
    auto* window = new KyImageMapViewController(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("地图"));
    window->resize(900, 640);
    window->showFiles(KyGeoIndexService::defaultService().allImageFiles());
    window->show();
  };
  hooks.showStoryTool = [] { (new KyStoryToolWindow(nullptr))->show(); };  // frees itself when closed
  hooks.resetFaceAnalysis = [] {
    if (auto client = KyXPCConnectionFaceCluster::sharedConnection()) client->setDEbugState(0);
  };
  KyDebugHelper::sharedInstance().setHooks(std::move(hooks));
  KyDebugHelper::sharedInstance().enableDebugMode();
}
void KyStandardLaunchEnvironment::toggleDebugMode() {
  if (KyDebugHelper::sharedInstance().debugModeEnabled())
    KyDebugHelper::sharedInstance().disableDebugMode();
  else
    enableDebugMode();
}
void KyStandardLaunchEnvironment::relaunch() {
  // Unlike a plain exit, the normal shutdown runs first (queued writes drained, the store server stopped); the
  // waiter starts the new copy once this one has ended.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  platform::Error error;
  if (ec || !KyRelaunch::scheduleRelaunch(self, {}, &error))
    KyLogError("relaunch: %s", ec ? ec.message().c_str() : error.message.c_str());
  terminate();
}
void KyStandardLaunchEnvironment::registerMenuStateObservers() {
  if (menuStateObserversRegistered_) return;
  menuStateObserversRegistered_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  // While a text field has the keys the arrows move its caret: the previous and next items give them up.
  for (const char* name : {kKyTextFieldDidBecomeFirstResponder, kKyTextFieldDidResignFirstResponder}) {
    const bool editing = std::string(name) == kKyTextFieldDidBecomeFirstResponder;
    center.addTargetObserver(this, name, nullptr, [this, editing](const platform::Notification&) {
      textFieldEditing_ = editing;
      applyMenuStates();
    });
  }
  // While the find-images page is open the select-all item is gone (its shortcut with it).
  for (const char* name : {KySearchComeIn, KySearchComeOut}) {
    const bool in = std::string(name) == KySearchComeIn;
    center.addTargetObserver(this, name, nullptr, [this, in](const platform::Notification&) {
      searchingImages_ = in;
      applyMenuStates();
    });
  }
}

void KyStandardLaunchEnvironment::applyMenuStates() {
  if (!mainMenu_) return;  // made later, it starts from these states
  if (QAction* previous = mainMenu_->action("onShowPreviousImage:"))
    previous->setShortcut(textFieldEditing_ ? QKeySequence() : QKeySequence(Qt::Key_Left));
  if (QAction* next = mainMenu_->action("onShowNextImage:"))
    next->setShortcut(textFieldEditing_ ? QKeySequence() : QKeySequence(Qt::Key_Right));
  if (QAction* selectAll = mainMenu_->action("selecteAll:")) {
    selectAll->setEnabled(!searchingImages_);
    selectAll->setVisible(!searchingImages_);
  }
}
void KyStandardLaunchEnvironment::checkMenuState() {
  // The desktop's default viewer is asked through xdg-mime, a script that can take a second or more (and starts
  // dozens of processes): it runs on a global queue once the launch has ended, and the tick is set on the main
  // queue when the answer is in, so the first paint neither waits for it nor shares the processor with it. The
  // answer is the role as read back, as after taking or giving it.
  std::weak_ptr<bool> alive = alive_;
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([this, alive] {
    platform::DispatchQueue::global().async([this, alive] {
      const bool isDefault = KyDefaultViewerRole::isDefaultRoleHandler();
      platform::DispatchQueue::main().async([this, alive, isDefault] {
        if (alive.lock() && mainMenu_) mainMenu_->setChecked("makeDefaultClicked:", isDefault);
      });
    });
  });
  mainMenu()->setChecked("onCheckNewVersion:",
                         !KyUserDefaults::standardUserDefaults().boolForKey("KyCloseCheckNewVersionKey"));
  mainMenu()->setChecked("mouseScrollZoomClicked:", KyUtils::mouseScrollZoom());
}
void KyStandardLaunchEnvironment::scheduleAfterLaunch(std::function<void()> block) {
  // 0.2 s on, and never before the first paint: the services started then load and read much.
  QTimer::singleShot(200, qApp, [block = std::move(block)]() mutable {
    KyStartupTimeMonitor::sharedMonitor().runAfterLaunch(std::move(block));
  });
}
void KyStandardLaunchEnvironment::reportLaunch() {
  auto& reporter = KyReportManager::reportManager();
  reporter.appFinishLaunching();  // the events saved at the last shutdown, then 9200/101
  // Leaving the active state sends what is queued; coming back ends the background flushing.
  static bool observing = false;
  if (observing || !qApp) return;
  observing = true;
  // Already active at launch: the launch's activation renews the login token too, once the first window is
  // painted (the saved login is read from the store, which opens then).
  if (QGuiApplication::applicationState() == Qt::ApplicationActive)
    KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] { KyLoginRefresh::shared().refreshLoginStateIfNeeded(); });
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [last = QGuiApplication::applicationState()](Qt::ApplicationState state) mutable {
                     reportActiveStateChange(last == Qt::ApplicationActive, state == Qt::ApplicationActive);
                     last = state;
                   });
}
void KyStandardLaunchEnvironment::reportActiveStateChange(bool wasActive, bool isActive) {
  if (wasActive == isActive) return;
  KyCrashApplicationActiveChanged(wasActive, isActive);
  if (wasActive) KyReportManager::reportManager().appEnterBackground();
  if (isActive) {
    // Renews the login token at most once in 600 s. It reads the saved login, from the store: an activation
    // during the launch (the first window's showing) has it run once that window is painted.
    KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] { KyLoginRefresh::shared().refreshLoginStateIfNeeded(); });
    KyReportManager::reportManager().appEnterActive();
  }
}
bool KyStandardLaunchEnvironment::faceClusterEnabled() { return KySetting::sharedInstance().faceClusterEnabled(); }
namespace {

// The sidebar's people rows follow the client's mirrored values (both change on the main thread).
void feedSidebarPeopleState(const std::shared_ptr<KyXPCConnectionFaceCluster>& client) {
  auto labels = [](const KyXPCConnectionFaceCluster::PersonsSnapshot& persons) {
    KyTreePeopleState::PersonLabels out;
    if (persons)
      for (const auto& person : *persons) out.push_back(KyXPCConnectionFaceCluster::labelOfPerson(person).value_or(-1));
    return out;
  };
  auto& tree = KyTreePeopleState::sharedConnection();
  std::weak_ptr<KyXPCConnectionFaceCluster> weak = client;
  tree.setState(client->state());
  tree.setClusterImages(labels(client->clusterImages()));
  tree.setFamiliarImages(labels(client->familiarImages()));
  client->stateObservable().addObserver([](const std::int64_t& state) { KyTreePeopleState::sharedConnection().setState(state); });
  client->clusterImagesObservable().addObserver([labels](const KyXPCConnectionFaceCluster::PersonsSnapshot& p) {
    KyTreePeopleState::sharedConnection().setClusterImages(labels(p));
  });
  client->familiarImagesObservable().addObserver([labels](const KyXPCConnectionFaceCluster::PersonsSnapshot& p) {
    KyTreePeopleState::sharedConnection().setFamiliarImages(labels(p));
  });
  tree.setFamiliarForwarder([weak](const std::vector<std::int32_t>& add) {
    if (auto c = weak.lock()) c->addFamiliarWithLabels(std::vector<std::int64_t>(add.begin(), add.end()));
  });
  auto groupCount = [] {
    KyTreeGroupPhotos::faceGroupManager().setFaceGroupItemCount(
        static_cast<std::int64_t>(KyFaceGroupManager::faceGroupManager().faceGroupItems().size()));
  };
  groupCount();
  platform::NotificationCenter::defaultCenter().addObserver(Ky_OnFaceGroupPhotoCountChangeNotification, nullptr,
                                                            [groupCount](const platform::Notification&) { groupCount(); });
}

}  // namespace

void KyStandardLaunchEnvironment::loadPreviousFaceClusterData() {
  // The first use builds the client and its connection; the face service starts on this first message.
  auto client = KyXPCConnectionFaceCluster::sharedConnection();
  if (!client) return;
  feedSidebarPeopleState(client);
  client->loadPreviousFaceClusterData();
}
void KyStandardLaunchEnvironment::startPlaceServices() { KyPlaceServices::start(); }
void KyStandardLaunchEnvironment::startOrganisingServices() {
  KyStartOrganisingServices();
  auto& albums = KyPickedCollectMemoryDataManager::sharedManager();
  albums.prepareWork();
  // The places index hands over its located files whenever they grow; a load under way drops the call.
  KyLocationExifDataSourceManager::sharedManager().setPickedBusiness(
      [&albums](const KyLocationCluster::Adapters& adapters) { albums.startPickedBusiness(adapters); });
}
void KyStandardLaunchEnvironment::countLaunchForViewerGuide() {
  KyGuideUsersDefaultPeloraManager::sharedManager().openPeloraAndJudge();
}
void KyStandardLaunchEnvironment::startSceneLabels() {
  // Creating the manager opens label.sqlite and makes it label at every finish of the file-system model's loading.
  auto& labels = ImageLabelManager::sharedInstance();
  // A model that finished loading before this point has posted its notification already.
  auto& files = KyFSManager::sharedManager();
  if (files.totalImages() && !files.isLoading()) labels.start();
}
bool KyStandardLaunchEnvironment::bringViewerShowing(const std::string& path) {
  auto* viewer = KyPreviewWindowManager::sharedManager().checkPreviewWindowExistWithFilePath(path);
  if (viewer) viewer->showWindow();
  return viewer != nullptr;
}
bool KyStandardLaunchEnvironment::openInNewViewer(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    KyLogInfo("open %s: no such file", path.c_str());
    return false;
  }
  auto& manager = KyPreviewWindowManager::sharedManager();
  const auto before = manager.windowsControllersArray().size();
  manager.popupNewWindowWithImageURL(path, true, nullptr);
  return manager.windowsControllersArray().size() > before ||
         manager.checkPreviewWindowExistWithFilePath(path) != nullptr;
}
bool KyStandardLaunchEnvironment::anyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup) return true;
  return false;
}
void KyStandardLaunchEnvironment::observeMainWindowClose(std::function<void()> closed) {
  mainWindowClosed_ = std::move(closed);
}
void KyStandardLaunchEnvironment::observeQuitConditions(std::function<void()> check) {
  std::weak_ptr<bool> alive = alive_;
  auto guarded = [alive, check] {
    if (alive.lock() && check) check();
  };
  KyUserTaskTracker::shared().setIdleHandler(guarded);
  hideWatcher_ = std::make_unique<WindowHideWatcher>(guarded);
  qApp->installEventFilter(hideWatcher_.get());
}
bool KyStandardLaunchEnvironment::userTasksRunning() { return KyUserTaskTracker::shared().runningCount() > 0; }
void KyStandardLaunchEnvironment::quit() {
  KySlideShowsCloseThen([] { QCoreApplication::quit(); });
}
bool KyStandardLaunchEnvironment::onlyBackupPanelsVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow() && !KyIsBackupWindow(w)) return false;
  return true;
}
void KyStandardLaunchEnvironment::reportEvent(int key) { KyReportManager::reportManager().reportWithProtocol(9200, key); }
void KyStandardLaunchEnvironment::releaseMainWindow() {
  KySlideShowsUninstall();  // a playing story's render thread and GL context go before the display closes
  KyUploadWindowManager::sharedManager().closeUploadManager();
  KyDebugHelper::sharedInstance().setHooks({});  // the menus it hosts in go now
  aboutController_.reset();
  supportController_.reset();
  preferenceWC_.reset();
  windowController_.reset();
  mainMenu_.reset();
}
void KyStandardLaunchEnvironment::releaseTree() { treeController_.reset(); }
void KyStandardLaunchEnvironment::endHelperServices() {
  KyDefaultViewerRole::endQueries();  // a default-viewer check still running must not outlive the program
  ImageLabelManager::endSharedInstance();  // a labelling pass ends with its current image
  KyXPCKit::terminalXPC();
}
void KyStandardLaunchEnvironment::drainDatabaseWrites() {
  // The file-system model's background reads store records: they stop (and the one under way ends) first.
  KyFSBackgroundWork::program().end();
  KyPickedCollectMemoryDataManager::sharedManager().endWork();  // the album pipeline saves place memories
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  platform::UserDefaults::standardUserDefaults().synchronize();
  KyUserDefaults::standardUserDefaults().synchronize();
}
void KyStandardLaunchEnvironment::stopSSDBServer() { SSDBManager::sharedInstance().stop(); }
void KyStandardLaunchEnvironment::saveUsageEvents() {
  KyReportManager::reportManager().appWillShutDown();  // 9200/102, then the unsent events to report_event.txt
}
