#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"

#include "Lumarch/Components/KyReport/KyReportManager.h"

KySlideShowWindowManager& KySlideShowWindowManager::sharedManager() {
  static KySlideShowWindowManager manager;
  return manager;
}

void KySlideShowWindowManager::popupWindowWithEditImageModes(const Records& records,
                                                             const std::shared_ptr<KyPickedLittleThing>& album) {
  if (!albumEditor_) return;
  KyReportManager::reportManager().reportWithProtocol(9200, 800);
  albumEditor_(records, album);
}
