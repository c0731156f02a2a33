#pragma once
// What the application delegate asks of the rest of the program, one call per step of the launch, the services
// started after it and the shutdown. The standard environment calls the shared services; tests pass a fake that
// records the calls, so the order of the launch is checked without starting anything.
#include <functional>
#include <string>

class KyLaunchEnvironment {
 public:
  virtual ~KyLaunchEnvironment() = default;

  // Did-finish-launching, in the order the delegate calls them.
  virtual void updateAppVersionInfo() = 0;
  virtual void requestFileURLAuth() = 0;      // favourite folders re-opened from their bookmarks
  virtual void configLogger() = 0;            // the app-group log folder
  virtual bool isSecondInstance() = 0;        // another copy runs and has taken our paths: end this one
  virtual void terminate() = 0;               // ends the program through the normal shutdown
  virtual void startStallMonitor() = 0;
  virtual void registerDefaults() = 0;        // crash-on-exception, empty search history
  virtual void makeAppDataPath() = 0;         // the application's trash folder
  virtual void preloadFileSystem() = 0;
  virtual void startResourceLoading() = 0;
  virtual void startExifResolving() = 0;      // the EXIF resolve service and its queues
  virtual void setupCrashReporter() = 0;
  virtual void resetMainMenuTitle() = 0;
  virtual void showMainWindow() = 0;          // makes the main window (once) and brings it forward
  virtual void createMainWindowClosed() = 0;  // makes the main window (once) without showing it
  virtual bool debugModeEnabled() = 0;
  virtual void enableDebugMode() = 0;
  virtual void registerMenuStateObservers() = 0;
  virtual void checkMenuState() = 0;
  virtual void scheduleAfterLaunch(std::function<void()> block) = 0;  // 0.2 s later on the main queue
  virtual void reportLaunch() = 0;            // usage events saved at the last shutdown queued again

  // Services started 0.2 s after launch.
  virtual bool faceClusterEnabled() = 0;
  virtual void loadPreviousFaceClusterData() = 0;
  virtual void startPlaceServices() = 0;      // location EXIF observer, geo index, one IP-location request
  virtual void startOrganisingServices() = 0; // screenshot collector, memory albums
  virtual void countLaunchForViewerGuide() = 0;
  virtual void startSceneLabels() = 0;

  // Files and windows.
  virtual bool bringViewerShowing(const std::string& path) = 0;  // a viewer already shows it: brought forward
  virtual bool openInNewViewer(const std::string& path) = 0;     // false when nothing could be opened
  virtual bool onlyBackupPanelsVisible() = 0;                    // true also with no visible window
  virtual bool anyWindowVisible() = 0;                           // a window of the program is on screen
  virtual void reportEvent(int key) = 0;                         // usage event of protocol 9200

  // Ending the program when its main window closes.
  // `closed` runs on the main queue after the main window was closed by the user (never inside the close).
  virtual void observeMainWindowClose(std::function<void()> closed) = 0;
  // `check` runs on the main queue after the last running user task ended and after a window was hidden.
  virtual void observeQuitConditions(std::function<void()> check) = 0;
  virtual bool userTasksRunning() = 0;        // a backup, an upload or an export runs
  virtual void quit() = 0;                    // the user's quit: as the menu's, the slide show closing first

  // Shutdown, in the order the delegate calls them.
  virtual void releaseMainWindow() = 0;
  virtual void releaseTree() = 0;
  virtual void endHelperServices() = 0;       // helper services (the face service) end with the program
  virtual void drainDatabaseWrites() = 0;     // key-value writes finished, defaults written
  virtual void stopSSDBServer() = 0;
  virtual void saveUsageEvents() = 0;
};
