#pragma once
// Owns the one upload manager window: the list of the account's album uploads (KyUploadManagerVC). The window, its
// controller and its content are made on the first showing and live for the rest of the run; closing only hides
// the window. Showing it again centres it on the main window. The shell closes it at quit and at logout.
// Main thread only.
#include <functional>
#include <memory>

#include <QRectF>

namespace platform {
class WindowController;
}
class KyUploadManagerVC;
class QWidget;

class KyUploadWindowManager {
 public:
  static constexpr double kWidth = 640, kHeight = 541;

  static KyUploadWindowManager& sharedManager();
  // Puts this manager behind KyWindowOpeners' upload-manager members, for the pages that show or close it.
  static void registerOpeners();

  // Made on first use: a titled, closable window of 640 × 541 with the manager's content.
  platform::WindowController& windowController();
  // The content, made with the window.
  std::shared_ptr<KyUploadManagerVC> viewController();
  bool isWindowLoaded() const { return controller_ != nullptr; }

  // Closes the window, shows it again in front and centres it on the main window.
  void showUploadMananger();
  // Hides the window when it was made (the controller and the content stay for the next showing).
  void closeUploadManager();
  // Centres the window on the main window: origin = the main window's centre minus (320, 270) in screen space,
  // (-320, -270) with no main window; the size stays 640 × 541.
  void updateWindowFrame();
  // The frame (screen space) updateWindowFrame gives for a main window frame, or none.
  static QRectF frameForMainWindowFrame(const QRectF* mainWindowFrame);

  // Which window counts as the main one; null restores the default: the shell's window named "KyMainWindow",
  // when visible.
  void setMainWindowProvider(std::function<QWidget*()> provider);

 private:
  KyUploadWindowManager();
  QWidget* mainWindow() const;

  std::unique_ptr<platform::WindowController> controller_;
  std::shared_ptr<KyUploadManagerVC> viewController_;
  std::function<QWidget*()> mainWindowProvider_;
};
