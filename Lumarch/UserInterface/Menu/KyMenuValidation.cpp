#include "Lumarch/UserInterface/Menu/KyMenuValidation.h"

bool KyValidateMenuItem(int tag, const KyMenuState& s, bool* checked) {
  using namespace KyMenuTag;
  switch (tag) {
    case kPreviousImage:
    case kNextImage:
    case kZoomIn:
    case kZoomOut:
    case kActualSize:
    case kFitWindow:
    case kRotate:
    case kRotateLeft:
      return s.viewerIsKey;
    case kDelete:
    case kQuickLook:
    case kCopy:
    case kReveal:
    case kShare:
      return s.mainControllerExists && s.hasSelectedImages;
    case kSelectAll:
      return s.allowSelectAll;
    case kOneImage:
      return s.singleSelectedImage || s.viewerHasImagePath;
    case kOneViewerWindow:
      if (checked) *checked = s.oneViewerWindow;
      return true;
    case kOneImageViewerFirst:
      return s.viewerHasImagePath || s.singleSelectedImage;
    default:
      return true;
  }
}
