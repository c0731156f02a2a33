// Halcyra's entry point. The desktop starts it with the files to open (%F); a second copy hands them to the
// running one and ends.
#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWidget>

#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyStartupTimeMonitor.h"
#include "Lumarch/Common/VURLogger.h"
#include "Lumarch/Components/Cache/KyAutoPurgeCache.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/Cloud/Resource/KyResourceService.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Story/OvraMediaDecoder.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "Lumarch/Components/Launch/KySingleInstance.h"
#include "Lumarch/Components/SSDB/SSDBManager.h"
#include "Lumarch/UserInterface/AppDelegate/KyAppDelegate.h"
#include "Lumarch/UserInterface/AppDelegate/KyStandardLaunchEnvironment.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewWindowManager.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"
#include "Lumarch/UserInterface/AppDelegate/KyViewerWiring.h"
#include "Lumarch/UserInterface/Window/KyApplication.h"
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/gl/QtGlContext.h"
#include "platform/system/Bundle.h"
#include "platform/system/Digest.h"
#include "platform/system/FileTransfer.h"
#include "platform/system/SearchPaths.h"
#include "platform/imageio/MemoryPressureSource.h"
#include "platform/ui/DeferredIconStyle.h"
#include "platform/ui/QtRunLoopDriver.h"
#include "platform/ui/TerminationSignals.h"

namespace {

// The files handed over on the command line, made absolute (the running copy may have another working folder).
std::vector<std::string> filesFromArguments(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("file://", 0) == 0) arg = QUrl(QString::fromStdString(arg)).toLocalFile().toStdString();
    if (arg.empty() || arg[0] == '-') continue;  // no options of our own
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(arg, ec);
    paths.push_back(ec ? arg : absolute.lexically_normal().string());
  }
  return paths;
}

KyAppDelegate* gDelegate = nullptr;  // main thread only
bool gTerminating = false;           // main thread only: the shutdown has begun

}  // namespace

