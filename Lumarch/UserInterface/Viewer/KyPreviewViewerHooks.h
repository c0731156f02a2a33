#pragma once
// What the viewer windows ask of the rest of the program, as replaceable calls: bringing the main window
// forward, opening a dropped file, the metadata window, choosing a folder for move/copy, revealing a file, and
// the viewer toolbars and remembered positions. The program installs the real ones at start; each has a working
// default (or does nothing), so viewers also run alone in tests.
//
// Main thread only.
#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;
class KyImageItemModel;

// A floating viewer toolbar window (the ordinary one, or the one of device files).
class KyPreviewToolbarPort {
 public:
  virtual ~KyPreviewToolbarPort() = default;
  virtual void showWindow() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  virtual void setIsNeedTrackMouseMove(bool track) = 0;
  virtual QRectF frame() const = 0;  // screen space
  virtual void setFrameOrigin(QPointF origin) = 0;
  // The ordinary toolbar only: its frame and the grade of the image shown.
  virtual void updatePreviewFrame(const QRectF& frame) { setFrameOrigin(frame.topLeft()); }
  virtual void updateCurImage(std::int64_t /*grade*/) {}
  // Keeps the toolbar above this viewer window and moving with it.
  virtual void followWindow(QWidget* /*viewer*/) {}
};

// Where viewers and their toolbars were last: the screen of the last moved viewer and the toolbars' origins.
class KyPreviewPositionPort {
 public:
  virtual ~KyPreviewPositionPort() = default;
  virtual QRectF getImagePreviewScreenRect() { return screen_; }
  virtual void setImagePreviewScreen(const QRectF& frame) { screen_ = frame; }
  virtual void updateImagePreviewCount(std::size_t /*count*/) {}
  virtual QPointF getPreviewToolbarOriPoint() { return {}; }
  virtual QPointF getDevicePreviewToolbarOriPoint() { return {}; }
  virtual bool isValidFrameScreen(const QRectF& screen, QPointF origin, double width) {
    return screen.contains(QRectF(origin, QSizeF(width, 1)));
  }
  virtual void removePreviewToolbarPosition() {}
  virtual void removePreviewDeviceToolbarPosition() {}
  virtual QRectF getToolbarPreferedRect() { return {}; }

 private:
  QRectF screen_;  // kept for this run only
};

struct KyPreviewViewerHooks {
  // Brings the main window forward (a double-click on the picture, the toolbar's library button).
  std::function<void()> openControllerWindow;
  // Opens a file dropped onto a viewer, as the desktop would hand it over.
  std::function<void(const std::string& path)> openFile;
  // The metadata window: whether it exists, showing it for a viewer window and a file, updating its file.
  std::function<bool()> metadataWindowExists;
  std::function<void(QWidget* window, const std::filesystem::path& path)> showMetadata;
  std::function<void(const std::filesystem::path& path)> updateMetadata;
  // Closes the metadata window when it is open (it leaves with the last viewer).
  std::function<void()> closeMetadata;
  // A folder for move/copy; nothing when the user cancels. Default: a folder dialog.
  std::function<std::optional<std::filesystem::path>(QWidget* window)> chooseFolder;
  // Shows the file in the file manager. Default: the desktop file manager's D-Bus interface.
  std::function<void(const std::filesystem::path& path)> revealFile;
  // Called once for every new viewer window (the program adds its menu shortcuts there).
  std::function<void(QWidget* window)> decorateWindow;
  // Opens the file in the desktop's default application.
  std::function<void(const std::filesystem::path& path)> openWithDefaultApplication;

  static KyPreviewViewerHooks& shared();
};
