// Halcyra's entry point.
#include <QApplication>
#include <QMainWindow>

#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Common/VURLogger.h"
#include "Lumarch/Components/Cache/KyAutoPurgeCache.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"
#include "Lumarch/Components/Launch/KyCrashSetup.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "platform/imageio/MemoryPressureSource.h"
#include "platform/ui/QtRunLoopDriver.h"

int main(int argc, char** argv) {
  KyStartupTimeMonitor::sharedMonitor().appWillStartLoading();
  VURLogger::load();  // before anything logs
  SSDBManager::sharedInstance().start();

  QApplication app(argc, argv);
  QApplication::setApplicationName("Halcyra");
  QApplication::setOrganizationDomain("orvane.com");
  // No server may outlive the program: stop it as the main loop ends, however the quit was asked for.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { SSDBManager::sharedInstance().stop(); });
  // Qt's event loop is the main run loop from here on: the main queue and run-loop timers run inside it.
  platform::QtRunLoopDriver::install();
  // Records open files with the desktop's applications.
  KyImageItemModel::setOpenEnvironment(std::make_shared<KyDesktopOpenEnvironment>());
  // Caches empty themselves when the system runs short of memory.
  const auto memoryWarnings =
      platform::MemoryPressureSource::createPostingNotification(Ky_DidReceiveMemoryWarningNotification);
  // The thumbnail cache moves an earlier layout's folder away on its first use.
  KyImageCache::sharedImageCache();
  QMainWindow window;
  window.setWindowTitle("Halcyra");
  window.resize(1200, 800);
  window.show();

  // Finished launching: the app-group log, then the crash reporter (which attaches that log's tail to a crash).
  KyLogger::config();
  KySetupCrashReporter();
  return QApplication::exec();
}