int main(int argc, char** argv) {
  // Pictures and whole files pass through buffers of megabytes on the decoding threads. Left to itself, malloc
  // raises its threshold for mapping such blocks on their own to the largest one freed, after which they come from
  // the threads' heaps and stay there once freed (a few photos viewed left hundreds of megabytes resident). A fixed
  // threshold keeps every block of a megabyte or more in a mapping of its own, returned whole when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Step 1, in order: the start time, the file and console loggers, the shared queues.
  KyStartupTimeMonitor::sharedMonitor().appWillStartLoading();
  // OpenSSL without its exit-time clean-up, before anything (libcurl, loaded later, included) sets it up: workers
  // still hashing as the process ends must not meet freed state.
  platform::prepareOpenSSL();
  VURLogger::load();  // before anything logs
  (void)KyDispatch::serial_queue();
  (void)KyDispatch::main();
  (void)KyDispatch::global();

  // One copy per user: a second one hands its files (or a reopen) to the first and ends here, before it starts a
  // server of its own or touches the first one's.
  const std::vector<std::string> files = filesFromArguments(argc, argv);
  KySingleInstance singleInstance;
  singleInstance.setHandler([](KySingleInstance::Request request) {
    platform::DispatchQueue::main().async([request = std::move(request)] {
      if (!gDelegate) return;
      if (request.paths.empty()) {
        bool anyVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets()) anyVisible = anyVisible || w->isVisible();
        gDelegate->applicationShouldHandleReopen(anyVisible);
      }
      for (const auto& path : request.paths) gDelegate->applicationOpenFile(path);
    });
  });
  const auto role = singleInstance.acquire(files);
  if (role == KySingleInstance::Role::Forwarded) return 0;

  // This copy keeps running. Its key-value store opens on a thread of its own once the first window is painted:
  // nothing that window draws is read from it (the favourite folders' own tags and the saved login are read after
  // it too), and on one processor the open would share it with the launch. A call that needs the store earlier
  // (a folder's load finding images) opens it then, on the caller's thread.
  // Files handed over open in viewer windows, whose making reads the files' records: then the store opens at once.
  if (!files.empty()) KyDatabaseManager::openSharedStoreInBackground();
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] {
    if (gTerminating) return;
    KyDatabaseManager::openSharedStoreInBackground();
    // The saved login, read from the store; its restore posts the login to the toolbar, which shows the account's
    // avatar then (the placeholder until it is downloaded, as before).
    platform::DispatchQueue::global(platform::kDispatchPriorityBackground).async([] {
      (void)KyLoginManager::sharedManager();
    });
  });
  // The open keeps what it recovered from the previous run's logs in memory; it is written out once the first
  // window is up, off the main thread.
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] {
    if (gTerminating) return;
    platform::DispatchQueue::global(platform::kDispatchPriorityBackground).async([] {
      KyDatabaseManager::sharedDB().flushRecoveredRecords();
    });
  });

  // Step 2: the SSDB server; the program goes on whether or not it comes up. Nothing of the first window reads
  // it, so it starts once that window is painted (its own start, a store opening, would otherwise share the
  // processor with the launch); not at all when the program is already ending by then.
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] {
    if (!gTerminating) SSDBManager::sharedInstance().start();
  });

  // Copies and moves list the folders they write into; what a killed one left there is cleared now, not at the
  // next transfer into the same folder.
  if (const auto support = platform::SearchPaths::directory(platform::SearchPathDirectory::kApplicationSupport)) {
    platform::setTransferFolderList(*support / platform::Bundle::main().identifier() / "transfer-folders");
    platform::DispatchQueue::global(platform::kDispatchPriorityBackground).async([] {
      platform::sweepStaleTransferPartials();
    });
  }

  // The story player renders on its own thread into textures its view draws, and the map's web view composes
  // through OpenGL: all contexts share one group (Qt's global share context, made on the first OpenGL view or web
  // view: platform::gl::ensureSharedContext), in the compatibility profile the story engine's shaders need.
  QSurfaceFormat::setDefaultFormat(platform::gl::qtSurfaceFormat());
  KyApplication app(argc, argv);
  // Standard icons are read when first drawn: widgets built for the first paint (the menu bar) do not load every
  // image-format plugin for icons they do not show yet. Over the style Qt chose (the user's -style or
  // QT_STYLE_OVERRIDE included).
  QApplication::setStyle(
      new platform::ui::DeferredIconStyle(QStyleFactory::create(QApplication::style()->name())));
  QApplication::setApplicationName("Halcyra");
  QApplication::setOrganizationDomain("orvane.com");
  QApplication::setDesktopFileName("com.orvane.halcyra");
  // The windows' icon: the hicolor icons installed beside the program. Reading an image file makes Qt load every
  // image-format plugin it has, so it is set once the first window is painted (the desktop shows the desktop
  // entry's icon until then).
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([] {
    const auto icons = platform::Bundle::main().resourcePath().parent_path() / "icons" / "hicolor";
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      const auto file = icons / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "com.orvane.halcyra.png";
      icon.addFile(QString::fromStdString(file.string()), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
  });
  // Story templates may bring their own shaders: only those of the program's own story resources run, and those of
  // the play-style pack the resource service unpacked (checked against its digest, from the configured service).
  {
    std::vector<std::string> trusted{(platform::Bundle::main().resourcePath() / "res").string()};
    for (auto& folder : KyResourceService::trustedShaderFolders()) trusted.push_back(std::move(folder));
    anim::setShaderTrustPolicy(anim::trustFolders(std::move(trusted)));
  }
  // Stories play their videos, music and sound files through FFmpeg (loaded on the first file played).
  OvraMediaDecoder::install();
  // Stories ask the template item loader for their pictures and movies, the story frame for the canvas size, and
  // the image layer for thumbnails of other files.
  OvraTempleteItemLoader::installHooks();
  // Story albums take the template manager's captions; music and render missions look up templates and stories.
  OvraTempleteManager::installHooks();
  // The story engine's contexts share objects with the program's OpenGL widgets; story players draw in their view.
  platform::gl::setContextProvider(platform::gl::qtContextProvider());
  KyOpenGLViewSurface::install();
  // Images drawn from SVG are kept on disk between runs: the first window's toolbar and sidebar read them back.
  if (const auto caches = platform::SearchPaths::cacheHome()) {
    KyImages::setDiskCacheFolder((*caches / platform::Bundle::main().identifier() / "images").string());
  }
  // The last window closing ends nothing by itself: the delegate ends the program when the main window closes
  // (after the backups, uploads and exports still running).
  QApplication::setQuitOnLastWindowClosed(false);
  platform::QtRunLoopDriver::install();

  auto environment = std::make_shared<KyStandardLaunchEnvironment>();
  KyAppDelegate delegate(environment);
  gDelegate = &delegate;
  // The shutdown runs once as the main loop ends, however the quit was asked for: the menu, or SIGTERM or SIGINT
  // (what the session sends its programs at logout).
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
    gTerminating = true;
    delegate.applicationWillTerminate();
  });
  platform::installTerminationSignalHandler([](int) { QCoreApplication::quit(); });

  // Pages open double-clicked images in viewer windows; files dropped onto a viewer open as handed-over files.
  // A file no application opens is told over the window in front.
  KyImageItemModel::setOpenEnvironment(std::make_shared<KyDesktopOpenEnvironment>(
      [](const std::shared_ptr<KyImageItemModel>& model, const std::vector<std::shared_ptr<KyImageItemModel>>& list) {
        KyPreviewWindowManager::sharedManager().popupNewWindowWithImageModel(model, false, &list);
      },
      [](const std::filesystem::path& file) {
        QMetaObject::invokeMethod(qApp, [file] { KyAlert::showCannotOpenFileAlert(QApplication::activeWindow(), file); });
      }));
  KyViewerWiring::install([environment] { environment->showMainWindow(); },
                          [](const std::string& path) { if (gDelegate) gDelegate->onOpenFile(path); });
  KyPreviewViewerHooks::shared().decorateWindow = [environment](QWidget* w) { environment->addViewerShortcuts(w); };
  // The memory-pressure watch (a thread of its own) starts once the first window is up: nothing before it holds
  // memory that a warning would free.
  std::unique_ptr<platform::MemoryPressureSource> memoryWarnings;
  KyStartupTimeMonitor::sharedMonitor().runAfterLaunch([&memoryWarnings] {
    if (!gTerminating)
      memoryWarnings = platform::MemoryPressureSource::createPostingNotification(Ky_DidReceiveMemoryWarningNotification);
  });
  KyImageCache::sharedImageCache();

  // The font list is read here rather than by the first window's first text.
  (void)QFontDatabase::families();
  delegate.applicationWillFinishLaunching();
  for (const auto& path : files) delegate.applicationOpenFile(path);
  delegate.applicationDidFinishLaunching();
  const int result = QApplication::exec();
  gTerminating = true;
  delegate.applicationWillTerminate();  // already done when the loop ran; covers a loop that never ran
  gDelegate = nullptr;
  return result;
}
