#include "Lumarch/UserInterface/AppDelegate/KySlideShowsInstall.h"

#include <QCoreApplication>
#include <QEvent>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/SlideShow/KySlideShowEffectDefaultDatas.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"
#ifdef HALCYRA_PEOPLE_PAGES
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"
#endif

namespace {

// Any end of the program (a signal, a second copy, a relaunch, or the menu once the window has closed) closes the
// slide-show window without asking before the windows are closed: a question then would cancel the quit and leave
// the program running without windows.
class QuitFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
      KySlideShowWindowManager::sharedManager().closeForTermination();
    }
    return false;
  }
};

// An album upload's cover is its slide show's: the stored document, else the one a first play would make.
KyFileUploadTask::CoverTexts uploadCoverTexts(const KyPickedLittleThing& album) {
  auto doc = KySlideShowData::dataOfUUID(album.uuid());
  if (!doc || doc->imageList().empty()) {
    doc = std::make_shared<KySlideShowData>();
    doc->setUuid(album.uuid());
    doc->setTitle(album.title());
    doc->setSubtitle(album.subTitle());
    doc->setImageList(album.imageModels());
  }
  return {doc->title(), doc->subtitle(), doc->headSignInfo(), doc->signInfo(), doc->signDescription()};
}

}  // namespace

void KySlideShowsInstall() {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(new QuitFilter(app));
  KyFileBatchUploadTask::setCoverTextsSource(uploadCoverTexts);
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

void KySlideShowsCloseThen(std::function<void()> quit) {
  KySlideShowWindowManager::sharedManager().closeActiveWindowThen(std::move(quit));
}
