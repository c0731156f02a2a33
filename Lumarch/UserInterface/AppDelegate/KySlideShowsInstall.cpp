#include "Lumarch/UserInterface/AppDelegate/KySlideShowsInstall.h"

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"
#ifdef HALCYRA_PEOPLE_PAGES
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#endif

void KySlideShowsInstall() {
  KySlideShowEffectDefaultDatas::registerAsResourceHost();
  auto& manager = KySlideShowWindowManager::sharedManager();
  manager.setEditorWindowsEnabled(true);
  // No page offers a slide show that cannot open.
  if (!manager.canPlaySlideShows()) {
    KyLogDebug("launch: the slide-show player page is not part of this build");
    return;
  }
  auto play = [](const std::vector<std::shared_ptr<KyImageItemModel>>& images) {
    KySlideShowWindowManager::sharedManager().popupWindowWithImageModes(images);
  };
  KyImagesController::setSlideShow(play);
  KyImageDayInfoController::setSlideShow(play);
#ifdef HALCYRA_PEOPLE_PAGES
  KyFaceGroupPhotoItem::setSlideShow(play);
#endif
}

void KySlideShowsUninstall() { KySlideShowWindowManager::sharedManager().closeForTermination(); }
