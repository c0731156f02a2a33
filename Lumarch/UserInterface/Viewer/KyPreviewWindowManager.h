#pragma once
// The one way to open an image in a viewer window. The process-wide manager owns every open viewer, decides
// whether an image opens in a new window or in the newest open one ("KyPreviewWindowCount" not 0), sizes and
// centres each window on the screen the user last moved a viewer to (that screen's origin included), keeps track
// of the active viewer, forwards toolbar and menu commands to it, and shows and hides the two floating toolbars
// (the ordinary one for viewers that allow grading, the device one otherwise; none while another window is key).
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Lumarch/UserInterface/Viewer/KyImagePreviewController.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewGeometry.h"
#include "Lumarch/UserInterface/Viewer/KyPreviewViewerHooks.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"

class KyFramedWindow;
class KyImageItemModel;
class KyImagePreviewController;

// One viewer window and its controller; the window's events go to the manager.
class KyImagePreviewWindowController {
 public:
  KyImagePreviewWindowController(KyFramedWindow* window, KyImagePreviewController* controller)
      : window_(window), controller_(controller) {}
  KyFramedWindow* window() const { return window_; }
  KyImagePreviewController* controller() const { return controller_; }
  void showWindow();

 private:
  QPointer<KyFramedWindow> window_;
  QPointer<KyImagePreviewController> controller_;
};

class KyPreviewWindowManager : public QObject {
 public:
  using Model = std::shared_ptr<KyImageItemModel>;
  using Models = std::vector<Model>;
  static constexpr const char* kPreviewWindowCountKey = "KyPreviewWindowCount";

  static KyPreviewWindowManager& sharedManager();
  // Puts this manager behind KyWindowOpeners::openViewer, for the pages that open a viewer of their own records.
  static void registerOpeners();
  ~KyPreviewWindowManager() override;

  // --- Opening (`models` may be null: the viewer then lists the file's folder) ---
  void popupNewWindowWithImageURL(const std::filesystem::path& url, bool openFromFinder, const Models* models);
  void popupNewWindowWithImageModel(const Model& model, bool openFromFinder, const Models* models);
  void popupNewWindowWithImageModelQuickLook(const Model& model, bool openFromFinder, bool quickLookMode,
                                             const Models* models);
  void popupNewWindowWithImageModelEvaluable(const Model& model, bool openFromFinder, bool evaluable,
                                             const Models* models);
  void popupNewWindowWithImageModel(const Model& model, bool openFromFinder, bool evaluable, bool quickLookMode,
                                    const Models* models);
  void popupOneWindowWithImageModel(const Model& model, bool openFromFinder, bool evaluable, const Models* models);
  static Model imageModelForURL(const std::filesystem::path& url);
  // The newest viewer showing exactly this path, else null.
  KyImagePreviewWindowController* checkPreviewWindowExistWithFilePath(const std::string& path) const;

  KyImagePreviewWindowController* activeWindowController() const;
  KyImagePreviewController* activeController() const;
  const std::vector<std::unique_ptr<KyImagePreviewWindowController>>& windowsControllersArray() const {
    return windows_;
  }

  // --- Toolbar commands, forwarded to the active viewer (nothing without one) ---
  void zoomOut();
  void zoomIn();
  void showActualSize();
  void fitWindow();
  void showPrevious();
  void showNext();
  void rotateToLeft();
  void rotateToRight();
  void deleteImage();
  void activeImageManager();
  QImage currentActiveImage() const;
  bool allowEvaluation() const;
  void tagGoodGrade();
  void tagNormalGrade();
  void tagBadGrade();
  std::int64_t getModelGrade() const;
  void setTitlebarHidden(bool hidden);
  bool isMainWindow() const;

  // --- Toolbars ---
  // The toolbar windows (the ordinary one and the device one); either may be null (nothing shown then).
  void setToolbars(std::unique_ptr<KyPreviewToolbarPort> toolbar, std::unique_ptr<KyPreviewToolbarPort> device);
  void setPositions(std::unique_ptr<KyPreviewPositionPort> positions);
  KyPreviewToolbarPort* previewToolbarWC() const { return toolbar_.get(); }
  KyPreviewToolbarPort* previewDeviceToolbarWC() const { return deviceToolbar_.get(); }
  KyPreviewPositionPort& positions() { return *positions_; }
  void showToolbar();
  void hideToolbar();
  void customToolbarFrame();
  void showDeviceToolbar();
  void hideDeviceToolbar();
  // The toolbar's width changed.
  void updateToolbar(double width);
  // The main window became key.
  void handleControllerWindowDidBecomeKey();

  // --- Window events (also the test entry points) ---
  void windowWillClose(QWidget* window);
  void windowDidMove(QWidget* window);
  void windowDidBecomeKey(QWidget* window);
  void windowDidResignKey(QWidget* window);

  // Closes every viewer (shutdown and tests).
  void closeAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KyPreviewWindowManager();
  KyPreviewRect targetArea();
  KyPreviewRect targetScreenFrame();
  KyPreviewRect frameForModel(const Model& model);
  std::unique_ptr<KyImagePreviewWindowController> removeWindow(QWidget* window);
  KyImagePreviewWindowController* controllerOfWindow(QWidget* window) const;

  std::vector<std::unique_ptr<KyImagePreviewWindowController>> windows_;  // oldest first
  QPointer<QWidget> activeWindow_;
  std::unique_ptr<KyPreviewToolbarPort> toolbar_;
  std::unique_ptr<KyPreviewToolbarPort> deviceToolbar_;
  std::unique_ptr<KyPreviewPositionPort> positions_;
  std::uint64_t observerToken_ = 0;
};
