#include "Lumarch/UserInterface/ViewerToolbar/KyPreferedPositionManager.h"

KyPreferedPositionManager& KyPreferedPositionManager::sharedManager() {
  static KyPreferedPositionManager* manager = new KyPreferedPositionManager;  // lives for the process
  return *manager;
}

bool KyPreferedPositionManager::isValidFrameScreen(const KyScreenRect& screen, KyScreenPoint origin,
                                                   double /*width*/) {
  return screen.x <= origin.x && origin.x <= screen.x + screen.width && screen.y <= origin.y &&
         origin.y <= screen.y + screen.height;
}

void KyPreferedPositionManager::updateImagePreviewCount(std::int64_t count) {
  count_ = count;
  if (count == 0 && applicationWindowClosed_) forgetAll();
}

void KyPreferedPositionManager::changeKyApplicationWindow(bool closed) {
  applicationWindowClosed_ = closed;
  if (closed && count_ == 0) forgetAll();
}

void KyPreferedPositionManager::forgetAll() {
  removeImagePreviewScreen();
  removePreviewToolbarPosition();
  removePreviewDeviceToolbarPosition();
}
