#pragma once
// The application delegate: runs the launch in its fixed order, starts the background services 0.2 s after it,
// decides where a file handed over by the desktop opens, shows the main window again on a reopen and runs the
// shutdown once. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/AppDelegate/KyLaunchEnvironment.h"

class KyAppDelegate {
 public:
  explicit KyAppDelegate(std::shared_ptr<KyLaunchEnvironment> environment);

  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  void setupService();

  // A file handed over by the desktop (at launch or by a second copy). Answers whether something was opened;
  // event 103 is recorded either way.
  bool applicationOpenFile(const std::string& path);
  // Opens the path in a new viewer window.
  bool onOpenFile(const std::string& path);
  // The application was started again with no files (a second copy, or the desktop's reopen).
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // Closing the last window leaves the application running (a viewer's window, say); the main window is another
  // matter, below.
  static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
  // The user closed the main window. Nothing shows a program left running without a window on this desktop, so
  // this ends it as the menu's quit does, unless a backup, upload or export still runs: then the program ends once
  // the last of them ended and no window is left, unless the main window was brought back meanwhile.
  void mainWindowDidClose();
  // Looks again whether a program waiting for its tasks can end now (a task ended, a window went).
  void quitIfDone();
  bool quitsWhenDone() const { return quitWhenDone_; }
  void applicationWillHide() {}  // no global menu bar here: the application is never hidden as a whole
  // Runs the shutdown steps once; later calls do nothing.
  void applicationWillTerminate();

  bool appLaunched() const { return appLaunched_; }
  bool launchWithoutController() const { return launchWithoutController_; }
  bool terminated() const { return terminated_; }

 private:
  std::shared_ptr<KyLaunchEnvironment> env_;
  bool appLaunched_ = false;
  bool launchWithoutController_ = false;
  bool terminated_ = false;
  bool ending_ = false;  // a second copy: the launch stops after the single-instance step
  bool quitWhenDone_ = false;  // the main window was closed while a task ran
};
