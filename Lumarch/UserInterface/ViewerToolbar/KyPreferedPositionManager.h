#pragma once
// Where the user last had the viewer, for the running process only: the frame of the screen a viewer window was
// last moved onto, and the frames of the two floating viewer toolbars after their last move. The viewer window
// manager places new viewer windows and the toolbars from these values. The memory is dropped once the main window
// and every viewer window are closed, so a fresh start of the viewer goes back to the default placement. Nothing
// is written to disk. Rectangles are in screen space (origin bottom-left, y up); all zeros means "nothing
// remembered". Main thread only.
#include <cstdint>

#include "Lumarch/Common/KyScreenHelper.h"

struct KyScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const KyScreenPoint&) const = default;
};

class KyPreferedPositionManager {
 public:
  // The process-wide instance, made on first use.
  static KyPreferedPositionManager& sharedManager();
  KyPreferedPositionManager() = default;  // tests make their own

  // The viewer toolbar panel's frame, stored on every move of the panel.
  void setPreviewToolbarPosition(const KyScreenRect& frame) { toolbarPreferedRect_ = frame; }
  KyScreenPoint getPreviewToolbarOriPoint() const { return {toolbarPreferedRect_.x, toolbarPreferedRect_.y}; }
  KyScreenRect getToolbarPreferedRect() const { return toolbarPreferedRect_; }
  void removePreviewToolbarPosition() { toolbarPreferedRect_ = {}; }

  // The device-viewer toolbar panel's frame.
  void setToolbarDevicePosition(const KyScreenRect& frame) { toolbarDevicePreferedRect_ = frame; }
  KyScreenPoint getDevicePreviewToolbarOriPoint() const {
    return {toolbarDevicePreferedRect_.x, toolbarDevicePreferedRect_.y};
  }
  void removePreviewDeviceToolbarPosition() { toolbarDevicePreferedRect_ = {}; }

  // The frame of the screen a viewer window was last moved onto.
  void setImagePreviewScreen(const KyScreenRect& screenFrame) { previewPreferedScreenRect_ = screenFrame; }
  KyScreenRect getImagePreviewScreenRect() const { return previewPreferedScreenRect_; }
  void removeImagePreviewScreen() { previewPreferedScreenRect_ = {}; }

  // True when `origin` lies inside `screen`, edges included. `width` is not used (kept for callers that pass the
  // toolbar's width).
  static bool isValidFrameScreen(const KyScreenRect& screen, KyScreenPoint origin, double width);

  // The number of open viewer windows (the window manager reports it after opening, after closing and when a
  // viewer resigns key). 0 while the main window is closed forgets everything.
  void updateImagePreviewCount(std::int64_t count);
  // The main window was closed (true) or set up (false). Closed while no viewer is open forgets everything.
  void changeKyApplicationWindow(bool closed);

  bool applicationWindowClosed() const { return applicationWindowClosed_; }
  std::int64_t count() const { return count_; }

 private:
  void forgetAll();

  bool applicationWindowClosed_ = false;
  std::int64_t count_ = 0;
  KyScreenRect toolbarPreferedRect_;
  KyScreenRect previewPreferedScreenRect_;
  KyScreenRect toolbarDevicePreferedRect_;
};
