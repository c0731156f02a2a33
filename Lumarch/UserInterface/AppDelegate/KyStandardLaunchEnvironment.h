#pragma once
// The launch environment of the real program: each step calls the shared service that does it, so the delegate
// keeps only the order.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Lumarch/UserInterface/AppDelegate/KyLaunchEnvironment.h"

class KyLumarchAboutController;
class KyImageItemModel;
class KyMainMenu;
class KyPreferenceWindowController;
class KyTechSupportViewController;
class KyTreeController;
class KyWindowController;

class QObject;
class QWidget;

class KyStandardLaunchEnvironment : public KyLaunchEnvironment {
 public:
  // `secondInstance`: the single-instance check found another copy (the program normally ends before this).
  explicit KyStandardLaunchEnvironment(bool secondInstance = false);
  ~KyStandardLaunchEnvironment() override;

  KyWindowController* windowController();  // made on first use, over the tree controller
  // The application's folder tree: made on first use (the main window's making asks for it), released by
  // releaseTree() at shutdown. The window, its sidebar and its folder grid keep it weakly.
  std::shared_ptr<KyTreeController> treeController();
  KyMainMenu* mainMenu();                  // the shared menus, made on first use
  // Makes the viewer items of the menus (and their shortcuts) work in a viewer window, which has no menu bar.
  void addViewerShortcuts(QWidget* window);

  void updateAppVersionInfo() override;
  void requestFileURLAuth() override;
  void configLogger() override;
  bool isSecondInstance() override { return secondInstance_; }
  void terminate() override;
  void startStallMonitor() override;
  void registerDefaults() override;
  void makeAppDataPath() override;
  void preloadFileSystem() override;
  void startResourceLoading() override;
  void startExifResolving() override;
  void setupCrashReporter() override;
  void resetMainMenuTitle() override;
  void showMainWindow() override;
  void createMainWindowClosed() override;
  bool debugModeEnabled() override;
  void enableDebugMode() override;
  void registerMenuStateObservers() override;
  void checkMenuState() override;
  void scheduleAfterLaunch(std::function<void()> block) override;
  void reportLaunch() override;
  bool faceClusterEnabled() override;
  void loadPreviousFaceClusterData() override;
  void startPlaceServices() override;
  void startOrganisingServices() override;
  void countLaunchForViewerGuide() override;
  void startSceneLabels() override;
  bool bringViewerShowing(const std::string& path) override;
  bool openInNewViewer(const std::string& path) override;
  bool onlyBackupPanelsVisible() override;
  bool anyWindowVisible() override;
  void observeMainWindowClose(std::function<void()> closed) override;
  void observeQuitConditions(std::function<void()> check) override;
  bool userTasksRunning() override;
  void quit() override;
  void reportEvent(int key) override;
  void releaseMainWindow() override;
  void releaseTree() override;
  void endHelperServices() override;
  void drainDatabaseWrites() override;
  void stopSSDBServer() override;
  void saveUsageEvents() override;

  // What a change of the application's state tells the usage reporter (leaving the active state sends what is
  // queued, entering it ends the background flushing) and the crash reporter (KyCrashApplicationActiveChanged).
  static void reportActiveStateChange(bool wasActive, bool isActive);

 private:
  static constexpr const char* kPindleBundleIdentifier = "com.orvane.PindleMac";
  void openInPindle();
  // The menus follow the text-field focus and the find-images page (the four menu-state observers).
  void applyMenuStates();
  void toggleDefaultViewer();
  std::optional<std::filesystem::path> firstSelectedPath() const;
  void updateImageGrade(std::int64_t grade);
  void toggleDebugMode();
  void relaunch();

  bool secondInstance_;
  // Answers that come back from other queues act only while this lives (weakly held there).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<KyMainMenu> mainMenu_;
  std::shared_ptr<KyTreeController> treeController_;
  std::unique_ptr<KyWindowController> windowController_;
  std::unique_ptr<KyLumarchAboutController> aboutController_;   // replaced on every opening
  std::unique_ptr<KyTechSupportViewController> supportController_;  // likewise
  std::unique_ptr<KyPreferenceWindowController> preferenceWC_;  // made once
  std::vector<std::shared_ptr<KyImageItemModel>> selectedModels_;  // the pages' last announced selection
  bool searchingImages_ = false;  // the find-images page is open
  bool textFieldEditing_ = false;  // a text field has the keys
  bool menuStateObserversRegistered_ = false;
  std::function<void()> mainWindowClosed_;  // posted after the main window's close
  std::unique_ptr<QObject> hideWatcher_;    // an event filter on the application, while the delegate watches
};
