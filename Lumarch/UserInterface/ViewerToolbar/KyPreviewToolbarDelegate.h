#pragma once
// What the floating viewer toolbars ask of the viewer window manager, which forwards each command to the active
// viewer. The manager implements this interface and hands itself to both toolbar window controllers; every
// operation has a default that does nothing (answers "no" or nothing), so an implementation overrides only what it
// answers. Called on the main thread only.
#include <cstdint>
#include <memory>

class KyImage;

// Posted by the viewer when it shows another picture; userInfo "model" holds a
// std::shared_ptr<KyImageItemModel> (the record now shown). The viewer toolbar follows its grade.
inline constexpr const char* Ky_PreviewImageChangedNotification = "Ky_PreviewImageChangedNotification";
// Posted by the viewer toolbar when it switches between its short and long form; userInfo "width" holds an int
// (190 or 632). The window manager resizes and re-centres the toolbar panel.
inline constexpr const char* kKyPreviewToolbarChangeFrameNotification = "KyPreviewToolbarChangeFrame";

class KyPreviewToolbarDelegate {
 public:
  virtual ~KyPreviewToolbarDelegate() = default;

  // Zoom is a divisor: zoomIn makes the picture one step smaller, zoomOut one step larger.
  virtual void zoomIn() {}
  virtual void zoomOut() {}
  virtual void showActualSize() {}
  virtual void fitWindow() {}
  virtual void showPrevious() {}
  virtual void showNext() {}
  virtual void rotateToLeft() {}
  virtual void deleteImage() {}
  // Brings the main window back.
  virtual void activeImageManager() {}
  // The picture the active viewer shows (its fileURL is what is shared); null when there is none.
  virtual std::shared_ptr<KyImage> currentActiveImage() { return nullptr; }
  // Whether the active viewer lets its image be graded. Grading buttons and keys do nothing while it answers no.
  virtual bool allowEvaluation() { return false; }
  virtual void tagGoodGrade() {}
  virtual void tagNormalGrade() {}
  virtual void tagBadGrade() {}
  virtual std::int64_t getModelGrade() { return 0; }
  // Whether the active viewer's window is the application's main (frontmost) window: the keys 1, 2, 3 grade only
  // then.
  virtual bool isMainWindow() { return false; }
  // Hides or shows the active viewer's title bar together with the toolbar.
  virtual void setTitlebarHidden(bool /*hidden*/) {}
  // The info button ("属性"): shows the metadata panel of the active viewer's file.
  virtual void showImageInfo() {}
};
