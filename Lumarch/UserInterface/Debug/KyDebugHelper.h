#pragma once
// The developer menu "调试工具", hosted at the end of the program's menu bars while debug mode is on. Debug mode is
// the standard default "KyDebugMode" (absent: off), so it survives restarts; the main window toggles it with
// Ctrl+Shift+D. Items: export the logs as one zip archive, wipe the face-analysis results (then offer a restart),
// clear the downloaded resources (to the Trash), clear the local data; the places map and the story tool in windows of
// their own. Main thread only.
#include <functional>
#include <memory>

class KyMainMenu;
class QAction;
class QMenu;
class QWidget;

class KyDebugHelper {
 public:
  static constexpr const char* kDebugModeKey = "KyDebugMode";

  // What the menu needs of the rest of the program, set once by the application delegate.
  struct Hooks {
    KyMainMenu* mainMenu = nullptr;           // where the menu is hosted
    std::function<QWidget*()> mainWindow;     // the sheets' window
    std::function<void(int key)> report;      // usage events of protocol 9200
    std::function<void()> resetFaceAnalysis;  // the face service back to "not determined" (when it exists)
    std::function<void()> relaunch;           // quit normally and start again
    std::function<void()> showMap;            // the places map in a window of its own (when places exist)
    std::function<void()> showStoryTool;      // a window that plays and exports a story of a folder
  };

  static KyDebugHelper& sharedInstance();
  void setHooks(Hooks hooks);

  bool debugModeEnabled() const { return toggleDebugMenu_; }
  void enableDebugMode();
  void disableDebugMode();
  void hostDebugMenu();
  void unhostDebugMenu();

  QMenu* debugMenu();
  QAction* debugMenuItem();

  // The items' actions.
  void onPackageLogAction();
  void onCleanFaceClusterResultAction();
  void clearPullResources();
  void clearPeloraLocalData();
  void alertToTerminateApp();
  void onShowMapAction();
  void onShowStoryToolAction();

 private:
  KyDebugHelper();
  ~KyDebugHelper();

  bool toggleDebugMenu_ = false;
  Hooks hooks_;
  std::unique_ptr<QMenu> debugMenu_;
};
