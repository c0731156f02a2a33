#pragma once
// Which menu items are enabled, by the tag each item carries. Asked before a menu shows and again before an
// item's shortcut acts, so a shortcut never does what its greyed item would not.
namespace KyMenuTag {
inline constexpr int kPreviousImage = 1010, kNextImage = 1011, kDelete = 1012, kZoomIn = 1014, kZoomOut = 1015;
inline constexpr int kSelectAll = 1016, kQuickLook = 1017, kOneImage = 1024, kOneViewerWindow = 1025;
inline constexpr int kOneImageViewerFirst = 1028, kActualSize = 1029, kFitWindow = 1030, kRotate = 1031;
inline constexpr int kRotateLeft = 1032, kGrade = 1034, kCopy = 1035, kReveal = 1036, kShare = 1037;
}  // namespace KyMenuTag

struct KyMenuState {
  bool viewerIsKey = false;              // the active viewer's window is the key window
  bool mainControllerExists = false;
  bool hasSelectedImages = false;
  bool allowSelectAll = false;
  bool singleSelectedImage = false;      // exactly one selected item, and it is an image
  bool viewerHasImagePath = false;
  bool oneViewerWindow = false;          // "KyPreviewWindowCount" is not 0
  bool keyWindowFullScreen = false;      // the key window is in full screen (the full-screen item's title)
};

// Whether the item with `tag` is enabled; `checked` (when given) receives the check mark of the items that
// carry one on validation.
bool KyValidateMenuItem(int tag, const KyMenuState& state, bool* checked = nullptr);
